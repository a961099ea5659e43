#pragma once
// The driver's one VISA COM session to the instrument: opens the resource,
// frames every command with a line feed, reads each reply as one string and
// turns every VISA COM failure into a CViException with its HRESULT.
//
// A misbehaving line never makes one query answer another: after a failed
// transfer the session gets back in step before its next write (a device
// clear on GPIB and USB, a synchronising "*IDN?" exchange elsewhere), and a
// reply that does not end within the caller's count is an error whose rest is
// drained and dropped.
//
// No lock of its own: callers serialise their use of one session.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "com/comptr.h"
#include "instrument_state/line_sync.h"
#include "visa/visacom.h"

namespace ivicom {

class CVisaSession {
 public:
  // Creates the VISA COM resource manager of a ProgID; the default goes
  // through the COM runtime. Tests hand in fakes.
  using ResourceManagerFactory =
      std::function<HRESULT(std::string_view progId, com::ComPtr<visacom::IResourceManager>& manager)>;

  static constexpr std::string_view kResourceManagerProgId = "VISA.GlobalRM";
  static constexpr std::string_view kFallbackResourceManagerProgId = "AgilentRM.SRMCls";
  static constexpr int32_t kOpenTimeoutMs = 2000;
  static constexpr int32_t kIoTimeoutMs = 10000;
  static constexpr int32_t kReadCount = 256;

  CVisaSession();
  explicit CVisaSession(ResourceManagerFactory factory);
  ~CVisaSession();
  CVisaSession(const CVisaSession&) = delete;
  CVisaSession& operator=(const CVisaSession&) = delete;

  // Opens the resource (VISA.GlobalRM, else the fallback ProgID; neither:
  // E_VISA_SYSTEM_ERROR) and reads its interface type.
  void Open(const std::string& resourceName, int32_t accessMode = visacom::NO_LOCK,
            int32_t openTimeoutMs = kOpenTimeoutMs, const std::string& optionText = {});
  // The settings by interface type that Initialize makes right after Open:
  // GPIB readdressing and device clear, serial framing, USB device clear
  // (failures of these ignored), then the 10000 ms time-out and reads that
  // end at the line feed on every interface (failures thrown).
  void SetUpInterface();
  // Closes the VISA session when open; failures ignored. The interface
  // pointer stays until the next Open.
  void Close();

  // Sends a command without a reply and "\n".
  void Write(std::string_view command);
  // Sends a query and reads its reply (at most kReadCount characters).
  std::string Query(std::string_view command);
  // An identity query and its reply, counted by the line as a catch-up's is:
  // a first reply that is not an identity reply (what a client that ended
  // left on the line, or garbage) is returned, and the line catches up to the
  // answer before its next exchange.
  std::string QueryIdentity(std::string_view command);
  // One reply of at most `maxCount` characters, terminator included as sent.
  // A reply that does not end within `maxCount` is E_IVI_UNEXPECTED_RESPONSE.
  std::string Read(int32_t maxCount = kReadCount);
  // "<command> <value with `precision` decimals><suffix>", C locale. A NaN or
  // infinite value is E_IVI_INVALID_VALUE and nothing is sent.
  void WriteReal(std::string_view command, int precision, double value, std::string_view suffix = {});
  // "<command> <value><suffix>".
  void WriteInt(std::string_view command, int32_t value, std::string_view suffix = {});
  // Write, Read: an empty reply or one without a number is 0; otherwise the
  // leading number truncated toward zero ("12.9" gives 12). A number beyond
  // 32 bits (or beyond a double, "1e400") is E_IVI_UNEXPECTED_RESPONSE.
  int32_t QueryInt(std::string_view command);
  // Write, Read: a reply beginning "ERR" is a quiet NaN; otherwise the leading
  // number (0 when none). A number beyond a double is E_IVI_UNEXPECTED_RESPONSE.
  double QueryReal(std::string_view command);
  void DeviceClear();

  // A client's raw transfers on this session (IVandrel7300::VisaSession),
  // sharing its line state with the members: a raw write after any failed
  // transfer gets the line back in step first (a failed catch-up throws); a
  // raw read or write that fails leaves the line out of step, so the next
  // exchange of any kind catches up first, and a late answer never answers
  // another query. A raw write with queries in it leaves their replies owed
  // to raw reads (each read that ends at a line feed takes one); a member's
  // next exchange drops the ones not read. The text goes out as it stands,
  // the reply comes as read (at most `count` bytes); the result is the VISA
  // COM session's own.
  HRESULT RawWrite(const std::string& data, int32_t* written);
  HRESULT RawRead(int32_t count, std::string* data);
  // Device clear: the line is in step once it succeeded.
  HRESULT RawClear();

  bool IsOpen() const { return open_; }
  // VISA interface type read at Open (1 GPIB, 4 serial, 6 TCP/IP, 7 USB); -1 before.
  int16_t InterfaceType() const { return interfaceType_; }
  // The resource name in the VISA layer's standard spelling (as given when
  // the layer cannot say); empty before the first Open.
  const std::string& ResourceName() const { return resourceName_; }
  // The open session, for raw reads and writes by clients; null before Open.
  visacom::IMessage* Message() const { return message_.Get(); }
  // True while the session must get back in step before a member's next write.
  bool OutOfStep() const { return !line_.InStep(); }

 private:
  visacom::IMessage& RequireMessage() const;
  void Check(HRESULT hr) const;
  // Check for a transfer: a failure also leaves the line out of step.
  void CheckTransfer(HRESULT hr);
  void CatchUp();
  // A command whose reply follows: catches up, then sends it.
  void Send(std::string_view command);
  // Sends it as it is, with "\n".
  void SendNow(std::string_view command);
  // After a command without a reply, on a socket that other connections share:
  // waits until the controller has answered an identity query on it.
  void Fence();
  // One reply as it arrives (a late identity answer that a catch-up stopped
  // waiting for is skipped); an overrun of `maxCount` drains the line and is
  // E_IVI_UNEXPECTED_RESPONSE.
  std::string ReadReply(int32_t maxCount);
  void DrainLine();

  ResourceManagerFactory factory_;
  bool open_ = false;
  com::ComPtr<visacom::IMessage> message_;
  int16_t interfaceType_ = -1;
  std::string resourceName_;
  instrument::LineSync line_;
};

}  // namespace ivicom
