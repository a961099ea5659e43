/*
 * Test doubles for the model's ports. The finder and the DevName store are plain fakes whose
 * public fields a test sets and inspects. MockSession mocks each session step with gmock.
 * FakeOpener hands out the sessions a test has placed in its map.
 */
#pragma once
// Test doubles of the dialog's outside parts.
#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include "instrument_options/ports.h"

namespace options::testing {

class FakeFinder : public ResourceFinder {
 public:
  std::vector<std::string> resources;
  std::vector<std::string> FindInstruments() override { return resources; }
};

class FakeDevNameStore : public DevNameStore {
 public:
  std::string name;
  // Counts SetDevName calls, so a test can tell that nothing was written even when the name would
  // be unchanged.
  int writes = 0;
  std::string DevName() override { return name; }
  void SetDevName(const std::string& value) override {
    name = value;
    ++writes;
  }
};

class MockSession : public MessageSession {
 public:
  MOCK_METHOD(int, HardwareInterfaceType, (), (override));
  MOCK_METHOD(void, ApplySerialSettings, (const SerialSettings&), (override));
  MOCK_METHOD(void, EnableTerminationCharacter, (), (override));
  MOCK_METHOD(void, WriteString, (const std::string&), (override));
  MOCK_METHOD(std::string, ReadString, (int), (override));
  MOCK_METHOD(void, Close, (), (override));
};

// Hands out one prepared session per Open, or fails for names it does not know.
class FakeOpener : public SessionOpener {
 public:
  std::map<std::string, std::unique_ptr<MessageSession>> sessions;
  // Records every name asked for, including names whose Open throws.
  std::vector<std::string> opened;
  std::unique_ptr<MessageSession> Open(const std::string& resource) override {
    opened.push_back(resource);
    auto it = sessions.find(resource);
    // A name can be opened only once. The move leaves a null entry, so a second Open of that name
    // throws just as an unknown name does.
    if (it == sessions.end() || !it->second) throw SessionError("Insufficient location information.");
    return std::move(it->second);
  }
};

}  // namespace options::testing
