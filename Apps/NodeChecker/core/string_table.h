#pragma once
// The program's string table: every text the node checker shows, by number.
#include <string>

namespace nodechecker {

// Numbers of the strings the code asks for by name.
namespace str {
inline constexpr int kCaption = 101;
inline constexpr int kMenuFile = 102;
inline constexpr int kMenuExit = 105;
inline constexpr int kMenuInstrument = 106;
inline constexpr int kMenuNodeSearch = 107;
inline constexpr int kMenuDevice = 108;
inline constexpr int kMenuHelp = 109;
inline constexpr int kMenuInfo = 110;
inline constexpr int kMenuStop = 111;
inline constexpr int kMenuEdit = 112;
inline constexpr int kMenuCopy = 113;
inline constexpr int kMenuNodeFineView = 114;
inline constexpr int kInfoToolTip = 115;
inline constexpr int kColNodeAddress = 201;
inline constexpr int kColBoardType = 202;
inline constexpr int kColChannel = 203;
inline constexpr int kColModel = 204;
inline constexpr int kNothing = 301;
inline constexpr int kNoBoard = 305;
inline constexpr int kUnknown = 308;
inline constexpr int kMaker = 405;
inline constexpr int kTipCopy = 601;
inline constexpr int kTipFind = 602;
inline constexpr int kTipStop = 603;
inline constexpr int kTipViewAll = 604;
inline constexpr int kSearching = 701;
inline constexpr int kCannotConnect = 702;
inline constexpr int kEnd = 705;
inline constexpr int kTipDeviceName = 706;
inline constexpr int kTipStatus = 707;
inline constexpr int kPleaseStart = 709;
inline constexpr int kReportTitle = 801;
inline constexpr int kReportDate = 802;
inline constexpr int kReportResult = 803;
inline constexpr int kReportNode = 804;
inline constexpr int kReportBoardType = 805;
inline constexpr int kReportChannel = 806;
inline constexpr int kReportModel = 807;
inline constexpr int kReportRule = 808;
inline constexpr int kTotal = 901;
inline constexpr int kTotalBoardType = 902;
inline constexpr int kTotalRule = 904;
inline constexpr int kTotalNumbers = 906;
inline constexpr int kCannotExit = 1001;
}  // namespace str

// The text of string `number`; empty for a number the table does not hold.
const std::string& LoadString(int number);

// The status text after a stopped search (not in the table).
inline constexpr const char* kCancelled = "Cancelled";

}  // namespace nodechecker
