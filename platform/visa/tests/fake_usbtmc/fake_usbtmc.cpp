#include "fake_usbtmc.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/usb/tmc.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "sim/in_process.h"
#include "sim/link.h"

namespace fake_usbtmc {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kRootVariable = "RMC7300_USBTMC_ROOT";
// The kernel driver's limits: time-outs below 100 ms are refused, 5000 ms is
// the time-out of a device nobody has set one on.
constexpr uint32_t kMinTimeoutMs = 100;
constexpr uint32_t kDefaultTimeoutMs = 5000;
// How often a waiting transfer looks whether its device is still there.
constexpr auto kSlice = std::chrono::milliseconds(10);

struct Device {
  std::unique_ptr<sim::Link> link;
  std::atomic<bool> gone{false};
  std::atomic<uint32_t> timeoutMs{kDefaultTimeoutMs};
  std::atomic<bool> eom{true};

  Clock::time_point Deadline() const { return Clock::now() + std::chrono::milliseconds(timeoutMs.load()); }
};

namespace {

using Key = std::pair<dev_t, ino_t>;

// The devices of every bus, by the file behind their node. A bus holds each of
// its nodes open while it is registered here, so no other file can take its
// inode number meanwhile.
std::mutex gMutex;
std::map<Key, std::shared_ptr<Device>> gDevices;
std::atomic<int> gCount{0};

std::shared_ptr<Device> DeviceOf(int fd) {
  if (gCount.load(std::memory_order_acquire) == 0) return nullptr;
  const int saved = errno;
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  errno = saved;
  if (!known) return nullptr;
  std::lock_guard lock(gMutex);
  auto it = gDevices.find({st.st_dev, st.st_ino});
  return it == gDevices.end() ? nullptr : it->second;
}

int Fail(int error) {
  errno = error;
  return -1;
}

// A device that is there but does not answer: the transfer runs until its
// time-out, or until the device goes.
int NoAnswer(const Device& d, Clock::time_point deadline) {
  for (;;) {
    if (d.gone) return Fail(ENODEV);
    const auto now = Clock::now();
    if (now >= deadline) return Fail(ETIMEDOUT);
    std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, deadline - now));
  }
}

ssize_t DeviceRead(Device& d, char* buffer, size_t count) {
  if (d.gone) return Fail(ENODEV);
  const auto deadline = d.Deadline();
  size_t got = 0;
  while (got < count) {
    if (d.gone) return Fail(ENODEV);
    const auto now = Clock::now();
    // A message that does not end in time is lost, as with the driver.
    if (now >= deadline) return Fail(ETIMEDOUT);
    const auto r = d.link->Read(buffer + got, count - got, std::min(deadline, now + kSlice));
    if (r.down) {
      std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, deadline - now));
      continue;
    }
    got += r.count;
    if (r.end) break;
  }
  return static_cast<ssize_t>(got);
}

ssize_t DeviceWrite(Device& d, const char* data, size_t count) {
  if (d.gone) return Fail(ENODEV);
  if (count == 0) return 0;
  if (d.link->Down()) return NoAnswer(d, d.Deadline());
  // False when the link goes down at this message: the device took it all the same.
  d.link->Write(std::string_view(data, count), d.eom);
  return static_cast<ssize_t>(count);
}

int DeviceIoctl(Device& d, unsigned long request, void* arg) {
  if (d.gone) return Fail(ENODEV);
  switch (request) {
    case USBTMC_IOCTL_SET_TIMEOUT: {
      uint32_t ms = 0;
      std::memcpy(&ms, arg, sizeof ms);
      if (ms < kMinTimeoutMs) return Fail(EINVAL);
      d.timeoutMs = ms;
      return 0;
    }
    case USBTMC_IOCTL_GET_TIMEOUT: {
      const uint32_t ms = d.timeoutMs;
      std::memcpy(arg, &ms, sizeof ms);
      return 0;
    }
    case USBTMC_IOCTL_EOM_ENABLE: {
      uint8_t on = 0;
      std::memcpy(&on, arg, sizeof on);
      if (on > 1) return Fail(EINVAL);
      d.eom = on != 0;
      return 0;
    }
    case USBTMC_IOCTL_CLEAR:
      if (d.link->Down()) return NoAnswer(d, d.Deadline());
      d.link->Clear();
      return 0;
    case USBTMC488_IOCTL_READ_STB: {
      if (d.link->Down()) return NoAnswer(d, d.Deadline());
      const uint8_t stb = d.link->SerialPoll();
      std::memcpy(arg, &stb, sizeof stb);
      return 0;
    }
    default:
      return Fail(ENOTTY);
  }
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x\n", digits, value);
  return text;
}

}  // namespace

std::string ResourceName(const Ids& ids) {
  char head[40];
  std::snprintf(head, sizeof head, "USB0::0x%04X::0x%04X::", ids.vendorId, ids.productId);
  return head + ids.serialNumber + (ids.interfaceNumber ? "::" + std::to_string(ids.interfaceNumber) : std::string()) +
         "::INSTR";
}

struct Bus::Plugged {
  std::string resource;
  std::string node;
  std::shared_ptr<Device> device;
  fs::path usbDir;      // the USB device in sysfs, with its interface below it
  fs::path classEntry;  // sys/class/usbmisc/usbtmcN
  fs::path nodePath;    // dev/usbtmcN
  Key key{};
  int holdFd = -1;
};

