/*
 * Builds page 2's grid from the slots, with one row per channel of each board whose type has no
 * tracks of its own. It maps the current row back to a slot and channel by parsing the node
 * between brackets in column 0 and the channel in column 1. Select Model and Delete change that
 * channel's track through the slot, store special-order ratings per node and channel, and redraw
 * only that row. Slot errors are swallowed step by step, so one bad slot or channel leaves the
 * rest of the grid usable.
 */
#include "model_page.h"

#include <cstdlib>

namespace wizard {
namespace {

// Bit masks of ModelInfo: bits 4-5 give column S00 and bits 6-7 give column S01.
constexpr int32_t kSettingS00 = 0x0030;
constexpr int32_t kSettingS01 = 0x00C0;

// The leading whole number of a text, as the grid's cells give node and channel; 0 when none.
int LeadingInt(const std::string& text) {
  // strtol skips leading spaces and stops at the first non-digit, so " 12x" gives 12 and "" gives
  // 0.
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

void ModelGrid::Set(int r, int c, std::string text) {
  auto& cell = rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
  // An unchanged text leaves revision alone, so revision counts only real changes.
  if (cell == text) return;
  cell = std::move(text);
  ++revision;
}

std::string SettingS00Text(int32_t modelInfo) {
  switch (modelInfo & kSettingS00) {
    case 0x10: return "L";
    case 0x20: return "M";
    case 0x30: return "H";
    default: return {};
  }
}

std::string SettingS01Text(int32_t modelInfo, int16_t moduleTypeId) {
  switch (modelInfo & kSettingS01) {
    case 0x40: return moduleTypeId == 1 ? "L" : "NC";
    // On module types other than 1 this bit pattern shows an empty cell, the same as an unset
    // field.
    case 0x80: return moduleTypeId == 1 ? "M" : "";
    case 0xC0: return moduleTypeId == 1 ? "H" : "NO";
    default: return {};
  }
}

void ModelPage::Build(Slots* slots) {
  slots_ = slots;
  // Keeps only the header and drops the rows of any earlier build; row 0 means no current row.
  grid_.rows.resize(1);
  grid_.row = 0;
  ++grid_.revision;
  if (!slots) return;
  int32_t count = 0;
  try {
    count = slots->Count();
  } catch (const AppError&) {
    // A failing count leaves a grid holding only its header.
    return;
  }
  for (int node = 1; node <= count; ++node) {
    try {
      const std::shared_ptr<Slot> slot = slots->Item(node);
      const auto type = slot->ModuleType();
      // A board whose models come with its module type gets no rows.
      if (!type || type->hasOwnTracks) continue;
      for (int channel = 1; channel <= type->numChannel; ++channel) {
        grid_.rows.push_back(
            {"[" + std::to_string(node) + "]  " + type->name, std::to_string(channel), "", "", ""});
        try {
          // Rows() - 1 is the row just pushed; a failed track read leaves its model columns empty.
          ShowModel(grid_.Rows() - 1, slot->Track(channel), type->id);
        } catch (const AppError&) {
        }
      }
    } catch (const AppError&) {
      // The build goes on with the next slot.
    }
  }
  // The first channel row becomes current whenever at least one row was added.
  if (grid_.Rows() > 1) grid_.row = 1;
}

void ModelPage::ShowModel(int row, const std::optional<TrackRecord>& track, int16_t moduleTypeId) {
  grid_.Set(row, 2, track ? track->name : "");
  grid_.Set(row, 3, track ? SettingS00Text(track->modelInfo) : "");
  grid_.Set(row, 4, track ? SettingS01Text(track->modelInfo, moduleTypeId) : "");
}

std::optional<ModelPage::Target> ModelPage::CurrentTarget() {
  if (!slots_ || grid_.row < 1 || grid_.row >= grid_.Rows()) return std::nullopt;
  const ModelGrid::Row& cells = grid_.rows[static_cast<size_t>(grid_.row)];
  const size_t open = cells[0].find('[');
  const size_t close = cells[0].find(']');
  // A column-0 text without a bracketed node yields no target, and both buttons are disabled.
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  Target target;
  target.node = LeadingInt(cells[0].substr(open + 1, close - open - 1));
  target.channel = LeadingInt(cells[1]);
  try {
    target.slot = slots_->Item(target.node);
    const auto type = target.slot->ModuleType();
    if (!type) return std::nullopt;
    target.moduleTypeId = type->id;
  } catch (const AppError&) {
    return std::nullopt;
  }
  return target;
}

void ModelPage::Click(int row) {
  if (row >= 1 && row < grid_.Rows()) grid_.row = row;
  if (grid_.Rows() <= 1) {
    selectEnabled_ = deleteEnabled_ = false;
    return;
  }
  const auto target = CurrentTarget();
  // Both buttons follow the row and are enabled only for a row that resolves to a board type below
  // kFirstLonId.
  selectEnabled_ = deleteEnabled_ = target && target->moduleTypeId < kFirstLonId;
}

std::optional<ModelPage::Target> ModelPage::EditableTarget() {
  auto target = CurrentTarget();
  if (target && target->moduleTypeId >= kFirstLonId) {
    s_.beeper.Beep();  // a Lon-based board's models come with it
    return std::nullopt;
  }
  return target;
}

void ModelPage::SelectModel() {
  const auto target = EditableTarget();
  if (!target) return;
  try {
    // Starts gSelTrack_ from the channel's current track; the dialog holds it by reference and
    // overwrites it on Ok.
    gSelTrack_ = target->slot->Track(target->channel);
  } catch (const AppError&) {
    gSelTrack_.reset();
  }
  std::vector<SeriesRecord> series;
  try {
    series = s_.database.SeriesTypes();
  } catch (const AppError&) {
  }
  SelectModelDialog dialog({std::move(series), gSelTrack_, gSupInfo_, s_.boxes, s_.beeper, s_.showSupInfo});
  dialog.Load();
  if (s_.showSelectModel) s_.showSelectModel(dialog);
  // A cancelled dialog assigns nothing: the channel keeps its model and data.
  if (!dialog.Accepted() || !gSelTrack_) return;
  std::optional<TrackRecord> model;
  try {
    // The slot returns the model it now holds, and the row shows that model rather than the one
    // picked.
    model = target->slot->ReplaceTrack(target->channel, gSelTrack_->id);
  } catch (const AppError&) {
    return;
  }
  // Only the special-order model stores the ratings left in gSupInfo_ under this node and channel;
  // a failed store is ignored.
  if (model && model->id == kSpecialOrderTrackId) {
    try {
      supInfo_.Set(target->node, target->channel, gSupInfo_);
    } catch (const AppError&) {
    }
  }
  ShowModel(grid_.row, model, target->moduleTypeId);
}

void ModelPage::Delete() {
  const auto target = EditableTarget();
  if (!target) return;
  try {
    // Track id 0 clears the channel's model.
    target->slot->ReplaceTrack(target->channel, 0);
  } catch (const AppError&) {
    return;  // the channel keeps its model, and the row shows it
  }
  ShowModel(grid_.row, std::nullopt, target->moduleTypeId);
}

}  // namespace wizard
