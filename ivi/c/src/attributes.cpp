// The attribute functions: each identifier reaches one property of the driver,
// by the type the identifier has; any other identifier or type is
// IVI_ERROR_INVALID_ATTRIBUTE. A call asks the driver object for the one
// interface its identifier belongs to, so it makes one QueryInterface: a
// channel's attribute asks for the outputs collection of its path, which
// the driver object answers for, and finds the channel there.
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
using vandrel7300::IVandrel7300Output;
using vandrel7300::IVandrel7300Outputs;

namespace {

// Returned as the prefix attribute without any call on the driver, so that branch makes no
// interface query.
constexpr std::string_view kDriverPrefix = "vd7300";
// The class-spec version constants are answered inside the outputs lambda of
// vd7300_GetAttributeViInt32, so the IIviDCPwrOutputs interface must still be obtained before
// these are returned.
constexpr int32_t kClassSpecMajorVersion = 2;
constexpr int32_t kClassSpecMinorVersion = 0;

// The identifier as the tables spell it (ViAttr is unsigned at the C surface).
int32_t Id(ViAttr attributeID) { return static_cast<int32_t>(attributeID); }

// The property pair of an inherent Boolean attribute; null when it is none.
struct BooleanOption {
  // Member-function pointers, applied with .* to the IIviDriverOperation interface fetched for the
  // call; get reads the option and put writes it.
  HRESULT (IIviDriverOperation::*get)(VARIANT_BOOL*);
  HRESULT (IIviDriverOperation::*put)(VARIANT_BOOL);
};

// Each pair is a function-local static constexpr, so the returned pointer stays valid for the
// whole program. A null result sends the Boolean functions on to the per-channel class lookup.
const BooleanOption* InherentBoolean(int32_t id) {
  static constexpr BooleanOption kRangeCheck{&IIviDriverOperation::get_RangeCheck,
                                             &IIviDriverOperation::put_RangeCheck};
  static constexpr BooleanOption kQueryStatus{&IIviDriverOperation::get_QueryInstrumentStatus,
                                              &IIviDriverOperation::put_QueryInstrumentStatus};
  static constexpr BooleanOption kCache{&IIviDriverOperation::get_Cache, &IIviDriverOperation::put_Cache};
  static constexpr BooleanOption kSimulate{&IIviDriverOperation::get_Simulate, &IIviDriverOperation::put_Simulate};
  static constexpr BooleanOption kRecordCoercions{&IIviDriverOperation::get_RecordCoercions,
                                                  &IIviDriverOperation::put_RecordCoercions};
  static constexpr BooleanOption kInterchangeCheck{&IIviDriverOperation::get_InterchangeCheck,
                                                   &IIviDriverOperation::put_InterchangeCheck};
  // Only these six identifiers count as inherent Booleans; every other one, VD7300_ATTR_NONE
  // included, yields null here.
  switch (id) {
    case VD7300_ATTR_RANGE_CHECK: return &kRangeCheck;
    case VD7300_ATTR_QUERY_INSTRUMENT_STATUS: return &kQueryStatus;
    case VD7300_ATTR_CACHE: return &kCache;
    case VD7300_ATTR_SIMULATE: return &kSimulate;
    case VD7300_ATTR_RECORD_COERCIONS: return &kRecordCoercions;
    case VD7300_ATTR_INTERCHANGE_CHECK: return &kInterchangeCheck;
    default: return nullptr;
  }
}

// The property pair of a Real64 attribute on one channel path.
template <class Output>
struct RealProperty {
  // Templated on the output interface so one struct serves both the driver-specific output
  // (SpecificReal) and the class output (ClassReal).
  HRESULT (Output::*get)(double*);
  HRESULT (Output::*put)(double);
};

// The Real64 functions look here before ClassReal, so power and OCP limits go to the
// IVandrel7300Outputs collection and never reach the class outputs.
const RealProperty<IVandrel7300Output>* SpecificReal(int32_t id) {
  static constexpr RealProperty<IVandrel7300Output> kPower{&IVandrel7300Output::get_PowerLimit,
                                                           &IVandrel7300Output::put_PowerLimit};
  static constexpr RealProperty<IVandrel7300Output> kOcp{&IVandrel7300Output::get_OCPLimit,
                                                         &IVandrel7300Output::put_OCPLimit};
  switch (id) {
    case VD7300_ATTR_POWER_LIMIT: return &kPower;
    case VD7300_ATTR_OCP_LIMIT: return &kOcp;
    default: return nullptr;
  }
}

// Covers the class Real64 attributes; a null result means the identifier has no Real64 property on
// either interface.
const RealProperty<IIviDCPwrOutput>* ClassReal(int32_t id) {
  using O = IIviDCPwrOutput;
  static constexpr RealProperty<O> kVoltage{&O::get_VoltageLevel, &O::put_VoltageLevel};
  static constexpr RealProperty<O> kOvp{&O::get_OVPLimit, &O::put_OVPLimit};
  static constexpr RealProperty<O> kCurrent{&O::get_CurrentLimit, &O::put_CurrentLimit};
  static constexpr RealProperty<O> kTriggeredCurrent{&O::get_TriggeredCurrentLimit, &O::put_TriggeredCurrentLimit};
  static constexpr RealProperty<O> kTriggeredVoltage{&O::get_TriggeredVoltageLevel, &O::put_TriggeredVoltageLevel};
  switch (id) {
    case VD7300_ATTR_VOLTAGE_LEVEL: return &kVoltage;
    case VD7300_ATTR_OVP_LIMIT: return &kOvp;
    case VD7300_ATTR_CURRENT_LIMIT: return &kCurrent;
    case VD7300_ATTR_TRIGGERED_CURRENT_LIMIT: return &kTriggeredCurrent;
    case VD7300_ATTR_TRIGGERED_VOLTAGE_LEVEL: return &kTriggeredVoltage;
    default: return nullptr;
  }
}

// Only class-interface Int32 properties fit here; the digital port is handled apart because its
// getter and setter take uint8_t, not int32_t.
struct IntProperty {
  HRESULT (IIviDCPwrOutput::*get)(int32_t*);
  HRESULT (IIviDCPwrOutput::*put)(int32_t);
};

// Looked up inside the outputs lambda, after the read-only count and version identifiers have been
// tried in the getter.
const IntProperty* ClassInt(int32_t id) {
  using O = IIviDCPwrOutput;
  static constexpr IntProperty kBehavior{&O::get_CurrentLimitBehavior, &O::put_CurrentLimitBehavior};
  static constexpr IntProperty kTriggerSource{&O::get_TriggerSource, &O::put_TriggerSource};
  switch (id) {
    case VD7300_ATTR_CURRENT_LIMIT_BEHAVIOR: return &kBehavior;
    case VD7300_ATTR_TRIGGER_SOURCE: return &kTriggerSource;
    default: return nullptr;
  }
}

struct BoolProperty {
  HRESULT (IIviDCPwrOutput::*get)(VARIANT_BOOL*);
  HRESULT (IIviDCPwrOutput::*put)(VARIANT_BOOL);
};

// Covers the two per-channel Booleans; the inherent Booleans are found first through
// InherentBoolean.
const BoolProperty* ClassBoolean(int32_t id) {
  using O = IIviDCPwrOutput;
  static constexpr BoolProperty kOvpEnabled{&O::get_OVPEnabled, &O::put_OVPEnabled};
  static constexpr BoolProperty kEnabled{&O::get_Enabled, &O::put_Enabled};
  switch (id) {
    case VD7300_ATTR_OVP_ENABLED: return &kOvpEnabled;
    case VD7300_ATTR_OUTPUT_ENABLED: return &kEnabled;
    default: return nullptr;
  }
}

// A String attribute: read from the interface it belongs to.
std::string ReadStringAttribute(IUnknown& driver, int32_t id) {
  // Filled by whichever branch of the switch runs; a thrown status leaves it unused.
  std::string value;
  // Each lambda queries its interface only when its branch is taken, so a call makes at most one
  // query; identity is generic because the IIviDriverIdentity getters are passed as separate
  // member-pointer types.
  auto operation = [&](HRESULT (IIviDriverOperation::*get)(std::string*)) {
    com::ComPtr<IIviDriverOperation> op = DriverInterface<IIviDriverOperation>(driver);
    // The HRESULT goes to Check together with the interface the getter was called on.
    Check(((*op).*get)(&value), op.Get());
  };
  auto identity = [&](auto get) {
    com::ComPtr<IIviDriverIdentity> ident = DriverInterface<IIviDriverIdentity>(driver);
    Check(((*ident).*get)(&value), ident.Get());
  };
  switch (id) {
    case VD7300_ATTR_DRIVER_SETUP: operation(&IIviDriverOperation::get_DriverSetup); break;
    case VD7300_ATTR_IO_RESOURCE_DESCRIPTOR: operation(&IIviDriverOperation::get_IoResourceDescriptor); break;
    case VD7300_ATTR_LOGICAL_NAME: operation(&IIviDriverOperation::get_LogicalName); break;
    case VD7300_ATTR_SPECIFIC_DRIVER_PREFIX: value = kDriverPrefix; break;
    case VD7300_ATTR_SUPPORTED_INSTRUMENT_MODELS: identity(&IIviDriverIdentity::get_SupportedInstrumentModels); break;
    case VD7300_ATTR_GROUP_CAPABILITIES: identity(&IIviDriverIdentity::get_GroupCapabilities); break;
    case VD7300_ATTR_INSTRUMENT_FIRMWARE_REVISION:
      identity(&IIviDriverIdentity::get_InstrumentFirmwareRevision);
      break;
    case VD7300_ATTR_INSTRUMENT_MANUFACTURER: identity(&IIviDriverIdentity::get_InstrumentManufacturer); break;
    case VD7300_ATTR_INSTRUMENT_MODEL: identity(&IIviDriverIdentity::get_InstrumentModel); break;
    case VD7300_ATTR_SPECIFIC_DRIVER_VENDOR: identity(&IIviDriverIdentity::get_Vendor); break;
    case VD7300_ATTR_SPECIFIC_DRIVER_DESCRIPTION: identity(&IIviDriverIdentity::get_Description); break;
    case VD7300_ATTR_SPECIFIC_DRIVER_REVISION: identity(&IIviDriverIdentity::get_Revision); break;
    // Thrown rather than returned because this function returns the text; it propagates out of the
    // lambda passed to WithDriver in vd7300_GetAttributeViString.
    default: throw PlainStatus{IVI_ERROR_INVALID_ATTRIBUTE};
  }
  return value;
}

}  // namespace

