/*
 * Keeps one VISA default resource manager per process, counted by controls: it is opened for the
 * first control and closed after the last. CGpibSession wraps one VISA session. Open classifies
 * its line: serial ports and TCPIP SOCKET resources are line-framed, and the line's key fetches
 * the LineSync that rules its traffic. Each transfer builds a Port over the session and hands it
 * to that LineSync, which calls back into Port for the actual VISA reads and writes. Replies land
 * in a per-thread buffer, and VISA failures become the control's numbered messages through Fail.
 */
#include "gpib_session.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "com/errorinfo.h"
#include "instrument_state/selection_record.h"
#include "messages.h"
#include "protocol/controller_commands.h"

namespace rmc7300 {
namespace {

// Process-wide; every field is read and written only under lock. controls counts AddControl calls
// not yet matched by RemoveControl.
struct ResourceManagerState {
  std::mutex lock;
  ViSession handle = 0;
  ViVersion specVersion = 0;
  ViVersion implVersion = 0;
  int32_t controls = 0;
};

ResourceManagerState& RmState() {
  static ResourceManagerState state;
  return state;
}

// The caller holds rm.lock. Nothing happens while a handle is open. A failed viOpenDefaultRM
// leaves handle 0, so a later call tries again, and the versions are read only after a successful
// open.
void OpenLocked(ResourceManagerState& rm) {
  if (rm.handle != 0) return;
  ViSession handle = 0;
  if (viOpenDefaultRM(&handle) < 0) handle = 0;
  rm.handle = handle;
  if (handle == 0) return;
  ViVersion spec = 0, impl = 0;
  if (viGetAttribute(handle, VI_ATTR_RSRC_SPEC_VERSION, &spec) >= 0) rm.specVersion = spec;
  if (viGetAttribute(handle, VI_ATTR_RSRC_IMPL_VERSION, &impl) >= 0) rm.implVersion = impl;
}

// One reply buffer per thread: replies are read often and must stay cheap,
// so it sits in the static thread storage (initial-exec), read without the
// dynamic-storage call a shared library's thread storage otherwise takes.
char* ReadBuffer() {
  // kReadLimit + 1 bytes per thread, allocated on the thread's first read; a view returned into it
  // lasts only until that thread reads again.
  static thread_local std::vector<char> buffer [[gnu::tls_model("initial-exec")]](CGpibSession::kReadLimit + 1);
  return buffer.data();
}

// Raw transfers run with the termination character off, so that a line feed
// inside the data ends nothing; it is switched on again afterwards.
template <class Transfer>
ViStatus WithoutTermChar(ViSession handle, Transfer&& transfer) {
  // The statuses of the two set calls are ignored; the transfer's own status is returned, after
  // the termination character has been restored.
  viSetAttribute(handle, VI_ATTR_TERMCHAR_EN, VI_FALSE);
  const ViStatus status = transfer();
  viSetAttribute(handle, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  return status;
}

}  // namespace

// Opens without counting a control, so RemoveControl never closes a handle opened only here unless
// controls were also added.
void OpenVisaResourceManager() {
  auto& rm = RmState();
  std::lock_guard guard(rm.lock);
  OpenLocked(rm);
}

void AddControl() {
  auto& rm = RmState();
  std::lock_guard guard(rm.lock);
  // Only the first control opens the manager; later ones just raise the count.
  if (rm.controls == 0) OpenLocked(rm);
  ++rm.controls;
}

void RemoveControl() {
  auto& rm = RmState();
  std::lock_guard guard(rm.lock);
  // Closes when the count falls to zero; an unmatched RemoveControl at zero changes nothing.
  // Example: two AddControl calls, then two RemoveControl calls: the second one closes the handle.
  if (rm.controls > 0 && --rm.controls == 0 && rm.handle != 0) {
    viClose(rm.handle);
    rm.handle = 0;
  }
}

// 0 when no manager is open.
ViSession DefaultResourceManager() {
  auto& rm = RmState();
  std::lock_guard guard(rm.lock);
  return rm.handle;
}

ViVersion VisaSpecVersion() {
  auto& rm = RmState();
  std::lock_guard guard(rm.lock);
  return rm.specVersion;
}

ViVersion VisaImplVersion() {
  auto& rm = RmState();
  std::lock_guard guard(rm.lock);
  return rm.implVersion;
}

// ---------------------------------------------------------------------------

ViSession CGpibSession::Open(const std::string& resourceName) {
  resourceName_ = resourceName;  // first, so that a failure can name it
  ViSession handle = 0;
  // Takes no lock, with 0 ms to acquire it; with no manager open the default handle is 0 and
  // viOpen fails, which reports message 1220 naming resourceName_.
  status_ = viOpen(DefaultResourceManager(), resourceName_.c_str(), VI_NO_LOCK, 0, &handle);
  if (status_ < 0) {
    handle_ = 0;
    Fail(1220);
  }
  handle_ = handle;
  // A failed attribute read leaves 0 in type or number.
  ViUInt16 type = 0, number = 0;
  viGetAttribute(handle_, VI_ATTR_INTF_TYPE, &type);
  viGetAttribute(handle_, VI_ATTR_INTF_NUM, &number);
  interfaceType_ = type;
  interfaceNumber_ = number;
  serial_ = interfaceType_ == kIntfSerial;
  char text[VI_FIND_BUFLEN] = {};
  const bool socket =
      interfaceType_ == kIntfTcpip && viGetAttribute(handle_, VI_ATTR_RSRC_CLASS, text) >= 0 && std::strcmp(text, "SOCKET") == 0;
  // A line-framed line gets its commands ended by a line feed in WriteFramed.
  lineFramed_ = serial_ || socket;
  socket_ = socket;
  text[0] = '\0';
  // The name VISA reports for the resource when it is readable and non-empty, otherwise the name
  // as given.
  canonicalName_ = viGetAttribute(handle_, VI_ATTR_RSRC_NAME, text) >= 0 && text[0] != '\0' ? text : resourceName_;
  // A socket's line is the address its connection reached.
  text[0] = '\0';
  if (socket_) viGetAttribute(handle_, VI_ATTR_TCPIP_ADDR, text);
  // Only a socket adds its TCPIP address to the key; every other line passes empty text.
  lineKey_ = instrument::SelectionKey(canonicalName_, text);
  // The line's state, as every client of it has left it: opening a session
  // changes nothing another client relies on.
  const instrument::LineKind kind = socket_       ? instrument::LineKind::Socket
                                    : lineFramed_ ? instrument::LineKind::Shared
                                                  : instrument::LineKind::Cleared;
  // Serial lines take the Shared kind, TCPIP sockets the Socket kind, and all others the Cleared
  // kind.
  line_ = std::make_shared<instrument::LineSync>(instrument::LineSync::ForLine(lineKey_, kind));
  return handle_;
}

// Readdressing and the timeout are set on GPIB only; the result tells whether a handle is open.
bool CGpibSession::OpenWithTimeout(const std::string& resourceName, uint32_t timeoutMs) {
  Open(resourceName);
  if (interfaceType_ == kIntfGpib) {
    SetAttribute(VI_ATTR_GPIB_READDR_EN, VI_TRUE);
    SetAttribute(VI_ATTR_TMO_VALUE, timeoutMs);
  }
  return handle_ != 0;
}

// With close false the handle passes to the caller unclosed and the line is not ended; either way
// this session holds no handle afterwards. Returns the old handle, or 0 if none was open.
ViSession CGpibSession::Detach(bool close) {
  const ViSession old = handle_;
  if (old == 0) return 0;
  if (close) {
    status_ = viClose(old);
    if (line_) line_->End();
  }
  handle_ = 0;
  return old;
}

// Afterwards both objects name the same VISA handle and the same LineSync; status_ is not copied.
void CGpibSession::CopyFrom(const CGpibSession& other) {
  resourceName_ = other.resourceName_;
  handle_ = other.handle_;
  interfaceType_ = other.interfaceType_;
  interfaceNumber_ = other.interfaceNumber_;
  serial_ = other.serial_;
  lineFramed_ = other.lineFramed_;
  socket_ = other.socket_;
  canonicalName_ = other.canonicalName_;
  lineKey_ = other.lineKey_;
  line_ = other.line_;
}

// -1 stands for no session, which is the value get_hVisa gives clients.
int32_t CGpibSession::Handle() const { return handle_ == 0 ? -1 : static_cast<int32_t>(handle_); }

void CGpibSession::SetAttribute(ViAttr attribute, ViAttrState value) {
  if (handle_ != 0) viSetAttribute(handle_, attribute, value);
}

// Empty when no session is open or VISA cannot report the timeout.
std::optional<uint32_t> CGpibSession::Timeout() const {
  ViUInt32 timeoutMs = 0;
  if (handle_ == 0 || viGetAttribute(handle_, VI_ATTR_TMO_VALUE, &timeoutMs) < 0) return std::nullopt;
  return timeoutMs;
}

// Only ever shortens the timeout. Example: a session at 10000 ms with a limit of 2000 runs at 2000
// and gets 10000 back in the destructor; a session at 1000 ms is left alone.
CShortenedTimeout::CShortenedTimeout(CGpibSession& session, uint32_t limitMs) : session_(session) {
  found_ = session_.Timeout();
  if (found_ && *found_ > limitMs) session_.SetAttribute(VI_ATTR_TMO_VALUE, limitMs);
  else found_.reset();  // already short enough: nothing to put back
}

CShortenedTimeout::~CShortenedTimeout() {
  if (found_) session_.SetAttribute(VI_ATTR_TMO_VALUE, *found_);
}

// ---------------------------------------------------------------- the line's rules

// The session as the line's rules see it: framed messages, replies read into
// the thread's buffer, and every failure as the control's numbered message.
class CGpibSession::Port final : public instrument::LinePort {
 public:
  // `termChar`: reads end at the line feed (raw buffer reads run without it).
  explicit Port(CGpibSession& session, bool termChar = true) : s_(session), termChar_(termChar) {}

