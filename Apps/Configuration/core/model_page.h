#pragma once
// Page 2 ("Model Name"): the grid grdModelArray with one row per channel of
// every configured analogue board, Select Model and Delete, and the
// special-order data kept per board channel until Finish writes it.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model_dialogs.h"
#include "ports.h"
#include "sup_info.h"

namespace wizard {

struct ModelGrid {
  static constexpr int kColumns = 5;
  using Row = std::array<std::string, kColumns>;
  // Row 0 is the header.
  std::vector<Row> rows{Row{"Board Type", "CH", "Model", "S00", "S01"}};
  int row = 0;  // current row; 0 while the grid has only its header
  uint64_t revision = 0;

  int Rows() const { return static_cast<int>(rows.size()); }
  void Set(int r, int c, std::string text);
};

// The texts of columns S00 and S01 for a model's ModelInfo on a board of `moduleTypeId`.
std::string SettingS00Text(int32_t modelInfo);
std::string SettingS01Text(int32_t modelInfo, int16_t moduleTypeId);

class ModelPage {
 public:
  struct Services {
    Database& database;
    MessageBoxes& boxes;
    Beeper& beeper;
    // Shows the Select Model dialog modally (the dialog shows the special-order one itself).
    std::function<void(SelectModelDialog&)> showSelectModel;
    std::function<void(SupInfoDialog&)> showSupInfo;
  };

  explicit ModelPage(Services services) : s_(std::move(services)) {}

  // Rebuilds the grid from the slots (every time page 2 is entered).
  void Build(Slots* deviceSlots);
  // Grid click, focus and up/down keys: `row` becomes current and the buttons follow it.
  void Click(int row);
  void SelectModel();
  void Delete();

  const ModelGrid& Grid() const { return grid_; }
  bool SelectModelEnabled() const { return selectEnabled_; }
  bool DeleteEnabled() const { return deleteEnabled_; }
  const SupInfoTable& SupInfo() const { return supInfo_; }
  const SupInfoType& LastSupInfo() const { return gSupInfo_; }

 private:
  struct Target {
    int node = 0;
    int channel = 0;
    std::shared_ptr<Slot> slot;
    int16_t moduleTypeId = 0;
  };
  // Node (between "[" and "]" of column 0) and channel (column 1) of the current row.
  std::optional<Target> CurrentTarget();
  // The current target, unless its board is Lon-based (then a beep and nothing).
  std::optional<Target> EditableTarget();
  void ShowModel(int row, const std::optional<TrackRecord>& track, int16_t moduleTypeId);

  Services s_;
  Slots* slots_ = nullptr;
  ModelGrid grid_;
  SupInfoTable supInfo_;
  SupInfoType gSupInfo_;
  std::optional<TrackRecord> gSelTrack_;
  bool selectEnabled_ = false;
  bool deleteEnabled_ = false;
};

}  // namespace wizard
