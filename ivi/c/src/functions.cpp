// The instrument functions: each one a thin translation to one property or
// method of the driver object, through the class path (IIviDCPwr and its
// outputs collection) or the driver's own path (IVandrel7300 and its
// outputs collection).
#include <cstdint>
#include <string>

#include "call.h"
#include "ivi_com/ivi_dcpwr.h"
#include "ivi_com/ivi_driver.h"
#include "vandrel7300/vandrel7300_tlb.h"

using namespace vd7300;
using ivi::IIviDCPwrOutput;
using ivi::IIviDCPwrOutputs;
using ivi::IIviDriverIdentity;
using ivi::IIviDriverOperation;
using ivi::IIviDriverUtility;
using vandrel7300::IVandrel7300Output;
using vandrel7300::IVandrel7300Outputs;

namespace {

// A function of the class path on the named channel.
template <class Body>
ViStatus OnClassChannel(ViSession vi, ViConstString channelName, Body&& body) {
  // WithDriver asks the session's driver object directly for the outputs collection interface, and
  // ClassChannel throws when get_Item fails or yields no object, so `body` runs only on a real
  // channel. Anything `body` throws is turned into a status by WithDriver's handler, and
  // VI_SUCCESS comes back only when `body` returns normally.
  return WithDriver<IIviDCPwrOutputs>(vi, [&](IIviDCPwrOutputs& outputs) {
    com::ComPtr<IIviDCPwrOutput> output = ClassChannel(outputs, channelName);
    // The body's return value is ignored: its failures arrive only as exceptions from Check.
    body(*output);
    return VI_SUCCESS;
  });
}

// Does the same as OnClassChannel, but through the driver's own outputs collection, whose channels
// carry the members the class path lacks (power, OVP and OCP limits, the digital port, track name,
// min/max queries).
template <class Body>
ViStatus OnSpecificChannel(ViSession vi, ViConstString channelName, Body&& body) {
  return WithDriver<IVandrel7300Outputs>(vi, [&](IVandrel7300Outputs& outputs) {
    com::ComPtr<IVandrel7300Output> output = SpecificChannel(outputs, channelName);
    body(*output);
    return VI_SUCCESS;
  });
}

// A member of one of the root's interfaces without arguments.
template <com::Interface I>
ViStatus OnRoot(ViSession vi, HRESULT (I::*member)()) {
  // An invalid handle returns VI_ERROR_INV_OBJECT before WithDriver enters the session, and no
  // error is stored for it.
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return WithDriver<I>(vi, [&](I& root) {
    // The member pointer is called on the interface WithDriver obtained. Check passes I's IID on,
    // so the driver's description is kept only if the object reports error info for I.
    Check((root.*member)(), &root);
    return VI_SUCCESS;
  });
}

// Any nonzero value counts as true. For example, VARIANT_TRUE (-1) gives VI_TRUE (1), and only
// VARIANT_FALSE (0) gives VI_FALSE.
ViBoolean FromVariantBool(VARIANT_BOOL value) { return value != VARIANT_FALSE ? VI_TRUE : VI_FALSE; }

}  // namespace

extern "C" {

// ---------------------------------------------------------------- utility

ViStatus vd7300_reset(ViSession vi) { return OnRoot<IIviDriverUtility>(vi, &IIviDriverUtility::Reset); }

ViStatus vd7300_ResetWithDefaults(ViSession vi) {
  return OnRoot<IIviDriverUtility>(vi, &IIviDriverUtility::ResetWithDefaults);
}

ViStatus vd7300_Disable(ViSession vi) { return OnRoot<IIviDriverUtility>(vi, &IIviDriverUtility::Disable); }

// InvalidateAllAttributes lives on IIviDriverOperation rather than IIviDriverUtility, so OnRoot is
// instantiated with that interface and WithDriver queries for it.
ViStatus vd7300_InvalidateAllAttributes(ViSession vi) {
  return OnRoot<IIviDriverOperation>(vi, &IIviDriverOperation::InvalidateAllAttributes);
}

ViStatus vd7300_self_test(ViSession vi, ViInt16* selfTestResult, ViChar selfTestMessage[256]) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  // The output pointers are checked before the session is entered, so a null one fails with
  // VI_ERROR_USER_BUF and stores no error.
  if (selfTestResult == nullptr || selfTestMessage == nullptr) return VI_ERROR_USER_BUF;
  return WithDriver<IIviDriverUtility>(vi, [&](IIviDriverUtility& utility) {
    int16_t result = 0;
    std::string message;
    // The HRESULT is kept rather than passed straight into Check. Check throws only on failure, so
    // a success code other than S_OK gets past it and is still returned through HResultToViStatus
    // below.
    const HRESULT hr = utility.SelfTest(&result, &message);
    Check(hr, &utility);
    *selfTestResult = result;
    // The message is copied only after the call succeeded, so on a failure the caller's buffers
    // stay as they were.
    CopyToBuffer(selfTestMessage, message, kTextBufferSize);
    // A self test the instrument does not have is a warning the caller sees.
    return HResultToViStatus(hr);
  });
}

