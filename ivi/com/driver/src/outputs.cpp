/*
 * Keeps the driver's channel outputs as one list and serves the outputs collection from it.
 * BuildChannelList fills the list from the DriverSetup HashCode, or with every channel, and Init
 * keeps the core and builds each output's caches. BuildCaches and SwapCaches replace the caches in
 * two steps, so a throw while building leaves the caches in use as they were. Each member that
 * reads or changes the list holds mutex_, and Find resolves a name, matches it ignoring case and
 * discovers the output before handing it out. Queries for the root interfaces go to the driver
 * object through the weak core.
 */
#include "outputs.h"

#include "ivibase/ivi_status.h"
#include "os/ascii_case.h"
#include "protocol/driver_commands.h"

namespace vandrel7300 {

namespace p = protocol;

HRESULT QueryDriverRoot(const std::weak_ptr<CDriverCore>& core, const IID& iid, void** result) {
  // Only the two root IIDs are passed on; once the driver's core is gone the query fails with
  // E_NOINTERFACE.
  if (iid != IVandrel7300::kIid && iid != ivi::IIviDCPwr::kIid) return E_NOINTERFACE;
  const auto driver = core.lock();
  return driver ? driver->QueryOwner(iid, result) : E_NOINTERFACE;
}

void CVandrel7300Outputs::Add(int node, int channel) {
  // Entries past kCapacity are dropped without a report; the full list of 36 nodes times 4
  // channels, 144 entries, fits.
  if (items_.size() >= kCapacity) return;
  items_.push_back(com::MakeObject<CVandrel7300Output>(node, channel, core_.lock()));
}

void CVandrel7300Outputs::BuildChannelList(bool simulate, const std::string& driverSetup) {
  std::lock_guard lock(mutex_);
  // Without a table every channel is added: when simulating, without a "HashCode:" key, or when
  // the code does not parse.
  std::optional<p::HashTable> table;
  if (!simulate) {
    if (const auto code = p::HashCodeOf(driverSetup)) table = p::ParseHashCode(*code);
  }
  for (int node = 1; node <= kNodes; ++node)
    for (int channel = 1; channel <= kChannels; ++channel)
      if (!table || p::HashNames(*table, node, channel)) Add(node, channel);
}

void CVandrel7300Outputs::Init(const std::shared_ptr<CDriverCore>& core) {
  std::lock_guard lock(mutex_);
  core_ = core;
  // With no entries no segment is opened, but core_ is still kept.
  if (items_.empty()) return;
  // One look-up of the resource's segment for every output.
  const auto blocks = ivicom::CStateCache::OpenBlocks(core->CacheResource());
  for (const auto& output : items_) output->Init(blocks);
}

std::vector<CVandrel7300Output::Caches> CVandrel7300Outputs::BuildCaches(std::string_view resource) {
  std::lock_guard lock(mutex_);
  std::vector<CVandrel7300Output::Caches> caches;
  if (items_.empty()) return caches;
  caches.reserve(items_.size());
  // One look-up of the segment, shared by every entry.
  const auto blocks = ivicom::CStateCache::OpenBlocks(resource);
  for (const auto& output : items_) caches.push_back(output->BuildCaches(resource, blocks));
  return caches;
}

void CVandrel7300Outputs::SwapCaches(std::vector<CVandrel7300Output::Caches>& caches) noexcept {
  std::lock_guard lock(mutex_);
  // Pairs by index in collection order and stops at the shorter list. After this, `caches` holds
  // the replaced caches, which go when the caller drops the vector.
  for (size_t i = 0; i < items_.size() && i < caches.size(); ++i) items_[i]->SwapCaches(caches[i]);
}

void CVandrel7300Outputs::ForgetSimulatedChannels() {
  std::lock_guard lock(mutex_);
  for (const auto& output : items_) output->ForgetSimulatedChannel();
}

void CVandrel7300Outputs::Clear() {
  std::lock_guard lock(mutex_);
  // Each entry forgets its discovery before the list lets it go; an output a client still holds
  // must discover again.
  for (const auto& output : items_) output->ForgetChannel();
  items_.clear();
}

void CVandrel7300Outputs::InvalidateAll() {
  std::lock_guard lock(mutex_);
  for (const auto& output : items_) output->InvalidateCaches();
}

HRESULT CVandrel7300Outputs::Find(const std::string& name, com::ComPtr<CVandrel7300Output>& output) {
  const IID& iid = IVandrel7300Outputs::kIid;
  constexpr std::string_view kMethod = "get_Item";
  // An empty name is rejected before the core is touched.
  if (name.empty()) return Fail(ivicom::E_IVI_UNKNOWN_CHANNEL_NAME, iid, kMethod, name);
  const auto core = core_.lock();
  // Outputs a client holds keep the core after the driver object is gone.
  if (!core || !core->HasOwner()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, iid, kMethod);
  try {
    std::string physical = name;
    try {
      physical = core->Config().ResolveChannelName(name);
    } catch (const ivicom::CViException&) {
      physical = name;  // not a name the store knows: taken as given
    }
    {
      // The first case-insensitive match wins. The lock ends before discovery, so DiscoverChannel,
      // which takes the I/O lock, never runs under mutex_.
      std::lock_guard lock(mutex_);
      for (const auto& item : items_)
        if (os::EqualsIgnoringCase(item->Name(), physical)) {
          output = item;
          break;
        }
    }
    // Discovery runs only for an undiscovered entry; no match and a failed discovery both report
    // an unknown channel name.
    if (!output || !(output->Discovered() || output->DiscoverChannel())) {
      output.Reset();
      return Fail(ivicom::E_IVI_UNKNOWN_CHANNEL_NAME, iid, kMethod, name);
    }
    return S_OK;
  } catch (...) {
    // Whatever was thrown, the caller gets no output.
    output.Reset();
    return FailCurrent(iid, kMethod);
  }
}

HRESULT CVandrel7300Outputs::get_Item(const std::string& name, IVandrel7300Output** result) {
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, IVandrel7300Outputs::kIid, "get_Item");
  *result = nullptr;
  com::ComPtr<CVandrel7300Output> output;
  const HRESULT hr = Find(name, output);
  if (FAILED(hr)) return hr;
  *result = static_cast<IVandrel7300Output*>(output.Detach());
  return S_OK;
}

