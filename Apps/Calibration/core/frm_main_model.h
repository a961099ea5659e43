#pragma once
// frmMain of the calibration program without its widgets: start-up, node and
// channel selection, the tab switch, the typed maxima, the four calibration
// points with their completion checks, the coefficients and the backup copy,
// the OVP buttons, the menus and shut-down. The OVP dialog's search is
// FrmOvpModel, which works on this model's selection.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "coefficients.h"
#include "form_state.h"
#include "ports.h"

namespace calib {

inline constexpr double kNoValue = -9999;  // no measured value, limit or typed code

enum class Point { kVoltageOffset, kVoltageGain, kCurrentOffset, kCurrentGain };

// The program-wide state.
struct Globals {
  bool autoMode = true;
  bool calibPending = false;
  double measureData = kNoValue;
  double upperLimit = kNoValue;
  double lowerLimit = kNoValue;
  double dacData = kNoValue;
  std::string decimal = ".";
};

// The measured state of one point.
struct PointState {
  double value = kNoValue;  // measured value accepted
  double adc = 0;           // ADC reading taken with it
  double manualDac = 0;     // DAC code typed in manual mode
  bool flag = false;        // the point counts as measured
};

class FrmMainModel {
 public:
  struct Services {
    // ZelBase with Initialize called; throws AppError when that fails.
    std::function<std::unique_ptr<Catalogue>()> createCatalogue;
    Control* control = nullptr;
    MessageBoxes* boxes = nullptr;
    DevNameSource* devName = nullptr;
    Dialogs* dialogs = nullptr;
    // The Instrument Options dialog, modal: nothing on Cancel, else the mode
    // it chose (true: automatic).
    std::function<std::optional<bool>()> showOptionsDialog;
    // Opens a file through the shell; failures are the caller's to ignore.
    std::function<void(const std::string&)> openDocument;
    // The regional decimal separator (ReadIntlSettings).
    std::function<std::string()> readIntlSettings;
    std::string programFolder;
    // Where the calibration backup files go.
    std::string backupFolder;
  };

  explicit FrmMainModel(Services services);
  ~FrmMainModel();
  FrmMainModel(const FrmMainModel&) = delete;
  FrmMainModel& operator=(const FrmMainModel&) = delete;

  // Load: false when start-up failed (the error was shown; the program ends).
  bool Load();
  // Unload: closes the session.
  void Unload();

  void SelectNode(std::optional<std::string> nodeText);
  void SelectChannel(std::optional<std::string> channelText);
  // The user (or the program) selected `tab`.
  void SelectTab(int tab);
  // KeyPress of a typed maximum: true when the key is taken.
  bool MaximumKeyPress(Quantity quantity, char key);
  // The text of a typed maximum as the user left it; a change disables the
  // full-scale button of its quantity, as a typed key does.
  void SetManualMaxText(Quantity quantity, const std::string& text);

  void CalibrationPoint(Point point);
  void OvpOffsetClick();
  void OvpGainClick();

  void Options();
  void HelpDoc();
  void About();

  // ---- used by the OVP dialog and the tests
  void DacReset();
  // The backup copy with ".CAL" (voltage) or ".cal"; throws AppError.
  void BackupCopy(bool voltageExtension);
  // Channel 1 or 2 of the selection (1 when cboChannel's number is 1).
  int ChannelNumber() const;
  // Switches the selected channel's output (or load) on or off.
  void SwitchChannel(bool on);
  // The error box with the failure's number and description.
  void ShowError(int32_t number, const std::string& description);
  void ShowMessage(int32_t code);

  Module* CurrentModule() const { return module_.get(); }
  Supply* CurrentSupply() const { return supply_.get(); }
  const std::optional<TrackRecord>& Track() const { return track_; }
  Dialogs& Dlg() const { return *s_.dialogs; }

  const FormState& State() const { return form_; }
  FormState& MutableState() { return form_; }
  Globals& Global() { return g_; }
  const PointState& PointOf(Point point) const { return points_[static_cast<size_t>(point)]; }
  bool VoltageCalibrated() const { return voltageCalibrated_; }
  bool CurrentCalibrated() const { return currentCalibrated_; }

  double ovpOffsetData = 0;
  double ovpGainData = 32767;
  bool ovpOffsetFlag = false;

 private:
  void NodeSelected();
  void ChannelSelected();
  void TabClicked();
  void RunPoint(Point point);
  void TrimmerPath(Point point, int channel);
  void CheckMeasured(Quantity quantity);
  void EepromSet(Quantity quantity);
  void ResetSession();
  // False (with message 3103) when the selected channel has no model.
  bool SupplyHasModel();
  std::string& ResultLabel(Point point);
  PointState& PointAt(Point point) { return points_[static_cast<size_t>(point)]; }

  Services s_;
  Globals g_;
  FormState form_;
  std::unique_ptr<Catalogue> catalogue_;
  std::shared_ptr<Module> module_;
  std::shared_ptr<Supply> supply_;
  std::optional<TrackRecord> track_;
  std::array<PointState, 4> points_ {};
  bool voltageCalibrated_ = false;
  bool currentCalibrated_ = false;
  int prevTab_ = kVoltageTab;
  bool skipTabCheck_ = false;
};

// The modal OVP dialog frmOVP without its widgets: the search it runs when it
// shows, Cancel and closing.
class FrmOvpModel {
 public:
  FrmOvpModel(FrmMainModel& main, BusyIndicator& whirl, EventPump& pump);

  // Activate: runs the search chosen by the main form's OVP flag once. The
  // dialog closes when it returns.
  void Activate();
  // Cancel, or closing the dialog from its frame while the search runs: the
  // search stops at its next round without storing anything.
  void Cancel();
  // Every closing: channel off, DACs reset.
  void Unload();
  bool Running() const { return running_; }

  // The three diagnostic labels.
  std::string debugDacV, debugDacOvp, debugFau = "FAU?";

 private:
  void Search(bool offset);
  void StoreAndCopy(bool offset, double stop);

  FrmMainModel& main_;
  BusyIndicator& whirl_;
  EventPump& pump_;
  bool running_ = false;
};

}  // namespace calib
