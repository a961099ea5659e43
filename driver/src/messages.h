#pragma once
// The control's numbered messages. A "%s" in a text stands for the VISA
// resource name of the session that failed.
#include <cstdint>
#include <string>
#include <string_view>

namespace rmc7300 {

namespace msg {
inline constexpr uint32_t kOpenFailed = 1220;
inline constexpr uint32_t kDifferentModel = 1223;
inline constexpr uint32_t kClearFailed = 1224;
inline constexpr uint32_t kPollFailed = 1226;
inline constexpr uint32_t kWriteFailed = 1230;
inline constexpr uint32_t kReadFailed = 1231;
inline constexpr uint32_t kNotInitialized = 1232;
inline constexpr uint32_t kBadResponse = 1236;
inline constexpr uint32_t kNoSupply = 1310;
inline constexpr uint32_t kNotUsable = 1311;
inline constexpr uint32_t kInvalidArgument = 5;
}  // namespace msg

// The text of a message number from the library's string table; empty for
// an unknown number.
std::string MessageText(uint32_t number);

// The text completed with the resource name in place of its "%s".
std::string FormatMessage(uint32_t number, std::string_view resourceName);

}  // namespace rmc7300
