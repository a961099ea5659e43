#pragma once
// The wizard's ports bound to the COM servers: the Rmc7300 control, hosted as
// the form's control and called late bound by dispatch identifier (its modules
// too), and ZelBase with its device list and the open device's slots.
#include <memory>

#include "app_services/common_boxes.h"
#include "ports.h"

namespace wizard {

// The form's control, with the settings the form keeps for it: service-request
// polling on, every 1000 ms. Throws AppError(429, ...) when it cannot be created.
std::unique_ptr<Control> CreateRmc7300Control();
// ZelBase with Initialize called; throws AppError on failure.
std::unique_ptr<Database> CreateZelBaseDatabase();

// DevName of the program's DeviceOptions object, which the wizard also sets.
class DeviceOptionsDevName : public DevNameStore {
 public:
  explicit DeviceOptionsDevName(apps::DeviceOptionsSource& source) : source_(source) {}
  std::string DevName() override;
  void SetDevName(const std::string& name) override;

 private:
  apps::DeviceOptionsSource& source_;
};

}  // namespace wizard
