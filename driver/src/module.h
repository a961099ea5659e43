#pragma once
// The boards on the controller's field bus: the Modules collection (nodes
// 1-36) and Module with its Supplies. The control connects them (session copy,
// control link, identified flag) and its Initialize clears their supplies'
// caches.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "com/errorinfo.h"
#include "com/object.h"
#include "control_state.h"
#include "gpib_session.h"
#include "rmc7300/rmc7300_tlb.h"
#include "supply.h"
#include "zelbase/atl_ary_cont.h"

namespace rmc7300 {

class ModelCatalogue;
struct CatalogueModuleType;

class CModule : public com::Object<CModule, com::DualImpl<IModule>, com::SupportErrorInfo<IModule>> {
 public:
  // Creates the Supplies collection with its four channels.
  HRESULT FinalConstruct();

  void SetNode(int node) { node_ = node; }
  // Connect: the session copy and the control for the module and its
  // supplies; `initialised` marks the board as identified (configuration mode)
  // or due for identification on first use.
  void Attach(const CGpibSession& master, const ControlLink& control, bool initialised);
  // Initialize of the control.
  void ResetSupplyCaches();

  int Node() const { return node_; }
  bool Initialised() const { return initialised_; }
  int16_t ModuleTypeId() const { return moduleTypeId_; }
  const CGpibSession& Session() const { return session_; }
  CSupplies* Supplies() const { return supplies_.Get(); }
  bool Connected() const { return !control_.expired(); }

  // IModule
  HRESULT get_ModuleName(std::string* result) override;
  HRESULT get_ModuleId(int16_t* result) override;
  HRESULT get_EepData(int16_t index, int32_t* result) override;
  HRESULT put_EepData(int16_t index, int32_t value) override;
  HRESULT get_Adc(int16_t index, int32_t* result) override;
  HRESULT put_Dac(int16_t index, int32_t value) override;
  HRESULT get_Supplies(const com::Variant& index, IDispatch** result) override;
  HRESULT Assign() override;
  HRESULT SetLonMessage(const std::string& strWrt) override;
  HRESULT GetLonMessage(const std::string& strMsg, std::string* pstrRd) override;
  HRESULT DacIntroduce() override;
  HRESULT Disconnect(int16_t index) override;

 private:
  static constexpr int kAnalogueChannels = 2;  // channels with model words in the board's EEPROM

  // The control's shared state inside a transaction; 1232 once the control
  // is gone (and before the first Connect).
  std::shared_ptr<ControlState> RequireControl() const;
  CSupply* SupplyAt(int channel) const { return supplies_->At(channel); }

  // Identification: on first use after each Connect, the board's EEPROM
  // words and the catalogue give the module its type and its supplies their
  // models. Transfer failures are returned and leave the module to be
  // identified again; catalogue failures end it quietly.
  HRESULT EnsureInitialized();
  HRESULT IdentifyDigital(ModelCatalogue& catalogue);
  HRESULT IdentifyAnalogue(ModelCatalogue& catalogue, int32_t boardCode);
  // Type-1 channels are put into remote operation when identified.
  void PutIntoRemote(int channel);
  void TakeModuleType(const CatalogueModuleType& type);
  // A node without a board has no model data.
  void ForgetModel();
  // Channels from `firstChannel` on have no model on this board.
  void ClearModelsFrom(int firstChannel);
  HRESULT Identified();
  // The catalogue failed: what was found stays, and the module is not looked
  // up again until the next Connect.
  HRESULT CatalogueGaveUp();

  com::ComPtr<CSupplies> supplies_;
  ControlLink control_;
  CGpibSession session_;
  bool attached_ = false;  // a control has connected this module
  bool initialised_ = false;
  std::string moduleName_;
  int node_ = 1;
  int16_t moduleTypeId_ = 0;
  std::array<int32_t, 6> dac_{};
};

class CModules : public com::Object<CModules, com::DualImpl<IModules>, com::SupportErrorInfo<IModules>> {
 public:
  static constexpr int kNodes = 36;

  // Creates the 36 modules, nodes 1-36.
  HRESULT FinalConstruct();

  CModule* At(int node) const { return items_.GetAt(node); }
  void CopySession(const CGpibSession& master) { session_.CopyFrom(master); }

  // IModules
  HRESULT get_Count(int32_t* result) override { return items_.GetCount(result); }
  HRESULT get__NewEnum(IUnknown** result) override { return items_.NewEnum(result); }
  HRESULT get_Item(int32_t index, IDispatch** result) override { return items_.GetItem(index, result); }

 private:
  CAtlAryCont<CModule, kNodes> items_;
  CGpibSession session_;  // kept in step with the control; no member uses it
};

}  // namespace rmc7300