ViStatus vd7300_error_query(ViSession vi, ViInt32* errorCode, ViChar errorMessage[256]) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  if (errorCode == nullptr || errorMessage == nullptr) return VI_ERROR_USER_BUF;
  return WithDriver<IIviDriverUtility>(vi, [&](IIviDriverUtility& utility) {
    int32_t code = 0;
    std::string message;
    // The code and the message are staged in locals, so the caller's outputs are written only when
    // ErrorQuery succeeds.
    Check(utility.ErrorQuery(&code, &message), &utility);
    *errorCode = code;
    CopyToBuffer(errorMessage, message, kTextBufferSize);
    return VI_SUCCESS;
  });
}

ViStatus vd7300_revision_query(ViSession vi, ViChar instrumentDriverRevision[256], ViChar firmwareRevision[256]) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  if (instrumentDriverRevision == nullptr || firmwareRevision == nullptr) return VI_ERROR_USER_BUF;
  return WithDriver<IIviDriverIdentity>(vi, [&](IIviDriverIdentity& identity) {
    std::string driverRevision, firmware;
    // Both revisions are read before either is copied, so if the second read fails, neither buffer
    // is changed.
    Check(identity.get_Revision(&driverRevision), &identity);
    Check(identity.get_InstrumentFirmwareRevision(&firmware), &identity);
    CopyToBuffer(instrumentDriverRevision, driverRevision, kTextBufferSize);
    CopyToBuffer(firmwareRevision, firmware, kTextBufferSize);
    return VI_SUCCESS;
  });
}

ViStatus vd7300_GetChannelName(ViSession vi, ViInt32 index, ViInt32 bufferSize, ViChar channelString[]) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  // The return type is spelled out because the lambda returns both a cast ViStatus and VI_SUCCESS,
  // which deduction could not unify.
  return WithDriver<IIviDCPwrOutputs>(vi, [&](IIviDCPwrOutputs& outputs) -> ViStatus {
    std::string name;
    // The index goes to get_Name unchanged, and any range check is the driver's, surfacing as a
    // thrown ComError.
    Check(outputs.get_Name(index, &name), &outputs);
    // This is the size query: with a zero size and no buffer, the name's length comes back as a
    // positive status. For example, a seven-character name gives 7, and the caller can then
    // allocate and call again.
    if (bufferSize == 0 && channelString == nullptr) return static_cast<ViStatus>(name.size());
    // Every other case copies the name into the caller's buffer, bounded by bufferSize.
    CopyToBuffer(channelString, name, bufferSize);
    return VI_SUCCESS;
  });
}

// ---------------------------------------------------------------- channels, class path

ViStatus vd7300_ConfigureOutputEnabled(ViSession vi, ViConstString channelName, ViBoolean enabled) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return OnClassChannel(vi, channelName, [&](IIviDCPwrOutput& output) {
    Check(output.put_Enabled(static_cast<VARIANT_BOOL>(enabled)), &output);
  });
}

ViStatus vd7300_ConfigureVoltageLevel(ViSession vi, ViConstString channelName, ViReal64 voltageLevel) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return OnClassChannel(vi, channelName,
                        [&](IIviDCPwrOutput& output) { Check(output.put_VoltageLevel(voltageLevel), &output); });
}

ViStatus vd7300_ConfigureCurrentLimit(ViSession vi, ViConstString channelName, ViInt32 behavior,
                                      ViReal64 currentLimit) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return OnClassChannel(vi, channelName, [&](IIviDCPwrOutput& output) {
    // Both `behavior` and the limit are forwarded as given, so any check of their values is the
    // driver's.
    Check(output.ConfigureCurrentLimit(behavior, currentLimit), &output);
  });
}

ViStatus vd7300_ResetOutputProtection(ViSession vi, ViConstString channelName) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return OnClassChannel(vi, channelName,
                        [&](IIviDCPwrOutput& output) { Check(output.ResetOutputProtection(), &output); });
}

// `outputState` selects which state is asked about, and QueryState's VARIANT_BOOL answer is
// normalised by FromVariantBool.
ViStatus vd7300_QueryOutputState(ViSession vi, ViConstString channelName, ViInt32 outputState, ViBoolean* inState) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  if (inState == nullptr) return VI_ERROR_USER_BUF;
  return OnClassChannel(vi, channelName, [&](IIviDCPwrOutput& output) {
    VARIANT_BOOL state = VARIANT_FALSE;
    Check(output.QueryState(outputState, &state), &output);
    *inState = FromVariantBool(state);
  });
}

