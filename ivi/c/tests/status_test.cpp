// The status mapping, the message texts and the bounded text copy, without a
// driver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "status.h"
#include "vd7300/vd7300.h"

namespace vd7300 {
namespace {

// Each row is an HRESULT and the status it must become. IVI-COM codes 0x800470xx keep their low
// byte under 0xBFFA0000 (0x80047010 gives 0xBFFA0010), and warnings 0x000470xx do the same under
// 0x3FFA0000. VISA COM codes keep their low word under 0xBFFF0000. VISA statuses pass through
// unchanged. Other failures, including 0x80047100 just past the IVI-COM range, keep their low word
// under 0xBFFA0000. S_FALSE becomes the warning 0x3FFA0001.
TEST(HResultToViStatus, WorkedValues) {
  // Unsigned fields let hex literals with the top bit set be written without casts; the cast to
  // HRESULT happens only at the call.
  const struct {
    uint32_t hr, status;
  } cases[] = {
      {0x00000000, 0x00000000},  // S_OK
      {0x80047010, 0xBFFA0010},  // IVI-COM error: low byte
      {0x00047065, 0x3FFA0065},  // IVI-COM warning
      {0x00047067, 0x3FFA0067},  // the self test's warning
      {0x800470FF, 0xBFFA00FF},  // the top of the IVI-COM range
      {0x80040015, 0xBFFF0015},  // VISA COM: low word
      {0x800400A6, 0xBFFF00A6},
      {0xBFFF0015, 0xBFFF0015},  // a VISA status passed on
      {0x3FFF0006, 0x3FFF0006},
      {0x80070057, 0xBFFA0057},  // E_INVALIDARG
      {0x80004003, 0xBFFA4003},  // E_POINTER
      {0x80004001, 0xBFFA4001},
      {0x80004002, 0xBFFA4002},  // E_NOINTERFACE
      {0x80042123, 0xBFFA2123},  // class-specific
      {0x80044321, 0xBFFA4321},  // driver-specific
      {0x80047100, 0xBFFA7100},  // beyond the IVI-COM range: low word
      {0x00000001, 0x3FFA0001},  // S_FALSE
  };
  // The comparison is unsigned so that a failure prints both values as hex, and the failing input
  // is printed in hex after them.
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<uint32_t>(HResultToViStatus(static_cast<HRESULT>(c.hr))), c.status) << std::hex << c.hr;
}

// The buffer is first filled with '#', so finding a NUL proves the function itself terminated the
// text within 256 bytes. The session value 1 is not a session opened here.
std::string Message(uint32_t code) {
  char text[256];
  std::memset(text, '#', sizeof text);
  EXPECT_EQ(vd7300_error_message(1, static_cast<ViStatus>(code), text), VI_SUCCESS);
  EXPECT_NE(std::memchr(text, '\0', sizeof text), nullptr);
  return text;
}

// Codes that fall in a known range but have no entry get that range's fallback text: IVI error,
// IVI warning, VISA error or VISA warning. Codes outside both schemes get the general text;
// 0x80047010 is one, because the message function does not convert HRESULTs. 0xBFFA4011 shows that
// only the listed driver-specific codes have texts of their own.
TEST(ErrorMessage, Texts) {
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0x00000000, ""},
      {0xBFFA0000, "IVI_ERROR_CANNOT_RECOVER: Failure cannot recover."},
      {0xBFFA000C, "IVI_ERROR_INVALID_ATTRIBUTE: Attribute ID not recognized."},
      {0xBFFA001E, "IVI_ERROR_NON_INTERCHANGEABLE_BEHAVIOR: Non interchangeable behaviour."},
      {0xBFFA0065, "IVI_ERROR_UNKOWN_NAME_IN_SELECTOR: Unknown name in selector."},
      {0xBFFA005A, "Unknown IVI error. The error code is not mapped."},
      {0xBFFA0068, "Unknown IVI error. The error code is not mapped."},
      {0xBFFA1001, "IVI<anyclass>_ERROR_TRIGGER_NOT_SOFTWARE: The trigger source is not software trigger."},
      {0x3FFA0067, "IVI_WARN_NSUP_SELF_TEST: Self test is not supported by this instrument."},
      {0x3FFA0069, "IVI_WARN_NSUP_REV_QUERY: Firmware revision query is not supported by this instrument."},
      {0x3FFA0064, "This IVI warning code is not mapped."},
      {0xBFFF000E, "VI_ERROR_INV_OBJECT: The given session or object reference is invalid."},
      {0xBFFF003E, "VI_ERROR_IO: An unknown I/O error occured during transfer."},
      {0xBFFF0071, "VI_ERROR_USER_BUF: A specified user buffer is not valid or cannot be accessed for the required size."},
      {0xBFFF0001, "Unknown VISA error. The error code is not mapped."},
      {0x3FFF0006, "VI_SUCCESS_MAX_CNT: The number of bytes transferred is equal to the requested input count."},
      {0x3FFF0001, "This warning code is not mapped."},
      {0x12345678, "Unknown error, the error code is not mapped to VISA or IVI error scheme"},
      {0x80047010, "Unknown error, the error code is not mapped to VISA or IVI error scheme"},
      {0xBFFA4002, "One or more channel have no response"},
      // No room for the cached state: a text of its own, not one of the two above.
      {static_cast<uint32_t>(VD7300_ERROR_STATE_NO_ROOM),
       "No room for the cached state: no space left on the file system of the state root, or the cached state of the "
       "resource is full, or shared by as many processes as it can be. vd7300_GetError says which."},
      {0xBFFA4011, "Unknown IVI error. The error code is not mapped."},
  };
  for (const auto& c : cases) EXPECT_EQ(Message(c.code), c.text) << std::hex << c.code;
}

