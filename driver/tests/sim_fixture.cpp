/*
 * Provides the fixture's out-of-line helpers: printing a Transfer with its line ends escaped,
 * framing a command for a resource, starting a fresh simulated model with an empty log, and
 * filtering that log for received transfers and serial polls since the last ClearLog.
 */
#include "sim_fixture.h"

namespace rmc7300::testing {

std::ostream& operator<<(std::ostream& out, const Transfer& t) {
  out << '"';
  for (char c : t.bytes) {
    if (c == '\n') out << "\\n";
    else if (c == '\r') out << "\\r";
    else out << c;
  }
  return out << '"' << (t.end ? " END" : "");
}

Transfer Framed(const SimResource& resource, const std::string& command) {
  // Serial gets the command plus a newline with END unset; GPIB and USB get the bare command with
  // END set.
  return resource.serial ? Transfer{command + "\n", false} : Transfer{command, true};
}

void SimTest::StartSim(sim::Layout layout) {
  sim::InProcess::Enable(std::move(layout));
  Sim().ClearLog();
}

std::vector<Transfer> SimTest::Received() const {
  std::vector<Transfer> transfers;
  for (const auto& entry : sim::InProcess::Controller().Log())
    if (entry.kind == sim::LogEntry::Kind::Received) transfers.push_back({entry.bytes, entry.end});
  return transfers;
}

int SimTest::SerialPolls() const {
  int polls = 0;
  for (const auto& entry : sim::InProcess::Controller().Log())
    if (entry.kind == sim::LogEntry::Kind::SerialPoll) ++polls;
  return polls;
}

}  // namespace rmc7300::testing
