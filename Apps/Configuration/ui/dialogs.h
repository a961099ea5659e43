#pragma once
// The wizard's modal dialogs as thin Qt views over their models: the two wait
// dialogs, the Node Search progress dialog, Select Model and the special-order
// dialog.
#include <QDialog>
#include <QTimer>
#include <array>
#include <functional>

#include "model_dialogs.h"
#include "node_search.h"
#include "wait_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace wizard {

// frmConnectDlg and frmConnect0Dlg.
class FrmConnectDlg : public QDialog {
  Q_OBJECT

 public:
  FrmConnectDlg(WaitDialog& model, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;  // Esc and the close box: as Cancel

 private:
  void Tick();
  void Sync();

  WaitDialog& model_;
  QTimer timer1_;
  std::array<QLabel*, WaitDialog::kPictures> imgPushBtn_{};
};

// frmProgressDlg: the search runs when the dialog is shown and closes it at its end.
class FrmProgressDlg : public QDialog {
  Q_OBJECT

 public:
  FrmProgressDlg(NodeSearch& model, QWidget* parent = nullptr);
  void Sync();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Esc: as Cancel; the dialog closes when the search stops

 private:
  NodeSearch& model_;
  QProgressBar* pgbarNodeCount_;
};

class FrmSupInfoDlg : public QDialog {
  Q_OBJECT

 public:
  FrmSupInfoDlg(SupInfoDialog& model, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void Ok();

  SupInfoDialog& model_;
  QLineEdit* txtMaxVoltage_;
  QLineEdit* txtMaxCurrent_;
  QComboBox* cmbFormatV_;
  QComboBox* cmbFormatA_;
};

class FrmSelectModelDlg : public QDialog {
  Q_OBJECT

 public:
  FrmSelectModelDlg(SelectModelDialog& model, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void Sync();
  void Ok();

  SelectModelDialog& model_;
  QListWidget* lstSeriesName_;
  QListWidget* lstModelName_;
};

}  // namespace wizard
