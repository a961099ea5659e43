/*
 * Drives the main window without its widgets: Load builds the catalogue, the lookups, the grid and
 * the scanner in that order, each holding references to the one before, and Unload releases them
 * dependents first. StartSearch connects the controller, runs the scan and disconnects it
 * afterwards, after success and after an AppError alike. Stop only raises the scanner's cancel
 * flag, which the scan reads between nodes once the event pump lets the click through. The enabled
 * commands, texts and hourglass live in window_, which the grid's View All callback and the
 * scanner also write.
 */
#include "frm_main_model.h"

#include <stdexcept>

#include "app_error.h"
#include "report.h"
#include "string_table.h"

namespace nodechecker {

FrmMainModel::FrmMainModel(Services services) : s_(std::move(services)) {
  // Only the four pointer services are checked; the function services are called as given, except
  // showOptionsDialog, which Options tests first.
  if (!s_.timeout || !s_.boxes || !s_.devName || !s_.pump)
    throw std::invalid_argument("FrmMainModel needs its services");
}

FrmMainModel::~FrmMainModel() { Unload(); }

void FrmMainModel::ShowError(int32_t number, const std::string& description) {
  s_.boxes->ShowErrorBox(number, description);
}

bool FrmMainModel::Load(int gridWidth) {
  window_.caption = LoadString(str::kCaption);
  window_.infoToolTip = LoadString(str::kInfoToolTip);
  window_.statusText = LoadString(str::kPleaseStart);
  window_.deviceToolTip = LoadString(str::kTipDeviceName);
  window_.statusToolTip = LoadString(str::kTipStatus);
  window_.commands = CommandState{};
  try {
    catalogue_ = s_.createCatalogue();
    lookups_ = std::make_unique<Lookups>(*catalogue_, *s_.boxes);
    grid_ = std::make_unique<CGrid>(*lookups_, [this](bool checked) { window_.viewAllChecked = checked; });
    grid_->SetNodeFineView(false);
    grid_->Initialize(gridWidth);
    gpib_ = std::make_unique<CGpib>(
        s_.createControl(),
        CGpib::Services{*s_.timeout, *lookups_, *s_.boxes, window_, *s_.pump, s_.now});
    window_.deviceText = s_.devName->DevName();
    return true;
  } catch (const AppError& e) {
    ShowError(e.Number(), e.Description());
    // Releases whatever was built before the failure, so a half-made grid or scanner is not kept.
    Unload();
    return false;
  }
}

void FrmMainModel::SetSearchCommands(bool searching) {
  auto& c = window_.commands;
  c.mnuCopy = c.mnuNodeSearch = c.mnuDevice = c.mnuInfo = !searching;
  c.tbCopy = c.tbFind = !searching;
  c.mnuStop = c.tbStop = searching;
}

void FrmMainModel::StartSearch() {
  // The scan pumps events, so a second Start click can arrive while one runs; the flag, set before
  // ShowState pumps, turns it away.
  if (searchInProgress_ || !gpib_) return;
  SetSearchCommands(true);
  searchInProgress_ = true;
  window_.hourglass = true;
  s_.pump->ShowState();  // the hourglass and the disabled commands, while Connect waits
  const std::string devName = s_.devName->DevName();
  try {
    gpib_->RMC().Connect(devName);
    gpib_->RMC().Initialize();
    window_.hourglass = false;
    gpib_->NodeSearch(*grid_);
  } catch (const AppError& e) {
    window_.hourglass = false;
    ShowError(e.Number(), e.Description());
    window_.statusText = LoadString(str::kCannotConnect) + devName + "\"";
  }
  // Runs after a failed Connect or Initialize too, so the controller is disconnected on both
  // paths.
  gpib_->RMC().Disconnect();
  searchInProgress_ = false;
  SetSearchCommands(false);
}

void FrmMainModel::Stop() {
  if (gpib_) gpib_->SetCancel(true);
}

void FrmMainModel::ToggleViewAll() {
  if (grid_) grid_->SetNodeFineView(!grid_->NodeFineView());
}

void FrmMainModel::Copy() {
  if (!grid_ || !gpib_) return;
  clipText_ = BuildReport(*grid_, s_.formatDate(gpib_->SearchDate()), window_.infoText);
  s_.setClipboard(clipText_);
}

void FrmMainModel::Options() {
  if (s_.showOptionsDialog && s_.showOptionsDialog()) window_.deviceText = s_.devName->DevName();
}

void FrmMainModel::About() { s_.boxes->ShowAboutBox(s_.programFolder); }

bool FrmMainModel::QueryClose() {
  if (!searchInProgress_) return true;
  ShowError(str::kCannotExit, LoadString(str::kCannotExit));
  return false;
}

void FrmMainModel::Unload() {
  grid_.reset();
  gpib_.reset();
  lookups_.reset();
  catalogue_.reset();
}

}  // namespace nodechecker
