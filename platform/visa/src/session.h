#pragma once
// One open instrument session: its attributes and the message framing over
// its transport. Reads end at END, at the termination character when it is
// enabled, at the requested count, or fail at the time-out. A write sends
// and nothing more: input that waits stays for the reads that take it, until
// the caller drops it with Flush (several clients may share one line, and
// only they know whose a reply is).
#include <memory>
#include <vector>

#include "os/thread_annotations.h"
#include "resource_name.h"
#include "transport.h"
#include "visa/visa.h"

namespace visa {

inline constexpr ViVersion kSpecVersion = 0x00500800;  // VISA 5.8
inline constexpr ViVersion kImplVersion = 0x00100000;  // 1.0
inline constexpr const char* kManufacturerName = "Rmc7300 platform VISA";
inline constexpr ViUInt16 kManufacturerId = 0x3FFF;

// Writes a string attribute into the caller's 256-character buffer.
void CopyAttributeString(const std::string& text, void* out);

class Session {
 public:
  Session(ResourceName name, std::unique_ptr<Transport> transport);

  ViStatus Write(const ViByte* data, ViUInt32 count, ViUInt32* written);
  ViStatus Read(ViByte* buffer, ViUInt32 count, ViUInt32* got);
  ViStatus ReadStb(ViUInt16* stb);
  ViStatus Clear();
  ViStatus Flush(ViUInt16 mask);
  ViStatus GetAttribute(ViAttr attr, void* value);
  ViStatus SetAttribute(ViAttr attr, ViAttrState value);
  // Ends the session: waits for a transfer in progress, then closes the transport.
  void Close();

 private:
  ViStatus ReadLocked(ViByte* buffer, ViUInt32 count, ViUInt32* got, bool stopAtTermChar) REQUIRES(mutex_);
  ViStatus ReadFramed(ViByte* buffer, ViUInt32 count, ViUInt32* got, bool stopAtTermChar) REQUIRES(mutex_);
  ViStatus WriteLocked(const ViByte* data, ViUInt32 count, ViUInt32* written) REQUIRES(mutex_);
  ViStatus StatusByQuery(ViUInt16* stb) REQUIRES(mutex_);
  // Drops the bytes a read took from the transport beyond what it returned.
  void DropReadBuffer() REQUIRES(mutex_);
  void DropWaitingMessages() REQUIRES(mutex_);
  bool IsSerial() const { return name_.interfaceType == VI_INTF_ASRL; }

  // One transfer or attribute change at a time; Close waits for a transfer in
  // progress. Guards everything below but name_, which never changes.
  os::Mutex mutex_;
  const ResourceName name_;
  std::unique_ptr<Transport> transport_ GUARDED_BY(mutex_);

  // Attributes, guarded by mutex_.
  ViUInt32 timeoutMs_ GUARDED_BY(mutex_) = 2000;
  ViUInt8 termChar_ GUARDED_BY(mutex_) = '\n';
  bool termCharEnabled_ GUARDED_BY(mutex_) = false;
  bool sendEnd_ GUARDED_BY(mutex_) = true;
  bool suppressEnd_ GUARDED_BY(mutex_) = false;
  bool readdress_ GUARDED_BY(mutex_) = true;
  LineSettings line_ GUARDED_BY(mutex_);

  // Bytes the transport delivered beyond what a read needed; guarded by mutex_.
  std::vector<ViByte> pending_ GUARDED_BY(mutex_);
  size_t pendingPos_ GUARDED_BY(mutex_) = 0;
  bool pendingEnd_ GUARDED_BY(mutex_) = false;  // the last pending byte carried END
};

}  // namespace visa
