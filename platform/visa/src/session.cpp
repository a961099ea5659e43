/*
 * Runs one instrument session on top of a Transport: each public call takes mutex_, checks that
 * the transport is still open, and then either moves bytes or reads and writes attribute fields.
 * Reads go through ReadFramed, which first returns bytes kept in pending_ from an earlier
 * transport delivery and then reads the transport straight into the caller's buffer, stopping at
 * END, the termination character or the count. Bytes past a termination character are kept in
 * pending_ for the next read, and DropReadBuffer, Flush and Clear discard them. The status byte
 * comes from the transport's serial poll or, where that is unsupported, from a "*STB?" query built
 * from WriteLocked and ReadLocked under the same lock. The setters check a value first and change
 * state only once it, and for serial lines the transport, has accepted it.
 */
#include "session.h"

#include <cstring>

#include "status.h"

namespace visa {

namespace {

// Reported as the GPIB secondary address when the resource name has none, that is when
// secondaryAddress is negative.
constexpr ViUInt16 kNoSecondaryAddress = 0xFFFF;

// Writes a value through the caller's untyped attribute pointer; memcpy copies it byte for byte
// without requiring the destination to be aligned for T.
template <class T>
void Put(void* out, T value) {
  std::memcpy(out, &value, sizeof value);
}

// Only the two VISA boolean values pass; any other number, such as 2, is refused by the setters as
// an unsupported state.
bool IsBoolean(ViAttrState v) { return v == VI_TRUE || v == VI_FALSE; }

}  // namespace

// Copies at most VI_FIND_BUFLEN - 1 characters and always terminates, so a longer text is cut
// short rather than written past the caller's buffer.
void CopyAttributeString(const std::string& text, void* out) {
  size_t n = std::min<size_t>(text.size(), VI_FIND_BUFLEN - 1);
  std::memcpy(out, text.data(), n);
  static_cast<char*>(out)[n] = '\0';
}

Session::Session(ResourceName name, std::unique_ptr<Transport> transport)
    : name_(std::move(name)), transport_(std::move(transport)) {}

// Taking the lock waits for a transfer in progress; after the reset every method that checks
// transport_ returns VI_ERROR_INV_OBJECT.
void Session::Close() {
  os::MutexLock lock(mutex_);
  transport_.reset();
}

// ---- Transfers -----------------------------------------------------------------

[[gnu::hot]] ViStatus Session::Write(const ViByte* data, ViUInt32 count, ViUInt32* written) {
  os::MutexLock lock(mutex_);
  return WriteLocked(data, count, written);
}

// Caller holds mutex_; StatusByQuery calls this directly because it already has the lock. The
// count is zeroed first so a missing transport reports 0, and END on the last byte follows
// sendEnd_.
[[gnu::hot]] ViStatus Session::WriteLocked(const ViByte* data, ViUInt32 count, ViUInt32* written) {
  if (written) *written = 0;
  if (!transport_) return VI_ERROR_INV_OBJECT;
  size_t n = 0;
  ViStatus status = transport_->Write(data, count, sendEnd_, timeoutMs_, &n);
  if (written) *written = static_cast<ViUInt32>(n);
  return status;
}

// ReadFramed always writes its count, so a local receives it and the caller's pointer may be null;
// termination-character stops follow termCharEnabled_.
[[gnu::hot]] ViStatus Session::Read(ViByte* buffer, ViUInt32 count, ViUInt32* got) {
  os::MutexLock lock(mutex_);
  ViUInt32 n = 0;
  ViStatus status = ReadLocked(buffer, count, &n, termCharEnabled_);
  if (got) *got = n;
  return status;
}

[[gnu::hot]] ViStatus Session::ReadLocked(ViByte* buffer, ViUInt32 count, ViUInt32* got, bool stopAtTermChar) {
  return ReadFramed(buffer, count, got, stopAtTermChar);
}

// A zero count returns at once without touching the kept bytes or the transport.
[[gnu::hot]] ViStatus Session::ReadFramed(ViByte* buffer, ViUInt32 count, ViUInt32* got, bool stopAtTermChar) {
  *got = 0;
  if (!transport_) return VI_ERROR_INV_OBJECT;
  if (count == 0) return VI_SUCCESS_MAX_CNT;
  // Bytes left over from the transport's last delivery come first.
  while (pendingPos_ < pending_.size()) {
    ViByte b = pending_[pendingPos_++];
    buffer[(*got)++] = b;
    // END on the last kept byte is checked before the termination character, so that byte ends the
    // read with VI_SUCCESS even when it is also the termination character; the flag is cleared so
    // END is reported once.
    if (pendingPos_ == pending_.size() && pendingEnd_) {
      pendingEnd_ = false;
      return VI_SUCCESS;
    }
    if (stopAtTermChar && b == termChar_) return VI_SUCCESS_TERM_CHAR;
    if (*got == count) return VI_SUCCESS_MAX_CNT;
  }
  // Then straight into the caller's buffer; what follows a termination
  // character is kept for the next read.
  Deadline deadline(timeoutMs_);
  // One Deadline serves the whole loop, so several partial deliveries together wait at most one
  // time-out.
  for (;;) {
    size_t n = 0;
    bool end = false;
    ViStatus status = transport_->Read(buffer + *got, count - *got, deadline, &n, &end);
    if (status < 0) return status;
    // With suppressEnd_ set, END is ignored and only the termination character or the count ends
    // the read.
    end = end && !suppressEnd_;
    ViByte* fresh = buffer + *got;
    if (stopAtTermChar) {
      // Only the bytes just delivered are searched. Example: count 10, termination '\n', a
      // delivery of AB\nCD (n 5): used is 3, CD goes to pending_ with this delivery's END flag,
      // *got grows by 3 and VI_SUCCESS_TERM_CHAR is returned.
      if (auto* term = static_cast<ViByte*>(std::memchr(fresh, termChar_, n))) {
        size_t used = static_cast<size_t>(term - fresh) + 1;
        if (used < n) {
          pending_.assign(fresh + used, fresh + n);
          pendingPos_ = 0;
          pendingEnd_ = end;
          *got += static_cast<ViUInt32>(used);
          return VI_SUCCESS_TERM_CHAR;
        }
        *got += static_cast<ViUInt32>(n);
        // The termination character is the last byte delivered, so nothing is kept; END on that
        // byte takes precedence and gives VI_SUCCESS.
        return end ? VI_SUCCESS : VI_SUCCESS_TERM_CHAR;
      }
    }
    *got += static_cast<ViUInt32>(n);
    if (end) return VI_SUCCESS;
    // Neither END nor a full buffer: the loop reads again into the space left, under the same
    // deadline.
    if (*got == count) return VI_SUCCESS_MAX_CNT;
  }
}

ViStatus Session::ReadStb(ViUInt16* stb) {
  os::MutexLock lock(mutex_);
  if (!transport_) return VI_ERROR_INV_OBJECT;
  ViStatus status = transport_->SerialPoll(DeadlineIn(timeoutMs_), stb);
  // Only an unsupported serial poll falls back to the query; a time-out or other failure is
  // returned as it is.
  if (status != VI_ERROR_NSUP_OPER) return status;
  return StatusByQuery(stb);
}

// Serial lines and sockets have no serial poll: ask the instrument. Like a
// serial poll, the answer is the status byte of now: input that waits is
// dropped first.
ViStatus Session::StatusByQuery(ViUInt16* stb) {
  // The kept bytes and the transport's unread input both go first, so the reply read below belongs
  // to this query.
  DropReadBuffer();
  transport_->DiscardInput();
  // The query ends with the current termination character, and its reply is read with
  // termination-character stops forced on whatever termCharEnabled_ says.
  ViByte query[] = {'*', 'S', 'T', 'B', '?', termChar_};
  ViUInt32 n = 0;
  ViStatus status = WriteLocked(query, sizeof query, &n);
  if (status < 0) return status;
  ViByte reply[64];
  status = ReadLocked(reply, sizeof reply, &n, true);
  if (status < 0) return status;
  std::string text(reinterpret_cast<char*>(reply), n);
  // Leading blanks and tabs are skipped; anything other than a digit after them is an I/O failure
  // with the reply quoted in the reason.
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos || text[i] < '0' || text[i] > '9')
    return Fail(VI_ERROR_IO, "the instrument answered *STB? with '" + text + "'");
  // Accumulation stops at a non-digit or once the value reaches 0x10000, so a long digit run
  // cannot overflow it; only the low byte is kept, so a reply of 32 gives 32 and 300 gives 44.
  unsigned value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 0x10000) value = value * 10 + static_cast<unsigned>(text[i++] - '0');
  *stb = static_cast<ViUInt16>(value & 0xFF);
  return VI_SUCCESS;
}