  void Send(std::string_view message) override { s_.WriteFramed(message); }
  std::string_view ReadReply() override { return s_.ReadReply(); }
  // Reads chunks of at most kReadLimit until count bytes have come or a read ends for a reason
  // other than the count. Example: count = 2.5 × kReadLimit takes at most three reads.
  std::string ReadPiece(size_t count, bool& whole) override {
    std::string piece;
    whole = false;
    while (piece.size() < count) {
      char* buffer = ReadBuffer();
      const auto chunk = static_cast<ViUInt32>(std::min<size_t>(count - piece.size(), kReadLimit));
      ViUInt32 got = 0;
      const auto read = [&] { return viRead(s_.handle_, reinterpret_cast<ViBuf>(buffer), chunk, &got); };
      s_.status_ = termChar_ ? read() : WithoutTermChar(s_.handle_, read);
      if (s_.status_ < 0) s_.Fail(1231);
      // The min keeps the append within the chunk requested, even if VISA reports more bytes than
      // that.
      piece.append(buffer, std::min(got, chunk));
      // VI_SUCCESS_MAX_CNT means the read stopped at the count, so more data may follow; any other
      // success status ended the reply.
      if (s_.status_ != VI_SUCCESS_MAX_CNT) {
        whole = true;
        return piece;
      }
    }
    // Without the termination character a read ends at END or the count: a
    // reply that fits ends with its line feed.
    whole = !termChar_ && piece.ends_with('\n');
    return piece;
  }
  // Discards whatever sits unread in VISA's read buffer.
  void DiscardInput() override { viFlush(s_.handle_, VI_READ_BUF); }
  void DeviceClear() override {
    s_.status_ = viClear(s_.handle_);
    if (s_.status_ < 0) s_.Fail(msg::kClearFailed);
  }
  uint32_t TimeoutMs() override { return s_.Timeout().value_or(kTimeoutMs); }
  void SetTimeoutMs(uint32_t ms) override { s_.SetAttribute(VI_ATTR_TMO_VALUE, ms); }
  // Every line failure reaches the client as the read error, 1231.
  [[noreturn]] void Fail(instrument::LineFailure) override { s_.Fail(1231); }

