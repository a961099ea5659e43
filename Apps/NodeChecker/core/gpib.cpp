/*
 * Scans the controller's node addresses for boards. NodeSearch resets the grid's 36 records, then
 * for each address asks S_BOARD for the board code, fills the record's channels through ScanNode
 * and refreshes the grid, pumping events so that Stop can set the cancel flag. FinishSearch hides
 * the progress bar and writes the per-type totals and the HashCode (one digit per node, trailing
 * zeros cut) into the information pane. lineFailed_ carries a failed exchange from one S_BOARD
 * call to the next, and the scan's start time is kept for the report.
 */
#include "gpib.h"

#include <cmath>
#include <limits>

#include "app_error.h"
#include "string_table.h"
#include "text_fields.h"

namespace nodechecker {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Example: one channel gives 8 (binary 1000), three give E (binary 1110).
char HashDigit(int16_t optionType, int16_t numCh) {
  if (optionType <= 0) return '0';
  switch (numCh) {
    case 1: return '8';
    case 2: return 'C';
    case 3: return 'E';
    case 4: return 'F';
    default: return '0';
  }
}

// Example: "8C00E00" gives "8C00E"; a code of zeros only gives the empty string.
std::string TrimHashCode(std::string code) {
  while (!code.empty() && code.back() == '0') code.pop_back();
  return code;
}

int32_t HexToLong(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    const int digit = HexDigitValue(c);
    if (digit < 0) break;
    value = value * 16 + static_cast<uint64_t>(digit);
    // Checked after each digit, so a ninth significant digit throws before the value can grow
    // further; values above FFFFFFFF are refused, and those above 7FFFFFFF come back negative.
    if (value > std::numeric_limits<uint32_t>::max()) throw Overflow();
  }
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

int32_t ErrReplyCode(std::string_view reply) {
  // Characters 5 to 11 only: for "ERR 12\r\n" the field is "12\r\n", trimmed to "12", giving -12;
  // an explicit minus sign gives the positive value.
  std::string_view number = reply.size() > 4 ? reply.substr(4, 7) : std::string_view{};
  while (!number.empty() && IsBlank(number.front())) number.remove_prefix(1);
  while (!number.empty() && IsBlank(number.back())) number.remove_suffix(1);
  bool negative = false;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  if (number.empty()) throw TypeMismatch();
  int64_t value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') throw TypeMismatch();
    value = value * 10 + (c - '0');
  }
  return static_cast<int32_t>(negative ? value : -value);
}

CGpib::CGpib(std::unique_ptr<Control> control, Services services)
    : control_(std::move(control)), s_(std::move(services)) {
  control_->PutSpecial(kConfigurationMode);
}

CGpib::~CGpib() { control_->Disconnect(); }

void CGpib::ProgressStep(float amount) {
  progress_ += amount;
  s_.window.progress.value = static_cast<int>(std::nearbyint(progress_));
}

int32_t CGpib::S_BOARD(int16_t node) {
  const int32_t session = control_->HVisa();
  // After a failed exchange the control first catches up with the line (its
  // reply may still come); that exchange gets the short time-out too. When the
  // controller does not answer it either, it has stopped answering: the
  // failure ends the scan instead of costing a time-out at every later node.
  const bool catchingUp = lineFailed_;
  std::string reply;
  bool sent = false;
  try {
    // When catching up, the send itself waits for the line, so the short time-out is set before
    // it; otherwise only the reply wait gets it.
    if (catchingUp) s_.timeout.Set(session, kBoardQueryTimeoutMs);
    control_->SetString("[BOARD? " + std::to_string(node));
    sent = true;
    if (!catchingUp) s_.timeout.Set(session, kBoardQueryTimeoutMs);
    reply = control_->GetString();
    s_.timeout.Set(session, kNormalTimeoutMs);
  } catch (const AppError&) {
    s_.timeout.Set(session, kNormalTimeoutMs);
    // The send after a failed exchange failed too: rethrown, it reaches NodeSearch's handler and
    // ends the scan.
    if (catchingUp && !sent) throw;
    lineFailed_ = true;  // no board; the reply may still come
    return 0;
  }
  lineFailed_ = false;
  if (reply.starts_with("ERR")) {
    try {
      return ErrReplyCode(reply);
    } catch (const AppError&) {
      return 0;
    }
  }
  // Only the first four characters count, so the code is at most FFFF (65535); "000A" gives 10, an
  // analogue board returned as is.
  const int32_t code = HexToLong(std::string_view(reply).substr(0, 4));
  if (code < 16) return code;
  // A digital board keeps its module type id in EEPROM word 1. Without it the
  // query has failed: the board code is no module type id.
  try {
    return control_->EepData(node, 1);
  } catch (const AppError&) {
    lineFailed_ = true;
    return 0;
  }
}

