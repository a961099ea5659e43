// rmc7300-sim: serves the simulated controller on a pseudo-terminal and/or a
// TCP port of 127.0.0.1 until SIGINT or SIGTERM. SIGUSR1 presses the service
// button (completes a pending node assignment or release). While it runs, its
// resources are announced under the state root, so that the VISA resource
// search of every program (and the Instrument Options list) offers them.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "os/state_root.h"
#include "sim/announcement.h"
#include "sim/controller.h"
#include "sim/layout.h"
#include "sim/server.h"

namespace {

// Writes the option summary to the given stream: standard output with exit 0 for --help or -h,
// standard error with exit 2 after an unknown option.
void Usage(std::ostream& out) {
  out << "usage: rmc7300-sim [--layout FILE] [--port N] [--no-pty] [--link PATH] [--throttle]\n"
         "                   [--auto-button] [--print-layout]\n"
         "  --layout FILE   board layout (default: the built-in layout)\n"
         "  --port N        also serve on TCP port N of 127.0.0.1 (0: any free port)\n"
         "  --no-pty        no pseudo-terminal (needs --port)\n"
         "  --link PATH     make PATH a symbolic link to the pseudo-terminal\n"
         "  --throttle      pace both directions at the 19200-baud wire rate\n"
         "  --auto-button   complete node assignments without the service button\n"
         "  --print-layout  print the built-in layout and exit\n"
         "Prints the VISA resource names to open, one per line. SIGUSR1 presses the\n"
         "service button; SIGINT or SIGTERM ends the program.\n";
}

}  // namespace

// Bad or missing arguments end with 2; a failure to load the layout or to start the controller or
// server ends with 1; a normal end by SIGINT or SIGTERM returns 0.
int main(int argc, char** argv) {
  sim::ServerOptions options;
  std::string layoutFile;
  bool autoButton = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the argument after the option and advances i past it; a trailing option with no value
    // ends the process at once with 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "rmc7300-sim: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--layout") {
      layoutFile = value();
    } else if (arg == "--port") {
      std::string text = value();
      char* end = nullptr;
      // The end check rejects trailing text: "80x" stops at 'x', so *end is nonzero and the exit
      // is 2, as it is for "" or 70000; "0" passes and asks for any free port.
      long port = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end || port < 0 || port > 65535) {
        std::cerr << "rmc7300-sim: bad port '" << text << "'\n";
        return 2;
      }
      options.tcp = true;
      options.port = static_cast<uint16_t>(port);
    } else if (arg == "--no-pty") {
      options.pty = false;
    } else if (arg == "--link") {
      options.linkPath = value();
    } else if (arg == "--throttle") {
      options.throttle = true;
    } else if (arg == "--auto-button") {
      autoButton = true;
    } else if (arg == "--print-layout") {
      std::cout << sim::Layout::DefaultText();
      return 0;
    } else if (arg == "--help" || arg == "-h") {
      Usage(std::cout);
      return 0;
    } else {
      std::cerr << "rmc7300-sim: unknown option '" << arg << "'\n";
      Usage(std::cerr);
      return 2;
    }
  }
  // At least one transport must remain, so --no-pty alone is refused.
  if (!options.pty && !options.tcp) {
    std::cerr << "rmc7300-sim: nothing to serve (--no-pty without --port)\n";
    return 2;
  }

  // Signals are taken by sigwait below, so block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  // The mask must be set before the server starts threads, because threads inherit it; otherwise
  // one of these signals could reach a thread with its default action and end the process without
  // the cleanup below.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::shared_ptr<sim::Controller> controller;
  std::unique_ptr<sim::Server> server;
  try {
    // Layout::Load is inside the try, so a damaged layout file is reported and exits with 1.
    sim::Layout layout = layoutFile.empty() ? sim::Layout::Default() : sim::Layout::Load(layoutFile);
    // --auto-button overrides the layout's setting, whether the layout is built in or loaded.
    if (autoButton) layout.options.autoServiceButton = true;
    controller = std::make_shared<sim::Controller>(std::move(layout));
    controller->SetLogging(false);  // nobody reads it here; it would only grow
    server = std::make_unique<sim::Server>(controller, options);
  } catch (const std::exception& e) {
    std::cerr << "rmc7300-sim: " << e.what() << "\n";
    return 1;
  }
  // Announced in this order: the pty resource, the link resource, then the TCP resource. The link
  // is listed only when a pty exists, and its path is made absolute so that programs with another
  // working directory can open it.
  std::vector<std::string> resources;
  if (!server->SerialResource().empty()) resources.push_back(server->SerialResource());
  if (!options.linkPath.empty() && !server->SerialResource().empty()) {
    resources.push_back("ASRL" + std::filesystem::absolute(options.linkPath).string() + "::INSTR");
  }
  if (!server->TcpResource().empty()) resources.push_back(server->TcpResource());
  std::unique_ptr<sim::Announcement> announcement;
  try {
    announcement = std::make_unique<sim::Announcement>(sim::AnnouncementFolder(os::StateRoot()), resources);
  } catch (const std::exception& e) {
    // Failing to announce is reported but not fatal; the simulator still serves and prints its
    // resources.
    std::cerr << "rmc7300-sim: the resources are not announced: " << e.what() << "\n";
  }
  // Only the pty and TCP resources are printed, not the link; the flush lets a reader on a pipe
  // see both lines before the program blocks in sigwait.
  if (!server->SerialResource().empty()) std::cout << server->SerialResource() << "\n";
  if (!server->TcpResource().empty()) std::cout << server->TcpResource() << "\n";
  std::cout.flush();

  for (;;) {
    int sig = 0;
    // If sigwait reports an error, the loop simply waits again.
    if (sigwait(&signals, &sig) != 0) continue;
    if (sig == SIGUSR1) {
      controller->PressServiceButton();
      continue;
    }
    break;
  }
  // The announcement is withdrawn before the server stops, so the resource search stops listing
  // these resources before they stop answering.
  announcement.reset();
  server->Stop();
  return 0;
}
