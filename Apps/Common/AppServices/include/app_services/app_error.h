#pragma once
// A failure as the utility programs report it: a number and a description,
// shown in the shared error box. Failures of the control and the catalogue
// carry their message number (HRESULT 0x800A0000 + number) and error
// description; a program's own failures use the numbers of the forms runtime.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace apps {

class AppError : public std::runtime_error {
 public:
  AppError(int32_t number, const std::string& description) : std::runtime_error(description), number_(number) {}
  int32_t Number() const { return number_; }
  std::string Description() const { return what(); }

 private:
  int32_t number_;
};

// The forms runtime's own errors that the programs raise.
namespace err {
inline constexpr int32_t kInvalidArgument = 5;
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kSubscriptOutOfRange = 9;
inline constexpr int32_t kDivisionByZero = 11;
inline constexpr int32_t kTypeMismatch = 13;
inline constexpr int32_t kFileAccess = 75;
inline constexpr int32_t kObjectNotSet = 91;
inline constexpr int32_t kCannotCreateObject = 429;
}  // namespace err

AppError Overflow();
AppError DivisionByZero();
AppError SubscriptOutOfRange();
AppError ObjectNotSet();
AppError TypeMismatch();

// The error number of a failed HRESULT: the message number for 0x800A0000 +
// number, the runtime's numbers for E_INVALIDARG (5) and the two type-library
// codes (9, 13), otherwise the HRESULT itself as a signed number.
int32_t ErrorNumberOf(int32_t hresult);

}  // namespace apps