ViStatus vd7300_Measure(ViSession vi, ViConstString channelName, ViInt32 measurementType, ViReal64* measurement) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  if (measurement == nullptr) return VI_ERROR_USER_BUF;
  return OnClassChannel(vi, channelName, [&](IIviDCPwrOutput& output) {
    double value = 0;
    // The value is staged in a local, so `*measurement` is written only when Measure succeeds.
    Check(output.Measure(measurementType, &value), &output);
    *measurement = value;
  });
}

// ---------------------------------------------------------------- channels, specific path

ViStatus vd7300_ConfigurePowerLimit(ViSession vi, ViConstString channelName, ViReal64 powerLimit) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  // These setters go through the driver's own output interface, since these limits are not members
  // of IIviDCPwrOutput.
  return OnSpecificChannel(vi, channelName,
                           [&](IVandrel7300Output& output) { Check(output.put_PowerLimit(powerLimit), &output); });
}

ViStatus vd7300_ConfigureOVPLimit(ViSession vi, ViConstString channelName, ViReal64 OVPLimit) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return OnSpecificChannel(vi, channelName,
                           [&](IVandrel7300Output& output) { Check(output.put_OVPLimit(OVPLimit), &output); });
}

ViStatus vd7300_ConfigureOCPLimit(ViSession vi, ViConstString channelName, ViReal64 OCPLimit) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return OnSpecificChannel(vi, channelName,
                           [&](IVandrel7300Output& output) { Check(output.put_OCPLimit(OCPLimit), &output); });
}

ViStatus vd7300_OutputDigitalPort(ViSession vi, ViConstString channelName, ViInt32 portOutput) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return OnSpecificChannel(vi, channelName, [&](IVandrel7300Output& output) {
    // The port is a byte, so only the low eight bits are sent. For example, 0x1A5 becomes 0xA5.
    Check(output.put_DigitalPort(static_cast<uint8_t>(portOutput & 0xFF)), &output);
  });
}

ViStatus vd7300_InputDigitalPort(ViSession vi, ViConstString channelName, ViInt32* portInput) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  if (portInput == nullptr) return VI_ERROR_USER_BUF;
  return OnSpecificChannel(vi, channelName, [&](IVandrel7300Output& output) {
    uint8_t value = 0;
    // The byte read is widened into ViInt32, so `*portInput` always lands in 0 to 255.
    Check(output.get_DigitalPort(&value), &output);
    *portInput = value;
  });
}

ViStatus vd7300_QueryOPType(ViSession vi, ViConstString channelName, ViInt32* OPType) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  if (OPType == nullptr) return VI_ERROR_USER_BUF;
  return OnSpecificChannel(vi, channelName, [&](IVandrel7300Output& output) {
    int32_t value = 0;
    Check(output.get_OPType(&value), &output);
    *OPType = value;
  });
}

ViStatus vd7300_QueryTrackName(ViSession vi, ViConstString channelName, ViInt32 bufferSize, ViChar channelString[]) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  // Unlike GetChannelName, this call has no size-query form: a null buffer is refused before the
  // session is entered.
  if (channelString == nullptr) return VI_ERROR_USER_BUF;
  return OnSpecificChannel(vi, channelName, [&](IVandrel7300Output& output) {
    std::string name;
    Check(output.get_TrackName(&name), &output);
    // The copy is bounded by the caller's bufferSize rather than the fixed text size the other
    // text outputs use.
    CopyToBuffer(channelString, name, bufferSize);
  });
}

ViStatus vd7300_QueryVoltageLevelMinMax(ViSession vi, ViConstString channelName, ViReal64* minValue,
                                        ViReal64* maxValue) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return OnSpecificChannel(vi, channelName, [&](IVandrel7300Output& output) {
    // The min and max pointers are passed straight to the driver, which writes both in the one
    // call.
    Check(output.QueryVoltageLevelMinMax(minValue, maxValue), &output);
  });
}

ViStatus vd7300_QueryCurrentLimitMinMax(ViSession vi, ViConstString channelName, ViReal64* minValue,
                                        ViReal64* maxValue) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return OnSpecificChannel(vi, channelName, [&](IVandrel7300Output& output) {
    Check(output.QueryCurrentLimitMinMax(minValue, maxValue), &output);
  });
}

ViStatus vd7300_QueryPowerLimitMinMax(ViSession vi, ViConstString channelName, ViReal64* minValue,
                                      ViReal64* maxValue) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return OnSpecificChannel(vi, channelName, [&](IVandrel7300Output& output) {
    Check(output.QueryPowerLimitMinMax(minValue, maxValue), &output);
  });
}

}  // extern "C"
