// Cost of the VISA layer on a query round trip: viWrite + viRead against the
// bare exchange below it. In process: the simulator's link called directly
// (and the model's interpreter alone). Over a pseudo-terminal served by the
// simulator: write/read on a descriptor of the same terminal.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "sim/controller.h"
#include "sim/in_process.h"
#include "sim/link.h"
#include "sim/server.h"
#include "visa/visa.h"

namespace {

constexpr char kQuery[] = "VSET?";
constexpr char kQueryLine[] = "VSET?\n";

std::shared_ptr<sim::Controller> QuietModel() {
  auto model = std::make_shared<sim::Controller>();
  model->SetLogging(false);
  model->Execute("NODE 1;CH 1;VSET 12.5");
  return model;
}

void VisaQuery(benchmark::State& state, ViSession vi, const char* command, ViUInt32 length) {
  char buf[256];
  for (auto _ : state) {
    ViUInt32 n = 0;
    if (viWrite(vi, reinterpret_cast<ViConstBuf>(command), length, &n) < 0) state.SkipWithError("viWrite failed");
    if (viRead(vi, reinterpret_cast<ViBuf>(buf), sizeof buf, &n) < 0) state.SkipWithError("viRead failed");
    benchmark::DoNotOptimize(buf);
  }
}

// ---- In process ----------------------------------------------------------------

void BM_InProcess_Visa(benchmark::State& state) {
  sim::Layout layout = sim::Layout::Default();
  sim::InProcess::Enable(layout);
  sim::InProcess::Controller().SetLogging(false);
  sim::InProcess::Controller().Execute("NODE 1;CH 1;VSET 12.5");
  ViSession rm = VI_NULL, vi = VI_NULL;
  viOpenDefaultRM(&rm);
  viOpen(rm, "SIM0::GPIB::INSTR", VI_NO_LOCK, 0, &vi);
  VisaQuery(state, vi, kQuery, sizeof kQuery - 1);
  viClose(rm);
}
BENCHMARK(BM_InProcess_Visa);

void BM_InProcess_BareLink(benchmark::State& state) {
  sim::Link link(QuietModel(), sim::Framing::End, "bench");
  char buf[256];
  for (auto _ : state) {
    link.Write(kQuery, true);
    auto r = link.Read(buf, sizeof buf, sim::Link::Clock::now() + std::chrono::seconds(2));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_InProcess_BareLink);

void BM_InProcess_BareModel(benchmark::State& state) {
  auto model = QuietModel();
  for (auto _ : state) benchmark::DoNotOptimize(model->Execute(kQuery));
}
BENCHMARK(BM_InProcess_BareModel);

// ---- Pseudo-terminal ---------------------------------------------------------------

struct PtyServer {
  PtyServer() : server(QuietModel(), sim::ServerOptions{}) {}
  sim::Server server;
};

void BM_Pty_Visa(benchmark::State& state) {
  PtyServer pty;
  ViSession rm = VI_NULL, vi = VI_NULL;
  viOpenDefaultRM(&rm);
  viOpen(rm, pty.server.SerialResource().c_str(), VI_NO_LOCK, 0, &vi);
  viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  VisaQuery(state, vi, kQueryLine, sizeof kQueryLine - 1);
  viClose(rm);
}
BENCHMARK(BM_Pty_Visa)->UseRealTime();

void BM_Pty_BareFd(benchmark::State& state) {
  PtyServer pty;
  int fd = open(pty.server.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  char buf[256];
  for (auto _ : state) {
    if (write(fd, kQueryLine, sizeof kQueryLine - 1) < 0) state.SkipWithError("write failed");
    size_t got = 0;
    while (got == 0 || buf[got - 1] != '\n') {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) {
        state.SkipWithError("no reply");
        break;
      }
      ssize_t n = read(fd, buf + got, sizeof buf - got);
      if (n > 0) got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(buf);
  }
  close(fd);
}
BENCHMARK(BM_Pty_BareFd)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
