// Cost of the VISA layer on a query round trip: viWrite + viRead against the
// bare exchange below it, the two alternated (in turn first) in one run so
// both see the same load; the counters give each one's median time per round
// trip and their ratio. In process: the simulated GPIB resource against the
// simulator's link called directly, in batches (and the model's interpreter
// alone, for scale). Over the simulator's pseudo-terminal and its TCP port: a
// VISA session and a bare descriptor on the same server, one by one; and a
// write-heavy load (commands with no reply, as a set-point sweep sends them):
// viWrite against a bare client that only writes.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

using Clock = std::chrono::steady_clock;

// One query on a bare descriptor: write the line, read until the line feed.
bool BareQuery(int fd) {
  if (write(fd, kQueryLine, sizeof kQueryLine - 1) != static_cast<ssize_t>(sizeof kQueryLine - 1)) return false;
  char buf[256];
  size_t got = 0;
  while (got == 0 || buf[got - 1] != '\n') {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return false;
    ssize_t n = read(fd, buf + got, sizeof buf - got);
    if (n <= 0 || got + static_cast<size_t>(n) >= sizeof buf) return false;
    got += static_cast<size_t>(n);
  }
  benchmark::DoNotOptimize(buf);
  return true;
}

bool VisaQueryOnce(ViSession vi) {
  char buf[256];
  ViUInt32 n = 0;
  if (viWrite(vi, reinterpret_cast<ViConstBuf>(kQueryLine), sizeof kQueryLine - 1, &n) < 0) return false;
  if (viRead(vi, reinterpret_cast<ViBuf>(buf), sizeof buf, &n) < 0) return false;
  benchmark::DoNotOptimize(buf);
  return true;
}

constexpr char kCommandLine[] = "VSET 12.5\n";

bool BareWrite(int fd) {
  return write(fd, kCommandLine, sizeof kCommandLine - 1) == static_cast<ssize_t>(sizeof kCommandLine - 1);
}

bool VisaWrite(ViSession vi) {
  ViUInt32 n = 0;
  return viWrite(vi, reinterpret_cast<ViConstBuf>(kCommandLine), sizeof kCommandLine - 1, &n) >= VI_SUCCESS;
}