void CGpib::NodeSearch(CGrid& grid) {
  cancel_ = false;
  lineFailed_ = false;
  s_.window.infoText.clear();
  searchDate_ = s_.now();
  try {
    for (int i = 0; i < kNodeCount; ++i) {
      Node& record = grid.GetNode(i);
      // Each record starts as no board with two channels, so the grid shows two rows per node
      // until its address is scanned.
      record.SetCh(0, 0);
      record.SetCh(1, 0);
      record.SetOptionType(0);
      record.SetNumCh(2);
    }
    auto& progress = s_.window.progress;
    progress.visible = true;
    progress_ = 0;
    progress.value = 0;
    progress.minimum = 0;
    // Thirty units per node, ten each before the query, after it and after the refresh: 36 nodes
    // give 1080.
    progress.maximum = kNodeCount * kProgressUnitsPerNode;
    hashCode_.clear();

    const std::string& searching = LoadString(str::kSearching);
    for (int16_t node = 1; node <= kNodeCount; ++node) {
      ProgressStep(10);
      s_.window.statusText = searching + " " + std::to_string(node) + "/" + std::to_string(kNodeCount);
      // Example: node 9 gives 9 / 36 * 100 = 25%.
      const auto percent = static_cast<long>(std::nearbyint(node / static_cast<double>(kNodeCount) * 100));
      progress.toolTip = searching + " " + std::to_string(percent) + "%";
      // Checked after the status is written, so a Stop during node 5 shows node 6 in the status
      // and then ends before querying it.
      if (cancel_) break;
      ScanNode(grid, node);
      ProgressStep(10);
      s_.pump.DoEvents();
      grid.Refresh();
      ProgressStep(10);
      s_.pump.DoEvents();
    }
  } catch (const AppError& e) {
    // Report the failure and close the scan like a stopped one, so the window
    // is not left with its progress bar up and a half-written status.
    cancel_ = true;
    s_.boxes.ShowErrorBox(e.Number(), e.Description());
    try {
      grid.Refresh();  // the grid and the totals show what was found
    } catch (const AppError&) {
    }
  }
  // Runs on a stop, on a failure and on completion, so the bar is hidden and the pane written each
  // time.
  FinishSearch(grid);
}

void CGpib::ScanNode(CGrid& grid, int16_t node) {
  char digit = '0';
  const int32_t code = S_BOARD(node);
  Node& record = grid.GetNode(node - 1);
  record.SetOptionType(code);
  if (record.OptionType() > 0) {
    const int16_t n = record.NumCh();
    digit = HashDigit(record.OptionType(), n);
    for (int c = 0; c < n; ++c) {
      if (record.OptionType() < 16)
        record.SetCh(c, ToInt16(control_->EepData(node, static_cast<int16_t>(c + 1))));
      else
        record.SetChModelName(c, s_.lookups.ChannelModelName(record.OptionType(), true, c + 1));
    }
  }
  hashCode_ += digit;
}

void CGpib::FinishSearch(CGrid& grid) {
  auto& progress = s_.window.progress;
  progress.value = progress.maximum;
  s_.pump.DoEvents();
  progress.visible = false;
  hashCode_ = TrimHashCode(hashCode_);

  const std::string& typeHeader = LoadString(str::kTotalBoardType);
  std::string info = LoadString(str::kTotal) + kCrLf;
  info += "  " + typeHeader + kTab + LoadString(str::kTotalNumbers) + kCrLf;
  info += "  " + LoadString(str::kTotalRule) + kCrLf;
  for (int i = 0; i < kResultRows; ++i) {
    const Result& row = grid.GetResult(i);
    // No-board, error-code and unused rows (type 0 or below) are left out of the totals.
    if (row.optionType <= 0) continue;
    info += "  " + FixedField(row.optionTypeName, typeHeader.size()) + kTab + std::to_string(row.optionTypeTotal) +
            kCrLf;
  }
  s_.window.statusText = cancel_ ? kCancelled : LoadString(str::kEnd);
  s_.window.infoText = info + kCrLf + "HashCode=" + hashCode_;
}

}  // namespace nodechecker
