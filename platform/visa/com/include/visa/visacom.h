#pragma once
// VISA COM: the COM face of the VISA layer. Clients include this header and
// create the resource manager through the COM runtime ("VISA.GlobalRM" or
// CLSID_ResourceManager); they do not link the server library.
//
//   com::ComPtr<visacom::IResourceManager> rm;
//   com::CreateInstance(visacom::kProgIdGlobalRM, rm);
//   com::ComPtr<visacom::IVisaSession> session;
//   rm->Open("SIM0::ASRL::INSTR", visacom::NO_LOCK, 0, "", session.Put());
//   com::ComPtr<visacom::IMessage> message;
//   com::QueryInterface(session.Get(), message.Put());
//
// A session answers IVisaSession and IMessage, and IGpib on GPIB resources,
// ISerial on serial resources or ITcpipSocket on sockets. Text is 8-bit, byte for byte. Failures return
// the VISA status as an HRESULT of the VISA COM facility, 0x80040000 |
// (status & 0xFFFF) (VI_ERROR_TMO 0xBFFF0015 gives 0x80040015), with the
// status text (and its reason, when the VISA layer knows one) as the thread's
// error description. Completion codes and warnings (a read that stopped at the
// count or at the termination character) return S_OK.
#include <cstdint>
#include <string>
#include <string_view>

#include "com/types.h"
#include "com/unknown.h"

