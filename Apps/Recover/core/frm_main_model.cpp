#include "frm_main_model.h"

#include <cstdio>
#include <stdexcept>

#include "calbackup/backup_file.h"
#include "calbackup/messages.h"

namespace recover {
namespace {

// Only boards of module type 1 have calibration backups; the file's word 0 is
// the board code it was read from.
constexpr int16_t kRecoverableModuleId = 1;
constexpr int32_t kRecoverableBoardCode = 1;
constexpr int kFirstRestoredWord = 1;  // word 0, the board code, is never written

}  // namespace

std::vector<std::string> NodeAddressItems() {
  std::vector<std::string> items;
  for (int node = 1; node <= kNodeCount; ++node) {
    char text[8];
    std::snprintf(text, sizeof text, "%2d", node);
    items.emplace_back(text);
  }
  return items;
}

RestoreResult RestoreWords(Module& module, const std::filesystem::path& folder, const std::string& devName, int node) {
  try {
    const calbackup::ReadResult backup = calbackup::ReadBackup(folder, devName, node);
    if (!backup.Ok()) return calbackup::kMsgFileNotFound;
    if (module.ModuleId() != kRecoverableModuleId || backup.words[0] != kRecoverableBoardCode)
      return calbackup::kMsgBoardTypeMismatch;
    for (int i = kFirstRestoredWord; i < calbackup::kRecordCount; ++i)
      module.SetEepData(static_cast<int16_t>(i), backup.words[static_cast<size_t>(i)]);
    // A write can be taken by the link and never reach the board (a serial
    // line has no acknowledgement): only the words read back show that the
    // board holds the backup. Reads are sign-extended, so the low 16 bits are
    // compared.
    for (int i = kFirstRestoredWord; i < calbackup::kRecordCount; ++i) {
      const int32_t word = module.EepData(static_cast<int16_t>(i));
      if ((word & 0xFFFF) != (backup.words[static_cast<size_t>(i)] & 0xFFFF)) return calbackup::kMsgFileNotFound;
    }
    return 0;
  } catch (const std::exception&) {
    // The failure's own number and text are not shown: every failure of a restore is 3121.
    return calbackup::kMsgFileNotFound;
  }
}

FrmMainModel::FrmMainModel(Services services) : s_(std::move(services)), items_(NodeAddressItems()) {
  if (!s_.boxes || !s_.devName || !s_.ui || !s_.createControl || !s_.createCatalogue)
    throw std::invalid_argument("FrmMainModel needs its services");
}

void FrmMainModel::ShowMessage(int32_t code) {
  s_.boxes->ShowErrorBox(code, std::string(calbackup::GetErrMsg(code)));
}

void FrmMainModel::ShowError(const AppError& error) { s_.boxes->ShowErrorBox(error.Number(), error.Description()); }

void FrmMainModel::Load() {
  // The control belongs to the window; without it a node selection reports
  // "Object variable not set".
  try {
    control_ = s_.createControl();
  } catch (const AppError& e) {
    ShowError(e);
  }
  try {
    catalogue_ = s_.createCatalogue();
    ClearSelection();
    window_.devName = s_.devName->DevName();
  } catch (const AppError& e) {
    ShowError(e);
  }
}

void FrmMainModel::ClearSelection() {
  window_.nodeIndex = -1;
  window_.optionTypeName.clear();
  window_.recoverEnabled = false;
  module_.reset();
}

void FrmMainModel::SelectNode(int index) {
  ClearSelection();
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  window_.nodeIndex = index;
  try {
    if (!control_) throw apps::ObjectNotSet();
    s_.ui->BusyPointer(true);
    control_->Connect(s_.devName->DevName());
    control_->Initialize();
    s_.ui->BusyPointer(false);
    module_ = control_->Modules(items_[static_cast<size_t>(index)]);
    if (!module_) throw apps::ObjectNotSet();
    const std::string name = module_->ModuleName();
    if (name.empty()) {
      module_.reset();
      ShowMessage(calbackup::kMsgNoBoard);
      return;
    }
    window_.optionTypeName = name;
    window_.recoverEnabled = true;
  } catch (const AppError& e) {
    s_.ui->BusyPointer(false);
    module_.reset();
    ShowError(e);
  }
}

void FrmMainModel::Recover() {
  if (!window_.recoverEnabled || !module_) return;
  s_.ui->BusyPointer(true);
  const RestoreResult result = RestoreWords(*module_, s_.backupFolder, s_.devName->DevName(), window_.nodeIndex + 1);
  s_.ui->BusyPointer(false);
  if (result == 0) s_.ui->Message(kFinishedText, kFinishedTitle);
  else ShowMessage(result);
}

void FrmMainModel::Options() {
  if (!s_.showOptionsDialog || !s_.showOptionsDialog()) return;
  window_.devName = s_.devName->DevName();
  // The module belongs to the connection made with the old DevName, while a
  // restore would read the new DevName's file: the node is chosen again.
  ClearSelection();
}

void FrmMainModel::About() { s_.boxes->ShowAboutBox(s_.programFolder); }

}  // namespace recover
