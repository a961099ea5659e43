#pragma once
// The driver's channels as the outputs collection: entries made by
// BuildChannelList at Initialize, each discovered on first use by Item.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "com/errorinfo.h"
#include "com/object.h"
#include "driver_core.h"
#include "output.h"
#include "vandrel7300/vandrel7300_tlb.h"

namespace vandrel7300 {

class CVandrel7300Outputs final
    : public com::Object<CVandrel7300Outputs, IVandrel7300Outputs, ivi::IIviDCPwrOutputs,
                         com::SupportErrorInfo<IVandrel7300Outputs, ivi::IIviDCPwrOutputs>> {
 public:
  static constexpr size_t kCapacity = 256;
  static constexpr int kNodes = 36;
  static constexpr int kChannels = 4;

  explicit CVandrel7300Outputs(std::weak_ptr<CDriverCore> core) : core_(std::move(core)) {}

  // Creates the entries: every channel while simulating; otherwise those the
  // HashCode of the DriverSetup names, or every channel without a usable one.
  void BuildChannelList(bool simulate, const std::string& driverSetup);
  // Keeps the driver and builds every entry's caches, in collection order.
  void Init(const std::shared_ptr<CDriverCore>& core);
  // Every entry's caches for `resource`, made apart from their use (throws
  // as Init does), then used in place of the entries' own, which come back
  // in `caches`. Under the driver's I/O lock.
  std::vector<CVandrel7300Output::Caches> BuildCaches(std::string_view resource);
  void SwapCaches(std::vector<CVandrel7300Output::Caches>& caches) noexcept;
  // Every entry forgets what it found while simulating.
  void ForgetSimulatedChannels();
  // Every entry forgets its discovery; the collection is emptied.
  void Clear();
  void InvalidateAll();

  // IVandrel7300Outputs
  HRESULT get_Item(const std::string& name, IVandrel7300Output** result) override;
  HRESULT get_Count(int32_t* result) override;
  HRESULT get_Name(int32_t index, std::string* result) override;
  // IIviDCPwrOutputs
  HRESULT get_Item(const std::string& name, ivi::IIviDCPwrOutput** result) override;

  // The driver's root interfaces are the driver object's.
  HRESULT QueryInterfaceMore(const IID& iid, void** result);

 private:
  // The entry of `name`, discovered; reports under "get_Item".
  HRESULT Find(const std::string& name, com::ComPtr<CVandrel7300Output>& output);
  void Add(int node, int channel);

  std::weak_ptr<CDriverCore> core_;
  std::mutex mutex_;
  std::vector<com::ComPtr<CVandrel7300Output>> items_;  // guarded by mutex_
};

// Passes a query for the driver's root interfaces on to the driver object.
HRESULT QueryDriverRoot(const std::weak_ptr<CDriverCore>& core, const IID& iid, void** result);

}  // namespace vandrel7300