// Forgets every kept byte together with a held END flag.
void Session::DropReadBuffer() {
  pending_.clear();
  pendingPos_ = 0;
  pendingEnd_ = false;
}

ViStatus Session::Flush(ViUInt16 mask) {
  os::MutexLock lock(mutex_);
  if (!transport_) return VI_ERROR_INV_OBJECT;
  constexpr ViUInt16 kKnown = VI_READ_BUF | VI_WRITE_BUF | VI_READ_BUF_DISCARD | VI_WRITE_BUF_DISCARD | VI_IO_IN_BUF |
                              VI_IO_OUT_BUF | VI_IO_IN_BUF_DISCARD | VI_IO_OUT_BUF_DISCARD;
  // The mask must be non-empty and use only known bits; the write-buffer bits pass this check and
  // no branch below acts on them.
  if (mask == 0 || (mask & ~kKnown) != 0) return VI_ERROR_INV_MASK;
  // DropWaitingMessages also drops the kept bytes, so VI_READ_BUF covers VI_READ_BUF_DISCARD when
  // both are set.
  if (mask & VI_READ_BUF) {
    DropWaitingMessages();
  } else if (mask & VI_READ_BUF_DISCARD) {
    DropReadBuffer();
  }
  // Either input-buffer bit discards at the transport.
  if (mask & (VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD)) transport_->DiscardInput();
  return VI_SUCCESS;
}

