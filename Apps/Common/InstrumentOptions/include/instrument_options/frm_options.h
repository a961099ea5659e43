#pragma once
// The Instrument Options dialog: binds its widgets to an OptionsModel.
// Callers show it modally and read Tag() afterwards ("1" OK, "2" Cancel).
#include <QDialog>

#include "instrument_options/options_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace options {

class FrmOptions : public QDialog {
  Q_OBJECT

 public:
  // Loads the model (resource list, DevName) as the dialog is built.
  explicit FrmOptions(OptionsModel& model, QWidget* parent = nullptr);

  QString Tag() const { return QString::fromStdString(model_.Tag()); }

 protected:
  void showEvent(QShowEvent* event) override;
  // Esc, and a close from elsewhere (the window has no close box): Cancel.
  void reject() override;

 private:
  void CheckInstrumentId();
  void Ok();

  OptionsModel& model_;
  QLabel* picture1_;
  QLabel* label2_;
  QLabel* label1_;
  QComboBox* cboDevice_;
  QPushButton* cmdIoCheck_;
  QLineEdit* txtIdnResponse_;
  QPushButton* cmdOK_;
  QPushButton* btnCancel_;
};

}  // namespace options