HRESULT CVandrel7300Outputs::get_Item(const std::string& name, ivi::IIviDCPwrOutput** result) {
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, IVandrel7300Outputs::kIid, "get_Item");
  *result = nullptr;
  com::ComPtr<CVandrel7300Output> output;
  const HRESULT hr = Find(name, output);
  if (FAILED(hr)) return hr;
  *result = static_cast<ivi::IIviDCPwrOutput*>(output.Detach());
  return S_OK;
}

HRESULT CVandrel7300Outputs::get_Count(int32_t* result) {
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, IVandrel7300Outputs::kIid, "get_Count");
  std::lock_guard lock(mutex_);
  *result = static_cast<int32_t>(items_.size());
  return S_OK;
}

HRESULT CVandrel7300Outputs::get_Name(int32_t index, std::string* result) {
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, IVandrel7300Outputs::kIid, "get_Name");
  result->clear();
  {
    std::lock_guard lock(mutex_);
    // Index is one-based: 1 gives items_[0]. Index 0 and any index above the count fail, and
    // result is left empty.
    if (index >= 1 && static_cast<size_t>(index) <= items_.size()) {
      *result = items_[static_cast<size_t>(index - 1)]->Name();
      return S_OK;
    }
  }
  return Fail(ivicom::E_IVI_INVALID_VALUE, IVandrel7300Outputs::kIid, "get_Name",
              p::IntText(index) + " as Index param");
}

HRESULT CVandrel7300Outputs::QueryInterfaceMore(const IID& iid, void** result) {
  return QueryDriverRoot(core_, iid, result);
}

}  // namespace vandrel7300
