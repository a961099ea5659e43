// The VISA COM server: the resource manager "VISA.GlobalRM" and its sessions,
// each a thin object over a session of the VISA C layer.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "com/com.h"
#include "com/server.h"
#include "visa/visa.h"
#include "visa/visacom.h"

namespace visacom {

namespace {

// This source name goes with every error description set by Report.
constexpr const char* kErrorSource = "VISA.GlobalRM";

// A failing VISA status as an HRESULT, with the status text as the thread's error description.
HRESULT Report(ViStatus status, const IID& iid) {
  // Successes and warnings, such as a read that stopped at the count, become S_OK and set no error
  // description.
  if (status >= 0) return S_OK;
  // VISA status descriptions fit in 256 bytes; the buffer starts zeroed.
  char text[256] = {};
  viStatusDesc(VI_NULL, status, text);
  com::SetErrorInfoText(text, kErrorSource, iid);
  // For example, a time-out status maps to E_VISA_TMO.
  return HresultOfStatus(status);
}

// Exceptions never cross a COM boundary.
template <class F>
HRESULT Guarded(F f) {
  // Bodies that build std::string can throw bad_alloc; that becomes E_OUTOFMEMORY instead of
  // escaping through COM.
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// The VISA resource manager session behind a resource manager object and the
// sessions it opened; closed when the last of them goes.
class ManagerHandle {
 public:
  // Holds the VISA resource manager session. The ResourceManager and every session it opened share
  // the handle, so viClose runs once, after the last of them is released.
  explicit ManagerHandle(ViSession rm) : rm_(rm) {}
  ~ManagerHandle() { viClose(rm_); }
  ViSession Get() const { return rm_; }

 private:
  ViSession rm_;
};

// Both ManagerHandle and the session handle belong to this object. Every session answers IMessage,
// and through it IVisaSession, plus any interfaces in Extra. Error info is enabled for all five
// interfaces.
template <class Derived, class... Extra>
class SessionBase
    : public com::Object<Derived, IMessage, Extra...,
                         com::SupportErrorInfo<IVisaSession, IMessage, IGpib, ISerial, ITcpipSocket>> {
 public:
  // Called once by NewSession, before the session is handed out. Keeping the manager keeps the
  // VISA resource manager open for as long as the session lives.
  void Attach(std::shared_ptr<ManagerHandle> manager, ViSession vi) {
    manager_ = std::move(manager);
    vi_ = vi;
  }
  // Closes the handle if Close was never called.
  ~SessionBase() override { CloseHandle(); }

  // IVisaSession
  HRESULT get_ResourceName(std::string* name) override {
    if (name == nullptr) return E_POINTER;
    return Guarded([&] {
      char text[256] = {};
      // text starts zeroed, so a get that writes nothing leaves name empty; the HRESULT still
      // carries the failure.
      HRESULT hr = Report(viGetAttribute(vi_, VI_ATTR_RSRC_NAME, text), IVisaSession::kIid);
      *name = text;
      return hr;
    });
  }
  HRESULT get_HardwareInterfaceType(int16_t* type) override { return Get<ViUInt16>(VI_ATTR_INTF_TYPE, type, IVisaSession::kIid); }
  // VISA stores the time-out as ViUInt32; VI_TMO_INFINITE (0xFFFFFFFF) converts back to -1, which
  // is kInfiniteTimeout.
  HRESULT get_Timeout(int32_t* ms) override { return Get<ViUInt32>(VI_ATTR_TMO_VALUE, ms, IVisaSession::kIid); }
  HRESULT put_Timeout(int32_t ms) override {
    // Only -1 is accepted among negative values; any other negative value fails with
    // E_VISA_NSUP_ATTR_STATE.
    if (ms < 0 && ms != kInfiniteTimeout) return Report(VI_ERROR_NSUP_ATTR_STATE, IVisaSession::kIid);
    return Set(VI_ATTR_TMO_VALUE, ms == kInfiniteTimeout ? VI_TMO_INFINITE : static_cast<ViAttrState>(ms), IVisaSession::kIid);
  }
  HRESULT Close() override {
    // The exchange hands the handle out only once, so a second Close, or the destructor after a
    // Close, finds VI_NULL.
    ViSession vi = vi_.exchange(VI_NULL);
    if (vi == VI_NULL) return Report(VI_ERROR_INV_OBJECT, IVisaSession::kIid);
    return Report(viClose(vi), IVisaSession::kIid);
  }

  // IMessage
  HRESULT WriteString(const std::string& data, int32_t* written) override {
    // written is set to 0 first, so every early return reports 0 bytes.
    if (written) *written = 0;
    // The length must fit both the ViUInt32 count and the int32 written count.
    if (data.size() > 0x7FFFFFFF) return E_INVALIDARG;
    ViUInt32 n = 0;
    HRESULT hr = Report(viWrite(vi_, reinterpret_cast<ViConstBuf>(data.data()), static_cast<ViUInt32>(data.size()), &n),
                        IMessage::kIid);
    // The count viWrite reports is passed back even when the write failed.
    if (written) *written = static_cast<int32_t>(n);
    return hr;
  }
  HRESULT ReadString(int32_t count, std::string* data) override {
    if (data == nullptr) return E_POINTER;
    // data is cleared before anything else, so every failure leaves it empty.
    data->clear();
    if (count < 0) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      // One read of up to `count` bytes, taken in pieces so that a large
      // count does not claim its whole buffer up front.
      constexpr int32_t kPiece = 65536;
      std::string piece;
      // Each piece is at most 64 KiB. For example, with count 100000 the first read asks for
      // 65536. If it fills and returns VI_SUCCESS_MAX_CNT, left is 34464 and a second read asks
      // for that. With count 0 there is one zero-length read.
      for (int32_t left = count;;) {
        piece.resize(static_cast<size_t>(std::min(left, kPiece)));
        ViUInt32 n = 0;
        ViStatus status = viRead(vi_, reinterpret_cast<ViBuf>(piece.data()), static_cast<ViUInt32>(piece.size()), &n);
        if (status < 0) {
          // Pieces already read are dropped, so a time-out partway through a message returns
          // nothing.
          data->clear();
          return Report(status, IMessage::kIid);
        }
        data->append(piece, 0, n);
        left -= static_cast<int32_t>(n);
        // VI_SUCCESS_MAX_CNT means the piece filled without END or the termination character, so
        // the message may go on; any other success ends the read.
        if (status != VI_SUCCESS_MAX_CNT || left <= 0) return S_OK;
      }
    });
  }
  HRESULT Clear() override { return Report(viClear(vi_), IMessage::kIid); }
  HRESULT DiscardInput() override {
    return Report(viFlush(vi_, VI_READ_BUF), IMessage::kIid);
  }
  HRESULT get_TerminationCharacter(uint8_t* c) override { return Get<ViUInt8>(VI_ATTR_TERMCHAR, c, IMessage::kIid); }
  HRESULT put_TerminationCharacter(uint8_t c) override { return Set(VI_ATTR_TERMCHAR, c, IMessage::kIid); }
  HRESULT get_TerminationCharacterEnabled(VARIANT_BOOL* enabled) override {
    return GetBool(VI_ATTR_TERMCHAR_EN, enabled, IMessage::kIid);
  }
  HRESULT put_TerminationCharacterEnabled(VARIANT_BOOL enabled) override {
    return Set(VI_ATTR_TERMCHAR_EN, enabled ? VI_TRUE : VI_FALSE, IMessage::kIid);
  }

