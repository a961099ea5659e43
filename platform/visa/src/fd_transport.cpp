/*
 * Implements the write and read loops shared by descriptor transports. Each step first tries one
 * SendSome or ReceiveSome call from the subclass and uses poll() only when the descriptor has no
 * room or no data, so the descriptor must be non-blocking. Failures become statuses through the
 * bus's Failures values, and system errors get the name as a prefix.
 */
#include "fd_transport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "status.h"

namespace visa {

FdTransport::FdTransport(int fd, std::string name, Failures failures)
    : fd_(fd), name_(std::move(name)), failures_(std::move(failures)) {}

FdTransport::~FdTransport() { close(fd_); }

ViStatus FdTransport::FailWithErrno(ViStatus status) const { return Fail(status, name_ + ": " + std::strerror(errno)); }

[[gnu::hot]] ViStatus FdTransport::Write(const ViByte* data, size_t count, bool, ViUInt32 timeoutMs, size_t* written) {
  // One deadline covers the whole write: every poll gets only the time left, not a fresh time-out
  // for each chunk.
  Deadline deadline(timeoutMs);
  *written = 0;
  while (*written < count) {
    ssize_t n = SendSome(data + *written, count - *written);
    if (n > 0) {
      *written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return FailWithErrno(failures_.transfer);
    pollfd p{fd_, POLLOUT, 0};
    // Only a poll that returns zero ends the write here; any other poll result goes back to
    // another send attempt.
    if (poll(&p, 1, deadline.Left()) == 0) return Fail(VI_ERROR_TMO, failures_.writeTimedOut);
  }
  return VI_SUCCESS;
}

[[gnu::hot]] ViStatus FdTransport::Read(ViByte* buffer, size_t max, Deadline& deadline, size_t* got, bool* end) {
  *got = 0;
  *end = false;
  // Wait first: right after a command the reply is rarely there yet.
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, deadline.Left());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return FailWithErrno(VI_ERROR_IO);
    if (r == 0) return VI_ERROR_TMO;
    ssize_t n = ReceiveSome(buffer, max);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return VI_SUCCESS;
    }
    if (n == 0) return Fail(failures_.transfer, failures_.endOfStream);  // readable, yet nothing: end of file
    // Readiness with no data yet (EAGAIN) or an interrupted call goes back to poll with the time
    // still left.
    if (errno == EINTR || errno == EAGAIN) continue;
    return FailWithErrno(failures_.transfer);
  }
}

}  // namespace visa
