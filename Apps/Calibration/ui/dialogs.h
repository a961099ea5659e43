#pragma once
// The calibration program's three modal dialogs: the measurement dialog
// frmCalib, the manual DAC dialog frmManualDacSet and the OVP progress dialog
// frmOVP with the busy indicator.
#include <QDialog>
#include <QValidator>
#include <functional>
#include <optional>
#include <string>

#include "com/comptr.h"
#include "com/dispatch.h"
#include "frm_main_model.h"
#include "ports.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace calib {

class WhirlWidget;

// Filters the key presses of a text box as the program's key filters say;
// a refused key beeps.
class KeyFilteredEdit;

// Holds a text box to what its key filter takes, whatever way the text comes
// in (a paste, a drop): an edit that brings in a character the filter would
// refuse is refused as a whole. Whether the text makes a number is checked
// where it is used.
class KeyFilterValidator : public QValidator {
 public:
  KeyFilterValidator(std::function<bool(char)> accept, QObject* parent);
  State validate(QString& input, int& pos) const override;

 private:
  std::function<bool(char)> accept_;
};

class FrmCalib : public QDialog {
 public:
  FrmCalib(const std::string& caption, const std::string& prompt, double lowerLimit, double upperLimit,
           std::string decimal, MessageBoxes& boxes, QWidget* parent);
  std::optional<double> Accepted() const { return accepted_; }
  QLineEdit* Text() const { return text_; }
  void Ok();

 private:
  double lower_, upper_;
  std::string decimal_;
  MessageBoxes& boxes_;
  QLineEdit* text_ = nullptr;
  std::optional<double> accepted_;
};

class FrmManualDacSet : public QDialog {
 public:
  FrmManualDacSet(const std::string& caption, std::string decimal, QWidget* parent);
  std::optional<double> Accepted() const { return accepted_; }
  QLineEdit* Text() const { return text_; }
  void Ok();

 private:
  std::string decimal_;
  QLineEdit* text_ = nullptr;
  std::optional<double> accepted_;
};

// Runs the search when it shows; Cancel and the close box end the ramp.
class FrmOvp : public QDialog {
 public:
  FrmOvp(const std::string& caption, FrmMainModel& main, com::ComPtr<IDispatch> whirl, QWidget* parent);
  ~FrmOvp() override;
  FrmOvpModel& Model() { return *model_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Activate();
  void CancelClicked();
  void ShowDebug();

  std::unique_ptr<BusyIndicator> indicator_;
  std::unique_ptr<EventPump> pump_;
  std::unique_ptr<FrmOvpModel> model_;
  WhirlWidget* whirl_ = nullptr;
  QLabel* dacV_ = nullptr;
  QLabel* dacOvp_ = nullptr;
  QLabel* fau_ = nullptr;
  bool started_ = false;
  bool activating_ = false;
};

// The character that a key press types, as the key filters see it: 8 for
// Backspace, 127 for any character outside ASCII, 0 for keys that type
// nothing (moves, Delete), which pass every filter.
char KeyPressChar(const QKeyEvent& event);

// The title of the program's message boxes.
inline constexpr const char* kProgramTitle = "RMC7300 Calibration";

}  // namespace calib
