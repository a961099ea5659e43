#pragma once
// The type library of the Vandrel7300 IVI-COM driver: its class, its own
// interfaces beside the IviDriver and IviDCPwr ones, and their enumerations.
// Clients include this header and create the driver through the COM runtime
// (ProgID "Vandrel7300.Vandrel7300"); they do not link the driver.
//
// Failures are IVI-COM status codes (0x80047000 + n) or VISA COM codes, with
// an error object whose source is "Vandrel7300.DLL", whose GUID is the IID of
// the interface called and whose description names the method.
#include <cstdint>
#include <string>
#include <string_view>

#include "com/types.h"
#include "com/unknown.h"
#include "ivi_com/ivi_dcpwr.h"
#include "ivi_com/ivi_driver.h"

namespace vandrel7300 {

// ---------------------------------------------------------------- identities

inline constexpr GUID LIBID_Vandrel7300Lib = com::GuidFromText("{45415919-55C5-43BE-A276-8C1588CE1402}");
inline constexpr uint16_t kTypeLibMajor = 1;
inline constexpr uint16_t kTypeLibMinor = 0;

inline constexpr CLSID CLSID_Vandrel7300 = com::GuidFromText("{7F93CF02-51EF-4C59-A4B0-9D4959D178D5}");
// The trigger class: made by the driver only, never registered.
inline constexpr CLSID CLSID_Vandrel7300Trigger = com::GuidFromText("{DA4D5ED4-8342-48E1-A340-6CFF9200C516}");

inline constexpr std::string_view kProgIdVandrel7300 = "Vandrel7300.Vandrel7300";
inline constexpr std::string_view kProgIdVandrel7300Versioned = "Vandrel7300.Vandrel7300.1";

// ---------------------------------------------------------------- enumerations

enum Vandrel7300MeasurementTypeEnum : int32_t {
  Vandrel7300MeasurementCurrent = 0,
  Vandrel7300MeasurementVoltage = 1,
};

enum Vandrel7300OutputStateEnum : int32_t {
  Vandrel7300OutputConstantVoltage = 0,
  Vandrel7300OutputConstantCurrent = 1,
  Vandrel7300OutputOverVoltage = 2,
  Vandrel7300OutputOverCurrent = 3,
  Vandrel7300OutputUnregulated = 4,
  Vandrel7300OutputConstantPower = 1001,
};

// ---------------------------------------------------------------- interfaces

// One channel "N<node>!C<channel>".
struct IVandrel7300Output : IUnknown {
  COM_INTERFACE(IVandrel7300Output, IUnknown, "{5719EB08-F11E-49B0-AD9B-DF1B40969BF1}");
  virtual HRESULT Measure(int32_t measurementType, double* result) = 0;
  virtual HRESULT QueryVoltageLevelMinMax(double* minimum, double* maximum) = 0;
  virtual HRESULT QueryCurrentLimitMinMax(double* minimum, double* maximum) = 0;
  virtual HRESULT QueryPowerLimitMinMax(double* minimum, double* maximum) = 0;
  virtual HRESULT QueryState(int32_t outputState, VARIANT_BOOL* result) = 0;
  virtual HRESULT ResetOutputProtection() = 0;
  virtual HRESULT put_Enabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Enabled(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_VoltageLevel(double value) = 0;
  virtual HRESULT get_VoltageLevel(double* result) = 0;
  virtual HRESULT put_CurrentLimit(double value) = 0;
  virtual HRESULT get_CurrentLimit(double* result) = 0;
  virtual HRESULT put_PowerLimit(double value) = 0;
  virtual HRESULT get_PowerLimit(double* result) = 0;
  virtual HRESULT put_OVPLimit(double value) = 0;
  virtual HRESULT get_OVPLimit(double* result) = 0;
  virtual HRESULT put_OCPLimit(double value) = 0;
  virtual HRESULT get_OCPLimit(double* result) = 0;
  virtual HRESULT put_DigitalPort(uint8_t value) = 0;
  virtual HRESULT get_DigitalPort(uint8_t* result) = 0;
  virtual HRESULT get_TrackName(std::string* result) = 0;
  virtual HRESULT get_OPType(int32_t* result) = 0;
  virtual HRESULT put_Boost(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Boost(VARIANT_BOOL* result) = 0;
};

// The channels, by name ("N1!C1" ... "N36!C4", without regard to case, or a
// virtual name of the driver session).
struct IVandrel7300Outputs : IUnknown {
  COM_INTERFACE(IVandrel7300Outputs, IUnknown, "{D624F1B0-D738-42B2-AC9D-C0692BFB579E}");
  virtual HRESULT get_Item(const std::string& name, IVandrel7300Output** result) = 0;
  virtual HRESULT get_Count(int32_t* result) = 0;
  virtual HRESULT get_Name(int32_t index, std::string* result) = 0;  // 1..Count
};

// Every member gives E_IVI_METHOD_NOT_SUPPORTED.
struct IVandrel7300Trigger : IUnknown {
  COM_INTERFACE(IVandrel7300Trigger, IUnknown, "{BCC1017F-AC73-470D-81B5-68BEF8202557}");
  virtual HRESULT Initiate() = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT SendSoftwareTrigger() = 0;
};

struct IVandrel7300 : ivi::IIviDriver {
  COM_INTERFACE(IVandrel7300, ivi::IIviDriver, "{FCAAE878-8E6A-432F-BC6C-CAAB837349D0}");
  virtual HRESULT get_Outputs(IVandrel7300Outputs** result) = 0;
  virtual HRESULT get_Trigger(IVandrel7300Trigger** result) = 0;
  // The VISA COM session (its message interface), null before the first open.
  virtual HRESULT get_VisaSession(IUnknown** result) = 0;
};

// Hidden: the node checker's entry points; each does nothing.
struct IVandrel7300NodeChecker : IUnknown {
  COM_INTERFACE(IVandrel7300NodeChecker, IUnknown, "{377C6FDA-9E05-4CCD-9E2A-E3C17BC5D7E3}");
  virtual HRESULT EnterNodeCheckMode() = 0;
  virtual HRESULT GenerateLog(std::string* path) = 0;
  virtual HRESULT LeaveNodeCheckMode() = 0;
};

}  // namespace vandrel7300
