#pragma once
// The configuration record of one driver object: the options in force and
// those Initialize established, the resource to open and the logical name
// used, and the physical and virtual channel names from the IVI
// configuration store.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "com/comptr.h"
#include "ivi/config_store.h"
#include "ivibase/driver_options.h"
#include "ivibase/named_collection.h"

namespace ivicom {

class CPhysicalName {
 public:
  explicit CPhysicalName(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

class CVirtualName {
 public:
  CVirtualName(std::string name, std::string mapTo) : name_(std::move(name)), mapTo_(std::move(mapTo)) {}
  const std::string& Name() const { return name_; }
  const std::string& MapTo() const { return mapTo_; }

 private:
  std::string name_;
  std::string mapTo_;
};

using CPhysicalNameList = CNamedCollection<CPhysicalName>;
using CVirtualNameList = CNamedCollection<CVirtualName>;

class CDriverConfig {
 public:
  // Creates the IVI configuration store ("IviConfigServer.IviConfigStore")
  // and loads it from the location it reports. Any failure leaves the record
  // without a store (or with an empty one); it never fails.
  CDriverConfig();
  ~CDriverConfig();
  CDriverConfig(const CDriverConfig&) = delete;
  CDriverConfig& operator=(const CDriverConfig&) = delete;

  DriverOptions& InitialOptions() { return initial_; }
  DriverOptions& CurrentOptions() { return current_; }
  const std::string& IoResourceDescriptor() const { return ioResourceDescriptor_; }
  const std::string& LogicalName() const { return logicalName_; }
  const CPhysicalNameList& PhysicalNames() const { return physicalNames_; }
  const CVirtualNameList& VirtualNames() const { return virtualNames_; }
  // The driver object's I/O lock.
  std::recursive_mutex& IoLock() { return ioLock_; }

  // Reads the driver's configuration for Initialize: the physical names of
  // the software module; when `resourceName` is a logical name, its driver
  // session's options (then the option string over them), virtual names and
  // the I/O resource descriptor of its hardware asset. When the store cannot
  // give these (no store, module not registered, not a logical name), the
  // option string applies over the defaults and `resourceName` is the
  // resource descriptor. Throws CViException with an option error code.
  void ReadConfigStore(std::string_view softwareModuleName, std::optional<std::string_view> optionString,
                       std::string_view resourceName);

  bool HasStore() const { return store_ != nullptr; }

  // The physical channel name of a client's name: a virtual name of the
  // driver session, else a physical name of the software module (as the
  // store spells it), else E_IVI_UNKNOWN_CHANNEL_NAME. Without a store the
  // name is returned as given; no name (or an empty one) gives "".
  std::string ResolveChannelName(std::optional<std::string_view> channelName) const;

 private:
  void ReadPhysicalNames(ivi::config::IIviSoftwareModule& module);
  void ReadVirtualNames(ivi::config::IIviDriverSession& session);
  void ReadSessionOptions(ivi::config::IIviDriverSession& session);

  DriverOptions initial_;
  DriverOptions current_;
  std::string ioResourceDescriptor_;
  std::string logicalName_;
  com::ComPtr<ivi::config::IIviConfigStore> store_;
  com::ComPtr<ivi::config::IIviSoftwareModule> softwareModule_;
  com::ComPtr<ivi::config::IIviLogicalName> logicalNameItem_;
  com::ComPtr<ivi::config::IIviDriverSession> driverSession_;
  com::ComPtr<ivi::config::IIviHardwareAsset> hardwareAsset_;
  CPhysicalNameList physicalNames_;
  CVirtualNameList virtualNames_;
  std::recursive_mutex ioLock_;
};

}  // namespace ivicom
