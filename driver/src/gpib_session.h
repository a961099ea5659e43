#pragma once
// The control's channel to the controller: one VISA instrument session,
// command framing per interface type, one reply per query, and every failure
// as a numbered message that names the resource.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "com/types.h"
#include "instrument_state/line_sync.h"
#include "visa/visa.h"

namespace rmc7300 {

// ---------------------------------------------------------------------------
// Process-wide VISA state: one default resource manager, opened by the first
// living control and closed by the last one. Guarded, so controls made on
// different apartment threads never race on it.

// Opens the default resource manager when it is not open and reads its VISA
// versions; results ignored (a manager that failed to open stays 0).
void OpenVisaResourceManager();
// A control was constructed / destroyed. The first opens the manager, the
// last closes it (which closes every session opened from it).
void AddControl();
void RemoveControl();
ViSession DefaultResourceManager();
ViVersion VisaSpecVersion();     // major in bits 20-31, minor in bits 8-19; 0 = unknown
ViVersion VisaImplVersion();

// Interface types as VI_ATTR_INTF_TYPE reports them.
inline constexpr uint16_t kIntfGpib = 1;
inline constexpr uint16_t kIntfSerial = 4;
inline constexpr uint16_t kIntfTcpip = 6;

class CGpibSession;

// Thrown on any failure inside a transaction; caught by reference at the
// boundary of each automation member and turned into its COM error there.
class CGpibException : public std::exception {
 public:
  CGpibException(const CGpibSession& session, uint32_t number) : session_(&session), number_(number) {}
  const CGpibSession& Session() const { return *session_; }
  uint32_t Number() const { return number_; }
  const char* what() const noexcept override { return "controller transaction failed"; }

 private:
  const CGpibSession* session_;
  uint32_t number_;
};

// One VISA session, copied by value: the control owns the master and hands
// copies to its modules and supplies. Copies share the handle and the state of
// the line (whether it is in step, shared in turn with every client of the
// line); each keeps its own last status. Only the master closes the session.
//
// Transport failures are never success, and no reply answers another query:
// every exchange follows the rules of the line (instrument::LineSync), shared
// with every other client of the controller: input that waits before a query
// is dropped, stray identity replies are skipped, a failed exchange makes
// every client catch up first, a raw query's reply stays this session's until
// it reads it. A reply that does not end within the read buffer fails.
class CGpibSession {
 public:
  static constexpr uint32_t kReadLimit = 32767;  // longest reply read in one go
  static constexpr uint32_t kTimeoutMs = 10000;

  CGpibSession() = default;
  CGpibSession(const CGpibSession&) = default;
  CGpibSession& operator=(const CGpibSession&) = default;

  // A command without a reply.
  virtual void Write(std::string_view command);
  virtual void WriteBuf(const void* bytes, uint32_t count);
  virtual std::string Read();
  virtual uint32_t ReadBuf(void* buffer, uint32_t size);
  // The session handle, or -1 when none is open.
  virtual int32_t Handle() const;
  virtual int32_t Session() const { return Handle(); }
  virtual ViStatus LastStatus() const { return status_; }

  // Opens the resource on the default resource manager (message 1220 on
  // failure) and reads its interface type and number. Does not close a
  // session already held.
  ViSession Open(const std::string& resourceName);
  // Open; on GPIB also turns readdressing on and sets the time-out.
  // A session opened anew starts in step.
  bool OpenWithTimeout(const std::string& resourceName, uint32_t timeoutMs);
  // Closes the session when `close` is set (status kept, never reported);
  // the handle becomes 0 either way. Returns the old handle.
  ViSession Detach(bool close);
  void CopyFrom(const CGpibSession& other);

  uint16_t ReadSTB();

