// The in-process simulated controller: SIM0::GPIB::INSTR, SIM0::ASRL::INSTR
// and SIM0::USB::INSTR reach one model, each framed like its bus. When the
// simulator's link is down, GPIB writes find no listener, USB transfers fail
// with an I/O error and serial reads time out.
#include <thread>

#include "sim/in_process.h"
#include "sim/link.h"
#include "status.h"
#include "transport.h"

namespace visa {

namespace {

class SimTransport final : public Transport {
 public:
  SimTransport(std::shared_ptr<sim::Controller> model, ViUInt16 interfaceType, const std::string& name)
      : interfaceType_(interfaceType),
        link_(std::move(model), interfaceType == VI_INTF_ASRL ? sim::Framing::TermChar : sim::Framing::End, name) {}

  ViStatus Write(const ViByte* data, size_t count, bool end, ViUInt32, size_t* written) override {
    *written = 0;
    bool up = link_.Write(std::string_view(reinterpret_cast<const char*>(data), count), end && !Serial());
    if (!up) {
      if (interfaceType_ == VI_INTF_GPIB) return Fail(VI_ERROR_NLISTENERS, "the simulated controller does not listen");
      if (interfaceType_ == VI_INTF_USB) return Fail(VI_ERROR_IO, "the simulated controller's link is down");
    }
    *written = count;  // a serial line takes the bytes even when nobody is there
    return VI_SUCCESS;
  }

  ViStatus Read(ViByte* buffer, size_t max, Deadline& deadline, size_t* got, bool* end) override {
    // A reply that is there already needs no clock.
    auto r = link_.TryRead(reinterpret_cast<char*>(buffer), max);
    if (r.count == 0 && !r.down) r = link_.Read(reinterpret_cast<char*>(buffer), max, deadline.At());
    *got = r.count;
    *end = r.end && !Serial();
    if (r.down) {
      if (interfaceType_ == VI_INTF_USB) return Fail(VI_ERROR_IO, "the simulated controller's link is down");
      std::this_thread::sleep_until(deadline.At());  // nobody answers: the time-out runs out
      return VI_ERROR_TMO;
    }
    return r.count == 0 ? VI_ERROR_TMO : VI_SUCCESS;
  }

  void DiscardInput() override {}

  ViStatus Clear(Clock::time_point) override {
    link_.Clear();
    return VI_SUCCESS;
  }

  ViStatus SerialPoll(Clock::time_point deadline, ViUInt16* stb) override {
    if (Serial()) return VI_ERROR_NSUP_OPER;
    if (link_.Down()) {
      if (interfaceType_ == VI_INTF_USB) return Fail(VI_ERROR_IO, "the simulated controller's link is down");
      std::this_thread::sleep_until(deadline);
      return VI_ERROR_TMO;
    }
    *stb = link_.SerialPoll();
    return VI_SUCCESS;
  }

  ViUInt16 ManufacturerId() const override { return interfaceType_ == VI_INTF_USB ? 0xFFFE : 0; }
  ViUInt16 ModelCode() const override { return interfaceType_ == VI_INTF_USB ? 0x7300 : 0; }

 private:
  bool Serial() const { return interfaceType_ == VI_INTF_ASRL; }

  ViUInt16 interfaceType_;
  sim::Link link_;
};

}  // namespace

ViStatus OpenSimulated(const ResourceName& name, std::unique_ptr<Transport>& out) {
  if (name.board != 0) return Fail(VI_ERROR_RSRC_NFOUND, "there is one simulated controller, SIM0");
  auto model = sim::InProcess::Shared();
  if (!model) {
    std::string why = sim::InProcess::SetupError();
    return Fail(VI_ERROR_RSRC_NFOUND, why.empty() ? "the simulator is not enabled (set RMC7300_SIM=1)" : why);
  }
  out = std::make_unique<SimTransport>(std::move(model), name.interfaceType, name.canonical);
  return VI_SUCCESS;
}

}  // namespace visa