// Whole messages only: the input that waits is read and dropped, and when it
// ends inside a message (its first part had arrived, the rest is on its way,
// as on a slow serial line), the rest is read and dropped up to the
// message's end, within the time-out. Otherwise that rest would be read as
// the answer to the next query. Only byte streams (serial lines, sockets)
// are read: elsewhere a read would ask the device to talk.
void Session::DropWaitingMessages() {
  // Computed before the kept bytes are dropped: unread kept bytes without END whose last byte is
  // not the termination character mean a message is still arriving. pending_ is non-empty whenever
  // pendingPos_ is below its size, so back() is valid.
  bool inMessage = pendingPos_ < pending_.size() && !pendingEnd_ && pending_.back() != termChar_;
  DropReadBuffer();
  if (name_.interfaceType != VI_INTF_ASRL && name_.interfaceType != VI_INTF_TCPIP) return;
  // Without the termination character no message's end can be told.
  const bool endsTold = termCharEnabled_;
  ViByte sink[4096];
  // Made once, so waiting for a message's rest across iterations is bounded by one time-out.
  Deadline rest(timeoutMs_);
  for (;;) {
    // What is there already; inside a message, also what comes by the time-out.
    Deadline now(VI_TMO_IMMEDIATE);
    size_t n = 0;
    bool end = false;
    // A failed or empty read ends the draining; the long deadline applies only while a message is
    // known to be unfinished and its end can be recognized.
    if (transport_->Read(sink, sizeof sink, endsTold && inMessage ? rest : now, &n, &end) < 0 || n == 0) return;
    // Each chunk decides again: it ends the message when it carries END or its last byte is the
    // termination character, and the next read then uses the immediate time-out.
    inMessage = !end && sink[n - 1] != termChar_;
  }
}

ViStatus Session::Clear() {
  os::MutexLock lock(mutex_);
  if (!transport_) return VI_ERROR_INV_OBJECT;
  // The kept bytes go before the device clear so no old reply survives it.
  DropReadBuffer();
  return transport_->Clear(DeadlineIn(timeoutMs_));
}

// ---- Attributes -----------------------------------------------------------------

