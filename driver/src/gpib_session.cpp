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

// One reply buffer per thread: replies are read often and must stay cheap.
char* ReadBuffer() {
  thread_local std::vector<char> buffer(CGpibSession::kReadLimit + 1);
  return buffer.data();
}

// Raw transfers run with the termination character off, so that a line feed
// inside the data ends nothing; it is switched on again afterwards.
template <class Transfer>
ViStatus WithoutTermChar(ViSession handle, Transfer&& transfer) {
  viSetAttribute(handle, VI_ATTR_TERMCHAR_EN, VI_FALSE);
  const ViStatus status = transfer();
  viSetAttribute(handle, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  return status;
}

}  // namespace

void OpenVisaResourceManager() {
  auto& rm = RmState();
  std::lock_guard guard(rm.lock);
  OpenLocked(rm);
}

void AddControl() {
  auto& rm = RmState();
  std::lock_guard guard(rm.lock);
  if (rm.controls == 0) OpenLocked(rm);
  ++rm.controls;
}

void RemoveControl() {
  auto& rm = RmState();
  std::lock_guard guard(rm.lock);
  if (rm.controls > 0 && --rm.controls == 0 && rm.handle != 0) {
    viClose(rm.handle);
    rm.handle = 0;
  }
}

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
  status_ = viOpen(DefaultResourceManager(), resourceName_.c_str(), VI_NO_LOCK, 0, &handle);
  if (status_ < 0) {
    handle_ = 0;
    Fail(1220);
  }
  handle_ = handle;
  ViUInt16 type = 0, number = 0;
  viGetAttribute(handle_, VI_ATTR_INTF_TYPE, &type);
  viGetAttribute(handle_, VI_ATTR_INTF_NUM, &number);
  interfaceType_ = type;
  interfaceNumber_ = number;
  serial_ = interfaceType_ == kIntfSerial;
  char text[VI_FIND_BUFLEN] = {};
  const bool socket =
      interfaceType_ == kIntfTcpip && viGetAttribute(handle_, VI_ATTR_RSRC_CLASS, text) >= 0 && std::strcmp(text, "SOCKET") == 0;
  lineFramed_ = serial_ || socket;
  socket_ = socket;
  text[0] = '\0';
  canonicalName_ = viGetAttribute(handle_, VI_ATTR_RSRC_NAME, text) >= 0 && text[0] != '\0' ? text : resourceName_;
  // The line's state, as every client of it has left it: opening a session
  // changes nothing another client relies on.
  line_ = std::make_shared<instrument::LineSync>(
      instrument::LineSync::ForLine(instrument::SelectionKey(canonicalName_), socket_));
  return handle_;
}

bool CGpibSession::OpenWithTimeout(const std::string& resourceName, uint32_t timeoutMs) {
  Open(resourceName);
  if (interfaceType_ == kIntfGpib) {
    SetAttribute(VI_ATTR_GPIB_READDR_EN, VI_TRUE);
    SetAttribute(VI_ATTR_TMO_VALUE, timeoutMs);
  }
  return handle_ != 0;
}

ViSession CGpibSession::Detach(bool close) {
  const ViSession old = handle_;
  if (old == 0) return 0;
  if (close) {
    status_ = viClose(old);
    if (line_) line_->EndConnection();
  }
  handle_ = 0;
  return old;
}

void CGpibSession::CopyFrom(const CGpibSession& other) {
  resourceName_ = other.resourceName_;
  handle_ = other.handle_;
  interfaceType_ = other.interfaceType_;
  interfaceNumber_ = other.interfaceNumber_;
  serial_ = other.serial_;
  lineFramed_ = other.lineFramed_;
  socket_ = other.socket_;
  canonicalName_ = other.canonicalName_;
  line_ = other.line_;
}

int32_t CGpibSession::Handle() const { return handle_ == 0 ? -1 : static_cast<int32_t>(handle_); }

void CGpibSession::SetAttribute(ViAttr attribute, ViAttrState value) {
  if (handle_ != 0) viSetAttribute(handle_, attribute, value);
}

std::optional<uint32_t> CGpibSession::Timeout() const {
  ViUInt32 timeoutMs = 0;
  if (handle_ == 0 || viGetAttribute(handle_, VI_ATTR_TMO_VALUE, &timeoutMs) < 0) return std::nullopt;
  return timeoutMs;
}

CShortenedTimeout::CShortenedTimeout(CGpibSession& session, uint32_t limitMs) : session_(session) {
  found_ = session_.Timeout();
  if (found_ && *found_ > limitMs) session_.SetAttribute(VI_ATTR_TMO_VALUE, limitMs);
  else found_.reset();  // already short enough: nothing to put back
}

CShortenedTimeout::~CShortenedTimeout() {
  if (found_) session_.SetAttribute(VI_ATTR_TMO_VALUE, *found_);
}

void CGpibSession::Write(std::string_view command) {
  Send(command);
  if (socket_) Fence();
}

void CGpibSession::Send(std::string_view command) {
  RequireSession();
  CatchUp();
  WriteFramed(command);
}

void CGpibSession::WriteText(std::string_view text) {
  RequireSession();
  // Replies that earlier raw queries left stay for the raw reads that take them.
  if (line_ && line_->Failed()) CatchUp();
  WriteFramed(text);
  if (line_) line_->RawTextSent(text);
  if (instrument::LineSync::QueriesIn(text) == 0) Fence();
}

std::string CGpibSession::ReadText() {
  std::string reply = Read();
  if (line_) line_->RawReplyTaken(reply);
  return reply;
}

