#pragma once
// One running node checker per user and state root: the first instance holds
// a named mutex open for its whole run; a later one finds it already there.
#include <memory>
#include <string_view>

namespace os {
class NamedMutex;
}

namespace nodechecker {

inline constexpr std::string_view kInstanceMutexName = "wRmcNode.SingleInstance";

class SingleInstance {
 public:
  explicit SingleInstance(std::string_view name = kInstanceMutexName);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when another instance held the name open when this one started.
  bool AnotherIsRunning() const { return anotherIsRunning_; }

 private:
  std::unique_ptr<os::NamedMutex> mutex_;
  bool anotherIsRunning_ = false;
};

}  // namespace nodechecker