extern "C" {

ViStatus vd7300_GetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeID,
                                    ViInt32* attributeValue) {
  // The handle is checked before anything else, so a bad handle with a null output pointer gives
  // VI_ERROR_INV_OBJECT.
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  // Checked before any driver call, so a null pointer never reaches the driver.
  if (attributeValue == nullptr) return VI_ERROR_USER_BUF;
  const int32_t id = Id(attributeID);
  // The digital port is tested first because it lives on the driver-specific outputs, not the
  // class collection.
  if (id == VD7300_ATTR_DIGITAL_PORT) {
    return WithDriver<IVandrel7300Outputs>(vi, [&](IVandrel7300Outputs& outputs) {
      com::ComPtr<IVandrel7300Output> output = SpecificChannel(outputs, channelName);
      // The uint8_t port widens into the 32-bit result, so the caller always sees 0 to 255.
      uint8_t port = 0;
      Check(output->get_DigitalPort(&port), output.Get());
      *attributeValue = port;
      return VI_SUCCESS;
    });
  }
  // Every other identifier needs the class outputs collection, even the constant versions.
  return WithDriver<IIviDCPwrOutputs>(vi, [&](IIviDCPwrOutputs& outputs) -> ViStatus {
    // The count comes from the collection itself, so channelName is not used for it.
    if (id == VD7300_ATTR_CHANNEL_COUNT) {
      int32_t count = 0;
      Check(outputs.get_Count(&count), &outputs);
      *attributeValue = count;
      return VI_SUCCESS;
    }
    if (id == VD7300_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION) {
      *attributeValue = kClassSpecMajorVersion;
      return VI_SUCCESS;
    }
    if (id == VD7300_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION) {
      *attributeValue = kClassSpecMinorVersion;
      return VI_SUCCESS;
    }
    if (const IntProperty* property = ClassInt(id)) {
      // ClassChannel resolves the physical or virtual channel name within this collection.
      com::ComPtr<IIviDCPwrOutput> output = ClassChannel(outputs, channelName);
      int32_t value = 0;
      Check(((*output).*(property->get))(&value), output.Get());
      *attributeValue = value;
      return VI_SUCCESS;
    }
    // Also reached by Real64 or Boolean identifiers passed to this Int32 getter, but only after
    // the outputs interface was obtained.
    return IVI_ERROR_INVALID_ATTRIBUTE;
  });
}

