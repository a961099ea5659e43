#pragma once
// The byte moving shared by the transports over a non-blocking file
// descriptor (serial lines and sockets): wait with poll() for room or data,
// then one system call; the bus says how a failure reads.
#include <sys/types.h>

#include <string>

#include "transport.h"

namespace visa {

class FdTransport : public Transport {
 public:
  FdTransport(const FdTransport&) = delete;
  FdTransport& operator=(const FdTransport&) = delete;
  ~FdTransport() override;  // closes the descriptor

  // Sends every byte, waiting for room until the time-out; there is no END.
  ViStatus Write(const ViByte* data, size_t count, bool end, ViUInt32 timeoutMs, size_t* written) override;
  // Waits for data until the deadline, then returns what one read gives;
  // VI_ERROR_TMO (no reason) when nothing came.
  ViStatus Read(ViByte* buffer, size_t max, Deadline& deadline, size_t* got, bool* end) override;

 protected:
  // How failures of the bus read.
  struct Failures {
    ViStatus transfer;          // a failing read or write of the descriptor, and the end of the stream
    std::string writeTimedOut;  // the reason when the data is not taken in time
    std::string endOfStream;    // the reason when a read finds the other side gone
  };

  // Takes `fd`; `name` (the line or the peer) starts the reasons of system errors.
  FdTransport(int fd, std::string name, Failures failures);

  // One write or read system call on the descriptor.
  virtual ssize_t SendSome(const ViByte* data, size_t count) = 0;
  virtual ssize_t ReceiveSome(ViByte* buffer, size_t max) = 0;

  int Fd() const { return fd_; }
  const std::string& Name() const { return name_; }
  // Notes "<name>: <text of errno>" and returns `status`.
  ViStatus FailWithErrno(ViStatus status) const;

 private:
  int fd_;
  std::string name_;
  Failures failures_;
};

}  // namespace visa
