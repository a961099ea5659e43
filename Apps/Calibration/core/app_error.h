#pragma once
// A failure as the calibration program reports it: a number and a
// description, shown in the shared error box. Failures of the control and the
// catalogue carry their message number and error description; the program's
// own arithmetic failures use the numbers of the forms runtime.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace calib {

class AppError : public std::runtime_error {
 public:
  AppError(int32_t number, const std::string& description) : std::runtime_error(description), number_(number) {}
  int32_t Number() const { return number_; }
  std::string Description() const { return what(); }

 private:
  int32_t number_;
};

namespace err {
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kDivisionByZero = 11;
inline constexpr int32_t kObjectNotSet = 91;
inline constexpr int32_t kCannotCreateObject = 429;
}  // namespace err

AppError Overflow();
AppError DivisionByZero();
AppError ObjectNotSet();

// The error number of a failed HRESULT: the message number for 0x800A0000 +
// number, 5 for E_INVALIDARG, otherwise the HRESULT itself as a signed number.
int32_t ErrorNumberOf(int32_t hresult);

}  // namespace calib
