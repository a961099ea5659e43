#pragma once
// The one exception type of the IVI-COM driver: thrown by value, caught by
// reference, and turned into an HRESULT with an error object at the member
// that catches it (ReportError).
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "com/types.h"

namespace ivicom {

class CViException : public std::exception {
 public:
  explicit CViException(HRESULT code) : code_(code) {}

  // `argument` fills the "%s" of the code's message template (a rejected
  // value, a channel name); empty when the template has none.
  static CViException WithArgument(HRESULT code, std::string argument) {
    CViException e(code);
    e.argument_ = std::move(argument);
    return e;
  }
  // A driver-specific message, used as the whole message for codes of the
  // IVI specific-driver facility (0x80044000) and for codes of no IVI or VISA
  // facility (a system failure such as E_ACCESSDENIED). For a code of the
  // IVI-COM table it completes the table's message ("<message>: <text>"):
  // the file that cannot be opened, and why.
  static CViException WithText(HRESULT code, std::string text) {
    CViException e(code);
    e.text_ = std::move(text);
    return e;
  }

  HRESULT Code() const noexcept { return code_; }
  const std::optional<std::string>& Text() const noexcept { return text_; }
  const std::optional<std::string>& Argument() const noexcept { return argument_; }
  const char* what() const noexcept override { return "IVI-COM driver failure"; }

 private:
  HRESULT code_;
  std::optional<std::string> text_;
  std::optional<std::string> argument_;
};

}  // namespace ivicom
