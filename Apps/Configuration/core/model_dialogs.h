#pragma once
// The dialogs of model selection: frmSelectModelDlg (a series, then one of its
// models) and frmSupInfoDlg (the ratings of a special-order supply).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ports.h"
#include "sup_info.h"

namespace wizard {

class SupInfoDialog;

// frmSelectModelDlg. OK on the special-order model opens the special-order
// dialog and closes only once that was confirmed.
class SelectModelDialog {
 public:
  struct Services {
    std::vector<SeriesRecord> series;  // m_SeriesTypes
    std::optional<TrackRecord>& selTrack;  // gSelTrack
    SupInfoType& supInfo;                  // gSupInfo
    MessageBoxes& boxes;
    Beeper& beeper;
    // Shows the special-order dialog modally.
    std::function<void(SupInfoDialog&)> showSupInfo;
  };

  explicit SelectModelDialog(Services services) : s_(std::move(services)) {}

  void Load();
  // Click on the series list.
  void ClickSeries(int index);
  void SelectModel(int index) { modelIndex_ = index; }
  void Ok();
  void Cancel();

  const std::vector<std::string>& SeriesNames() const { return seriesNames_; }
  const std::vector<std::string>& ModelNames() const { return modelNames_; }
  int SeriesIndex() const { return seriesIndex_; }
  int ModelIndex() const { return modelIndex_; }
  const std::string& Tag() const { return tag_; }
  bool Closed() const { return closed_; }
  // Closed with a model chosen (OK, and for the special-order model its ratings confirmed).
  bool Accepted() const { return accepted_; }

 private:
  void FillModels(int seriesIndex);

  Services s_;
  std::vector<std::string> seriesNames_;
  std::vector<std::string> modelNames_;
  int seriesIndex_ = -1;
  int modelIndex_ = -1;
  int lastSeriesIndex_ = 0;  // m_LastSeriesIndex
  std::string tag_;
  bool closed_ = false;
  bool accepted_ = false;
};

// frmSupInfoDlg. The decimal-point boxes take typed text; a text that is not
// one of the ten entries is refused like a wrong value.
class SupInfoDialog {
 public:
  static constexpr const char* kCaption = "Infomation";

  SupInfoDialog(SupInfoType& supInfo, std::string& selectModelTag, MessageBoxes& boxes, Beeper& beeper)
      : supInfo_(supInfo), selectTag_(selectModelTag), boxes_(boxes), beeper_(beeper) {}

  void Load();
  void Ok();
  void Cancel();

  // The texts of txtMaxVoltage, txtMaxCurrent and of the two combo boxes, as the user left them.
  std::string maxVoltage;
  std::string maxCurrent;
  std::string formatV;
  std::string formatA;
  bool Closed() const { return closed_; }

 private:
  SupInfoType& supInfo_;
  std::string& selectTag_;
  MessageBoxes& boxes_;
  Beeper& beeper_;
  bool closed_ = false;
};

// The list index of a typed format text; -1 when it is none of the entries.
int FormatIndexOf(const std::string& text);

}  // namespace wizard
