/*
 * Runs the two model-selection dialogs without widgets: Load fills their lists or texts, clicks
 * and typed text change their state, and Ok or Cancel sets the closed flag the showing code waits
 * on. Ok of the selection dialog writes the chosen track to the shared selTrack. For the
 * special-order track it first opens the ratings dialog, which shares this dialog's tag, so Cancel
 * there keeps the selection dialog open.
 */
#include "model_dialogs.h"

namespace wizard {

void SelectModelDialog::Load() {
  seriesNames_.clear();
  for (const SeriesRecord& series : s_.series) seriesNames_.push_back(series.name);
  tag_.clear();
  closed_ = accepted_ = false;
  // An empty series list leaves both indexes at -1, so Ok beeps instead of indexing.
  FillModels(seriesNames_.empty() ? -1 : 0);
  lastSeriesIndex_ = 0;
}

void SelectModelDialog::FillModels(int seriesIndex) {
  seriesIndex_ = seriesIndex;
  modelNames_.clear();
  if (seriesIndex >= 0)
    for (const TrackRecord& track : s_.series[static_cast<size_t>(seriesIndex)].tracks)
      modelNames_.push_back(track.name);
  modelIndex_ = modelNames_.empty() ? -1 : 0;
}

void SelectModelDialog::ClickSeries(int index) {
  // Clicking the series already shown does nothing, so the chosen model index is not reset to 0.
  if (index == lastSeriesIndex_ || index < 0 || index >= static_cast<int>(s_.series.size())) return;
  FillModels(index);
  lastSeriesIndex_ = index;
}

void SelectModelDialog::Ok() {
  if (seriesIndex_ < 0 || modelIndex_ < 0 || modelIndex_ >= static_cast<int>(modelNames_.size())) {
    s_.beeper.Beep();  // nothing chosen: the dialog stays open
    return;
  }
  // selTrack is written before the special-order check, so a cancelled ratings dialog leaves it
  // holding this track while Accepted stays false.
  s_.selTrack = s_.series[static_cast<size_t>(seriesIndex_)].tracks[static_cast<size_t>(modelIndex_)];
  if (s_.selTrack->id == kSpecialOrderTrackId) {
    tag_.clear();
    SupInfoDialog dialog(s_.supInfo, tag_, s_.boxes, s_.beeper);
    dialog.Load();
    if (s_.showSupInfo) s_.showSupInfo(dialog);
    // A dialog that was never closed, for example because showSupInfo is empty, also keeps this
    // dialog open.
    if (tag_ == "CANCEL" || !dialog.Closed()) return;
  }
  accepted_ = true;
  closed_ = true;
}

void SelectModelDialog::Cancel() { closed_ = true; }

int FormatIndexOf(const std::string& text) {
  for (size_t i = 0; i < kFormatNames.size(); ++i)
    if (kFormatNames[i] == text) return static_cast<int>(i);
  return -1;
}

void SupInfoDialog::Load() {
  maxVoltage = RatingText(supInfo_.MaxV);
  maxCurrent = RatingText(supInfo_.MaxA);
  auto name = [](int16_t code) {
    return code >= 0 && code < static_cast<int>(kFormatNames.size()) ? std::string(kFormatNames[static_cast<size_t>(code)])
                                                                      : std::string();
  };
  formatV = name(supInfo_.FormatV);
  formatA = name(supInfo_.FormatA);
  closed_ = false;
}

void SupInfoDialog::Ok() {
  const TypedNumber v = ReadLeadingNumber(maxVoltage);
  const TypedNumber a = ReadLeadingNumber(maxCurrent);
  const int fv = FormatIndexOf(formatV);
  const int fa = FormatIndexOf(formatA);
  // Current is checked only when voltage passed, so the error box reports the first failing pair.
  std::optional<int32_t> code = CheckCount(v, fv);
  if (!code) code = CheckCount(a, fa);
  if (code) {
    beeper_.Beep();
    boxes_.ShowErrorBox(*code, GetErrMsg(*code));
    return;
  }
  supInfo_ = SupInfoType{v.value, a.value, static_cast<int16_t>(fv), static_cast<int16_t>(fa)};
  closed_ = true;
}

void SupInfoDialog::Cancel() {
  selectTag_ = "CANCEL";
  closed_ = true;
}

}  // namespace wizard