 protected:
  // Raw is the attribute's VISA type. *out is always written after the null check, from raw, which
  // starts at zero.
  template <class Raw, class Out>
  HRESULT Get(ViAttr attr, Out* out, const IID& iid) {
    if (out == nullptr) return E_POINTER;
    Raw raw{};
    HRESULT hr = Report(viGetAttribute(vi_, attr, &raw), iid);
    *out = static_cast<Out>(raw);
    return hr;
  }
  HRESULT GetBool(ViAttr attr, VARIANT_BOOL* out, const IID& iid) {
    if (out == nullptr) return E_POINTER;
    ViBoolean raw = VI_FALSE;
    HRESULT hr = Report(viGetAttribute(vi_, attr, &raw), iid);
    *out = ToVariantBool(raw == VI_TRUE);
    return hr;
  }
  HRESULT Set(ViAttr attr, ViAttrState value, const IID& iid) { return Report(viSetAttribute(vi_, attr, value), iid); }
  // For derived sessions, which cannot reach the private vi_.
  ViSession Handle() const { return vi_; }

 private:
  void CloseHandle() {
    ViSession vi = vi_.exchange(VI_NULL);
    if (vi != VI_NULL) viClose(vi);
  }

  std::shared_ptr<ManagerHandle> manager_;
  // Atomic so that Close and the destructor each take the handle by exchange.
  std::atomic<ViSession> vi_{VI_NULL};
};

// Used for any resource that is not GPIB, serial or a TCPIP socket.
class MessageSession final : public SessionBase<MessageSession> {};

class GpibSession final : public SessionBase<GpibSession, IGpib> {
 public:
  HRESULT get_ReaddressingEnabled(VARIANT_BOOL* enabled) override { return GetBool(VI_ATTR_GPIB_READDR_EN, enabled, IGpib::kIid); }
  HRESULT put_ReaddressingEnabled(VARIANT_BOOL enabled) override {
    return Set(VI_ATTR_GPIB_READDR_EN, enabled ? VI_TRUE : VI_FALSE, IGpib::kIid);
  }
};

class SerialSession final : public SessionBase<SerialSession, ISerial> {
 public:
  HRESULT get_BaudRate(int32_t* baud) override { return Get<ViUInt32>(VI_ATTR_ASRL_BAUD, baud, ISerial::kIid); }
  HRESULT put_BaudRate(int32_t baud) override {
    // Zero and negative rates are refused instead of being cast to huge unsigned values.
    if (baud <= 0) return Report(VI_ERROR_NSUP_ATTR_STATE, ISerial::kIid);
    return Set(VI_ATTR_ASRL_BAUD, static_cast<ViAttrState>(baud), ISerial::kIid);
  }
  HRESULT get_DataBits(int16_t* bits) override { return Get<ViUInt16>(VI_ATTR_ASRL_DATA_BITS, bits, ISerial::kIid); }
  HRESULT put_DataBits(int16_t bits) override { return Put16(VI_ATTR_ASRL_DATA_BITS, bits); }
  HRESULT get_StopBits(int16_t* stop) override { return Get<ViUInt16>(VI_ATTR_ASRL_STOP_BITS, stop, ISerial::kIid); }
  HRESULT put_StopBits(int16_t stop) override { return Put16(VI_ATTR_ASRL_STOP_BITS, stop); }
  HRESULT get_Parity(int16_t* parity) override { return Get<ViUInt16>(VI_ATTR_ASRL_PARITY, parity, ISerial::kIid); }
  HRESULT put_Parity(int16_t parity) override { return Put16(VI_ATTR_ASRL_PARITY, parity); }
  HRESULT get_FlowControl(int16_t* flow) override { return Get<ViUInt16>(VI_ATTR_ASRL_FLOW_CNTRL, flow, ISerial::kIid); }
  HRESULT put_FlowControl(int16_t flow) override { return Put16(VI_ATTR_ASRL_FLOW_CNTRL, flow); }

