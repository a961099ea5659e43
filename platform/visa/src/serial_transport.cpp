// Serial lines through termios: ASRL<n> (/dev/ttyS<n-1>) or a device path,
// pseudo-terminals included.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "devices.h"
#include "fd_transport.h"
#include "status.h"

namespace visa {

namespace {

// Only the listed rates have a termios constant. For example, 9600 gives B9600, while 14400
// returns false and ApplyLineSettings reports the rate as not supported.
bool BaudConstant(ViUInt32 baud, speed_t& out) {
  static const struct {
    ViUInt32 baud;
    speed_t constant;
  } kRates[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
                {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
                {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
                {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
                {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
  for (const auto& r : kRates)
    if (r.baud == baud) {
      out = r.constant;
      return true;
    }
  return false;
}

class SerialTransport final : public FdTransport {
 public:
  // A timed-out write and a hang-up both read as VI_ERROR_IO with these reasons, and system errors
  // start with the path.
  SerialTransport(int fd, const std::string& path)
      : FdTransport(fd, path, {VI_ERROR_IO, "the serial line did not take the data in time", path + ": the line was hung up"}) {}

  ViStatus ApplyLineSettings(const LineSettings& s) override {
    termios tio{};
    if (tcgetattr(Fd(), &tio) != 0) return FailWithErrno(VI_ERROR_IO);
    // cfmakeraw turns off echo and line editing so bytes pass through unchanged. Every field the
    // session controls is then set below from `s`.
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, and CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    speed_t speed;
    if (!BaudConstant(s.baud, speed)) return Fail(VI_ERROR_NSUP_ATTR_STATE, "baud rate " + std::to_string(s.baud) + " is not supported");
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    // The size bits are cleared first, because OR-ing one CSn into an old value would mix two
    // sizes.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    switch (s.dataBits) {
      case 5: tio.c_cflag |= CS5; break;
      case 6: tio.c_cflag |= CS6; break;
      case 7: tio.c_cflag |= CS7; break;
      case 8: tio.c_cflag |= CS8; break;
      default: return Fail(VI_ERROR_NSUP_ATTR_STATE, "data bits must be 5-8");
    }
    // All parity bits are cleared first so that a previous setting cannot remain.
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
    switch (s.parity) {
      case VI_ASRL_PAR_NONE: break;
      case VI_ASRL_PAR_ODD: tio.c_cflag |= PARENB | PARODD; break;
      case VI_ASRL_PAR_EVEN: tio.c_cflag |= PARENB; break;
      // CMSPAR fixes the parity bit: mark with PARODD, space without it.
      case VI_ASRL_PAR_MARK: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
      case VI_ASRL_PAR_SPACE: tio.c_cflag |= PARENB | CMSPAR; break;
      default: return Fail(VI_ERROR_NSUP_ATTR_STATE, "unknown parity");
    }
    // INPCK makes the driver check the parity of received bytes.
    if (s.parity != VI_ASRL_PAR_NONE) tio.c_iflag |= INPCK;
    if (s.stopBits == VI_ASRL_STOP_ONE)
      tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    else
      tio.c_cflag |= CSTOPB;  // two, or one and a half with five data bits
    // Every kind of flow control is cleared first, so only the requested kinds end up set.
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    // Nothing reaches the line until tcsetattr at the end, so any early return here leaves the
    // current settings unchanged.
    if (s.flowControl & VI_ASRL_FLOW_DTR_DSR) return Fail(VI_ERROR_NSUP_ATTR_STATE, "DTR/DSR flow control is not supported");
    if (s.flowControl & VI_ASRL_FLOW_XON_XOFF) tio.c_iflag |= IXON | IXOFF;
    if (s.flowControl & VI_ASRL_FLOW_RTS_CTS) tio.c_cflag |= CRTSCTS;
    // With VMIN and VTIME both 0, read returns at once with what is there. FdTransport does the
    // waiting with poll.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(Fd(), TCSANOW, &tio) != 0) return FailWithErrno(VI_ERROR_NSUP_ATTR_STATE);
    return VI_SUCCESS;
  }

  // Only received, unread bytes are dropped. Clear below flushes both directions and always
  // reports success.
  void DiscardInput() override { tcflush(Fd(), TCIFLUSH); }

  ViStatus Clear(Clock::time_point) override {
    tcflush(Fd(), TCIOFLUSH);
    return VI_SUCCESS;
  }

 private:
  [[gnu::hot]] ssize_t SendSome(const ViByte* data, size_t count) override { return write(Fd(), data, count); }
  [[gnu::hot]] ssize_t ReceiveSome(ViByte* buffer, size_t max) override { return read(Fd(), buffer, max); }
};

}  // namespace

std::vector<std::string> ListSerialResources() {
  namespace fs = std::filesystem;
  std::vector<std::pair<unsigned, std::string>> ports;  // ASRL<n>, sorted by n
  std::vector<std::string> adapters;
  std::error_code ec;
  // Passing an error_code means a missing directory gives an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator("/sys/class/tty", ec)) {
    std::string name = entry.path().filename().string();
    // Only "ttyS" followed by digits is accepted, such as ttyS3. A bare "ttyS" is skipped.
    if (name.rfind("ttyS", 0) == 0 && name.size() > 4 && name.find_first_not_of("0123456789", 4) == std::string::npos) {
      // A port whose UART type is 0 has no hardware behind it.
      std::ifstream typeFile(entry.path() / "type");
      int type = 0;
      if (!(typeFile >> type) || type == 0) continue;
      // This is the reverse of SerialPortDevice: ttyS3 becomes ASRL4.
      unsigned n = static_cast<unsigned>(std::stoul(name.substr(4))) + 1;
      ports.emplace_back(n, "ASRL" + std::to_string(n) + "::INSTR");
    } else if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
      adapters.push_back("ASRL/dev/" + name + "::INSTR");
    }
  }
  // The pairs sort by the number n, so ASRL2 comes before ASRL10, which a sort by text would
  // reverse.
  std::sort(ports.begin(), ports.end());
  std::sort(adapters.begin(), adapters.end());
  std::vector<std::string> out;
  for (auto& p : ports) out.push_back(std::move(p.second));
  for (auto& a : adapters) out.push_back(std::move(a));
  return out;
}

ViStatus OpenSerial(const ResourceName& name, std::unique_ptr<Transport>& out) {
  // O_NONBLOCK is needed by FdTransport's loops, and O_NOCTTY keeps the line from becoming the
  // process's controlling terminal.
  int fd = open(name.devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Permission errors, a busy device and everything else map to three VISA statuses, and the
    // reason keeps the system's text.
    ViStatus status = errno == EACCES || errno == EPERM ? VI_ERROR_NPERMISSION
                    : errno == EBUSY                   ? VI_ERROR_RSRC_BUSY
                                                       : VI_ERROR_RSRC_NFOUND;
    return Fail(status, "cannot open " + name.devicePath + ": " + std::strerror(errno));
  }
  // Only terminals: a resource name never writes into an ordinary file.
  if (!isatty(fd)) {
    close(fd);
    return Fail(VI_ERROR_RSRC_NFOUND, name.devicePath + " is not a serial device");
  }
  auto transport = std::make_unique<SerialTransport>(fd, name.devicePath);
  // The default LineSettings are applied at open. If they fail, the transport is destroyed here,
  // which closes the descriptor.
  ViStatus status = transport->ApplyLineSettings(LineSettings{});
  if (status < 0) return status;
  // The line's buffers are left alone: another session may be in the middle
  // of an exchange on it. What is waiting is dropped at this session's first
  // write, which its client makes under the instrument mutex.
  out = std::move(transport);
  return VI_SUCCESS;
}

}  // namespace visa
