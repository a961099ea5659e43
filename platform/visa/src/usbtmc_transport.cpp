// USB-TMC instruments through the kernel's /dev/usbtmc* character devices.
// The device is found by its USB ids in sysfs. RMC7300_USBTMC_ROOT, when set,
// names a folder that stands for "/" in the search: its sys/class/usbmisc and
// dev take the place of the system's, so that tests can attach a stand-in
// device; the calls made on the device node stay the same.
#include <fcntl.h>
#include <linux/usb/tmc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "devices.h"
#include "status.h"
#include "transport.h"

namespace visa {

namespace {

namespace fs = std::filesystem;

// The folder the device search starts from: "/" unless RMC7300_USBTMC_ROOT names another.
fs::path DeviceRoot() {
  // An empty variable counts as unset, so the search falls back to the system root.
  const char* root = std::getenv("RMC7300_USBTMC_ROOT");
  return root && *root ? fs::path(root) : fs::path("/");
}

// Returns only the first line, without its newline. A missing or unreadable file gives an empty
// string, which callers treat as absent.
std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Parses a sysfs id such as "0957\n". getline drops the newline and stoul reads base 16. All of
// the text must be used and fit in 16 bits, so "0957x" or "10000" give nullopt. Text that is not
// hex makes stoul throw, which also ends as nullopt.
std::optional<unsigned> ReadHex(const fs::path& file) {
  std::string text = ReadLine(file);
  if (text.empty()) return std::nullopt;
  try {
    size_t used = 0;
    unsigned long v = std::stoul(text, &used, 16);
    if (used != text.size() || v > 0xFFFF) return std::nullopt;
    return static_cast<unsigned>(v);
  } catch (...) {
    return std::nullopt;
  }
}

// Owns one open usbtmc descriptor and closes it on destruction. Before each transfer or request it
// hands the driver the time left until the deadline.
class UsbTmcTransport final : public Transport {
 public:
  UsbTmcTransport(int fd, UsbTmcDevice device) : fd_(fd), device_(std::move(device)) {}
  ~UsbTmcTransport() override { close(fd_); }