 private:
  HRESULT Put16(ViAttr attr, int16_t value) {
    // Negative values are refused instead of wrapping through the cast.
    if (value < 0) return Report(VI_ERROR_NSUP_ATTR_STATE, ISerial::kIid);
    return Set(attr, static_cast<ViAttrState>(value), ISerial::kIid);
  }
};

class SocketSession final : public SessionBase<SocketSession, ITcpipSocket> {
 public:
  HRESULT get_Address(std::string* address) override {
    if (address == nullptr) return E_POINTER;
    return Guarded([&] {
      char text[256] = {};
      const HRESULT hr = Report(viGetAttribute(Handle(), VI_ATTR_TCPIP_ADDR, text), ITcpipSocket::kIid);
      *address = text;
      return hr;
    });
  }
  // VISA keeps the port as ViUInt16; widening it to int32 keeps ports up to 65535 positive.
  HRESULT get_Port(int32_t* port) override { return Get<ViUInt16>(VI_ATTR_TCPIP_PORT, port, ITcpipSocket::kIid); }
};

// Creates the COM object for a freshly opened vi. If allocation fails, vi is closed here because
// nothing else owns it. After Attach, the session owns vi, and the caller gets its own reference
// through QueryInterface.
template <class T>
HRESULT NewSession(std::shared_ptr<ManagerHandle> manager, ViSession vi, IVisaSession** out) {
  com::ComPtr<T> session = com::MakeObject<T>();
  if (!session) {
    viClose(vi);
    return E_OUTOFMEMORY;
  }
  session->Attach(std::move(manager), vi);
  return session->QueryInterface(IVisaSession::kIid, reinterpret_cast<void**>(out));
}

class ResourceManager final
    : public com::Object<ResourceManager, IResourceManager, com::SupportErrorInfo<IResourceManager>> {
 public:
  // Opens the default VISA resource manager; if that fails, the VISA status is returned from here
  // as an HRESULT.
  HRESULT FinalConstruct() {
    ViSession rm = VI_NULL;
    ViStatus status = viOpenDefaultRM(&rm);
    if (status < 0) return Report(status, IResourceManager::kIid);
    manager_ = std::make_shared<ManagerHandle>(rm);
    return S_OK;
  }

  HRESULT Open(const std::string& resourceName, int32_t accessMode, int32_t openTimeout, const std::string&,
               IVisaSession** session) override {
    if (session == nullptr) return E_POINTER;
    *session = nullptr;
    return Guarded([&]() -> HRESULT {
      // c_str would cut a name at an embedded NUL, so such names are refused.
      if (resourceName.find('\0') != std::string::npos) return Report(VI_ERROR_INV_RSRC_NAME, IResourceManager::kIid);
      if (accessMode < 0) return Report(VI_ERROR_INV_ACC_MODE, IResourceManager::kIid);
      // Any negative open time-out means waiting forever.
      ViUInt32 timeout = openTimeout < 0 ? VI_TMO_INFINITE : static_cast<ViUInt32>(openTimeout);
      ViSession vi = VI_NULL;
      ViStatus status = viOpen(manager_->Get(), resourceName.c_str(), static_cast<ViAccessMode>(accessMode), timeout, &vi);
      if (status < 0) return Report(status, IResourceManager::kIid);
      ViUInt16 type = 0;
      // type starts at 0, which matches none of the checks below, so a failed query gives a
      // MessageSession.
      viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type);
      if (type == VI_INTF_GPIB) return NewSession<GpibSession>(manager_, vi, session);
      if (type == VI_INTF_ASRL) return NewSession<SerialSession>(manager_, vi, session);
      char resourceClass[VI_FIND_BUFLEN] = {};
      // A TCPIP resource gets a SocketSession only when its class is SOCKET; other TCPIP classes
      // get a MessageSession.
      if (type == VI_INTF_TCPIP && viGetAttribute(vi, VI_ATTR_RSRC_CLASS, resourceClass) >= 0 &&
          std::strcmp(resourceClass, "SOCKET") == 0)
        return NewSession<SocketSession>(manager_, vi, session);
      return NewSession<MessageSession>(manager_, vi, session);
    });
  }

 private:
  std::shared_ptr<ManagerHandle> manager_;
};

// The registry entries: the ProgID points to the class, and the class points back to the ProgID
// and to the module path, which replaces %MODULE%, with threading model Both.
constexpr const char* kRegistryScript = R"(
HKCR
{
    VISA.GlobalRM = s 'VISA COM Resource Manager'
    {
        CLSID = s '{DB8CBF1C-D6D3-11D4-AA51-00A024EE30BD}'
    }
    NoRemove CLSID
    {
        ForceRemove {DB8CBF1C-D6D3-11D4-AA51-00A024EE30BD} = s 'VISA COM Resource Manager'
        {
            ProgID = s 'VISA.GlobalRM'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
        }
    }
}
)";

}  // namespace

// Registers ResourceManager as the class created for CLSID_ResourceManager, with the script above.
COM_OBJECT_ENTRY(CLSID_ResourceManager, ResourceManager, kRegistryScript);

}  // namespace visacom

COM_SERVER_EXPORTS()
