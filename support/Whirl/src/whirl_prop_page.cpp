/*
 * Keeps the page's TimerRate as text. Activate copies the rate from the page's objects into the
 * text and marks the page clean. SetTimerRateText records each user edit and marks the page dirty.
 * Apply parses and range-checks the text, then writes it to every object. A refused value changes
 * no control and does not mark the page clean.
 */
#include "whirl_prop_page.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "com/errorinfo.h"
#include "com/string_table.h"
#include "resources.h"

namespace whirl {
namespace {

// The box's number: a whole decimal number with blanks around it allowed.
std::optional<int64_t> ParseRate(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // " 42 " parses to 42. "", "4x", "+5" and "1.5" fail, because from_chars takes no plus sign and
  // must consume the whole text.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

HRESULT CWhirlPropPage::GetPageInfo(PropPageInfo* info) {
  if (info == nullptr) return E_POINTER;
  info->title = com::LoadString(res::kIdsPageCaption);
  info->size = {res::kPageWidth, res::kPageHeight};
  info->docString.clear();
  info->helpFile.clear();
  info->helpContext = 0;
  return S_OK;
}

HRESULT CWhirlPropPage::Activate() {
  ForEachObject<_DWhirl>([this](_DWhirl* control) {
    int32_t rate = 0;
    // Each successful read overwrites the text, so with several objects only one rate remains.
    if (SUCCEEDED(control->get_TimerRate(&rate))) timerRateText_ = std::to_string(rate);
  });
  MarkClean();
  return S_OK;
}

HRESULT CWhirlPropPage::Apply() {
  const auto rate = ParseRate(timerRateText_);
  // The range is checked on the 64-bit value before the cast, so 70000 or 5000000000 are refused
  // rather than truncated.
  if (!rate || *rate < kPageMinTimerRate || *rate > kPageMaxTimerRate) {
    com::SetErrorInfoText(kTimerRateRangeMessage, res::kPageName, IWhirlPropPage::kIid);
    return E_INVALIDARG;
  }
  ForEachObject<_DWhirl>([&](_DWhirl* control) { control->put_TimerRate(static_cast<int32_t>(*rate)); });
  MarkClean();
  return S_OK;
}

HRESULT CWhirlPropPage::GetTimerRateText(std::string* text) {
  if (text == nullptr) return E_POINTER;
  *text = timerRateText_;
  return S_OK;
}

HRESULT CWhirlPropPage::SetTimerRateText(const std::string& text) {
  timerRateText_ = text;
  MarkDirty();
  return S_OK;
}

}  // namespace whirl