  ViStatus Write(const ViByte* data, size_t count, bool end, ViUInt32 timeoutMs, size_t* written) override {
    Clock::time_point deadline = DeadlineIn(timeoutMs);
    *written = 0;
    SetTimeout(deadline);
    // The END switch is set on the driver before any bytes go out, so the bytes of this call are
    // marked according to end.
    __u8 eom = end ? 1 : 0;
    ioctl(fd_, USBTMC_IOCTL_EOM_ENABLE, &eom);
    // Repeats after partial writes and retries on EINTR. Any other result goes to Error, which
    // maps errno to a status.
    while (*written < count) {
      ssize_t n = write(fd_, data + *written, count - *written);
      if (n > 0) {
        *written += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return Error("write");
    }
    return VI_SUCCESS;
  }

  ViStatus Read(ViByte* buffer, size_t max, Deadline& deadline, size_t* got, bool* end) override {
    *got = 0;
    *end = false;
    SetTimeout(deadline.At());
    for (;;) {
      // One successful read ends the call, and the bytes always land at the start of buffer.
      ssize_t n = read(fd_, buffer, max);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Error("read");
      *got = static_cast<size_t>(n);
      // The driver stops at the end of a message; a short read means the message ended.
      *end = static_cast<size_t>(n) < max;
      // No bytes is reported as a time-out, with *got already 0.
      if (n == 0) return VI_ERROR_TMO;
      return VI_SUCCESS;
    }
  }

  void DiscardInput() override {}

  ViStatus Clear(Clock::time_point deadline) override {
    SetTimeout(deadline);
    if (ioctl(fd_, USBTMC_IOCTL_CLEAR) != 0) return Error("device clear");
    return VI_SUCCESS;
  }

  ViStatus SerialPoll(Clock::time_point deadline, ViUInt16* stb) override {
    SetTimeout(deadline);
    unsigned char value = 0;
    if (ioctl(fd_, USBTMC488_IOCTL_READ_STB, &value) != 0) return Error("status byte read");
    *stb = value;
    return VI_SUCCESS;
  }

  ViUInt16 ManufacturerId() const override { return device_.vendorId; }
  ViUInt16 ModelCode() const override { return device_.productId; }

 private:
  // Converts the deadline into the driver's millisecond time-out. A negative value from
  // MillisecondsLeft becomes 0x7FFFFFFF. Anything else is raised to at least 100, so 40 ms left
  // becomes 100.
  void SetTimeout(Clock::time_point deadline) {
    int left = MillisecondsLeft(deadline);
    __u32 ms = left < 0 ? 0x7FFFFFFF : static_cast<__u32>(std::max(left, 100));  // the driver's minimum
    ioctl(fd_, USBTMC_IOCTL_SET_TIMEOUT, &ms);
  }

  ViStatus Error(const char* what) {
    // errno is copied first because building the message strings could change it. ETIMEDOUT gives
    // a plain time-out, ENODEV or ESHUTDOWN a lost connection, and anything else an I/O error
    // naming the call.
    int e = errno;
    if (e == ETIMEDOUT) return VI_ERROR_TMO;
    if (e == ENODEV || e == ESHUTDOWN) return Fail(VI_ERROR_CONN_LOST, device_.node + " is gone");
    return Fail(VI_ERROR_IO, device_.node + ": " + what + ": " + std::strerror(e));
  }

  int fd_;
  UsbTmcDevice device_;
};

}  // namespace

// Each usbtmc* entry's device link resolves to the USB interface, and the parent folder of that
// interface holds idVendor, idProduct and serial. Entries with a broken link or bad ids are
// skipped. Passing ec means a missing class folder gives an empty list instead of throwing.
std::vector<UsbTmcDevice> ListUsbTmcDevices() {
  std::vector<UsbTmcDevice> out;
  std::error_code ec;
  const fs::path root = DeviceRoot();
  for (const auto& entry : fs::directory_iterator(root / "sys/class/usbmisc", ec)) {
    std::string name = entry.path().filename().string();
    // rfind at position 0 is a prefix test.
    if (name.rfind("usbtmc", 0) != 0) continue;
    fs::path intf = fs::canonical(entry.path() / "device", ec);
    if (ec) continue;
    fs::path usb = intf.parent_path();
    auto vid = ReadHex(usb / "idVendor");
    auto pid = ReadHex(usb / "idProduct");
    if (!vid || !pid) continue;
    UsbTmcDevice d;
    // The node is built under the same root, so a test folder's dev is used.
    d.node = (root / "dev" / name).string();
    d.vendorId = static_cast<uint16_t>(*vid);
    d.productId = static_cast<uint16_t>(*pid);
    d.serialNumber = ReadLine(usb / "serial");
    std::string number = ReadLine(intf / "bInterfaceNumber");
    // bInterfaceNumber is read as hex, so "0a" gives 10. An empty file gives 0.
    d.interfaceNumber = number.empty() ? 0 : static_cast<int>(std::strtol(number.c_str(), nullptr, 16));
    out.push_back(std::move(d));
  }
  // Sorting by node path gives a stable order regardless of directory order.
  std::sort(out.begin(), out.end(), [](const UsbTmcDevice& a, const UsbTmcDevice& b) { return a.node < b.node; });
  return out;
}

// Opens the first device, in node order, whose four ids all match. Serials compare exactly, so a
// name with an empty serial matches only a device whose serial file is empty or missing.
ViStatus OpenUsbTmc(const ResourceName& name, std::unique_ptr<Transport>& out) {
  for (const UsbTmcDevice& d : ListUsbTmcDevices()) {
    if (d.vendorId != name.vendorId || d.productId != name.productId || d.serialNumber != name.serialNumber ||
        d.interfaceNumber != name.usbInterface)
      continue;
    int fd = open(d.node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      // EACCES and EPERM mean no permission. Every other open failure is reported as busy.
      ViStatus status = errno == EACCES || errno == EPERM ? VI_ERROR_NPERMISSION : VI_ERROR_RSRC_BUSY;
      return Fail(status, "cannot open " + d.node + ": " + std::strerror(errno));
    }
    out = std::make_unique<UsbTmcTransport>(fd, d);
    return VI_SUCCESS;
  }
  return Fail(VI_ERROR_RSRC_NFOUND, "no USB-TMC device with these ids is attached");
}

}  // namespace visa
