#pragma once
// A stand-in for the kernel's USB-TMC devices, for tests, with no root and no
// hardware: a temporary folder laid out as sysfs and /dev show attached
// USB-TMC devices (RMC7300_USBTMC_ROOT names it while the bus lives), whose
// device nodes answer read, write and the USB-TMC ioctls the way the kernel's
// driver does, with the simulated controller behind them.
//
// The device nodes are ordinary empty files. The VISA layer opens them and
// calls read, write and ioctl on the descriptor as it does on a real device;
// this library, linked into the test program, defines those three functions.
// A descriptor of one of its nodes gets the device's answer, every other
// descriptor goes on to the C library's function.
//
// As the kernel's driver does: a write is one message, its last byte marked
// END while END is enabled (USBTMC_IOCTL_EOM_ENABLE); a read returns at most
// the count asked for and stops at the end of a message, so a short read means
// the message ended; a transfer that the time-out (USBTMC_IOCTL_SET_TIMEOUT,
// 100 ms at least, 5000 ms at first) runs out on fails with ETIMEDOUT, also
// while the simulator's link is down (the device is there but does not
// answer); USBTMC_IOCTL_CLEAR is a device clear and USBTMC488_IOCTL_READ_STB
// a serial poll; once the device is unplugged every call on a descriptor still
// open fails with ENODEV, a transfer that waits at that moment too. The
// time-out and the END switch belong to the device here, not to each opening.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {
class Controller;
}

namespace fake_usbtmc {

struct Ids {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string serialNumber;
  int interfaceNumber = 0;
};

// The VISA resource name of a device with these ids, as the resource search
// lists it (the interface number only when it is not 0).
std::string ResourceName(const Ids& ids);

class Bus {
 public:
  // Creates the folder and points RMC7300_USBTMC_ROOT at it (the previous
  // value comes back when the bus goes).
  Bus();
  // Unplugs every device and removes the folder. Sessions on its devices
  // should be closed first.
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Attaches a device with these ids in front of `model` (by default the
  // in-process simulated controller, which must be enabled) and returns its
  // resource name. Its link to the model is named after its node
  // ("usbtmc0", "usbtmc1", ...) in the model's byte log.
  std::string Plug(const Ids& ids, std::shared_ptr<sim::Controller> model = nullptr);
  // The device goes away: its node and sysfs entry vanish, and every call on a
  // descriptor still open fails with ENODEV from now on.
  void Unplug(const std::string& resourceName);
  // The link name of a device in the model's byte log.
  std::string LinkName(const std::string& resourceName) const;
  // The time-out last set on a device, in milliseconds.
  uint32_t TimeoutMs(const std::string& resourceName) const;

  const std::filesystem::path& Root() const { return root_; }

 private:
  struct Plugged;
  const Plugged& Find(const std::string& resourceName) const;

  std::filesystem::path root_;
  std::optional<std::string> previousRoot_;
  std::vector<std::unique_ptr<Plugged>> devices_;
  int nextNode_ = 0;
};

}  // namespace fake_usbtmc