// The text must match exactly, including the embedded newline and the trailing space.
TEST(ErrorMessage, DriverSpecificTextOfTwoLines) {
  EXPECT_EQ(Message(0xBFFA4001),
            "Node Check scan Log file for the desired VISA address is not found.\n"
            "Select [Start button]->[Programs]->[IVI]->[Vandrel7300]->[Scan Utility] to generate the Log file, then "
            "try again. ");
}

TEST(ErrorMessage, NullBuffer) {
  // The two driver-specific codes are answered before the buffer is checked.
  EXPECT_EQ(vd7300_error_message(1, VD7300_ERROR_CHANNEL_NO_RESPONSE, nullptr), VI_SUCCESS);
  EXPECT_EQ(vd7300_error_message(1, VD7300_ERROR_LOG_FILE_NOT_FOUND, nullptr), VI_SUCCESS);
  // For any other code, even success, a null buffer is refused with VI_ERROR_USER_BUF.
  EXPECT_EQ(vd7300_error_message(1, IVI_ERROR_INVALID_VALUE, nullptr), VI_ERROR_USER_BUF);
  EXPECT_EQ(vd7300_error_message(1, 0, nullptr), VI_ERROR_USER_BUF);
}

// At most size - 1 characters are copied and then a NUL is added. A size of zero or less writes
// nothing at all, and a null source is written as an empty text.
TEST(CopyToBuffer, TruncatesAndTerminates) {
  const std::string longText(300, 'x');
  const struct {
    const char* name;
    const char* src;
    ViInt32 size;
    std::string expected;  // "" with written false: untouched
    bool written;
  } cases[] = {
      {"fits", "abc", 8, "abc", true},
      {"exactly one short", "abc", 4, "abc", true},
      {"cut to size - 1", "abcdef", 4, "abc", true},
      {"size 1: only the NUL", "abc", 1, "", true},
      {"size 0: nothing", "abc", 0, "", false},
      {"negative size: nothing", "abc", -5, "", false},
      {"null source: empty text", nullptr, 8, "", true},
      {"300 characters into 256", longText.c_str(), 256, std::string(255, 'x'), true},
  };
  // The buffer holds 400 bytes so that the 256-byte case and the '#' check just past its NUL both
  // stay inside it.
  for (const auto& c : cases) {
    char buffer[400];
    std::memset(buffer, '#', sizeof buffer);
    CopyToBuffer(buffer, c.src, c.size);
    if (!c.written) {
      EXPECT_EQ(buffer[0], '#') << c.name;
      continue;
    }
    EXPECT_EQ(std::string(buffer), c.expected) << c.name;
    // For "abcdef" with size 4, the NUL sits at index 3, so index 4 must still hold the fill byte.
    EXPECT_EQ(buffer[c.expected.size() + 1], '#') << c.name << ": nothing beyond the NUL";
  }
  CopyToBuffer(nullptr, "abc", 8);  // a null destination is left alone
}

}  // namespace
}  // namespace vd7300
