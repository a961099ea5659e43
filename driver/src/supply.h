#pragma once
// The channels of a board: the Supplies collection (channels 1-4) and Supply.
// The control connects them (session copy, control link, node) and its
// Initialize clears their caches; their members talk to the channel through
// the shared selection of the control.
#include <cstdint>
#include <string>
#include <string_view>

#include "com/errorinfo.h"
#include "com/object.h"
#include "control_state.h"
#include "gpib_session.h"
#include "rmc7300/rmc7300_tlb.h"
#include "zelbase/atl_ary_cont.h"

namespace rmc7300 {

class CSupplies;

// A channel's model as the catalogue describes it (one track).
struct SupplyModel {
  std::string name;
  int16_t id = 0;  // 0: no model
  int32_t modelInfo = 0;
  double maxVoltage = 0;
  double maxCurrent = 0;
  int16_t formatV = 0;
  int16_t formatA = 0;
};

// ModelInfo bits that switch the channel's members.
namespace model_info {
inline constexpr int32_t kAllChannelOutput = 0x0001;
inline constexpr int32_t kReadBackSetpoints = 0x0200;
inline constexpr int32_t kOcpSupported = 0x0400;
inline constexpr int32_t kOvpSupported = 0x0800;
}  // namespace model_info

class CSupply : public com::Object<CSupply, com::DualImpl<ISupply>, com::SupportErrorInfo<ISupply>> {
 public:
  HRESULT FinalConstruct() { return S_OK; }

  // Placed into its collection at construction.
  void SetChannel(int channel, CSupplies* parent) {
    channel_ = channel;
    parent_ = parent;
  }
  // The collection goes away before this supply.
  void ForgetParent() { parent_ = nullptr; }
  // Connect: the session copy, the control and the node; "REM 1" is due again.
  void Attach(const CGpibSession& master, const ControlLink& control, int node);
  // Initialize of the control: set-point, output and remote caches cleared.
  void ResetCaches();
  // The board identification: the channel's model on a board of that module
  // type, or no model at all.
  void SetModel(int16_t moduleTypeId, const SupplyModel& model);
  void ClearModel();
  // Type-1 boards are put into remote operation during the identification.
  void MarkRemote() { remote_ = remoteSent_ = true; }
  // Output cache of a channel switched together with a sibling.
  void SetOutputCache(bool on) { output_ = on; }

  int Channel() const { return channel_; }
  int Node() const { return node_; }
  int16_t ModelId() const { return modelId_; }
  int16_t ModuleTypeId() const { return moduleTypeId_; }
  bool RemoteSent() const { return remoteSent_; }
  const CGpibSession& Session() const { return session_; }
  bool Connected() const { return !control_.expired(); }

  // ISupply
  HRESULT get_ModelName(std::string* result) override;
  HRESULT get_ModelId(int16_t* result) override;
  HRESULT get_MaxVoltage(double* result) override;
  HRESULT get_MaxCurrent(double* result) override;
  HRESULT get_Voltage(double* result) override;
  HRESULT put_Voltage(double value) override;
  HRESULT get_Current(double* result) override;
  HRESULT put_Current(double value) override;
  HRESULT put_DigitalOut(int16_t value) override;
  HRESULT get_Output(VARIANT_BOOL* result) override;
  HRESULT put_Output(VARIANT_BOOL value) override;
  HRESULT get_MonVoltage(double* result) override;
  HRESULT get_MonCurrent(double* result) override;
  HRESULT get_DigitalIn(int16_t* result) override;
  HRESULT get_Status(int16_t* result) override;
  HRESULT get_Ovp(double* result) override;
  HRESULT put_Ovp(double value) override;
  HRESULT get_Uvp(double* result) override;
  HRESULT put_Uvp(double value) override;
  HRESULT PowerOff() override;
  HRESULT get_Funmask(int16_t* result) override;
  HRESULT put_Funmask(int16_t value) override;
  HRESULT get_Fau(int16_t* result) override;
  HRESULT get_Remote(VARIANT_BOOL* result) override;
  HRESULT put_Remote(VARIANT_BOOL value) override;
  HRESULT get_Mode(int16_t* result) override;
  HRESULT put_Mode(int16_t value) override;
  HRESULT get_Load(VARIANT_BOOL* result) override;
  HRESULT put_Load(VARIANT_BOOL value) override;
  HRESULT get_Ocp(double* result) override;
  HRESULT put_Ocp(double value) override;
  HRESULT get_Tag(com::Variant* result) override;
  HRESULT put_Tag(const com::Variant& value) override;

 private:
  // Inside a member's transaction: selects this channel on the controller
  // (1310 without a model, 1232 once the control is gone) and sends "REM 1"
  // once per connection on type-1 boards.
  void Select();
  // Range check of the set-point puts; a negative limit (a load) admits the
  // values between it and 0. NaN and infinity never pass.
  bool Admits(double value, double limit) const;
  bool IsModuleType(int16_t id) const { return moduleTypeId_ == id; }
  bool Has(int32_t bits) const { return (modelInfo_ & bits) != 0; }
  HRESULT NotUsable() const;
  // Range check, then (under the lock) the gate, Select and the command; the
  // cache takes the value once the command went out.
  HRESULT PutSetpoint(double value, double limit, bool allowed, std::string_view word, double& cache);
  // The controller's set-point on models that read it back, else the cache.
  HRESULT GetSetpoint(std::string_view word, double cache, double* result);
  // Select, then one query read as a 16-bit register or a real, or one command.
  HRESULT QueryShort(std::string_view word, int16_t* result);
  HRESULT QueryReal(std::string_view word, double* result);
  HRESULT Send(std::string_view command);

  ControlLink control_;
  CSupplies* parent_ = nullptr;  // not counted; cleared by the collection's end
  CGpibSession session_;
  int channel_ = 1;
  int node_ = 1;
  // Model data, filled by the board identification.
  std::string modelName_;
  int16_t moduleTypeId_ = 0;
  int16_t modelId_ = 0;
  int32_t modelInfo_ = 0;
  double maxVoltage_ = 0;
  double maxCurrent_ = 0;
  // Last values set.
  double voltage_ = 0;
  double current_ = 0;
  double ovp_ = 0;
  double ocp_ = 0;
  bool output_ = false;
  bool remote_ = false;
  bool remoteSent_ = false;
  com::Variant tag_;
};

class CSupplies : public com::Object<CSupplies, com::DualImpl<ISupplies>, com::SupportErrorInfo<ISupplies>> {
 public:
  static constexpr int kChannels = 4;

  ~CSupplies() override;
  // Creates the four supplies, channels 1-4.
  HRESULT FinalConstruct();

  CSupply* At(int channel) const { return items_.GetAt(channel); }
  void CopySession(const CGpibSession& master) { session_.CopyFrom(master); }

  // ISupplies
  HRESULT get_Count(int32_t* result) override { return items_.GetCount(result); }
  HRESULT get__NewEnum(IUnknown** result) override { return items_.NewEnum(result); }
  HRESULT get_Item(int32_t index, IDispatch** result) override { return items_.GetItem(index, result); }

 private:
  CAtlAryCont<CSupply, kChannels> items_;
  CGpibSession session_;  // kept in step with the control; no member uses it
};

}  // namespace rmc7300