  void SendInt(std::string_view word, int32_t value);
  // Refuses NaN and infinite values (message 5) instead of sending them.
  void SendDouble(std::string_view word, double value, int decimals = 5, std::string_view suffix = {});
  int32_t QueryInt(std::string_view word);
  double QueryDouble(std::string_view word);
  // One command and one reply.
  std::string Query(std::string_view command);
  // An identity query and its first reply, as it came: one that is not an
  // identity reply (garbage, or a reply nobody asked for) leaves the line to
  // catch up before its next exchange.
  std::string QueryIdentity(std::string_view command);
  // Raw text as a client passes it through: the replies its queries ask for
  // stay this session's, for ReadText (a member exchange in between keeps
  // them). ReadText takes one reply; one that does not end within the read
  // buffer fails, its rest dropped.
  void WriteText(std::string_view text);
  std::string ReadText();

  // Sets an attribute of the open session; the status is not checked.
  void SetAttribute(ViAttr attribute, ViAttrState value);
  // The session's VISA time-out (VI_ATTR_TMO_VALUE) in milliseconds; nothing
  // when there is no open session or it cannot be read.
  std::optional<uint32_t> Timeout() const;

  // Sets the thread's error object for a message number and returns its
  // HRESULT (0 gives S_OK and sets nothing).
  HRESULT RaiseGpibError(uint32_t number, const std::string& helpFile) const;

  bool IsOpen() const { return handle_ != 0; }
  bool IsSerial() const { return serial_; }
  // Serial lines and raw sockets: no END, so a command ends with a line feed
  // and a reply at the termination character; no device clear, no serial poll.
  bool IsLineFramed() const { return lineFramed_; }
  // The resource's own spelling of its name (VI_ATTR_RSRC_NAME), or the name
  // as given when the library has none: the key of shared per-resource state.
  const std::string& CanonicalName() const { return canonicalName_; }
  // The line the session reaches (instrument::SelectionKey): the key of what
  // every client of the controller shares.
  const std::string& LineKey() const { return lineKey_; }
  bool InStep() const { return !line_ || line_->InStep(); }
  // Raw replies this session still awaits on the line, or keeps for ReadText.
  size_t RawRepliesOwed() const { return line_ ? line_->RawRepliesPending() + line_->RawRepliesKept() : 0; }
  uint16_t InterfaceType() const { return interfaceType_; }
  uint16_t InterfaceNumber() const { return interfaceNumber_; }
  const std::string& ResourceName() const { return resourceName_; }

 protected:
  [[noreturn]] void Fail(uint32_t number) const { throw CGpibException(*this, number); }
  void RequireSession() const {
    if (handle_ == 0) Fail(1232);
  }

 private:
  class Port;

  // The line's rules for this session (a state of its own before Open).
  instrument::LineSync& Line();
  // The framed command, as it is.
  void WriteFramed(std::string_view command);
  // One reply into the thread's buffer, viewing it until the thread's next
  // read. Throws 1231 on failure, and when it does not end within the buffer
  // (its rest is then read and dropped).
  std::string_view ReadReply();
  // Reads and drops the rest of an oversized reply, for at most the session's
  // time-out.
  void DropRestOfReply(char* buffer);
  // The query "<word>?" and its answer, viewed as by ReadReply.
  std::string_view QueryReply(std::string_view word);

  ViSession handle_ = 0;
  ViStatus status_ = 0;
  std::string resourceName_;
  uint16_t interfaceType_ = 0;
  uint16_t interfaceNumber_ = 0;
  bool serial_ = false;
  bool lineFramed_ = false;
  bool socket_ = false;
  std::string canonicalName_;
  std::string lineKey_;
  std::shared_ptr<instrument::LineSync> line_;
};

// Shortens the session's VISA time-out to at most `limitMs` for the life of
// the object, then puts back exactly the time-out it found, on every way out
// (the programs set their own time-outs around slow reads, and may run the
// control's polling in between). Never lengthens it, and changes nothing when
// the time-out cannot be read. Copies of the session share the time-out.
class CShortenedTimeout {
 public:
  CShortenedTimeout(CGpibSession& session, uint32_t limitMs);
  ~CShortenedTimeout();
  CShortenedTimeout(const CShortenedTimeout&) = delete;
  CShortenedTimeout& operator=(const CShortenedTimeout&) = delete;

 private:
  CGpibSession& session_;
  std::optional<uint32_t> found_;
};

}  // namespace rmc7300
