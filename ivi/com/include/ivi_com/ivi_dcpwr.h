/*
 * Declares the abstract interfaces a DC power supply driver implements. A client holding IIviDCPwr
 * asks it for the outputs collection and the trigger. From the collection it takes one output by
 * name, or counts the outputs and gets each name by index. Each interface gives its own type, its
 * base and an identifier string through COM_INTERFACE. Every method returns an HRESULT and hands
 * any result back through its last pointer parameter, and the enums fix the int32_t values that
 * the output's int32_t parameters carry.
 */
#pragma once
// The IviDCPwr class interfaces of an IVI-COM driver: the root (outputs and
// trigger), the outputs collection, one output and the trigger. Members in
// vtable order.
#include <cstdint>
#include <string>

#include "com/types.h"
#include "com/unknown.h"
#include "ivi_com/ivi_driver.h"

namespace ivi {

// Values for the behavior of ConfigureCurrentLimit and for put_CurrentLimitBehavior and
// get_CurrentLimitBehavior.
enum IviDCPwrCurrentLimitBehaviorEnum : int32_t {
  IviDCPwrCurrentRegulate = 0,
  IviDCPwrCurrentTrip = 1,
};
// Tells ConfigureRange whether its range value is a current or a voltage range.
enum IviDCPwrRangeTypeEnum : int32_t {
  IviDCPwrRangeCurrent = 0,
  IviDCPwrRangeVoltage = 1,
};
enum IviDCPwrMeasurementTypeEnum : int32_t {
  IviDCPwrMeasurementCurrent = 0,
  IviDCPwrMeasurementVoltage = 1,
};
// The conditions QueryState is asked about, one per call; its VARIANT_BOOL result answers for that
// one condition.
enum IviDCPwrOutputStateEnum : int32_t {
  IviDCPwrOutputConstantVoltage = 0,
  IviDCPwrOutputConstantCurrent = 1,
  IviDCPwrOutputOverVoltage = 2,
  IviDCPwrOutputOverCurrent = 3,
  IviDCPwrOutputUnregulated = 4,
};
// Values for put_TriggerSource and get_TriggerSource of one output.
enum IviDCPwrTriggerSourceEnum : int32_t {
  IviDCPwrTriggerSourceImmediate = 0,
  IviDCPwrTriggerSourceExternal = 1,
  IviDCPwrTriggerSourceSoftwareTrigger = 2,
};

struct IIviDCPwrOutput : IUnknown {
  COM_INTERFACE(IIviDCPwrOutput, IUnknown, "{47ED51B8-A398-11D4-BA58-000064657374}");
  virtual HRESULT ConfigureCurrentLimit(int32_t behavior, double limit) = 0;
  virtual HRESULT ConfigureRange(int32_t rangeType, double range) = 0;
  virtual HRESULT ConfigureOVP(VARIANT_BOOL enabled, double limit) = 0;
  virtual HRESULT Measure(int32_t measurementType, double* result) = 0;
  // Each Query...Max method takes the other quantity as input: a voltage level to get the largest
  // current limit, or a current limit to get the largest voltage level.
  virtual HRESULT QueryCurrentLimitMax(double voltageLevel, double* result) = 0;
  virtual HRESULT QueryState(int32_t outputState, VARIANT_BOOL* result) = 0;
  virtual HRESULT QueryVoltageLevelMax(double currentLimit, double* result) = 0;
  virtual HRESULT ResetOutputProtection() = 0;
  virtual HRESULT put_Enabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Enabled(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_TriggerSource(int32_t value) = 0;
  virtual HRESULT get_TriggerSource(int32_t* result) = 0;
  virtual HRESULT put_TriggeredCurrentLimit(double value) = 0;
  virtual HRESULT get_TriggeredCurrentLimit(double* result) = 0;
  virtual HRESULT put_TriggeredVoltageLevel(double value) = 0;
  virtual HRESULT get_TriggeredVoltageLevel(double* result) = 0;
  virtual HRESULT put_VoltageLevel(double value) = 0;
  virtual HRESULT get_VoltageLevel(double* result) = 0;
  virtual HRESULT put_CurrentLimit(double value) = 0;
  virtual HRESULT get_CurrentLimit(double* result) = 0;
  virtual HRESULT put_CurrentLimitBehavior(int32_t value) = 0;
  virtual HRESULT get_CurrentLimitBehavior(int32_t* result) = 0;
  virtual HRESULT put_OVPLimit(double value) = 0;
  virtual HRESULT get_OVPLimit(double* result) = 0;
  virtual HRESULT put_OVPEnabled(VARIANT_BOOL value) = 0;
  virtual HRESULT get_OVPEnabled(VARIANT_BOOL* result) = 0;
};

struct IIviDCPwrOutputs : IUnknown {
  COM_INTERFACE(IIviDCPwrOutputs, IUnknown, "{47ED51B7-A398-11D4-BA58-000064657374}");
  virtual HRESULT get_Item(const std::string& name, IIviDCPwrOutput** result) = 0;
  virtual HRESULT get_Count(int32_t* result) = 0;
  virtual HRESULT get_Name(int32_t index, std::string* result) = 0;
};

struct IIviDCPwrTrigger : IUnknown {
  COM_INTERFACE(IIviDCPwrTrigger, IUnknown, "{47ED51B9-A398-11D4-BA58-000064657374}");
  virtual HRESULT Abort() = 0;
  virtual HRESULT Initiate() = 0;
  virtual HRESULT SendSoftwareTrigger() = 0;
};

// The two getters come after all the IIviDriver members in the vtable, since this interface
// derives from it.
struct IIviDCPwr : IIviDriver {
  COM_INTERFACE(IIviDCPwr, IIviDriver, "{47ED51B6-A398-11D4-BA58-000064657374}");
  virtual HRESULT get_Outputs(IIviDCPwrOutputs** result) = 0;
  virtual HRESULT get_Trigger(IIviDCPwrTrigger** result) = 0;
};

}  // namespace ivi