ViStatus vd7300_SetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeID,
                                    ViInt32 attributeValue) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  const int32_t id = Id(attributeID);
  if (id == VD7300_ATTR_DIGITAL_PORT) {
    return WithDriver<IVandrel7300Outputs>(vi, [&](IVandrel7300Outputs& outputs) {
      com::ComPtr<IVandrel7300Output> output = SpecificChannel(outputs, channelName);
      // Only the low 8 bits reach the port: 0x1FF gives 0xFF, 256 gives 0, and -1 gives 255.
      Check(output->put_DigitalPort(static_cast<uint8_t>(attributeValue & 0xFF)), output.Get());
      return VI_SUCCESS;
    });
  }
  return WithDriver<IIviDCPwrOutputs>(vi, [&](IIviDCPwrOutputs& outputs) -> ViStatus {
    // Channel count and class-spec versions are not in ClassInt, so setting them returns
    // IVI_ERROR_INVALID_ATTRIBUTE.
    if (const IntProperty* property = ClassInt(id)) {
      com::ComPtr<IIviDCPwrOutput> output = ClassChannel(outputs, channelName);
      Check(((*output).*(property->put))(attributeValue), output.Get());
      return VI_SUCCESS;
    }
    return IVI_ERROR_INVALID_ATTRIBUTE;
  });
}