ViStatus Session::GetAttribute(ViAttr attr, void* value) {
  os::MutexLock lock(mutex_);
  if (!transport_) return VI_ERROR_INV_OBJECT;
  // Attributes common to every interface come first; the second switch answers those that exist
  // only on the session's interface type.
  switch (attr) {
    case VI_ATTR_RSRC_NAME: CopyAttributeString(name_.canonical, value); return VI_SUCCESS;
    case VI_ATTR_RSRC_CLASS: CopyAttributeString(name_.resourceClass, value); return VI_SUCCESS;
    case VI_ATTR_RSRC_SPEC_VERSION: Put<ViVersion>(value, kSpecVersion); return VI_SUCCESS;
    case VI_ATTR_RSRC_IMPL_VERSION: Put<ViVersion>(value, kImplVersion); return VI_SUCCESS;
    case VI_ATTR_RSRC_MANF_NAME: CopyAttributeString(kManufacturerName, value); return VI_SUCCESS;
    case VI_ATTR_RSRC_MANF_ID: Put<ViUInt16>(value, kManufacturerId); return VI_SUCCESS;
    case VI_ATTR_RSRC_LOCK_STATE: Put<ViAccessMode>(value, VI_NO_LOCK); return VI_SUCCESS;
    case VI_ATTR_INTF_TYPE: Put<ViUInt16>(value, name_.interfaceType); return VI_SUCCESS;
    case VI_ATTR_INTF_NUM: Put<ViUInt16>(value, name_.board); return VI_SUCCESS;
    // The name up to its first "::", e.g. TCPIP0 from TCPIP0::host::5025::SOCKET; a name without
    // "::" is returned whole, since find gives npos and substr then takes everything.
    case VI_ATTR_INTF_INST_NAME: CopyAttributeString(name_.canonical.substr(0, name_.canonical.find("::")), value); return VI_SUCCESS;
    case VI_ATTR_TMO_VALUE: Put<ViUInt32>(value, timeoutMs_); return VI_SUCCESS;
    case VI_ATTR_TERMCHAR: Put<ViUInt8>(value, termChar_); return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN: Put<ViBoolean>(value, termCharEnabled_); return VI_SUCCESS;
    case VI_ATTR_SEND_END_EN: Put<ViBoolean>(value, sendEnd_); return VI_SUCCESS;
    case VI_ATTR_SUPPRESS_END_EN: Put<ViBoolean>(value, suppressEnd_); return VI_SUCCESS;
    default: break;
  }
  switch (name_.interfaceType) {
    case VI_INTF_GPIB:
      // Each comma expression writes the value and then returns VI_SUCCESS in one statement.
      if (attr == VI_ATTR_GPIB_READDR_EN) return Put<ViBoolean>(value, readdress_), VI_SUCCESS;
      // Simulated resources report primary address 1.
      if (attr == VI_ATTR_GPIB_PRIMARY_ADDR)
        return Put<ViUInt16>(value, static_cast<ViUInt16>(name_.bus == Bus::Sim ? 1 : name_.primaryAddress)), VI_SUCCESS;
      if (attr == VI_ATTR_GPIB_SECONDARY_ADDR)
        return Put<ViUInt16>(value, name_.secondaryAddress < 0 ? kNoSecondaryAddress : static_cast<ViUInt16>(name_.secondaryAddress)), VI_SUCCESS;
      break;
    case VI_INTF_ASRL:
      if (attr == VI_ATTR_ASRL_BAUD) return Put<ViUInt32>(value, line_.baud), VI_SUCCESS;
      if (attr == VI_ATTR_ASRL_DATA_BITS) return Put<ViUInt16>(value, line_.dataBits), VI_SUCCESS;
      if (attr == VI_ATTR_ASRL_PARITY) return Put<ViUInt16>(value, line_.parity), VI_SUCCESS;
      if (attr == VI_ATTR_ASRL_STOP_BITS) return Put<ViUInt16>(value, line_.stopBits), VI_SUCCESS;
      if (attr == VI_ATTR_ASRL_FLOW_CNTRL) return Put<ViUInt16>(value, line_.flowControl), VI_SUCCESS;
      break;
    case VI_INTF_TCPIP:
      // The address the connection reached, which a host name that resolves
      // to several addresses does not tell.
      if (attr == VI_ATTR_TCPIP_ADDR) {
        const std::string reached = transport_->PeerAddress();
        // Falls back to the host name from the resource when the transport gives no address.
        return CopyAttributeString(reached.empty() ? name_.host : reached, value), VI_SUCCESS;
      }
      if (attr == VI_ATTR_TCPIP_HOSTNAME) return CopyAttributeString(name_.host, value), VI_SUCCESS;
      if (attr == VI_ATTR_TCPIP_PORT) return Put<ViUInt16>(value, name_.port), VI_SUCCESS;
      break;
    case VI_INTF_USB:
      if (attr == VI_ATTR_MANF_ID) return Put<ViUInt16>(value, transport_->ManufacturerId()), VI_SUCCESS;
      if (attr == VI_ATTR_MODEL_CODE) return Put<ViUInt16>(value, transport_->ModelCode()), VI_SUCCESS;
      if (attr == VI_ATTR_USB_SERIAL_NUM)
        return CopyAttributeString(name_.bus == Bus::Sim ? std::string("SIM0") : name_.serialNumber, value), VI_SUCCESS;
      break;
    default:
      break;
  }
  return VI_ERROR_NSUP_ATTR;
}

