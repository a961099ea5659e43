#pragma once
// Serves a simulated controller to other processes: on a pseudo-terminal
// (opened by VISA as a serial resource) and/or on a TCP port of 127.0.0.1
// (a raw-socket resource). Both are byte streams: a command ends at a line
// feed and every reply ends with one. One thread serves every connection.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "sim/controller.h"
#include "sim/export.h"

namespace sim {

struct ServerOptions {
  bool pty = true;
  std::filesystem::path linkPath;  // when set, a symbolic link to the pty's device
  bool tcp = false;
  uint16_t port = 0;               // 0: any free port
  bool throttle = false;           // pace every byte at the wire rate below, each way
  uint32_t baud = 19200;

  // One byte on the wire: start bit, 8 data bits, stop bit (rounded up, so
  // pacing is never faster than the wire).
  std::chrono::nanoseconds ByteTime() const {
    return std::chrono::nanoseconds((10'000'000'000LL + baud - 1) / baud);
  }
};

class SIM_API Server {
 public:
  // Opens the endpoints and starts serving; throws std::runtime_error when it cannot.
  Server(std::shared_ptr<Controller> controller, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::string PtyPath() const;         // e.g. /dev/pts/5 (empty without a pty)
  std::string SerialResource() const;  // e.g. ASRL/dev/pts/5::INSTR
  uint16_t Port() const;               // 0 without TCP
  std::string TcpResource() const;     // e.g. TCPIP0::127.0.0.1::5025::SOCKET
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
