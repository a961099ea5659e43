/*
 * Declares the abstract interfaces that make up the inherent part of a driver. IIviDriver is the
 * entry point, and its three getters hand out the operation, identity and utility interfaces
 * declared above it. IIviDriverIdentity extends IIviComponentIdentity, so the description,
 * revision and vendor getters lead its vtable. Each interface carries its own type, its base and
 * an identifier string through COM_INTERFACE, and class roots such as IIviDCPwr build on this by
 * deriving from IIviDriver.
 */
#pragma once
// The IVI inherent interfaces of an IVI-COM driver (IviDriver): the root
// interface with Initialize and Close, the driver's identity, its options and
// its utility functions. Members in vtable order; every member returns an
// HRESULT and gives its result through the last parameter. Texts are UTF-8;
// an empty text stands for a null one.
#include <cstdint>
#include <string>

#include "com/types.h"
#include "com/unknown.h"

namespace ivi {

struct IIviDriverOperation;
struct IIviDriverIdentity;
struct IIviDriverUtility;

struct IIviComponentIdentity : IUnknown {
  COM_INTERFACE(IIviComponentIdentity, IUnknown, "{47ED5185-A398-11D4-BA58-000064657374}");
  virtual HRESULT get_Description(std::string* result) = 0;
  virtual HRESULT get_Revision(std::string* result) = 0;
  virtual HRESULT get_Vendor(std::string* result) = 0;
};

struct IIviDriverIdentity : IIviComponentIdentity {
  COM_INTERFACE(IIviDriverIdentity, IIviComponentIdentity, "{47ED5186-A398-11D4-BA58-000064657374}");
  virtual HRESULT get_InstrumentManufacturer(std::string* result) = 0;
  virtual HRESULT get_InstrumentModel(std::string* result) = 0;
  virtual HRESULT get_InstrumentFirmwareRevision(std::string* result) = 0;
  virtual HRESULT get_Identifier(std::string* result) = 0;
  virtual HRESULT get_SupportedInstrumentModels(std::string* result) = 0;
  virtual HRESULT get_SpecificationMajorVersion(int32_t* result) = 0;
  virtual HRESULT get_SpecificationMinorVersion(int32_t* result) = 0;
  virtual HRESULT get_GroupCapabilities(std::string* result) = 0;
};

// Each boolean option is a get_/put_ pair of VARIANT_BOOL. DriverSetup has only a getter, so it
// cannot be changed through this interface.
struct IIviDriverOperation : IUnknown {
  COM_INTERFACE(IIviDriverOperation, IUnknown, "{47ED5188-A398-11D4-BA58-000064657374}");
  virtual HRESULT get_LogicalName(std::string* result) = 0;
  virtual HRESULT get_IoResourceDescriptor(std::string* result) = 0;
  virtual HRESULT get_Cache(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_Cache(VARIANT_BOOL value) = 0;
  virtual HRESULT get_InterchangeCheck(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_InterchangeCheck(VARIANT_BOOL value) = 0;
  virtual HRESULT get_QueryInstrumentStatus(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_QueryInstrumentStatus(VARIANT_BOOL value) = 0;
  virtual HRESULT get_RangeCheck(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_RangeCheck(VARIANT_BOOL value) = 0;
  virtual HRESULT get_RecordCoercions(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_RecordCoercions(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Simulate(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_Simulate(VARIANT_BOOL value) = 0;
  virtual HRESULT get_DriverSetup(std::string* result) = 0;
  virtual HRESULT InvalidateAllAttributes() = 0;
  virtual HRESULT ClearInterchangeWarnings() = 0;
  // GetNextInterchangeWarning and GetNextCoercionRecord return one text per call.
  // ClearInterchangeWarnings and ResetInterchangeCheck take no arguments and give back only the
  // HRESULT.
  virtual HRESULT GetNextInterchangeWarning(std::string* result) = 0;
  virtual HRESULT ResetInterchangeCheck() = 0;
  virtual HRESULT GetNextCoercionRecord(std::string* result) = 0;
};

struct IIviDriverUtility : IUnknown {
  COM_INTERFACE(IIviDriverUtility, IUnknown, "{47ED5189-A398-11D4-BA58-000064657374}");
  virtual HRESULT Reset() = 0;
  virtual HRESULT ResetWithDefaults() = 0;
  virtual HRESULT Disable() = 0;
  // SelfTest and ErrorQuery are the only members here with two outputs: a number and its message,
  // both returned through pointers.
  virtual HRESULT SelfTest(int16_t* testResult, std::string* testMessage) = 0;
  virtual HRESULT ErrorQuery(int32_t* errorCode, std::string* errorMessage) = 0;
  virtual HRESULT LockObject() = 0;
  virtual HRESULT UnlockObject() = 0;
};

struct IIviDriver : IUnknown {
  COM_INTERFACE(IIviDriver, IUnknown, "{47ED5184-A398-11D4-BA58-000064657374}");
  virtual HRESULT get_DriverOperation(IIviDriverOperation** result) = 0;
  virtual HRESULT get_Identity(IIviDriverIdentity** result) = 0;
  virtual HRESULT get_Utility(IIviDriverUtility** result) = 0;
  // Takes the resource name, two VARIANT_BOOL flags that ask for an identity query and a reset,
  // and an option string; get_Initialized then reports the session's state as a VARIANT_BOOL.
  virtual HRESULT Initialize(const std::string& resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset,
                             const std::string& optionString) = 0;
  virtual HRESULT get_Initialized(VARIANT_BOOL* result) = 0;
  virtual HRESULT Close() = 0;
};

}  // namespace ivi