Bus::Bus() {
  std::string pattern = (fs::temp_directory_path() / "rmc-usbtmc-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder for the USB-TMC stand-in");
  root_ = pattern;
  fs::create_directories(root_ / "sys/class/usbmisc");
  fs::create_directories(root_ / "sys/devices/usb1");
  fs::create_directories(root_ / "dev");
  if (const char* previous = std::getenv(kRootVariable)) previousRoot_ = previous;
  setenv(kRootVariable, root_.c_str(), 1);
}

Bus::~Bus() {
  for (auto& p : devices_) {
    p->device->gone = true;
    {
      std::lock_guard lock(gMutex);
      gDevices.erase(p->key);
    }
    gCount.fetch_sub(1, std::memory_order_release);
    close(p->holdFd);
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
  if (previousRoot_)
    setenv(kRootVariable, previousRoot_->c_str(), 1);
  else
    unsetenv(kRootVariable);
}

std::string Bus::Plug(const Ids& ids, std::shared_ptr<sim::Controller> model) {
  if (!model) model = sim::InProcess::Shared();
  if (!model) throw std::logic_error("the in-process simulated controller is not enabled");
  const int n = nextNode_++;
  auto p = std::make_unique<Plugged>();
  p->node = "usbtmc" + std::to_string(n);
  p->resource = ResourceName(ids);

  // sysfs: the USB device with its ids and serial number, its interface, and
  // the usbmisc class entry whose "device" link leads to that interface.
  const std::string port = "1-" + std::to_string(n + 1);
  p->usbDir = root_ / "sys/devices/usb1" / port;
  const fs::path intf = p->usbDir / (port + ":1." + std::to_string(ids.interfaceNumber));
  fs::create_directories(intf);
  WriteFile(p->usbDir / "idVendor", Hex(ids.vendorId, 4));
  WriteFile(p->usbDir / "idProduct", Hex(ids.productId, 4));
  WriteFile(p->usbDir / "serial", ids.serialNumber + "\n");
  WriteFile(intf / "bInterfaceNumber", Hex(static_cast<unsigned>(ids.interfaceNumber), 2));
  p->classEntry = root_ / "sys/class/usbmisc" / p->node;
  fs::create_directories(p->classEntry);
  fs::create_directory_symlink(intf, p->classEntry / "device");

  // The node: an empty file, told apart by its inode.
  p->nodePath = root_ / "dev" / p->node;
  WriteFile(p->nodePath, "");
  p->holdFd = open(p->nodePath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (p->holdFd < 0 || fstat(p->holdFd, &st) != 0) throw std::runtime_error("cannot open " + p->nodePath.string());
  p->key = {st.st_dev, st.st_ino};

  p->device = std::make_shared<Device>();
  p->device->link = std::make_unique<sim::Link>(std::move(model), sim::Framing::End, p->node);
  {
    std::lock_guard lock(gMutex);
    gDevices[p->key] = p->device;
  }
  gCount.fetch_add(1, std::memory_order_release);
  devices_.push_back(std::move(p));
  return devices_.back()->resource;
}

const Bus::Plugged& Bus::Find(const std::string& resourceName) const {
  for (const auto& p : devices_)
    if (p->resource == resourceName && !p->device->gone) return *p;
  throw std::invalid_argument("no device " + resourceName + " is plugged");
}

void Bus::Unplug(const std::string& resourceName) {
  const Plugged& p = Find(resourceName);
  p.device->gone = true;
  std::error_code ec;
  fs::remove_all(p.classEntry, ec);
  fs::remove_all(p.usbDir, ec);
  fs::remove(p.nodePath, ec);
}

std::string Bus::LinkName(const std::string& resourceName) const { return Find(resourceName).node; }

uint32_t Bus::TimeoutMs(const std::string& resourceName) const { return Find(resourceName).device->timeoutMs; }

}  // namespace fake_usbtmc

// The calls the VISA layer makes on a device node. Descriptors of the nodes of
// a bus get the device's answer; every other goes on to the next definition
// (the C library's, or a sanitizer's in front of it).
extern "C" {

__attribute__((visibility("default"))) ssize_t read(int fd, void* buffer, size_t count) {
  if (auto device = fake_usbtmc::DeviceOf(fd)) return fake_usbtmc::DeviceRead(*device, static_cast<char*>(buffer), count);
  static const auto next = fake_usbtmc::Next<ssize_t (*)(int, void*, size_t)>("read");
  return next(fd, buffer, count);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t count) {
  if (auto device = fake_usbtmc::DeviceOf(fd))
    return fake_usbtmc::DeviceWrite(*device, static_cast<const char*>(data), count);
  static const auto next = fake_usbtmc::Next<ssize_t (*)(int, const void*, size_t)>("write");
  return next(fd, data, count);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) __THROW {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (auto device = fake_usbtmc::DeviceOf(fd)) return fake_usbtmc::DeviceIoctl(*device, request, arg);
  static const auto next = fake_usbtmc::Next<int (*)(int, unsigned long, ...)>("ioctl");
  return next(fd, request, arg);
}

}  // extern "C"