double Median(std::vector<double>& v) {
  if (v.empty()) return 0;
  auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

using RoundTrip = std::function<bool()>;

// Alternates `batch` VISA round trips and `batch` bare ones; each iteration is
// one batch of each.
void Alternate(benchmark::State& state, const RoundTrip& visa, const RoundTrip& bare, int batch = 1) {
  std::vector<double> visaUs, bareUs;
  double visaSum = 0, bareSum = 0;
  bool visaFirst = true;
  bool failed = false;
  for (auto _ : state) {
    double us[2] = {0, 0};  // visa, bare
    for (int k = 0; k < 2 && !failed; ++k) {
      const bool isVisa = (k == 0) == visaFirst;
      const RoundTrip& roundTrip = isVisa ? visa : bare;
      const auto start = Clock::now();
      for (int i = 0; i < batch && !failed; ++i) {
        if (!roundTrip()) {
          state.SkipWithError(isVisa ? "VISA query failed" : "bare query failed");
          failed = true;
        }
      }
      us[isVisa ? 0 : 1] = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / batch;
    }
    if (failed) break;
    visaFirst = !visaFirst;
    visaUs.push_back(us[0]);
    bareUs.push_back(us[1]);
    visaSum += us[0];
    bareSum += us[1];
    state.SetIterationTime((us[0] + us[1]) * batch * 1e-6);
  }
  if (failed) return;
  const double visaMedian = Median(visaUs), bareMedian = Median(bareUs);
  state.counters["visa_us"] = visaMedian;
  state.counters["bare_us"] = bareMedian;
  state.counters["ratio"] = bareMedian > 0 ? visaMedian / bareMedian : 0;  // VISA / bare, medians
  state.counters["ratio_mean"] = bareSum > 0 ? visaSum / bareSum : 0;     // the same of the means
}

// ---- In process ----------------------------------------------------------------

void BM_InProcess_VisaVsBareLink(benchmark::State& state) {
  sim::InProcess::Enable(sim::Layout::Default());
  sim::InProcess::Controller().SetLogging(false);
  sim::InProcess::Controller().Execute("NODE 1;CH 1;VSET 12.5");
  ViSession rm = VI_NULL, vi = VI_NULL;
  viOpenDefaultRM(&rm);
  if (viOpen(rm, "SIM0::GPIB::INSTR", VI_NO_LOCK, 0, &vi) < VI_SUCCESS) {
    state.SkipWithError("cannot open SIM0::GPIB::INSTR");
    viClose(rm);
    return;
  }
  // The yardstick is the link the session's transport makes: the same model
  // and the same name. The model builds a log entry with a copy of the link's
  // name at every transfer (logging off or not), and a name that does not fit
  // std::string's short buffer costs an allocation there: with another name
  // the ratio would count that as the VISA layer's.
  sim::Link link(sim::InProcess::Shared(), sim::Framing::End, sim::InProcess::kGpibResource);
  char buf[256];
  auto visa = [&] {
    ViUInt32 n = 0;
    if (viWrite(vi, reinterpret_cast<ViConstBuf>(kQuery), sizeof kQuery - 1, &n) < 0) return false;
    return viRead(vi, reinterpret_cast<ViBuf>(buf), sizeof buf, &n) >= VI_SUCCESS;
  };
  auto bare = [&] {
    link.Write(kQuery, true);
    return link.Read(buf, sizeof buf, sim::Link::Clock::now() + std::chrono::seconds(2)).count > 0;
  };
  Alternate(state, visa, bare, 64);
  viClose(rm);
}
BENCHMARK(BM_InProcess_VisaVsBareLink)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_InProcess_BareModel(benchmark::State& state) {
  auto model = QuietModel();
  for (auto _ : state) benchmark::DoNotOptimize(model->Execute(kQuery));
}
BENCHMARK(BM_InProcess_BareModel);

// ---- Over the simulator's server ---------------------------------------------------

struct Served {
  Served() : server(QuietModel(), Options()) { viOpenDefaultRM(&rm); }
  ~Served() {
    if (fd >= 0) close(fd);
    viClose(rm);
  }
  static sim::ServerOptions Options() {
    sim::ServerOptions options;
    options.tcp = true;
    return options;
  }
  ViSession OpenVisa(const std::string& name) {
    ViSession vi = VI_NULL;
    if (viOpen(rm, name.c_str(), VI_NO_LOCK, 2000, &vi) < VI_SUCCESS) return VI_NULL;
    // Replies end at the line feed on both (there is no END on either).
    viSetAttribute(vi, VI_ATTR_TERMCHAR, '\n');
    viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    return vi;
  }
  // The same terminal, already raw: the VISA session set its line up.
  bool OpenBarePty() {
    fd = open(server.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return fd >= 0;
  }
  bool ConnectBareTcp() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(server.Port());
    int one = 1;
    return fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
  }
  sim::Server server;
  ViSession rm = VI_NULL;
  int fd = -1;
};

// A VISA session and a bare descriptor on the same line of the server (its
// pseudo-terminal or its TCP port), each round trip of `visa` against one of
// `bare`, alternated in batches of `batch`.
void OnOneLine(benchmark::State& state, bool tcp, bool (*visa)(ViSession), bool (*bare)(int), int batch = 1) {
  Served s;
  ViSession vi = s.OpenVisa(tcp ? s.server.TcpResource() : s.server.SerialResource());
  // The VISA session answers one query first: both start in step with the line.
  if (vi == VI_NULL || !(tcp ? s.ConnectBareTcp() : s.OpenBarePty()) || !VisaQueryOnce(vi)) {
    state.SkipWithError(tcp ? "cannot connect to the simulator's TCP port" : "cannot open the pseudo-terminal");
    return;
  }
  Alternate(state, [&] { return visa(vi); }, [&] { return bare(s.fd); }, batch);
}

void BM_Pty_VisaVsBare(benchmark::State& state) { OnOneLine(state, false, VisaQueryOnce, BareQuery); }
BENCHMARK(BM_Pty_VisaVsBare)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Tcp_VisaVsBare(benchmark::State& state) { OnOneLine(state, true, VisaQueryOnce, BareQuery); }
BENCHMARK(BM_Tcp_VisaVsBare)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- Write-heavy: commands without replies -----------------------------------------

constexpr int kWriteBatch = 32;

void BM_Pty_WriteVisaVsBare(benchmark::State& state) { OnOneLine(state, false, VisaWrite, BareWrite, kWriteBatch); }
BENCHMARK(BM_Pty_WriteVisaVsBare)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Tcp_WriteVisaVsBare(benchmark::State& state) { OnOneLine(state, true, VisaWrite, BareWrite, kWriteBatch); }
BENCHMARK(BM_Tcp_WriteVisaVsBare)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
