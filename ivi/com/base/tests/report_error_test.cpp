// Error reporting: the category and message of every kind of code, the
// description format, the error object, and codes that pass through.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "com/errorinfo.h"
#include "ivibase/ivi_status.h"
#include "ivibase/report_error.h"

namespace ivicom {
namespace {

// A fixed interface id, passed to ReportError and expected back from the error object's GetGUID.
constexpr IID kSomeIid = com::GuidFromText("{5E1C0DE1-0000-4000-8000-000000000001}");
// A code of the specific driver's facility, whose text the exception carries.
constexpr HRESULT kSpecificDriverError = static_cast<HRESULT>(0x80044002);

class ReportErrorTest : public ::testing::Test {
 protected:
  // Runs once, before any test in the suite. ComponentNameIsSetOnce relies on this first call
  // being the one that holds.
  static void SetUpTestSuite() { InitErrorReporter("Vandrel7300", "Vandrel7300.DLL"); }
  void TearDown() override { com::TakeErrorDescription(); }
};

struct DescribeCase {
  // Kept unsigned so that codes with the top bit set can be written as hex literals; each is cast
  // to HRESULT at use.
  uint32_t code;
  const char* category;
  const char* message;
};

// The category follows the HRESULT severity bit: 0x80047005 is an "IVI Error" and 0x00047001 an
// "IVI Warning", and likewise for 0x80042000 and 0x00042001. A code inside a table's range but
// without an entry, or just past its end, gets that table's "not mapped" message. A code outside
// every known range gets the plain "Error" or "Warning" category with "unknown error".
TEST_F(ReportErrorTest, CategoryAndMessageByCode) {
  const DescribeCase cases[] = {
      {0x80047010, "IVI Error", "E_IVI_INVALID_VALUE: Invalid value (1.500000) passed to method"},
      {0x8004701D, "IVI Error", "E_IVI_NOT_INITIALIZED: A connection to the instrument has not been established"},
      {0x80047059, "IVI Error", "E_IVI_UNEXPECTED_RESPONSE: Unexpected response from instrument"},
      {0x80047005, "IVI Error", "Unknown IVI-COM error. The error code is not mapped."},
      {0x00047067, "IVI Warning", "E_IVI_NSUP_SELF_TEST: Self test is not supported by this instrument"},
      {0x00047001, "IVI Warning", "Unknown IVI-COM error. The error code is not mapped."},
      {0x80040000, "VISA Error", "E_VISA_SYSTEM_ERROR: Unknown system error (miscellaneous error)."},
      {0x80040015, "VISA Error", "E_VISA_TMO: Timeout expired before operation completed."},
      {0x8004003A, "VISA Error",
       "E_VISA_INV_SETUP: Implementation-specific configuration is corrupt or invalid, or the resource ."},
      {0x8004003E, "VISA Error", "E_VISA_IO: An unknown I/O error occured during transfer."},
      {0x800400A6, "VISA Error", "E_VISA_CONN_LOST: The I/O connection for the given session has been lost."},
      {0x80040014, "VISA Error", "Unknown VISA error. The error code is not mapped."},  // gap in the table
      {0x800400A7, "VISA Error", "Unknown VISA error. The error code is not mapped."},  // past its end
      {0x80040FFF, "VISA Error", "Unknown VISA error. The error code is not mapped."},
      {0x0004003E, "VISA Warning", "Unknown VISA error. The error code is not mapped."},
      {0x80041005, "IVI Error", "IVI Standard Cross Claas Capabilities error"},
      {0x80042000, "IVI Class Error", "IVI Class Driver error"},
      {0x00042001, "IVI Class Warning", "IVI Class Driver error"},
      {0x80044001, "IVI Specific Error", "IVI Specific Driver error"},
      {0x80045000, "IVI MSS Error", "IVI MSS error"},
      {0x80046000, "IVI Vendor Specific Error", "IVI vendor specific error"},
      {0x80004005, "Error", "unknown error"},
      {0x00000002, "Warning", "unknown error"},
  };
  for (const DescribeCase& c : cases) {
    // "1.500000" appears only in messages whose template has a placeholder, as
    // E_IVI_INVALID_VALUE's does.
    const ErrorText text = DescribeError(CViException(static_cast<HRESULT>(c.code)), "1.500000");
    EXPECT_EQ(text.category, c.category) << std::hex << c.code;
    EXPECT_EQ(text.message, c.message) << std::hex << c.code;
  }
}

TEST_F(ReportErrorTest, ExceptionTextIsTheSpecificMessageAndNeverAFormat) {
  // Text on a code of the specific driver's facility becomes the whole message exactly as given.
  // %s and %n stay literal, and an empty text gives an empty message.
  EXPECT_EQ(DescribeError(CViException::WithText(kSpecificDriverError, "Board %s%n busy"), "x").message, "Board %s%n busy");
  EXPECT_EQ(DescribeError(CViException::WithText(kSpecificDriverError, "")).message, "");
  // A code of the IVI-COM table keeps its message, and a text completes it
  // as it stands; the other IVI and VISA facilities keep theirs alone.
  EXPECT_EQ(DescribeError(CViException::WithText(E_IVI_CANNOT_OPEN_FILE, "/s/%s is a FIFO"), "x").message,
            "E_IVI_CANNOT_OPEN_FILE: Cannot open file: /s/%s is a FIFO");
  // An empty text leaves the mapped message alone, without a trailing ": ".
  EXPECT_EQ(DescribeError(CViException::WithText(E_IVI_METHOD_NOT_SUPPORTED, "")).message,
            "E_IVI_METHOD_NOT_SUPPORTED: Method is not supported");
  EXPECT_EQ(DescribeError(CViException::WithText(static_cast<HRESULT>(0x80047005), "ignored")).message,
            "Unknown IVI-COM error. The error code is not mapped.");
  EXPECT_EQ(DescribeError(CViException::WithText(static_cast<HRESULT>(0x80042000), "ignored")).message,
            "IVI Class Driver error");
  EXPECT_EQ(DescribeError(CViException::WithText(static_cast<HRESULT>(0x80040015), "ignored")).message,
            "E_VISA_TMO: Timeout expired before operation completed.");
  // An argument full of conversions is inserted as it stands.
  EXPECT_EQ(DescribeError(CViException(E_IVI_UNKNOWN_CHANNEL_NAME), "%s%n%x").message,
            "E_IVI_UNKNOWN_CHANNEL_NAME: Unknown channel name (%s%n%x)");
  // The exception's own argument fills the template when the caller gives none.
  EXPECT_EQ(DescribeError(CViException::WithArgument(E_IVI_UNKNOWN_CHANNEL_NAME, "Out9")).message,
            "E_IVI_UNKNOWN_CHANNEL_NAME: Unknown channel name (Out9)");
  // Long texts are kept whole.
  const std::string longName(2000, 'n');
  // The message is the template with empty parentheses plus the 2000 characters, so the argument
  // is neither cut nor padded.
  EXPECT_EQ(DescribeError(CViException(E_IVI_UNKNOWN_CHANNEL_NAME), longName).message.size(),
            std::string("E_IVI_UNKNOWN_CHANNEL_NAME: Unknown channel name ()").size() + longName.size());
}

TEST_F(ReportErrorTest, SetsTheErrorObject) {
  // ReportError returns the code it was given. The description is "<category> in the method
  // \"<method>\" in the component \"<component>\".\n" followed by the message. The source is the
  // DLL name from InitErrorReporter, and the GUID is the interface id passed in.
  EXPECT_EQ(ReportError(CViException(E_IVI_INVALID_VALUE), kSomeIid, "put_VoltageLevel", "61.000000"),
            E_IVI_INVALID_VALUE);
  com::ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
  std::string description, source;
  GUID guid{};
  info->GetDescription(&description);
  info->GetSource(&source);
  info->GetGUID(&guid);
  EXPECT_EQ(description,
            "IVI Error in the method \"put_VoltageLevel\" in the component \"Vandrel7300\".\n"
            "E_IVI_INVALID_VALUE: Invalid value (61.000000) passed to method");
  EXPECT_EQ(source, "Vandrel7300.DLL");
  EXPECT_EQ(guid, kSomeIid);
}

TEST_F(ReportErrorTest, SuccessPassesThroughAndLeavesTheErrorObject) {
  com::SetErrorInfoText("earlier failure");
  // S_OK and S_FALSE come back unchanged and leave the error object alone, so "earlier failure"
  // can still be taken afterwards.
  EXPECT_EQ(ReportError(CViException(S_OK), kSomeIid, "Initialize"), S_OK);
  EXPECT_EQ(ReportError(CViException(S_FALSE), kSomeIid, "Initialize"), S_FALSE);
  EXPECT_EQ(com::TakeErrorDescription(), "earlier failure");
  // A warning is reported with an error object like a failure.
  EXPECT_EQ(ReportError(CViException(S_IVI_NSUP_RESET), kSomeIid, "Reset"), S_IVI_NSUP_RESET);
  EXPECT_EQ(com::TakeErrorDescription(),
            "IVI Warning in the method \"Reset\" in the component \"Vandrel7300\".\n"
            "E_IVI_NSUP_RESET: Reset is not supported by this instrument");
}

TEST_F(ReportErrorTest, ComponentNameIsSetOnce) {
  // Called again after SetUpTestSuite's call; the first component name and source stay in place.
  InitErrorReporter("Other", "Other.DLL");
  EXPECT_EQ(ComponentName(), "Vandrel7300");
  EXPECT_EQ(ErrorSource(), "Vandrel7300.DLL");
}

}  // namespace
}  // namespace ivicom
