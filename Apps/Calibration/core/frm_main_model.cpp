/*
 * Holds the state and event handling of the calibration main window and its OVP dialog, with every
 * device, dialog and file access going through the injected Services. Selecting a node connects
 * and picks the module; selecting a channel looks up the supply's model in the catalogue and
 * enables the tabs. Each calibration point sets DAC codes, takes a measured value and an ADC
 * reading, and once both points of a quantity are flagged, EepromSet writes the four coefficient
 * words and copies the EEPROM image to a backup file. FrmOvpModel ramps the OVP code down while
 * polling the supply's Fau value and stores the OVP words at the trip. Handlers catch AppError,
 * show it and mostly reset the DACs afterwards.
 */
#include "frm_main_model.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app_error.h"
#include "calbackup/backup_file.h"
#include "calbackup/messages.h"
#include "eeprom/eeprom.h"
#include "intl.h"

namespace calib {
namespace {

using calbackup::GetErrMsg;

// Bit of TrackRecord::modelInfo: when set, the channel is switched by SetLoad instead of SetOutput
// and the voltage tab is not offered.
constexpr int32_t kElectronicLoad = 0x0002;
constexpr int16_t kFirstUncalibratedModelId = 500;  // digital and Lon-based models need no calibration
// Written to DAC slots 3 and 6 whenever a channel's OVP is not being searched; equal to
// kMaxDacCode, so it passes DacCode.
constexpr int32_t kOvpSafeCode = 32767;             // the highest OVP trip level
constexpr const char* kOvpModelPrefix = "JOX";

// The fixed texts and quantity of one calibration point.
struct PointInfo {
  Quantity quantity;
  bool offset;
  const char* manualCaption;
  const char* calibCaption;
  const char* prompt;
  const char* trimmerText[2];  // channel 1, channel 2
};

// Indexes the table by the enum's value, so the Point enumerators must be 0..3 in the table's
// order: voltage offset, voltage full scale, current offset, current full scale.
const PointInfo& InfoOf(Point point) {
  static const PointInfo kPoints[] = {
      {Quantity::kVoltage, true, "Manual Voltage Offset", "Voltage Offset", "Measure Value[V]:",
       {"Using the variable resistor OFS of the CH1 DA1, adjust the voltage offset.",
        "Using the variable resistor OFS of the CH2 DA1, adjust the voltage offset."}},
      {Quantity::kVoltage, false, "Manual Voltage Full scale", "Voltage Full scale", "Measure Value[V]:",
       {"Using variable resistors COARSE and FINE of the CH1 DA1, adjust the voltage Full scale.",
        "Using variable resistors COARSE and FINE of the CH2 DA1, adjust the voltage Full scale."}},
      {Quantity::kCurrent, true, "Manual Current Offset", "Current Offset", "Measure Value[A]:",
       {"Using the variable resistor OFS of the CH1 DA2, adjust the current offset.",
        "Using the variable resistor OFS of the CH2 DA2, adjust the current offset."}},
      {Quantity::kCurrent, false, "Manual Current Full scale", "Current Full scale", "Measure Value[A]:",
       {"Using variable resistors COARSE and FINE of the CH1 DA2, adjust the current Full scale.",
        "Using variable resistors COARSE and FINE of the CH2 DA2, adjust the current Full scale."}},
  };
  return kPoints[static_cast<size_t>(point)];
}

Point OffsetPoint(Quantity q) { return q == Quantity::kVoltage ? Point::kVoltageOffset : Point::kCurrentOffset; }
Point GainPoint(Quantity q) { return q == Quantity::kVoltage ? Point::kVoltageGain : Point::kCurrentGain; }

// The numeric value of a list item as the forms runtime reads it (" 5" is 5).
double NumericValue(const std::optional<std::string>& text) {
  // No selection reads as 0, which ChannelNumber treats as channel 2 and ChannelSelected refuses
  // as blank.
  if (!text) return 0;
  std::string copy = *text;
  return LocalVal(copy, ".");
}

// No selection, an empty string and a string of only spaces or tabs all count as blank.
bool IsBlank(const std::optional<std::string>& text) {
  if (!text) return true;
  return text->find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

FrmMainModel::FrmMainModel(Services services) : s_(std::move(services)) {}

FrmMainModel::~FrmMainModel() = default;

void FrmMainModel::ShowError(int32_t number, const std::string& description) {
  s_.boxes->ShowErrorBox(number, description);
}

void FrmMainModel::ShowMessage(int32_t code) { ShowError(code, std::string(GetErrMsg(code))); }

// ---------------------------------------------------------------- start and end

bool FrmMainModel::Load() {
  try {
    // Each Load starts in automatic mode, taking maxima and DAC codes from the catalogue.
    g_.autoMode = true;
    // The decimal separator is read before anything parses user text; without a reader it is ".".
    g_.decimal = s_.readIntlSettings ? s_.readIntlSettings() : ".";
    // The catalogue must exist before ChannelSelected calls TrackFromId.
    catalogue_ = s_.createCatalogue();
    form_.nodeAddress.reset();
    // With the node cleared this only resets the form state.
    NodeSelected();
    // TabClicked is called directly because SelectTab ignores the tab already selected; the skip
    // flag keeps this first call from warning.
    skipTabCheck_ = true;
    form_.selectedTab = kVoltageTab;
    TabClicked();
    form_.statusDevName = s_.devName->DevName();
    return true;
  } catch (const AppError& e) {
    ShowError(e.Number(), e.Description());
    return false;
  }
}

void FrmMainModel::Unload() {
  try {
    // Disconnects only when a VISA handle is open; module and supply are released below even when
    // this fails.
    if (s_.control->HVisa() > 0) s_.control->Disconnect();
  } catch (const AppError& e) {
    ShowError(e.Number(), e.Description());
  }
  module_.reset();
  supply_.reset();
}

// ---------------------------------------------------------------- node and channel

void FrmMainModel::SelectNode(std::optional<std::string> nodeText) {
  // Any change of node clears the channel, tabs and buttons before anything is reconnected.
  form_.nodeAddress = std::move(nodeText);
  NodeSelected();
}

void FrmMainModel::NodeSelected() {
  form_.optionTypeName.clear();
  form_.powerSupplyName.clear();
  form_.channelItems.clear();
  form_.channel.reset();
  form_.channelEnabled = false;
  form_.tabsEnabled = false;
  form_.voltageOffsetEnabled = form_.voltageGainEnabled = false;
  form_.currentOffsetEnabled = form_.currentGainEnabled = false;
  form_.ovpOffsetEnabled = form_.ovpGainEnabled = false;
  // With no node the form only stays cleared.
  if (!form_.nodeAddress) return;
  try {
    // The busy pointer is restored before the error is rethrown to the outer handler, so it never
    // stays on after a failed connect.
    s_.dialogs->BusyPointer(true);
    try {
      // Connect runs only when no handle is open (below 1); Initialize runs on every node
      // selection.
      if (s_.control->HVisa() < 1) s_.control->Connect(s_.devName->DevName());
      s_.control->Initialize();
    } catch (...) {
      s_.dialogs->BusyPointer(false);
      throw;
    }
    s_.dialogs->BusyPointer(false);
    module_ = s_.control->Modules(NumericValue(form_.nodeAddress));
    if (!module_) throw ObjectNotSet();
    const std::string name = module_->ModuleName();
    // An empty module name means no board at that node; the channel list stays empty, so no
    // channel can be chosen.
    if (name.empty()) {
      ShowMessage(calbackup::kMsgNoBoard);
    } else {
      form_.optionTypeName = name;
      form_.channelEnabled = true;
      form_.channelItems = {"1", "2"};
    }
    // Result labels are shown for module id 1 only.
    form_.resultLabelsVisible = module_->ModuleId() == 1;
  } catch (const AppError& e) {
    ShowError(e.Number(), e.Description());
  }
}

void FrmMainModel::SelectChannel(std::optional<std::string> channelText) {
  form_.channel = std::move(channelText);
  ChannelSelected();
}

// Only a value of exactly 1 is channel 1; 2, a blank or any other value counts as channel 2.
int FrmMainModel::ChannelNumber() const { return NumericValue(form_.channel) == 1 ? 1 : 2; }

// Every early return leaves tabs and buttons disabled, because they are cleared here first.
void FrmMainModel::ChannelSelected() {
  form_.tabsEnabled = false;
  form_.voltageOffsetEnabled = form_.voltageGainEnabled = false;
  form_.currentOffsetEnabled = form_.currentGainEnabled = false;
  form_.ovpOffsetEnabled = form_.ovpGainEnabled = false;
  form_.voltageOffsetResult.clear();
  form_.voltageGainResult.clear();
  form_.currentOffsetResult.clear();
  form_.currentGainResult.clear();
  form_.manualMaxVoltage.clear();
  form_.manualMaxCurrent.clear();
  try {
    if (!module_) throw ObjectNotSet();
    if (module_->ModuleName().empty()) {
      ShowMessage(calbackup::kMsgNoBoard);
      form_.optionTypeName.clear();
      form_.focus = FormState::Focus::kNodeAddress;
      return;
    }
    const double c = NumericValue(form_.channel);
    // A blank selection or a value outside 0..2 asks for a channel.
    if (IsBlank(form_.channel) || c < 0 || c > 2) {
      ShowMessage(calbackup::kMsgSelectChannel);
      return;
    }
    // Values from 0 up to below 1, such as "0" or "0.5", are out of range and put the focus back
    // on the channel.
    if (c < 1) {
      ShowMessage(calbackup::kMsgChannelOutOfRange);
      form_.focus = FormState::Focus::kChannel;
      return;
    }
    supply_ = module_->SupplyOf(c);
    if (!supply_) throw ObjectNotSet();
    const std::string modelName = supply_->ModelName();
    if (modelName.empty()) {
      ShowMessage(calbackup::kMsgNoSupply);
      form_.powerSupplyName.clear();
      form_.focus = FormState::Focus::kChannel;
      return;
    }
    const int16_t modelId = supply_->ModelId();
    // Model ids from 500 upwards need no calibration, so the tabs stay disabled.
    if (modelId >= kFirstUncalibratedModelId) {
      ShowMessage(calbackup::kMsgNoNeedToCalibrate);
      return;
    }
    if (!catalogue_) throw ObjectNotSet();
    // The track is kept for the whole session; its DAC codes and maxima drive the automatic mode
    // and the OVP ramp.
    track_ = catalogue_->TrackFromId(modelId);
    if (!track_) {
      ShowMessage(calbackup::kMsgNoSupplyInformation);
      return;
    }
    form_.tabsEnabled = true;
    form_.voltageOffsetEnabled = true;
    form_.currentOffsetEnabled = true;
    const int16_t moduleId = module_->ModuleId();
    // The OVP tab is offered for module id 1 and model names starting "JOX"; a shorter name
    // compares unequal.
    form_.ovpTabOffered = moduleId == 1 && modelName.compare(0, 3, kOvpModelPrefix) == 0;
    // Selecting OVP and then voltage makes the voltage tab report a change even when it was
    // already selected; the first report consumes the skip flag, and the second leaves the OVP tab
    // with nothing to warn about.
    skipTabCheck_ = true;
    if ((track_->modelInfo & kElectronicLoad) == 0) {
      form_.voltageTabOffered = true;
      SelectTab(kOvpTab);
      SelectTab(kVoltageTab);
    } else {
      form_.voltageTabOffered = false;
      SelectTab(kCurrentTab);
    }
    // Typed maxima are shown only for module id 1 in manual mode.
    form_.manualMaxVisible = moduleId == 1 && !g_.autoMode;
    form_.powerSupplyName = modelName;
    // The output is switched off and the DACs are reset before the session values are cleared.
    SwitchChannel(false);
    DacReset();
    ResetSession();
  } catch (const AppError& e) {
    ShowError(e.Number(), e.Description());
  }
}

// kNoValue marks values not yet measured. The OVP pair starts at 0 and the safe code, so the first
// OVP point stored is computed against the other's starting value.
void FrmMainModel::ResetSession() {
  g_.upperLimit = g_.lowerLimit = g_.measureData = g_.dacData = kNoValue;
  for (PointState& p : points_) {
    p.value = kNoValue;
    p.flag = false;
  }
  ovpOffsetData = 0;
  ovpGainData = kOvpSafeCode;
  voltageCalibrated_ = currentCalibrated_ = false;
}

// ---------------------------------------------------------------- tabs and typed maxima

void FrmMainModel::SelectTab(int tab) {
  if (tab == form_.selectedTab) return;  // the tab control reports changes only
  form_.selectedTab = tab;
  TabClicked();
}

// Warns when leaving the voltage or current tab after its offset was measured but before its
// coefficients were written.
void FrmMainModel::TabClicked() {
  if (skipTabCheck_) {
    skipTabCheck_ = false;
  } else if ((prevTab_ == kVoltageTab && !form_.voltageOffsetResult.empty() && !voltageCalibrated_) ||
             (prevTab_ == kCurrentTab && !form_.currentOffsetResult.empty() && !currentCalibrated_)) {
    ShowMessage(calbackup::kMsgNotCalibrated);
  }
  prevTab_ = form_.selectedTab;
}

// A refused key beeps and returns false so the control drops it; an accepted key disables that
// quantity's full-scale button.
bool FrmMainModel::MaximumKeyPress(Quantity quantity, char key) {
  if (!AcceptMaximumKey(key, g_.decimal)) {
    s_.dialogs->Beep();
    return false;
  }
  (quantity == Quantity::kVoltage ? form_.voltageGainEnabled : form_.currentGainEnabled) = false;
  return true;
}

// Unchanged text returns early, so the full-scale button keeps its state.
void FrmMainModel::SetManualMaxText(Quantity quantity, const std::string& text) {
  std::string& field = quantity == Quantity::kVoltage ? form_.manualMaxVoltage : form_.manualMaxCurrent;
  if (field == text) return;
  field = text;
  // A new maximum, however it got there (a key, a paste), waits for the next
  // offset point of its quantity before that quantity's full scale.
  (quantity == Quantity::kVoltage ? form_.voltageGainEnabled : form_.currentGainEnabled) = false;
}

// ---------------------------------------------------------------- the channel and its DACs

void FrmMainModel::SwitchChannel(bool on) {
  // Throws ObjectNotSet before the first channel selection has set both supply and track.
  if (!supply_ || !track_) throw ObjectNotSet();
  if (track_->modelInfo & kElectronicLoad) {
    supply_->SetLoad(on);
  } else {
    supply_->SetOutput(on);
  }
}

// Module id 1 has six DAC slots: 1, 2, 4 and 5 go to 0, and the two OVP slots 3 and 6 go to the
// safe code; other modules get four zeros. DacIntroduce applies the codes. Errors are shown here
// and not rethrown, so catch blocks can call this.
void FrmMainModel::DacReset() {
  try {
    if (!module_) throw ObjectNotSet();
    if (module_->ModuleId() == 1) {
      const int32_t codes[] = {0, 0, kOvpSafeCode, 0, 0, kOvpSafeCode};
      for (int16_t i = 1; i <= 6; ++i) module_->SetDac(i, codes[i - 1]);
    } else {
      for (int16_t i = 1; i <= 4; ++i) module_->SetDac(i, 0);
    }
    module_->DacIntroduce();
  } catch (const AppError& e) {
    ShowError(e.Number(), e.Description());
  }
}

// ---------------------------------------------------------------- calibration points

bool FrmMainModel::SupplyHasModel() {
  if (!supply_) throw ObjectNotSet();
  if (!supply_->ModelName().empty()) return true;
  ShowMessage(calbackup::kMsgNoSupply);
  form_.powerSupplyName.clear();
  form_.focus = FormState::Focus::kChannel;
  return false;
}

// The default case covers the current full-scale point.
std::string& FrmMainModel::ResultLabel(Point point) {
  switch (point) {
    case Point::kVoltageOffset: return form_.voltageOffsetResult;
    case Point::kVoltageGain: return form_.voltageGainResult;
    case Point::kCurrentOffset: return form_.currentOffsetResult;
    default: return form_.currentGainResult;
  }
}

// Any AppError during a point is shown and the DACs reset, so the board is not left on the point's
// codes.
void FrmMainModel::CalibrationPoint(Point point) {
  try {
    RunPoint(point);
  } catch (const AppError& e) {
    ShowError(e.Number(), e.Description());
    DacReset();
  }
}

void FrmMainModel::RunPoint(Point point) {
  const PointInfo& info = InfoOf(point);
  const bool voltage = info.quantity == Quantity::kVoltage;
  if (!supply_ || !module_ || !track_) throw ObjectNotSet();
  if (!SupplyHasModel()) return;
  const int channel = ChannelNumber();
  // Modules other than id 1 are adjusted by hand with trimmers and take no measurement.
  if (module_->ModuleId() != 1) {
    TrimmerPath(point, channel);
    return;
  }

  // Manual mode: the typed maximum and the DAC code of this point. The code
  // is kept only together with a value accepted below.
  std::string& typedMax = voltage ? form_.manualMaxVoltage : form_.manualMaxCurrent;
  std::optional<double> typedDac;
  if (!g_.autoMode) {
    // Text without a number (pasted past the key filter) is no maximum either.
    if (!IsMaximumText(typedMax, g_.decimal)) {
      s_.dialogs->Message(voltage ? "Please set Max Voltage data" : "Please set Max Current data",
                          Dialogs::Icon::kExclamation);
      form_.focus = voltage ? FormState::Focus::kManualMaxVoltage : FormState::Focus::kManualMaxCurrent;
      return;
    }
    // The dialog's code goes through g_.dacData and is taken back at once, leaving dacData at
    // kNoValue; Cancel returns before any DAC is written.
    g_.dacData = s_.dialogs->ManualDac(info.manualCaption).value_or(kNoValue);
    const double typed = std::exchange(g_.dacData, kNoValue);
    if (typed == kNoValue) return;
    typedDac = typed;
  }

  // The six DAC words: the point's code d and the other quantity's companion code k.
  const TrackRecord& t = *track_;
  // d is the typed code or the track's code for this point; DacCode throws for a code outside
  // 0..32767 before any SetDac.
  const int32_t d = typedDac ? DacCode(*typedDac)
                             : DacCode(point == Point::kVoltageOffset  ? t.ofstV
                                       : point == Point::kVoltageGain  ? t.gainV
                                       : point == Point::kCurrentOffset ? t.ofstA
                                                                        : t.gainA);
  // The companion code k is 10% of the other quantity's full-scale code: gainA 30000 gives 3000
  // for a voltage point.
  const int32_t k = DacCode((voltage ? t.gainA : t.gainV) * 0.1);
  const int32_t first = voltage ? d : k, second = voltage ? k : d;
  // For a voltage point on channel 1 the slots are {d, k, 32767, 0, 0, 32767}; for a current point
  // on channel 2 they are {0, 0, 32767, k, d, 32767}.
  const int32_t codes[] = {channel == 1 ? first : 0,  channel == 1 ? second : 0, kOvpSafeCode,
                           channel == 1 ? 0 : first, channel == 1 ? 0 : second, kOvpSafeCode};
  for (int16_t i = 1; i <= 6; ++i) module_->SetDac(i, codes[i - 1]);
  module_->DacIntroduce();
  SwitchChannel(true);

  const double trackMax = voltage ? t.maxV : t.maxA;
  if (g_.autoMode) {
    // The automatic upper limit is 120% of the track's maximum and the lower limit -10%: maxV 20
    // gives 24 and -2.
    g_.upperLimit = trackMax * 1.2;
  } else {
    std::string text = typedMax;
    g_.upperLimit = LocalVal(text, g_.decimal);
  }
  g_.lowerLimit = trackMax * -0.1;

  PointState& state = PointAt(point);
  // Preloading the previous value lets a cancelled dialog leave the point's result unchanged.
  g_.measureData = state.value;  // Cancel keeps the previous value
  g_.calibPending = true;
  if (const auto measured = s_.dialogs->Measure(info.calibCaption, info.prompt, g_.lowerLimit, g_.upperLimit)) {
    g_.measureData = *measured;
    g_.calibPending = false;
  }
  const bool accepted = !g_.calibPending;

  state.value = g_.measureData;
  ResultLabel(point) = state.value == kNoValue ? std::string() : FormatRegional(state.value, g_.decimal);
  // After an offset point, the full-scale button of that quantity is enabled only when the offset
  // has a value.
  if (info.offset) (voltage ? form_.voltageGainEnabled : form_.currentGainEnabled) = state.value != kNoValue;
  g_.measureData = kNoValue;

  // The ADC reading and a typed code go with the value they were taken with:
  // a cancelled dialog leaves the point's earlier reading and code as they were.
  if (accepted) {
    // ADC index: voltage on channel 1 is 1, current on channel 1 is 2, voltage on channel 2 is 3,
    // current on channel 2 is 4.
    const int16_t adcIndex = static_cast<int16_t>((voltage ? 1 : 2) + (channel == 1 ? 0 : 2));
    state.adc = module_->Adc(adcIndex);
    if (typedDac) state.manualDac = *typedDac;
  }
  // A current point is flagged even after Cancel; a voltage point only when a value was accepted.
  if (!voltage || accepted) state.flag = true;

  SwitchChannel(false);
  // CheckMeasured writes the coefficients once both points of the quantity are flagged and resets
  // the DACs.
  CheckMeasured(info.quantity);
  if (point == Point::kCurrentOffset) DacReset();
}

// Sets a voltage and current pair for the trimmer step, switches on, shows the adjustment text,
// then switches off and zeroes both. With maxV 30 and maxA 5 the voltage full-scale step drives 30
// V at 0.5 A.
void FrmMainModel::TrimmerPath(Point point, int channel) {
  const PointInfo& info = InfoOf(point);
  const double maxV = supply_->MaxVoltage();
  const double maxA = supply_->MaxCurrent();
  double volts = 0, amps = 0;
  switch (point) {
    case Point::kVoltageOffset: volts = 0, amps = maxA * 0.1; break;
    case Point::kVoltageGain: volts = maxV, amps = maxA * 0.1; break;
    case Point::kCurrentOffset: volts = maxV * 0.1, amps = 0; break;
    case Point::kCurrentGain: volts = maxV * 0.1, amps = maxA; break;
  }
  supply_->SetVoltage(volts);
  supply_->SetCurrent(amps);
  SwitchChannel(true);
  s_.dialogs->Message(info.trimmerText[channel == 1 ? 0 : 1], Dialogs::Icon::kInformation);
  SwitchChannel(false);
  supply_->SetVoltage(0);
  supply_->SetCurrent(0);
  if (point == Point::kVoltageOffset) form_.voltageGainEnabled = true;
  if (point == Point::kCurrentOffset) form_.currentGainEnabled = true;
}

void FrmMainModel::CheckMeasured(Quantity quantity) {
  const PointState& offset = PointOf(OffsetPoint(quantity));
  const PointState& gain = PointOf(GainPoint(quantity));
  // Writes only when no measurement is pending, both points are flagged and the module id is 1.
  if (!g_.calibPending && offset.flag && gain.flag && module_->ModuleId() == 1) {
    // The offset reading must lie below the full-scale reading; otherwise the pair is refused as
    // out of range and nothing is written.
    if (offset.value < gain.value) {
      EepromSet(quantity);
      if (quantity == Quantity::kVoltage) {
        // A written voltage calibration opens the OVP offset search and keeps the OVP full scale
        // closed until the offset is stored.
        form_.ovpOffsetEnabled = true;
        form_.ovpGainEnabled = false;
      }
    } else {
      ShowMessage(calbackup::kMsgMeasureOutOfRange);
    }
  }
  DacReset();
}

// ---------------------------------------------------------------- coefficients and backup

void FrmMainModel::EepromSet(Quantity quantity) {
  try {
    const bool voltage = quantity == Quantity::kVoltage;
    const PointState& offset = PointOf(OffsetPoint(quantity));
    const PointState& gain = PointOf(GainPoint(quantity));
    const TrackRecord& t = *track_;
    MeasuredPoints p;
    // Automatic mode takes the maximum and both DAC codes from the track; manual mode takes the
    // typed maximum and the codes typed with each accepted point.
    if (g_.autoMode) {
      p.maximum = voltage ? t.maxV : t.maxA;
      p.dacOffset = voltage ? t.ofstV : t.ofstA;
      p.dacGain = voltage ? t.gainV : t.gainA;
    } else {
      std::string text = voltage ? form_.manualMaxVoltage : form_.manualMaxCurrent;
      p.maximum = LocalVal(text, g_.decimal);
      p.dacOffset = offset.manualDac;
      p.dacGain = gain.manualDac;
    }
    p.offsetValue = offset.value;
    p.gainValue = gain.value;
    p.adcOffset = offset.adc;
    p.adcGain = gain.adc;
    // Every word is computed and checked before the first is written.
    const CoefficientWords words = ComputeCoefficients(p);
    const auto indexes = CoefficientWordIndexes(quantity, ChannelNumber());
    // The words are written in the order of CoefficientWords; a throw in ComputeCoefficients
    // leaves every word unwritten.
    for (size_t i = 0; i < words.size(); ++i) module_->SetEepData(indexes[i], words[i]);
    (voltage ? voltageCalibrated_ : currentCalibrated_) = true;
    if (voltage) form_.ovpGainEnabled = false;
    if (module_->ModuleId() != 1) return;
    BackupCopy(voltage);
  } catch (const AppError& e) {
    // Errors stop here, so CheckMeasured still resets the DACs afterwards.
    s_.dialogs->BusyPointer(false);
    ShowError(e.Number(), e.Description());
  }
}

void FrmMainModel::BackupCopy(bool voltageExtension) {
  s_.dialogs->BusyPointer(true);
  // The guard clears the busy pointer on every exit, including the throw below.
  struct Restore {
    Dialogs* dialogs;
    ~Restore() { dialogs->BusyPointer(false); }
  } restore{s_.dialogs};
  const std::string devName = s_.devName->DevName();
  const int node = static_cast<int>(NumericValue(form_.nodeAddress));
  // The whole image is read back before the file is touched.
  calbackup::Words words {};
  // All eeprom::kWordCount words are read from the module before WriteBackup is called, so a read
  // failure leaves the file as it was.
  for (int16_t i = 0; i < eeprom::kWordCount; ++i) words[static_cast<size_t>(i)] = module_->EepData(i);
  const auto status = calbackup::WriteBackup(s_.backupFolder, devName, node,
                                             voltageExtension ? calbackup::Extension::kVoltage
                                                              : calbackup::Extension::kOther,
                                             words);
  if (status != calbackup::WriteStatus::kOk) {
    // The error names the backup folder and the file name built for the node.
    const auto name = calbackup::BackupFileName(devName, node, calbackup::Extension::kOther).value_or("");
    throw AppError(err::kFileAccess, "Path/File access error: " + s_.backupFolder + "/" + name);
  }
}

// ---------------------------------------------------------------- OVP buttons

void FrmMainModel::OvpOffsetClick() {
  try {
    if (!supply_ || !module_) throw ObjectNotSet();
    if (!SupplyHasModel()) return;
    // OVP needs the voltage coefficients written in this session.
    if (!voltageCalibrated_) {
      ShowMessage(calbackup::kMsgNotCalibrated);
      return;
    }
    if (module_->ModuleId() == 2) {
      s_.dialogs->Message("OP02-RMC \xe3\x81\xaf" "OVP\xe3\x81\xaf\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x80\x82",
                          Dialogs::Icon::kNone);
      return;
    }
    // The flag tells FrmOvpModel::Activate to search the offset; it is cleared after the dialog
    // and in the error path.
    ovpOffsetFlag = true;
    s_.dialogs->RunOvpDialog("OVP Offset");
    ovpOffsetFlag = false;
  } catch (const AppError& e) {
    ovpOffsetFlag = false;
    ShowError(e.Number(), e.Description());
  }
}

void FrmMainModel::OvpGainClick() {
  try {
    if (!supply_) throw ObjectNotSet();
    if (!SupplyHasModel()) return;
    if (!voltageCalibrated_) {
      s_.dialogs->Message("You do not calibrate the voltage yet\r\nCalibrate the voltage.",
                          Dialogs::Icon::kExclamation);
      return;
    }
    // ovpOffsetFlag stays false here, so the dialog searches the full-scale trip.
    s_.dialogs->RunOvpDialog("OVP Full scale");
  } catch (const AppError& e) {
    ShowError(e.Number(), e.Description());
  }
}

// ---------------------------------------------------------------- menus

void FrmMainModel::Options() {
  try {
    const std::optional<bool> mode = s_.showOptionsDialog ? s_.showOptionsDialog() : std::nullopt;
    // nullopt means the dialog was cancelled and nothing changes.
    if (!mode) return;
    g_.autoMode = *mode;
    form_.voltageOffsetResult.clear();
    form_.voltageGainResult.clear();
    form_.currentOffsetResult.clear();
    form_.currentGainResult.clear();
    // Deselecting the node clears channel, tabs and buttons as after Load.
    SelectNode(std::nullopt);
    form_.statusDevName = s_.devName->DevName();
    // Disconnecting makes the next node selection connect again with the device name just read.
    if (s_.control->HVisa() > 0) s_.control->Disconnect();
  } catch (const AppError& e) {
    ShowError(e.Number(), e.Description());
  }
}

void FrmMainModel::HelpDoc() {
  if (!s_.openDocument) return;
  // Any exception from opening the help page is swallowed.
  try {
    s_.openDocument(s_.programFolder + "/calib_e.htm");
  } catch (...) {
    // a missing page or no program to show it: nothing to report
  }
}

void FrmMainModel::About() { s_.boxes->ShowAboutBox(s_.programFolder); }

// ---------------------------------------------------------------- the OVP dialog

FrmOvpModel::FrmOvpModel(FrmMainModel& main, BusyIndicator& whirl, EventPump& pump)
    : main_(main), whirl_(whirl), pump_(pump) {}

// running_ stays true while Search runs; Cancel clears it, and the ramp sees that after its next
// ProcessEvents.
void FrmOvpModel::Activate() {
  try {
    whirl_.Reset();
    whirl_.Run();
    running_ = true;
    Search(main_.ovpOffsetFlag);
    running_ = false;
    main_.DacReset();
  } catch (const AppError& e) {
    running_ = false;
    main_.ShowError(e.Number(), e.Description());
    main_.DacReset();
  }
}

void FrmOvpModel::Cancel() {
  try {
    // Stops the indicator and switches off before resetting; the ramp loop returns at its next
    // check of running_.
    whirl_.Stop();
    main_.SwitchChannel(false);
    main_.DacReset();
  } catch (const AppError& e) {
    main_.ShowError(e.Number(), e.Description());
    main_.DacReset();
  }
  running_ = false;
}

void FrmOvpModel::Unload() {
  try {
    main_.SwitchChannel(false);
    main_.DacReset();
  } catch (const AppError& e) {
    main_.ShowError(e.Number(), e.Description());
    // After a failure the switch-off is tried once more with its error ignored, so DacReset always
    // runs.
    try {
      main_.SwitchChannel(false);
    } catch (const AppError&) {
    }
    main_.DacReset();
  }
}

namespace {

// Prints the low 16 bits in upper-case hex: -1 gives "FFFF".
std::string Hex(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value) & 0xFFFFu);
  return text;
}

// Used both as the Fau mask and as the Fau value that means the OVP tripped.
constexpr int16_t kFauOvpTrip = 4;
constexpr double kRampStep = 5;

}  // namespace

void FrmOvpModel::Search(bool offset) {
  // Dereferences the main model's module, supply and track, which the OVP buttons only open after
  // a channel was selected.
  Module& module = *main_.CurrentModule();
  Supply& supply = *main_.CurrentSupply();
  const TrackRecord& track = *main_.Track();
  try {
    main_.SwitchChannel(true);
    const int channel = main_.ChannelNumber();
    const int32_t o = module.EepData(static_cast<int16_t>(eeprom::DacVoltageOffsetWord(channel)));
    int32_t g = module.EepData(static_cast<int16_t>(eeprom::DacVoltageGainWord(channel)));
    // The gain word reads back sign-extended; -2000 becomes 63536, the unsigned value written.
    if (g < 0) g += 65536;
    supply.SetFunmask(kFauOvpTrip);
    // Fau is read once after the mask is set and its value is not kept.
    supply.Fau();
    // Every code of the ramp is checked before the first round.
    const int32_t voltageCode = DacCode(offset ? o + g / 10.0 : static_cast<double>(o) + g);
    const int32_t currentCode = DacCode(track.gainA * 0.1);
    const double start = offset ? track.ofstOvp : track.gainOvp;
    // The start is checked only when non-negative; a negative start skips the loop entirely.
    if (start >= 0) DacCode(start);

    // Ramps down by 5 while the code stays non-negative: a start of 12 tries 12, 7 and 2.
    for (double i = start; i >= 0; i -= kRampStep) {
      // Pumping events lets the Cancel button run between rounds.
      pump_.ProcessEvents();
      if (!running_) {
        main_.DacReset();
        return;
      }
      // Fau is read before this round's codes are written, so a trip seen here came from the
      // previous round's code, i + 5, which ComputeOvpCoefficients gets back by adding 5.
      const int16_t fau = supply.Fau();
      debugFau = Hex(fau);
      if (module.ModuleId() == 1) {
        const int32_t ovpCode = DacCode(i);
        // Channel 1 gets {voltage, current, ovp, 0, 0, safe}; channel 2 gets {0, 0, safe, voltage,
        // current, ovp}.
        const int32_t codes[] = {channel == 1 ? voltageCode : 0, channel == 1 ? currentCode : 0,
                                 channel == 1 ? ovpCode : kOvpSafeCode, channel == 1 ? 0 : voltageCode,
                                 channel == 1 ? 0 : currentCode, channel == 1 ? kOvpSafeCode : ovpCode};
        for (int16_t n = 1; n <= 6; ++n) module.SetDac(n, codes[n - 1]);
        module.DacIntroduce();
      }
      if (fau == kFauOvpTrip) {
        StoreAndCopy(offset, i);
        return;
      }
      debugDacV = std::to_string(voltageCode);
      debugDacOvp = std::to_string(static_cast<long long>(i));
      debugFau = Hex(fau);
    }
  } catch (const AppError& e) {
    // The busy pointer is cleared in case the error came from BackupCopy in StoreAndCopy.
    main_.Dlg().BusyPointer(false);
    main_.ShowError(e.Number(), e.Description());
    try {
      main_.SwitchChannel(false);
    } catch (const AppError&) {
    }
    main_.DacReset();
  }
}

// Stores the stop code for the searched point and computes both words with the other point's
// current value (0 or 32767 until it is found), writes them and copies the image to the backup.
void FrmOvpModel::StoreAndCopy(bool offset, double stop) {
  (offset ? main_.ovpOffsetData : main_.ovpGainData) = stop;
  const auto words = ComputeOvpCoefficients(main_.ovpOffsetData, main_.ovpGainData);
  const auto indexes = OvpWordIndexes(main_.ChannelNumber());
  Module& module = *main_.CurrentModule();
  module.SetEepData(indexes[0], words[0]);
  module.SetEepData(indexes[1], words[1]);
  main_.BackupCopy(false);
  main_.SwitchChannel(false);
  main_.DacReset();
  // After the offset the indicator stops, the user is told to switch the supply back on, and the
  // full-scale button opens.
  if (offset) {
    whirl_.Stop();
    main_.Dlg().Message(
        "Turn on the power switch of the connected power supply, and calibrate the OVP of the Full scale.",
        Dialogs::Icon::kInformation);
    main_.MutableState().ovpGainEnabled = true;
  }
}

}  // namespace calib
