// A stand-in for the system's GPIB library (libgpib.so.0) for the tests: each
// device descriptor is a GPIB link to the in-process simulated controller.
// Only the calls the VISA layer makes are here.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "sim/in_process.h"
#include "sim/link.h"

namespace {

// Status bits returned by the calls, ORed together. kEnol and kEarg are error codes kept per
// thread and read back through ThreadIberr.
constexpr int kErr = 0x8000;
constexpr int kTimo = 0x4000;
constexpr int kEnd = 0x2000;
constexpr int kCmpl = 0x0100;
constexpr int kEnol = 2;  // no listeners
constexpr int kEarg = 4;

// One open descriptor: its link to the simulator, the read time-out, and whether writes mark their
// last byte END.
struct Device {
  std::unique_ptr<sim::Link> link;
  std::chrono::milliseconds timeout{10000};
  bool eot = true;
};

std::mutex gMutex;
std::map<int, Device> gDevices;
// Descriptors start at 1 and are never reused, since gNext only grows.
int gNext = 1;
// Error code and byte count of the last call on this thread, reported by ThreadIberr and
// ThreadIbcntl.
thread_local int tErr = 0;
thread_local long tCount = 0;

// Code 0 or a code outside 1..17 waits 24 hours. Any other code takes its table entry in
// microseconds and turns it into whole milliseconds plus one; code 5 gives 1000 / 1000 + 1 = 2 ms.
std::chrono::milliseconds TimeoutOfCode(int code) {
  static const long kMicros[] = {0, 10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000, 300000,
                                 1000000, 3000000, 10000000, 30000000, 100000000, 300000000, 1000000000};
  if (code <= 0 || code > 17) return std::chrono::hours(24);
  return std::chrono::milliseconds(kMicros[code] / 1000 + 1);
}

// Returns null for an unknown or already closed descriptor.
Device* Find(int ud) {
  std::lock_guard lock(gMutex);
  auto it = gDevices.find(ud);
  return it == gDevices.end() ? nullptr : &it->second;
}

// Records the error for this thread and returns only the error bit.
int Failed(int err) {
  tErr = err;
  return kErr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int ibdev(int board, int pad, int, int tmo, int eot, int) {
  auto model = sim::InProcess::Shared();
  // Returns -1 and creates no descriptor when the simulator is off, the board is not 0, or the
  // address is outside 0..30.
  if (!model || board != 0 || pad < 0 || pad > 30) return -1;
  std::lock_guard lock(gMutex);
  Device& d = gDevices[gNext];
  // The link is named after the primary address, so pad 9 gives "gpib9".
  d.link = std::make_unique<sim::Link>(model, sim::Framing::End, "gpib" + std::to_string(pad));
  d.timeout = TimeoutOfCode(tmo);
  d.eot = eot != 0;
  return gNext++;
}

__attribute__((visibility("default"))) int ibonl(int ud, int) {
  std::lock_guard lock(gMutex);
  // Erasing an unknown descriptor does nothing and still reports completion.
  gDevices.erase(ud);
  return kCmpl;
}

__attribute__((visibility("default"))) int ibtmo(int ud, int tmo) {
  Device* d = Find(ud);
  if (!d) return Failed(kEarg);
  d->timeout = TimeoutOfCode(tmo);
  return kCmpl;
}

__attribute__((visibility("default"))) int ibeot(int ud, int eot) {
  Device* d = Find(ud);
  if (!d) return Failed(kEarg);
  d->eot = eot != 0;
  return kCmpl;
}

__attribute__((visibility("default"))) int ibwrt(int ud, const void* buf, long count) {
  Device* d = Find(ud);
  // The count is reset before the lookup, so a failed call reports zero bytes.
  tCount = 0;
  if (!d) return Failed(kEarg);
  // A write the link refuses is reported as no listeners.
  if (!d->link->Write(std::string_view(static_cast<const char*>(buf), static_cast<size_t>(count)), d->eot))
    return Failed(kEnol);
  tCount = count;
  return kCmpl;
}

__attribute__((visibility("default"))) int ibrd(int ud, void* buf, long count) {
  Device* d = Find(ud);
  tCount = 0;
  if (!d) return Failed(kEarg);
  auto r = d->link->Read(static_cast<char*>(buf), static_cast<size_t>(count), sim::Link::Clock::now() + d->timeout);
  tCount = static_cast<long>(r.count);
  // No bytes means a time-out; the error and timeout bits are returned without setting tErr.
  if (r.count == 0) return kErr | kTimo;
  return kCmpl | (r.end ? kEnd : 0);
}

__attribute__((visibility("default"))) int ibrsp(int ud, char* spr) {
  Device* d = Find(ud);
  if (!d) return Failed(kEarg);
  // A down link answers a serial poll as a time-out and leaves *spr untouched.
  if (d->link->Down()) return kErr | kTimo;
  *spr = static_cast<char>(d->link->SerialPoll());
  return kCmpl;
}

__attribute__((visibility("default"))) int ibclr(int ud) {
  Device* d = Find(ud);
  if (!d) return Failed(kEarg);
  d->link->Clear();
  return kCmpl;
}

__attribute__((visibility("default"))) int ThreadIberr() { return tErr; }
__attribute__((visibility("default"))) long ThreadIbcntl() { return tCount; }

}  // extern "C"
