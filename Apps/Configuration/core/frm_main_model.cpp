#include "frm_main_model.h"

#include <cstdlib>
#include <stdexcept>

#include "board_writer.h"
#include "line_check.h"

namespace wizard {
namespace {

// On an RMC7310 the first four nodes are fixed slots: their assignment and
// release need no service button, and a release names the node.
constexpr const char* kFixedSlotModel = "RMC7310";
constexpr int kFixedSlots = 4;

}  // namespace

FrmMainModel::FrmMainModel(Services services) : s_(std::move(services)) {
  if (!s_.boxes || !s_.devName || !s_.timeout || !s_.pump || !s_.beeper || !s_.dialogs)
    throw std::invalid_argument("FrmMainModel needs its services");
}

FrmMainModel::~FrmMainModel() { Unload(); }

void FrmMainModel::ShowError(const AppError& e) {
  hourglass_ = false;
  s_.boxes->ShowErrorBox(e.Number(), e.Description());
}

bool FrmMainModel::Load() {
  page_ = Page::DeviceName;
  try {
    control_ = s_.createControl();
    devNameText = s_.devName->DevName();
    database_ = s_.createDatabase();
    database_->LoadDevices();
    modelPage_ = std::make_unique<ModelPage>(ModelPage::Services{
        *database_, *s_.boxes, *s_.beeper, [this](SelectModelDialog& d) { s_.dialogs->ShowSelectModel(d); },
        [this](SupInfoDialog& d) { s_.dialogs->ShowSupInfo(d); }});
    return true;
  } catch (const AppError& e) {
    ShowError(e);
    Unload();
    ended_ = true;
    return false;
  }
}

void FrmMainModel::Options() {
  if (s_.dialogs->ShowOptions()) devNameText = s_.devName->DevName();
}

void FrmMainModel::Refresh() { UpdateModulesArray(*control_, slots_.get(), *database_, modules_); }

void FrmMainModel::ConnectInConfigurationMode() {
  control_->PutSpecial(kSpecialConfigMode);
  control_->Connect(s_.devName->DevName());
}

void FrmMainModel::DeviceNext() {
  try {
    s_.devName->SetDevName(devNameText);
    hourglass_ = true;
    s_.pump->ShowState();
    ConnectInConfigurationMode();
  } catch (const AppError& e) {
    ShowError(e);
    return;
  }
  lineFailed_ = connectAgain_ = false;  // a session of its own
  // From here failures are skipped step by step; page 1 is shown anyway.
  try {
    database_->AddDevice(devNameText);  // the device may exist already
  } catch (const AppError&) {
  }
  try {
    slots_ = database_->DeviceSlots(devNameText);
  } catch (const AppError&) {
    slots_.reset();
  }
  Refresh();
  hourglass_ = false;
  page_ = Page::ModulesType;
}

void FrmMainModel::ModulesBack() {
  page_ = Page::DeviceName;
  if (control_->HVisa() > 0) control_->Disconnect();
}

void FrmMainModel::ModulesNext() {
  modelPage_->Build(slots_.get());
  modelPage_->Click(modelPage_->Grid().row);
  page_ = Page::ModelName;
}

void FrmMainModel::ModelBack() { page_ = Page::ModulesType; }

void FrmMainModel::SelectModulesRow(int row) {
  if (row < 1 || row > kModuleRows) return;
  modules_.Select(row, modules_.col);
  moduleNumber_ = std::to_string(row);
}

int16_t FrmMainModel::NodeAddress() const {
  const long value = std::strtol(moduleNumber_.c_str(), nullptr, 10);
  if (value < INT16_MIN || value > INT16_MAX) throw apps::Overflow();
  return static_cast<int16_t>(value);
}

void FrmMainModel::Wait(int16_t node, const char* caption) {
  const bool fixedSlot = control_->LegalModelName() == kFixedSlotModel && node <= kFixedSlots;
  WaitDialog dialog(fixedSlot ? WaitDialog::Kind::Wait : WaitDialog::Kind::ServiceButton, caption, *control_,
                    *s_.boxes, *s_.beeper, tag_);
  dialog.Load();
  s_.dialogs->ShowWait(dialog);
}

void FrmMainModel::ConnectNode() {
  try {
    tag_.clear();
    const int16_t node = NodeAddress();
    if (!slots_) throw apps::ObjectNotSet();
    const std::shared_ptr<Slot> slot = slots_->Item(node);
    control_->Assign(node);
    Wait(node, "Connection");
    s_.pump->DoEvents();
    hourglass_ = true;
    if (tag_ == "CONNECT") {
      // A failed read throws before the slot is touched: slot and row stay as they were.
      const BoardId board = ReadBoardId(*control_, node);
      slot->ReplaceModuleType(static_cast<int16_t>(board.moduleTypeId));
      Refresh();
    }
    tag_.clear();
    hourglass_ = false;
    SelectModulesRow(node);
  } catch (const AppError& e) {
    ShowError(e);
  }
}

void FrmMainModel::DisconnectNode() {
  try {
    const int16_t node = NodeAddress();
    if (!slots_) throw apps::ObjectNotSet();
    slots_->Item(node);
    tag_.clear();
    const bool fixedSlot = control_->LegalModelName() == kFixedSlotModel && node <= kFixedSlots;
    control_->ReleaseNode(node, fixedSlot ? node : 0);
    Wait(node, "Disconnection");
    s_.pump->DoEvents();
    hourglass_ = true;
    // The slot itself is not changed here; the refresh clears it when the node now has no board.
    if (tag_ == "CONNECT") Refresh();
    tag_.clear();
    hourglass_ = false;
    SelectModulesRow(node);
  } catch (const AppError& e) {
    ShowError(e);
  }
}

void FrmMainModel::NodeSearchClick() {
  NodeSearch dialog({*control_, slots_.get(), *database_, modules_, *s_.timeout, *s_.pump, *s_.boxes, *s_.beeper});
  dialog.Load();
  s_.dialogs->ShowNodeSearch(dialog);
}

bool FrmMainModel::SessionReadyToWrite() {
  if (lineFailed_ && !connectAgain_) {
    try {
      RequireLineAnswers(*control_, *s_.timeout);
    } catch (const LineGone& gone) {
      if (!control_->ConnectionLost()) {
        ShowError(gone.error);
        return false;
      }
      connectAgain_ = true;
    }
  }
  if (!connectAgain_) return true;
  control_->Disconnect();
  try {
    ConnectInConfigurationMode();
  } catch (const AppError& e) {
    ShowError(AppError(e.Number(), e.Description() + " " + kConnectAgainHint));
    return false;
  }
  connectAgain_ = false;
  return true;
}

void FrmMainModel::Finish() {
  hourglass_ = true;
  s_.pump->ShowState();
  if (!SessionReadyToWrite()) return;
  // Boards that Node Search could not read are left alone: nothing is known of them.
  if (auto failure =
          AllModuleWrite(*control_, *s_.timeout, slots_.get(), modelPage_->SupInfo(), modules_.UnreadNodes())) {
    lineFailed_ = true;
    ShowError(*failure);
    return;
  }
  hourglass_ = false;
  try {
    control_->Initialize();
  } catch (const AppError& e) {
    lineFailed_ = true;
    ShowError(e);
    return;
  }
  lineFailed_ = false;
  // The device is saved while the controller is still connected, so that a
  // failed save can be retried from this page without losing anything.
  try {
    control_->PutSpecial(0);
    database_->SaveDevices();
  } catch (const AppError& e) {
    ShowError(e);
    return;
  }
  control_->Disconnect();
  Unload();
  ended_ = true;
}

void FrmMainModel::Cancel() {
  Unload();
  ended_ = true;
}

void FrmMainModel::Unload() {
  if (control_) control_->Disconnect();
  hourglass_ = false;
}

}  // namespace wizard