ViStatus vd7300_GetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeID,
                                     ViReal64* attributeValue) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  if (attributeValue == nullptr) return VI_ERROR_USER_BUF;
  const int32_t id = Id(attributeID);
  // Driver-specific Real64 identifiers take precedence; any other falls through to the class
  // collection.
  if (const auto* property = SpecificReal(id)) {
    return WithDriver<IVandrel7300Outputs>(vi, [&](IVandrel7300Outputs& outputs) {
      com::ComPtr<IVandrel7300Output> output = SpecificChannel(outputs, channelName);
      double value = 0;
      Check(((*output).*(property->get))(&value), output.Get());
      *attributeValue = value;
      return VI_SUCCESS;
    });
  }
  return WithDriver<IIviDCPwrOutputs>(vi, [&](IIviDCPwrOutputs& outputs) -> ViStatus {
    const auto* property = ClassReal(id);
    // Unknown identifiers are rejected only after WithDriver has obtained the class outputs
    // interface.
    if (property == nullptr) return IVI_ERROR_INVALID_ATTRIBUTE;
    com::ComPtr<IIviDCPwrOutput> output = ClassChannel(outputs, channelName);
    double value = 0;
    Check(((*output).*(property->get))(&value), output.Get());
    *attributeValue = value;
    return VI_SUCCESS;
  });
}

ViStatus vd7300_SetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeID,
                                     ViReal64 attributeValue) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  const int32_t id = Id(attributeID);
  // Same split as the getter: power and OCP limits go to the driver-specific outputs, the rest to
  // the class outputs.
  if (const auto* property = SpecificReal(id)) {
    return WithDriver<IVandrel7300Outputs>(vi, [&](IVandrel7300Outputs& outputs) {
      com::ComPtr<IVandrel7300Output> output = SpecificChannel(outputs, channelName);
      Check(((*output).*(property->put))(attributeValue), output.Get());
      return VI_SUCCESS;
    });
  }
  return WithDriver<IIviDCPwrOutputs>(vi, [&](IIviDCPwrOutputs& outputs) -> ViStatus {
    const auto* property = ClassReal(id);
    if (property == nullptr) return IVI_ERROR_INVALID_ATTRIBUTE;
    com::ComPtr<IIviDCPwrOutput> output = ClassChannel(outputs, channelName);
    Check(((*output).*(property->put))(attributeValue), output.Get());
    return VI_SUCCESS;
  });
}

