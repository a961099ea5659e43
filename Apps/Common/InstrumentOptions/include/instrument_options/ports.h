#pragma once
// What the Instrument Options dialog needs from the outside: the instrument
// resources that the I/O library finds, a message session on one of them for
// the identity check, and the stored resource name DevName.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace options {

// Hardware interface types a session reports.
inline constexpr int kInterfaceGpib = 1;
inline constexpr int kInterfaceSerial = 4;
inline constexpr int kInterfaceUsb = 7;

// The controller's serial framing: 19200 baud, 8 data bits, one stop bit
// (coded 10), XON/XOFF (coded 1). Parity keeps the library's default.
struct SerialSettings {
  std::int32_t baudRate = 19200;
  std::int16_t dataBits = 8;
  std::int16_t stopBits = 10;
  std::int16_t flowControl = 1;
  bool operator==(const SerialSettings&) const = default;
};

// Any failure of a session; what() is the I/O library's description of it.
class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ResourceFinder {
 public:
  virtual ~ResourceFinder() = default;
  // The instrument resources found ("?*INSTR"); empty when the search fails.
  virtual std::vector<std::string> FindInstruments() = 0;
};

// A message-based session; every member throws SessionError on failure.
class MessageSession {
 public:
  virtual ~MessageSession() = default;
  virtual int HardwareInterfaceType() = 0;
  virtual void ApplySerialSettings(const SerialSettings& settings) = 0;
  virtual void EnableTerminationCharacter() = 0;  // reads end at the termination character
  virtual void WriteString(const std::string& text) = 0;
  virtual std::string ReadString(int maxChars) = 0;
  // The identity query and its reply as one exchange with the instrument. A
  // session on a line that other clients share makes it by their rules.
  virtual std::string QueryIdentity(const std::string& text, int maxChars) {
    WriteString(text);
    return ReadString(maxChars);
  }
  virtual void Close() = 0;
};

class SessionOpener {
 public:
  virtual ~SessionOpener() = default;
  // Opens a session on `resource` (no lock, open time-out 0); throws SessionError.
  virtual std::unique_ptr<MessageSession> Open(const std::string& resource) = 0;
};

class DevNameStore {
 public:
  virtual ~DevNameStore() = default;
  virtual std::string DevName() = 0;
  virtual void SetDevName(const std::string& name) = 0;
};

}  // namespace options