namespace visacom {

// ---------------------------------------------------------------- identities

inline constexpr CLSID CLSID_ResourceManager = com::GuidFromText("{DB8CBF1C-D6D3-11D4-AA51-00A024EE30BD}");
inline constexpr std::string_view kProgIdGlobalRM = "VISA.GlobalRM";

// ---------------------------------------------------------------- values

// Access modes of IResourceManager::Open.
inline constexpr int32_t NO_LOCK = 0;
inline constexpr int32_t EXCLUSIVE_LOCK = 1;
inline constexpr int32_t SHARED_LOCK = 2;
inline constexpr int32_t LOAD_CONFIG = 4;

// Hardware interface types.
inline constexpr int16_t INTF_GPIB = 1;
inline constexpr int16_t INTF_ASRL = 4;
inline constexpr int16_t INTF_TCPIP = 6;
inline constexpr int16_t INTF_USB = 7;

// Serial line settings.
inline constexpr int16_t ASRL_PAR_NONE = 0;
inline constexpr int16_t ASRL_PAR_ODD = 1;
inline constexpr int16_t ASRL_PAR_EVEN = 2;
inline constexpr int16_t ASRL_PAR_MARK = 3;
inline constexpr int16_t ASRL_PAR_SPACE = 4;
inline constexpr int16_t ASRL_STOP_ONE = 10;
inline constexpr int16_t ASRL_STOP_ONE5 = 15;
inline constexpr int16_t ASRL_STOP_TWO = 20;
inline constexpr int16_t ASRL_FLOW_NONE = 0;
inline constexpr int16_t ASRL_FLOW_XON_XOFF = 1;
inline constexpr int16_t ASRL_FLOW_RTS_CTS = 2;
inline constexpr int16_t ASRL_FLOW_DTR_DSR = 4;

// Time-out that never expires.
inline constexpr int32_t kInfiniteTimeout = -1;

// ---------------------------------------------------------------- HRESULTs

// The HRESULT of a VISA status: errors get the VISA COM facility, everything else is S_OK.
constexpr HRESULT HresultOfStatus(int32_t visaStatus) {
  return visaStatus < 0 ? static_cast<HRESULT>(0x80040000u | (static_cast<uint32_t>(visaStatus) & 0xFFFFu)) : S_OK;
}

inline constexpr HRESULT E_VISA_SYSTEM_ERROR = static_cast<HRESULT>(0x80040000);
inline constexpr HRESULT E_VISA_INV_OBJECT = static_cast<HRESULT>(0x8004000E);
inline constexpr HRESULT E_VISA_RSRC_NFOUND = static_cast<HRESULT>(0x80040011);
inline constexpr HRESULT E_VISA_INV_RSRC_NAME = static_cast<HRESULT>(0x80040012);
inline constexpr HRESULT E_VISA_INV_ACC_MODE = static_cast<HRESULT>(0x80040013);
inline constexpr HRESULT E_VISA_TMO = static_cast<HRESULT>(0x80040015);
inline constexpr HRESULT E_VISA_NSUP_ATTR_STATE = static_cast<HRESULT>(0x8004001E);
inline constexpr HRESULT E_VISA_IO = static_cast<HRESULT>(0x8004003E);
inline constexpr HRESULT E_VISA_NLISTENERS = static_cast<HRESULT>(0x8004005F);
inline constexpr HRESULT E_VISA_CONN_LOST = static_cast<HRESULT>(0x800400A6);

// ---------------------------------------------------------------- interfaces

// What every session offers.
struct IVisaSession : IUnknown {
  COM_INTERFACE(IVisaSession, IUnknown, "{DB8CBF03-D6D3-11D4-AA51-00A024EE30BD}");
  virtual HRESULT get_ResourceName(std::string* name) = 0;
  virtual HRESULT get_HardwareInterfaceType(int16_t* type) = 0;  // INTF_GPIB, INTF_ASRL, INTF_USB, ...
  virtual HRESULT get_Timeout(int32_t* milliseconds) = 0;
  virtual HRESULT put_Timeout(int32_t milliseconds) = 0;  // kInfiniteTimeout: no time-out
  // Ends the session; later calls fail with E_VISA_INV_OBJECT.
  virtual HRESULT Close() = 0;
};

// Message-based I/O.
struct IMessage : IVisaSession {
  COM_INTERFACE(IMessage, IVisaSession, "{DB8CBF05-D6D3-11D4-AA51-00A024EE30BD}");
  // Sends the text as it stands (callers append their terminators); END on
  // the last byte where the bus has END.
  virtual HRESULT WriteString(const std::string& data, int32_t* written) = 0;
  // One read of at most `count` bytes: it ends at END, at the termination
  // character when enabled, at the count or fails at the time-out.
  virtual HRESULT ReadString(int32_t count, std::string* data) = 0;
  // Device clear.
  virtual HRESULT Clear() = 0;
  // Drops what the session has read and not handed out and the input that
  // waits on the line, whole messages (viFlush with VI_READ_BUF): a write
  // never does, as only the caller knows whose a reply that waits is.
  virtual HRESULT DiscardInput() = 0;
  virtual HRESULT get_TerminationCharacter(uint8_t* character) = 0;  // line feed by default
  virtual HRESULT put_TerminationCharacter(uint8_t character) = 0;
  virtual HRESULT get_TerminationCharacterEnabled(VARIANT_BOOL* enabled) = 0;
  virtual HRESULT put_TerminationCharacterEnabled(VARIANT_BOOL enabled) = 0;
};

// GPIB resources.
struct IGpib : IVisaSession {
  COM_INTERFACE(IGpib, IVisaSession, "{DB8CBF09-D6D3-11D4-AA51-00A024EE30BD}");
  virtual HRESULT get_ReaddressingEnabled(VARIANT_BOOL* enabled) = 0;
  virtual HRESULT put_ReaddressingEnabled(VARIANT_BOOL enabled) = 0;
};

// Serial resources.
struct ISerial : IVisaSession {
  COM_INTERFACE(ISerial, IVisaSession, "{DB8CBF0C-D6D3-11D4-AA51-00A024EE30BD}");
  virtual HRESULT get_BaudRate(int32_t* baud) = 0;
  virtual HRESULT put_BaudRate(int32_t baud) = 0;
  virtual HRESULT get_DataBits(int16_t* bits) = 0;
  virtual HRESULT put_DataBits(int16_t bits) = 0;
  virtual HRESULT get_StopBits(int16_t* stopBits) = 0;  // ASRL_STOP_...
  virtual HRESULT put_StopBits(int16_t stopBits) = 0;
  virtual HRESULT get_Parity(int16_t* parity) = 0;  // ASRL_PAR_...
  virtual HRESULT put_Parity(int16_t parity) = 0;
  virtual HRESULT get_FlowControl(int16_t* flow) = 0;  // ASRL_FLOW_...
  virtual HRESULT put_FlowControl(int16_t flow) = 0;
};

// Socket resources (TCPIP<n>::<host>::<port>::SOCKET). This layer's own
// interface.
struct ITcpipSocket : IVisaSession {
  COM_INTERFACE(ITcpipSocket, IVisaSession, "{F9673832-E69D-4A3C-8644-3CEBA6754711}");
  // The numeric address the connection reached (a host name may resolve to several).
  virtual HRESULT get_Address(std::string* address) = 0;
  virtual HRESULT get_Port(int32_t* port) = 0;
};

// The resource manager ("VISA.GlobalRM").
struct IResourceManager : IUnknown {
  COM_INTERFACE(IResourceManager, IUnknown, "{DB8CBF02-D6D3-11D4-AA51-00A024EE30BD}");
  // Opens a session on a resource. `openTimeout` in ms; `optionString` is not used.
  // The session keeps working after the resource manager object is released.
  virtual HRESULT Open(const std::string& resourceName, int32_t accessMode, int32_t openTimeout,
                       const std::string& optionString, IVisaSession** session) = 0;
};

}  // namespace visacom