 private:
  CGpibSession& s_;
  bool termChar_;
};

// A session not opened through Open gets its own unkeyed LineSync here.
instrument::LineSync& CGpibSession::Line() {
  if (!line_) line_ = std::make_shared<instrument::LineSync>();
  return *line_;
}

// Write, Query, Read, QueryIdentity, WriteText and ReadText all follow one pattern: check the
// session, wrap it in a Port, and let LineSync apply the line's rules.
void CGpibSession::Write(std::string_view command) {
  RequireSession();
  Port port(*this);
  Line().Command(port, command);
}

std::string CGpibSession::Query(std::string_view command) {
  RequireSession();
  Port port(*this);
  return std::string(Line().Query(port, command));
}

std::string CGpibSession::Read() {
  RequireSession();
  Port port(*this);
  return std::string(Line().Answer(port));
}

std::string CGpibSession::QueryIdentity(std::string_view command) {
  RequireSession();
  Port port(*this);
  return std::string(Line().IdentityQuery(port, command));
}

void CGpibSession::WriteText(std::string_view text) {
  RequireSession();
  Port port(*this);
  // The callback does the actual framed write, so LineSync decides when it runs.
  Line().RawWrite(port, text, [&] { WriteFramed(text); });
}

std::string CGpibSession::ReadText() {
  RequireSession();
  Port port(*this);
  bool whole = false;
  // Termination character on: the reply ends at its line feed or after kReadLimit bytes.
  std::string reply = Line().RawRead(port, kReadLimit, whole);
  if (!whole) {
    Line().DropRawRest(port);
    Fail(1231);  // a reply cut at the buffer's end is no reply
  }
  return reply;
}

void CGpibSession::WriteBuf(const void* bytes, uint32_t count) {
  RequireSession();
  Port port(*this);
  Line().RawWrite(port, std::string_view(static_cast<const char*>(bytes), count), [&] {
    ViUInt32 written = 0;
    status_ = WithoutTermChar(handle_, [&] { return viWrite(handle_, static_cast<ViConstBuf>(bytes), count, &written); });
    if (status_ < 0) Fail(1230);
  });
}

uint32_t CGpibSession::ReadBuf(void* buffer, uint32_t size) {
  RequireSession();
  // Termination character off, and `whole` is ignored: up to size bytes are copied, so buffer must
  // hold at least size bytes.
  Port port(*this, false);
  bool whole = false;
  const std::string data = Line().RawRead(port, size, whole);
  std::memcpy(buffer, data.data(), data.size());
  return static_cast<uint32_t>(data.size());
}

void CGpibSession::WriteFramed(std::string_view command) {
  ViUInt32 written = 0;
  // On any other line the command goes out exactly as given.
  if (lineFramed_) {
    // No END on a serial line or a socket: the line feed ends the command.
    std::string framed;
    framed.reserve(command.size() + 1);
    framed.append(command);
    framed.push_back('\n');
    status_ = viWrite(handle_, reinterpret_cast<ViConstBuf>(framed.data()), static_cast<ViUInt32>(framed.size()), &written);
  } else {
    status_ = viWrite(handle_, reinterpret_cast<ViConstBuf>(command.data()), static_cast<ViUInt32>(command.size()), &written);
  }
  if (status_ < 0) Fail(1230);
}

std::string_view CGpibSession::ReadReply() {
  char* buffer = ReadBuffer();
  ViUInt32 count = 0;
  // Reads at most kReadLimit bytes into the buffer of kReadLimit + 1.
  status_ = viRead(handle_, reinterpret_cast<ViBuf>(buffer), kReadLimit, &count);
  if (status_ < 0) Fail(1231);
  // A full buffer without an end: the rest is drained, so the next reply starts clean, before the
  // read fails.
  if (status_ == VI_SUCCESS_MAX_CNT) {
    DropRestOfReply(buffer);
    Fail(1231);  // a reply cut at the buffer's end is no reply
  }
  return std::string_view(buffer, std::min(count, kReadLimit));
}

void CGpibSession::DropRestOfReply(char* buffer) {
  // Keeps reading while each read fills the buffer, for at most one timeout period from now; the
  // read statuses are not reported.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout().value_or(kTimeoutMs));
  ViStatus status;
  do {
    ViUInt32 count = 0;
    status = viRead(handle_, reinterpret_cast<ViBuf>(buffer), kReadLimit, &count);
  } while (status == VI_SUCCESS_MAX_CNT && std::chrono::steady_clock::now() < deadline);
}

uint16_t CGpibSession::ReadSTB() {
  RequireSession();
  ViUInt16 stb = 0;
  status_ = viReadSTB(handle_, &stb);
  if (status_ < 0) Fail(1226);
  // Only the low 8 bits of the VISA status word are returned.
  return static_cast<uint16_t>(stb & 0xFF);
}

void CGpibSession::SendInt(std::string_view word, int32_t value) { Write(protocol::FormatInt(word, value)); }

void CGpibSession::SendDouble(std::string_view word, double value, int decimals, std::string_view suffix) {
  const auto text = protocol::FormatReal(word, value, decimals, suffix);
  // A value FormatReal cannot put into text is reported as an invalid argument.
  if (!text) Fail(msg::kInvalidArgument);
  Write(*text);
}

std::string_view CGpibSession::QueryReply(std::string_view word) {
  RequireSession();
  Port port(*this);
  // The query words are short: the line is put together on the stack.
  char line[32];
  // A word of 31 characters or fewer fits in line with its '?', e.g. "VOLT" becomes "VOLT?" of 5
  // characters; longer words go through protocol::QueryText.
  if (word.size() >= sizeof line) return Line().Query(port, protocol::QueryText(word));
  std::copy(word.begin(), word.end(), line);
  line[word.size()] = '?';
  // A member's query word is never the identity query.
  return Line().Query(port, std::string_view(line, word.size() + 1), false);
}

int32_t CGpibSession::QueryInt(std::string_view word) { return protocol::ParseIntReply(QueryReply(word)); }

double CGpibSession::QueryDouble(std::string_view word) {
  const std::optional<double> value = protocol::ParseRealReplyChecked(QueryReply(word));
  // A reply that does not parse as a number becomes the bad-response message.
  if (!value) Fail(msg::kBadResponse);
  return *value;
}

// Number 0 means success and sets no error info. 5, 9 and 13 map to standard HRESULTs, and any
// other number n becomes 0x800A0000 | n, e.g. 1220 → 0x800A04C4. Every nonzero number also sets
// the error description to the formatted message naming resourceName_.
HRESULT CGpibSession::RaiseGpibError(uint32_t number, const std::string& helpFile) const {
  if (number == 0) return S_OK;
  HRESULT hr;
  switch (number) {
    case 5: hr = E_INVALIDARG; break;
    case 9: hr = TYPE_E_OUTOFBOUNDS; break;
    case 13: hr = TYPE_E_TYPEMISMATCH; break;
    default: hr = static_cast<HRESULT>(0x800A0000u | number); break;
  }
  com::SetErrorInfoText(FormatMessage(number, resourceName_), "", IID{}, helpFile);
  return hr;
}

}  // namespace rmc7300
