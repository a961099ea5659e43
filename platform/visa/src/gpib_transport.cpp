// GPIB devices through the system's GPIB library (libgpib.so.0), loaded when
// the first GPIB resource is opened. Without it GPIB resources are not found.
#include <dlfcn.h>

#include <mutex>

#include "status.h"
#include "transport.h"

namespace visa {

namespace {

// Status bits of the GPIB library's ibsta.
constexpr int kErr = 0x8000;
constexpr int kTimo = 0x4000;
constexpr int kEnd = 0x2000;
// Its error numbers that have a VISA status of their own.
constexpr int kNoListeners = 2;
constexpr int kNotController = 1;

// Function pointers resolved by Library(). When loadError is empty, every pointer is set;
// otherwise some or all are null and none may be called.
struct GpibLibrary {
  int (*ibdev)(int board, int pad, int sad, int tmo, int eot, int eos) = nullptr;
  int (*ibwrt)(int ud, const void* buf, long count) = nullptr;
  int (*ibrd)(int ud, void* buf, long count) = nullptr;
  int (*ibrsp)(int ud, char* spr) = nullptr;
  int (*ibclr)(int ud) = nullptr;
  int (*ibonl)(int ud, int online) = nullptr;
  int (*ibtmo)(int ud, int tmo) = nullptr;
  int (*ibeot)(int ud, int eot) = nullptr;
  int (*ThreadIberr)() = nullptr;
  long (*ThreadIbcntl)() = nullptr;
  std::string loadError;
};

template <class F>
bool Bind(void* lib, const char* name, F& fn) {
  // F is deduced from the member, so the dlsym result is cast to that member's exact
  // function-pointer type; a missing symbol leaves the member null.
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

const GpibLibrary& Library() {
  static GpibLibrary lib;
  static std::once_flag once;
  // call_once runs the load a single time per process, even when several opens race. A failure is
  // recorded in loadError and is not retried.
  std::call_once(once, [] {
    void* handle = dlopen("libgpib.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = dlerror();
      lib.loadError = std::string("the GPIB library libgpib.so.0 is not installed") + (e ? std::string(" (") + e + ")" : "");
      return;
    }
    // The && chain stops at the first missing symbol, so the pointers after it stay null.
    bool ok = Bind(handle, "ibdev", lib.ibdev) && Bind(handle, "ibwrt", lib.ibwrt) && Bind(handle, "ibrd", lib.ibrd) &&
              Bind(handle, "ibrsp", lib.ibrsp) && Bind(handle, "ibclr", lib.ibclr) && Bind(handle, "ibonl", lib.ibonl) &&
              Bind(handle, "ibtmo", lib.ibtmo) && Bind(handle, "ibeot", lib.ibeot) &&
              Bind(handle, "ThreadIberr", lib.ThreadIberr) && Bind(handle, "ThreadIbcntl", lib.ThreadIbcntl);
    if (!ok) lib.loadError = "libgpib.so.0 lacks a function this library needs";
  });
  return lib;
}

// The GPIB library's time-out codes: 0 none, then 10 us, 30 us, 100 us, ... 1000 s.
int TimeoutCode(Clock::time_point deadline) {
  // The code rounds up to the first limit not below the time left, so the library never gives up
  // before the deadline. For example, 2500 ms matches 3000 at index 11 and gives code 12, 10000 ms
  // gives code 13, and more than 1000000 ms gives 17.
  int ms = MillisecondsLeft(deadline);
  if (ms < 0) return 0;
  static const double kLimitsMs[] = {0.01, 0.03, 0.1, 0.3, 1, 3, 10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000, 300000, 1000000};
  for (int i = 0; i < 17; ++i)
    if (kLimitsMs[i] >= ms) return i + 1;
  return 17;
}

class GpibTransport final : public Transport {
 public:
  GpibTransport(const GpibLibrary& lib, int ud, std::string name) : lib_(lib), ud_(ud), name_(std::move(name)) {}
  // Destroying the transport takes the device descriptor offline (ibonl with 0).
  ~GpibTransport() override { lib_.ibonl(ud_, 0); }

  ViStatus Write(const ViByte* data, size_t count, bool end, ViUInt32 timeoutMs, size_t* written) override {
    Clock::time_point deadline = DeadlineIn(timeoutMs);
    lib_.ibtmo(ud_, TimeoutCode(deadline));
    // This decides whether END is asserted with the last byte of this write.
    lib_.ibeot(ud_, end ? 1 : 0);
    int sta = lib_.ibwrt(ud_, data, static_cast<long>(count));
    *written = static_cast<size_t>(lib_.ThreadIbcntl());
    return Status(sta);
  }

  ViStatus Read(ViByte* buffer, size_t max, Deadline& deadline, size_t* got, bool* end) override {
    lib_.ibtmo(ud_, TimeoutCode(deadline.At()));
    int sta = lib_.ibrd(ud_, buffer, static_cast<long>(max));
    *got = static_cast<size_t>(lib_.ThreadIbcntl());
    *end = (sta & kEnd) != 0;
    return Status(sta);
  }

  // Left empty: this transport keeps no input buffer of its own to drop.
  void DiscardInput() override {}

  ViStatus Clear(Clock::time_point deadline) override {
    lib_.ibtmo(ud_, TimeoutCode(deadline));
    return Status(lib_.ibclr(ud_));
  }

  ViStatus SerialPoll(Clock::time_point deadline, ViUInt16* stb) override {
    lib_.ibtmo(ud_, TimeoutCode(deadline));
    char value = 0;
    ViStatus status = Status(lib_.ibrsp(ud_, &value));
    *stb = static_cast<unsigned char>(value);
    return status;
  }

 private:
  ViStatus Status(int sta) {
    if (!(sta & kErr)) return VI_SUCCESS;
    // A time-out is checked before ThreadIberr is asked and returns VI_ERROR_TMO with no reason
    // noted.
    if (sta & kTimo) return VI_ERROR_TMO;
    int err = lib_.ThreadIberr();
    if (err == kNoListeners) return Fail(VI_ERROR_NLISTENERS, name_ + ": no device listens at this address");
    if (err == kNotController) return Fail(VI_ERROR_NSYS_CNTLR, name_ + ": the board is not controller in charge");
    return Fail(VI_ERROR_IO, name_ + ": GPIB error " + std::to_string(err));
  }

  const GpibLibrary& lib_;
  int ud_;
  std::string name_;
};

}  // namespace

ViStatus OpenGpib(const ResourceName& name, std::unique_ptr<Transport>& out) {
  const GpibLibrary& lib = Library();
  if (!lib.loadError.empty()) return Fail(VI_ERROR_RSRC_NFOUND, lib.loadError);
  // Secondary addresses 0 to 30 are passed as 0x60 plus the address, so 5 becomes 0x65. The value
  // -1 (none) becomes 0.
  int sad = name.secondaryAddress < 0 ? 0 : 0x60 + name.secondaryAddress;
  // 13 is the 10 s code of TimeoutCode's table. Every operation sets its own time-out with ibtmo
  // before it runs anyway.
  int ud = lib.ibdev(name.board, name.primaryAddress, sad, 13 /* 10 s */, 1, 0);
  if (ud < 0) return Fail(VI_ERROR_RSRC_NFOUND, "GPIB board " + std::to_string(name.board) + " is not configured");
  // The transport keeps a reference to the static library object, which lives for the rest of the
  // process.
  out = std::make_unique<GpibTransport>(lib, ud, name.canonical);
  return VI_SUCCESS;
}

}  // namespace visa
