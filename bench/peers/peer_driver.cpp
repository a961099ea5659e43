// bench_peer_driver: runs the peer comparison's query sequence against a
// controller (rmc7300-sim) through our VISA library or on the bare descriptor
// below it, and prints its time. peers.py starts it once per run.
//
//   bench_peer_driver visa|bare sequence|startup <resource name>
//
// sequence: "NODE 1;CH 1" (untimed), then 2000 queries alternating "*IDN?" and
//   "ERR?", then 1000 pairs "VSET n" / "VSET?"; prints "seconds=<time>".
//   Every reply is checked, so a reply that answers another query fails the run.
// startup:  open, one "*IDN?", close; the caller times the whole process.
// The bare descriptor is the pseudo-terminal of an ASRL<path>::INSTR name or a
// TCP connection to 127.0.0.1 for a TCPIP0::127.0.0.1::<port>::SOCKET name.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "visa/visa.h"

namespace {

constexpr char kIdn[] = "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05";

// One line to the controller: commands and queries end with a line feed, so
// do replies.
class Line {
 public:
  virtual ~Line() = default;
  virtual void Write(const std::string& command) = 0;
  virtual std::string Query(const std::string& command) = 0;
};

class VisaLine : public Line {
 public:
  explicit VisaLine(const std::string& resource) {
    if (viOpenDefaultRM(&rm_) < VI_SUCCESS) throw std::runtime_error("viOpenDefaultRM failed");
    if (viOpen(rm_, resource.c_str(), VI_NO_LOCK, 2000, &vi_) < VI_SUCCESS) {
      viClose(rm_);
      throw std::runtime_error("viOpen " + resource + " failed");
    }
    viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 5000);
    viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\n');
    viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  }
  ~VisaLine() override { viClose(rm_); }

  void Write(const std::string& command) override {
    std::string line = command + "\n";
    ViUInt32 n = 0;
    if (viWrite(vi_, reinterpret_cast<ViConstBuf>(line.data()), static_cast<ViUInt32>(line.size()), &n) < VI_SUCCESS)
      throw std::runtime_error("viWrite failed: " + command);
  }
  std::string Query(const std::string& command) override {
    Write(command);
    char buf[512];
    ViUInt32 n = 0;
    if (viRead(vi_, reinterpret_cast<ViBuf>(buf), sizeof buf, &n) < VI_SUCCESS)
      throw std::runtime_error("viRead failed: " + command);
    return std::string(buf, n);
  }

 private:
  ViSession rm_ = VI_NULL;
  ViSession vi_ = VI_NULL;
};

class BareLine : public Line {
 public:
  explicit BareLine(const std::string& resource) {
    const std::string asrl = "ASRL", socket = "TCPIP0::127.0.0.1::", socketEnd = "::SOCKET";
    if (resource.rfind(asrl + "/", 0) == 0 && resource.size() > 11 && resource.ends_with("::INSTR")) {
      OpenTerminal(resource.substr(asrl.size(), resource.size() - asrl.size() - 7));
    } else if (resource.rfind(socket, 0) == 0 && resource.ends_with(socketEnd)) {
      Connect(std::stoi(resource.substr(socket.size(), resource.size() - socket.size() - socketEnd.size())));
    } else {
      throw std::runtime_error("not a pseudo-terminal or a socket of 127.0.0.1: " + resource);
    }
  }
  ~BareLine() override { close(fd_); }

  void Write(const std::string& command) override {
    std::string line = command + "\n";
    if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("write failed: " + command);
  }
  std::string Query(const std::string& command) override {
    Write(command);
    char buf[512];
    size_t got = 0;
    while (got == 0 || buf[got - 1] != '\n') {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) throw std::runtime_error("no reply: " + command);
      ssize_t n = read(fd_, buf + got, sizeof buf - got);
      if (n <= 0 || got + static_cast<size_t>(n) >= sizeof buf) throw std::runtime_error("read failed: " + command);
      got += static_cast<size_t>(n);
    }
    return std::string(buf, got);
  }

 private:
  void OpenTerminal(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
    tcflush(fd_, TCIOFLUSH);
  }
  void Connect(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    int one = 1;
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
      throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }

  int fd_ = -1;
};

void Expect(const std::string& what, const std::string& got, const std::string& expected) {
  if (got != expected) throw std::runtime_error(what + ": got '" + got + "', expected '" + expected + "'");
}

// The set-point of the i-th pair, as the controller writes it back.
std::string SetPoint(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5f", (i % 150) / 10.0);
  return text;
}

double Sequence(Line& line) {
  line.Write("NODE 1;CH 1");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) {
    if (i % 2 == 0)
      Expect("*IDN?", line.Query("*IDN?"), std::string(kIdn) + "\n");
    else
      Expect("ERR?", line.Query("ERR?"), "0\n");
  }
  for (int i = 0; i < 1000; ++i) {
    line.Write("VSET " + SetPoint(i));
    Expect("VSET?", line.Query("VSET?"), SetPoint(i) + "\n");
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_peer_driver visa|bare sequence|startup <resource name>\n");
    return 2;
  }
  const std::string how = argv[1], what = argv[2], resource = argv[3];
  if ((how != "visa" && how != "bare") || (what != "sequence" && what != "startup")) {
    std::fprintf(stderr, "bench_peer_driver: unknown mode '%s %s'\n", argv[1], argv[2]);
    return 2;
  }
  try {
    std::unique_ptr<Line> line;
    if (how == "visa")
      line = std::make_unique<VisaLine>(resource);
    else
      line = std::make_unique<BareLine>(resource);
    if (what == "startup")
      Expect("*IDN?", line->Query("*IDN?"), std::string(kIdn) + "\n");
    else
      std::printf("seconds=%.6f\n", Sequence(*line));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_peer_driver: %s\n", e.what());
    return 1;
  }
  return 0;
}
