#pragma once
// The configuration store object: the five top-level collections, the master
// location and the store file (with what it held that this software does not
// read, written back on the next Serialize).
#include <filesystem>
#include <mutex>
#include <string>

#include "items.h"
#include "store_file.h"

namespace ivi::config {

// The store file's default place: below the IVI root folder recorded in the
// registry, or below the common application data of the state root.
std::filesystem::path MasterLocation();

class CIviConfigStore : public com::Object<CIviConfigStore, com::DualImpl<IIviConfigStore>,
                                           com::SupportErrorInfo<IIviConfigStore>> {
 public:
  HRESULT get_MasterLocation(std::string* result) override;
  HRESULT get_ActualLocation(std::string* result) override;
  HRESULT get_SoftwareModules(IIviSoftwareModuleCollection** r) override { return HandOut(softwareModules_, r); }
  HRESULT get_HardwareAssets(IIviHardwareAssetCollection** r) override { return HandOut(hardwareAssets_, r); }
  HRESULT get_DriverSessions(IIviDriverSessionCollection** r) override { return HandOut(driverSessions_, r); }
  HRESULT get_LogicalNames(IIviLogicalNameCollection** r) override { return HandOut(logicalNames_, r); }
  HRESULT get_PublishedAPIs(IIviPublishedAPICollection** r) override { return HandOut(publishedApis_, r); }
  HRESULT Serialize(const std::string& location) override;
  HRESULT Deserialize(const std::string& location) override;

 private:
  const com::ComPtr<CSoftwareModuleCollection> softwareModules_ = com::MakeObject<CSoftwareModuleCollection>();
  const com::ComPtr<CHardwareAssetCollection> hardwareAssets_ = com::MakeObject<CHardwareAssetCollection>();
  const com::ComPtr<CDriverSessionCollection> driverSessions_ = com::MakeObject<CDriverSessionCollection>();
  const com::ComPtr<CLogicalNameCollection> logicalNames_ = com::MakeObject<CLogicalNameCollection>();
  const com::ComPtr<CPublishedAPICollection> publishedApis_ = com::MakeObject<CPublishedAPICollection>();

  std::mutex fileMutex_;  // one Serialize or Deserialize of this object at a time
  std::string actualLocation_;  // guarded by fileMutex_
  StoreKept kept_;  // what the file last read held beyond the items; guarded by fileMutex_
};

}  // namespace ivi::config