void CGpibSession::Fence() {
  // Connections reach the controller side by side: until it has answered on
  // this one, a command sent here may still be overtaken by another
  // connection's selection. The identity query has no side effects.
  if (!socket_ || !line_ || line_->Connections() <= 1) return;
  line_->MarkOutOfStep();
  CatchUp();
}

void CGpibSession::WriteFramed(std::string_view command) {
  ViUInt32 written = 0;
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
  if (status_ < 0) {
    OutOfStep();  // part of the command may have gone out
    Fail(1230);
  }
}

void CGpibSession::WriteBuf(const void* bytes, uint32_t count) {
  RequireSession();
  if (line_ && line_->Failed()) CatchUp();
  ViUInt32 written = 0;
  status_ = WithoutTermChar(handle_, [&] { return viWrite(handle_, static_cast<ViConstBuf>(bytes), count, &written); });
  if (status_ < 0) {
    OutOfStep();
    Fail(1230);
  }
  if (line_) line_->RawTextSent(std::string_view(static_cast<const char*>(bytes), count));
}

std::string CGpibSession::Read() { return std::string(ReadView()); }

std::string_view CGpibSession::ReadView() {
  RequireSession();
  std::string_view reply;
  if (!ReadReply(reply)) Fail(1231);  // a reply cut at the buffer's end is no reply
  return reply;
}

bool CGpibSession::ReadReply(std::string_view& reply) {
  char* buffer = ReadBuffer();
  ViUInt32 count = 0;
  status_ = viRead(handle_, reinterpret_cast<ViBuf>(buffer), kReadLimit, &count);
  if (status_ < 0) {
    OutOfStep();  // the reply may still come
    Fail(1231);
  }
  if (status_ == VI_SUCCESS_MAX_CNT) {
    DropRestOfReply(buffer);
    return false;
  }
  if (count > kReadLimit) count = kReadLimit;
  reply = std::string_view(buffer, count);
  // The late answer of an identity query that an earlier catch-up stopped
  // waiting for answers nothing: read on.
  if (line_ && line_->TakeStray(reply)) return ReadReply(reply);
  return true;
}

void CGpibSession::DropRestOfReply(char* buffer) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout().value_or(kTimeoutMs));
  ViStatus status;
  do {
    ViUInt32 count = 0;
    status = viRead(handle_, reinterpret_cast<ViBuf>(buffer), kReadLimit, &count);
  } while (status == VI_SUCCESS_MAX_CNT && std::chrono::steady_clock::now() < deadline);
  if (status != VI_SUCCESS && status != VI_SUCCESS_TERM_CHAR) OutOfStep();
}

void CGpibSession::CatchUp() {
  if (!line_ || line_->InStep()) return;
  if (!lineFramed_) {
    // The device clear empties the controller's output, late replies included.
    status_ = viClear(handle_);
    if (status_ < 0) Fail(msg::kClearFailed);
    line_->MarkInStep();
    return;
  }
  const bool inStep = line_->CatchUp([&](std::string_view query) { WriteFramed(query); },
                                     [&] {
                                       std::string_view reply;
                                       ReadReply(reply);  // an oversized stale reply is dropped like any other
                                       return reply;
                                     });
  if (!inStep) Fail(1231);
}

uint32_t CGpibSession::ReadBuf(void* buffer, uint32_t size) {
  RequireSession();
  ViUInt32 count = 0;
  status_ = WithoutTermChar(handle_, [&] { return viRead(handle_, static_cast<ViBuf>(buffer), size, &count); });
  if (status_ < 0) {
    OutOfStep();
    Fail(1231);
  }
  // A read that ends at the line feed took a whole reply.
  const std::string_view data(static_cast<const char*>(buffer), count);
  if (line_ && data.ends_with('\n')) line_->RawReplyTaken(data);
  return count;
}

uint16_t CGpibSession::ReadSTB() {
  RequireSession();
  ViUInt16 stb = 0;
  status_ = viReadSTB(handle_, &stb);
  if (status_ < 0) Fail(1226);
  return static_cast<uint16_t>(stb & 0xFF);
}

void CGpibSession::SendInt(std::string_view word, int32_t value) { Write(protocol::FormatInt(word, value)); }

void CGpibSession::SendDouble(std::string_view word, double value, int decimals, std::string_view suffix) {
  const auto text = protocol::FormatReal(word, value, decimals, suffix);
  if (!text) Fail(msg::kInvalidArgument);
  Write(*text);
}

std::string CGpibSession::Query(std::string_view command) {
  Send(command);
  return Read();
}

std::string CGpibSession::QueryIdentity(std::string_view command) {
  RequireSession();
  CatchUp();
  const auto exchange = [&] {
    WriteFramed(command);
    return Read();
  };
  return line_ ? line_->IdentityExchange(exchange) : exchange();
}

std::string_view CGpibSession::QueryReply(std::string_view word) {
  // The query words are short: the line is put together on the stack.
  char line[32];
  if (word.size() >= sizeof line) {
    Send(protocol::QueryText(word));
    return ReadView();
  }
  std::copy(word.begin(), word.end(), line);
  line[word.size()] = '?';
  Send(std::string_view(line, word.size() + 1));
  return ReadView();
}

int32_t CGpibSession::QueryInt(std::string_view word) { return protocol::ParseIntReply(QueryReply(word)); }

double CGpibSession::QueryDouble(std::string_view word) {
  const std::optional<double> value = protocol::ParseRealReplyChecked(QueryReply(word));
  if (!value) Fail(msg::kBadResponse);
  return *value;
}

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
