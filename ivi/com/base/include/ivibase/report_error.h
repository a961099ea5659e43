#pragma once
// Error reporting of the IVI-COM driver: one routine turns a CViException
// into the HRESULT a member returns and the thread's COM error object, whose
// description reads
//   <category> in the method "<method>" in the component "<component>".\n<message>
#include <optional>
#include <string>
#include <string_view>

#include "com/types.h"
#include "ivibase/vi_exception.h"

namespace ivicom {

// The process-wide texts of the reporter: the component name (set by the
// first driver object while it is still empty) and the error source of
// every error object.
void InitErrorReporter(std::string_view componentName, std::string_view errorSource);
std::string ComponentName();
std::string ErrorSource();

struct ErrorText {
  std::string category;  // "IVI Error", "VISA Warning", ...
  std::string message;   // the template with its "%s" filled
};

// Category and message of an exception's code. `argument` fills the
// template's "%s" (the exception's own argument when not given); it is
// inserted as plain text, never read as a format.
ErrorText DescribeError(const CViException& e, std::optional<std::string_view> argument = std::nullopt);

// The full description of the error object.
std::string ErrorDescription(const CViException& e, std::string_view method,
                             std::optional<std::string_view> argument = std::nullopt);

// S_OK and S_FALSE come back at once and leave the thread's error object
// alone; any other code sets the error object (source, description, `iid`)
// and is returned unchanged.
HRESULT ReportError(const CViException& e, const IID& iid, std::string_view method,
                    std::optional<std::string_view> argument = std::nullopt);

}  // namespace ivicom
