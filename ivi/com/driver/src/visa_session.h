#pragma once
// The driver's one VISA COM session to the instrument: opens the resource,
// frames every command with a line feed, reads each reply as one string and
// turns every VISA COM failure into a CViException with its HRESULT.
//
// A misbehaving line never makes one query answer another: every exchange
// follows the rules of the line (instrument::LineSync), shared with every
// other client of the controller, and a reply that does not end within the
// caller's count is an error whose rest is drained and dropped.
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
  // An identity query and its first reply, as it came: one that is not an
  // identity reply (garbage, or a reply nobody asked for) leaves the line to
  // catch up before its next exchange.
  std::string QueryIdentity(std::string_view command);
  // The answer of a query already sent, of at most kReadCount characters,
  // terminator included as sent. A reply that does not end within it is
  // E_IVI_UNEXPECTED_RESPONSE.
  std::string Read();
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
  // under the line's rules with the members: a raw write after a failed
  // exchange catches up first (a failed catch-up throws); the replies its
  // queries ask for stay this session's until its raw reads take them (a
  // member exchange in between keeps them); a raw read takes at most `count`
  // bytes and leaves the rest of the reply for the next one. The text goes
  // out as it stands; a failing transfer gives the VISA COM session's own
  // result.
  HRESULT RawWrite(const std::string& data, int32_t* written);
  HRESULT RawRead(int32_t count, std::string* data);
  // Device clear, once no other session's raw reply is pending.
  HRESULT RawClear();
  // Drops the input that waits (and the replies kept for raw reads), once no
  // other session's raw reply is pending.
  HRESULT RawDiscardInput();

  bool IsOpen() const { return open_; }
  // VISA interface type read at Open (1 GPIB, 4 serial, 6 TCP/IP, 7 USB); -1 before.
  int16_t InterfaceType() const { return interfaceType_; }
  // The resource name in the VISA layer's standard spelling (as given when
  // the layer cannot say); empty before the first Open.
  const std::string& ResourceName() const { return resourceName_; }
  // The line the session reaches (instrument::SelectionKey): the key of what
  // every client of the controller shares; empty before the first Open.
  const std::string& LineKey() const { return lineKey_; }
  // The open session, for raw reads and writes by clients; null before Open.
  visacom::IMessage* Message() const { return message_.Get(); }
  // True while the session must get back in step before a member's next write.
  bool OutOfStep() const { return !line_.InStep(); }

 private:
  class Port;

  visacom::IMessage& RequireMessage() const;
  void Check(HRESULT hr) const;
  void ClearIgnoringFailure();
  // A raw transfer under the line's rules: a failing VISA COM call gives its
  // own result.
  template <class Transfer>
  HRESULT Raw(Transfer&& transfer);

  ResourceManagerFactory factory_;
  bool open_ = false;
  com::ComPtr<visacom::IMessage> message_;
  int16_t interfaceType_ = -1;
  std::string resourceName_;
  std::string lineKey_;
  instrument::LineSync line_;
};

}  // namespace ivicom