ViStatus vd7300_GetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeID,
                                      ViBoolean* attributeValue) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  const int32_t id = Id(attributeID);
  // Any nonzero VARIANT_BOOL, such as VARIANT_TRUE (-1), becomes VI_TRUE (1), so callers see only
  // 0 or 1.
  const auto store = [&](VARIANT_BOOL value) { *attributeValue = value != VARIANT_FALSE ? VI_TRUE : VI_FALSE; };
  if (const BooleanOption* option = InherentBoolean(id)) {
    return WithDriver<IIviDriverOperation>(vi, [&](IIviDriverOperation& operation) -> ViStatus {
      // Unlike the Int32 and Real64 getters, the null check here runs inside WithDriver, after the
      // interface has been obtained.
      if (attributeValue == nullptr) return VI_ERROR_USER_BUF;
      VARIANT_BOOL value = VARIANT_FALSE;
      Check((operation.*(option->get))(&value), &operation);
      store(value);
      return VI_SUCCESS;
    });
  }
  return WithDriver<IIviDCPwrOutputs>(vi, [&](IIviDCPwrOutputs& outputs) -> ViStatus {
    // VD7300_ATTR_NONE succeeds before the null check, so it succeeds even with a null
    // attributeValue, and no channel is resolved.
    if (id == Id(VD7300_ATTR_NONE)) return VI_SUCCESS;
    if (attributeValue == nullptr) return VI_ERROR_USER_BUF;
    const BoolProperty* property = ClassBoolean(id);
    if (property == nullptr) return IVI_ERROR_INVALID_ATTRIBUTE;
    com::ComPtr<IIviDCPwrOutput> output = ClassChannel(outputs, channelName);
    VARIANT_BOOL value = VARIANT_FALSE;
    Check(((*output).*(property->get))(&value), output.Get());
    store(value);
    return VI_SUCCESS;
  });
}

ViStatus vd7300_SetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeID,
                                      ViBoolean attributeValue) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  const int32_t id = Id(attributeID);
  const auto value = static_cast<VARIANT_BOOL>(attributeValue);
  if (const BooleanOption* option = InherentBoolean(id)) {
    // The inherent options go to IIviDriverOperation; channelName plays no part in this branch.
    return WithDriver<IIviDriverOperation>(vi, [&](IIviDriverOperation& operation) {
      Check((operation.*(option->put))(value), &operation);
      return VI_SUCCESS;
    });
  }
  return WithDriver<IIviDCPwrOutputs>(vi, [&](IIviDCPwrOutputs& outputs) -> ViStatus {
    // As in the getter, VD7300_ATTR_NONE returns success without resolving channelName.
    if (id == Id(VD7300_ATTR_NONE)) return VI_SUCCESS;
    const BoolProperty* property = ClassBoolean(id);
    if (property == nullptr) return IVI_ERROR_INVALID_ATTRIBUTE;
    com::ComPtr<IIviDCPwrOutput> output = ClassChannel(outputs, channelName);
    Check(((*output).*(property->put))(value), output.Get());
    return VI_SUCCESS;
  });
}

// channelName is unnamed and unused: every String attribute is inherent, so none is per channel.
ViStatus vd7300_GetAttributeViString(ViSession vi, ViConstString, ViAttr attributeID, ViInt32 bufferSize,
                                     ViChar attributeValue[]) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  if (attributeValue == nullptr) return VI_ERROR_USER_BUF;
  // WithDriver is given IUnknown so that ReadStringAttribute can query whichever interface the
  // identifier needs.
  return WithDriver<IUnknown>(vi, [&](IUnknown& driver) {
    const std::string value = ReadStringAttribute(driver, Id(attributeID));
    // bufferSize limits the copy; the text is truncated to fit and NUL-terminated.
    CopyToBuffer(attributeValue, value, bufferSize);
    return VI_SUCCESS;
  });
}

// There are no writable String attributes, so any identifier with a valid handle yields
// IVI_ERROR_INVALID_ATTRIBUTE.
ViStatus vd7300_SetAttributeViString(ViSession vi, ViConstString, ViAttr, ViConstString) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return IVI_ERROR_INVALID_ATTRIBUTE;
}

// The null check comes first, so a null attributeValue gives VI_ERROR_USER_BUF instead of
// IVI_ERROR_INVALID_ATTRIBUTE.
ViStatus vd7300_GetAttributeViSession(ViSession vi, ViConstString, ViAttr, ViSession* attributeValue) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  if (attributeValue == nullptr) return VI_ERROR_USER_BUF;
  return IVI_ERROR_INVALID_ATTRIBUTE;
}

// No ViSession attributes are defined, so every identifier is rejected once the handle checks out.
ViStatus vd7300_SetAttributeViSession(ViSession vi, ViConstString, ViAttr, ViSession) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return IVI_ERROR_INVALID_ATTRIBUTE;
}

}  // extern "C"