ViStatus Session::SetAttribute(ViAttr attr, ViAttrState value) {
  os::MutexLock lock(mutex_);
  if (!transport_) return VI_ERROR_INV_OBJECT;
  switch (attr) {
    case VI_ATTR_TMO_VALUE:
      // Values above 32 bits are refused rather than cut short.
      if (value > 0xFFFFFFFFull) return VI_ERROR_NSUP_ATTR_STATE;
      timeoutMs_ = static_cast<ViUInt32>(value);
      return VI_SUCCESS;
    case VI_ATTR_TERMCHAR:
      if (value > 0xFF) return VI_ERROR_NSUP_ATTR_STATE;
      termChar_ = static_cast<ViUInt8>(value);
      return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN:
    case VI_ATTR_SEND_END_EN:
    case VI_ATTR_SUPPRESS_END_EN:
      if (!IsBoolean(value)) return VI_ERROR_NSUP_ATTR_STATE;
      (attr == VI_ATTR_TERMCHAR_EN ? termCharEnabled_ : attr == VI_ATTR_SEND_END_EN ? sendEnd_ : suppressEnd_) = value == VI_TRUE;
      return VI_SUCCESS;
    case VI_ATTR_RSRC_NAME:
    case VI_ATTR_RSRC_CLASS:
    case VI_ATTR_RSRC_SPEC_VERSION:
    case VI_ATTR_RSRC_IMPL_VERSION:
    case VI_ATTR_RSRC_MANF_NAME:
    case VI_ATTR_RSRC_MANF_ID:
    case VI_ATTR_RSRC_LOCK_STATE:
    case VI_ATTR_INTF_TYPE:
    case VI_ATTR_INTF_NUM:
    case VI_ATTR_INTF_INST_NAME:
      // These resource and interface attributes can be read but never set.
      return VI_ERROR_ATTR_READONLY;
    default:
      break;
  }
  if (name_.interfaceType == VI_INTF_GPIB) {
    if (attr == VI_ATTR_GPIB_READDR_EN) {
      if (!IsBoolean(value)) return VI_ERROR_NSUP_ATTR_STATE;
      readdress_ = value == VI_TRUE;
      return VI_SUCCESS;
    }
    if (attr == VI_ATTR_GPIB_PRIMARY_ADDR || attr == VI_ATTR_GPIB_SECONDARY_ADDR) return VI_ERROR_ATTR_READONLY;
  }
  if (name_.interfaceType == VI_INTF_ASRL) {
    // Changes go to a copy; line_ takes it only after the transport applied it, so a refused
    // setting leaves line_ matching the port.
    LineSettings next = line_;
    switch (attr) {
      case VI_ATTR_ASRL_BAUD:
        if (value == 0 || value > 0xFFFFFFFFull) return VI_ERROR_NSUP_ATTR_STATE;
        next.baud = static_cast<ViUInt32>(value);
        break;
      case VI_ATTR_ASRL_DATA_BITS:
        if (value < 5 || value > 8) return VI_ERROR_NSUP_ATTR_STATE;
        next.dataBits = static_cast<ViUInt16>(value);
        break;
      case VI_ATTR_ASRL_PARITY:
        if (value > VI_ASRL_PAR_SPACE) return VI_ERROR_NSUP_ATTR_STATE;
        next.parity = static_cast<ViUInt16>(value);
        break;
      case VI_ATTR_ASRL_STOP_BITS:
        if (value != VI_ASRL_STOP_ONE && value != VI_ASRL_STOP_ONE5 && value != VI_ASRL_STOP_TWO) return VI_ERROR_NSUP_ATTR_STATE;
        next.stopBits = static_cast<ViUInt16>(value);
        break;
      case VI_ATTR_ASRL_FLOW_CNTRL:
        // Flow control may combine the three handshake bits; any other bit is refused.
        if (value & ~static_cast<ViAttrState>(VI_ASRL_FLOW_XON_XOFF | VI_ASRL_FLOW_RTS_CTS | VI_ASRL_FLOW_DTR_DSR))
          return VI_ERROR_NSUP_ATTR_STATE;
        next.flowControl = static_cast<ViUInt16>(value);
        break;
      default:
        // Any other attribute on a serial session is unsupported, so the TCPIP and USB checks
        // below are not reached for it.
        return VI_ERROR_NSUP_ATTR;
    }
    ViStatus status = transport_->ApplyLineSettings(next);
    if (status < 0) return status;
    line_ = next;
    return VI_SUCCESS;
  }
  // Interface attributes that GetAttribute reports but that cannot be changed.
  if (name_.interfaceType == VI_INTF_TCPIP && (attr == VI_ATTR_TCPIP_ADDR || attr == VI_ATTR_TCPIP_HOSTNAME || attr == VI_ATTR_TCPIP_PORT))
    return VI_ERROR_ATTR_READONLY;
  if (name_.interfaceType == VI_INTF_USB && (attr == VI_ATTR_MANF_ID || attr == VI_ATTR_MODEL_CODE || attr == VI_ATTR_USB_SERIAL_NUM))
    return VI_ERROR_ATTR_READONLY;
  return VI_ERROR_NSUP_ATTR;
}

}  // namespace visa
