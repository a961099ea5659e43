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

  // The physical channel name of a client's name: a virtual name of the
  // driver session, else a physical name of the software module (as the
  // store spells it), else E_IVI_UNKNOWN_CHANNEL_NAME. Without a store the
  // name is returned as given; no name (or an empty one) gives "".
  std::string ResolveChannelName(std::optional<std::string_view> channelName) const;

 protected:
  // For the store reader and tests: the lists and the store's presence.
  void SetStorePresent(bool present) { storePresent_ = present; }
  CPhysicalNameList& MutablePhysicalNames() { return physicalNames_; }
  CVirtualNameList& MutableVirtualNames() { return virtualNames_; }

 private:
  DriverOptions initial_;
  DriverOptions current_;
  std::string ioResourceDescriptor_;
  std::string logicalName_;
  bool storePresent_ = false;
  CPhysicalNameList physicalNames_;
  CVirtualNameList virtualNames_;
  std::recursive_mutex ioLock_;
};

}  // namespace ivicom
