#pragma once
// The DeviceOptions object's copy of DevName, the VISA resource name of the
// controller that the user last chose. Read from the registry when the object is
// created, written back when it goes away - but only when it was changed, so a
// program that ends later does not overwrite a name that another program stored
// meanwhile.
#include <string>

namespace wrmccommon {

inline constexpr const char* kDevNameValue = "DevName";
// Used when the registry holds no usable name: GPIB board 0, primary address 1.
inline constexpr const char* kDefaultDevName = "GPIB0::1::INSTR";
// The longest name read back; a longer stored value gives the default.
inline constexpr std::size_t kMaxDevNameChars = 259;

class DevNameSetting {
 public:
  // Opens the settings key (creating it when missing) and reads DevName.
  static DevNameSetting Load();

  const std::string& Get() const { return current_; }
  void Set(std::string name) { current_ = std::move(name); }
  bool Changed() const { return current_ != loaded_; }

  // Writes the name when it differs from the one read at Load. Failures are ignored.
  void StoreIfChanged() const;

 private:
  std::string loaded_;
  std::string current_;
};

}  // namespace wrmccommon
