/*
 * Implements a board at one node of the controller, and the collection of all nodes. Attach gives
 * a module a copy of the control's session and a weak link to the control's state, and passes both
 * on to its supplies. Every member that reaches the controller runs in GpibTransaction and first
 * checks that the control still lives. The first identity member after an attach identifies the
 * board: it reads EEPROM word 0, asks the model catalogue for the module type and the channel
 * models, and sets each supply's model. put_Dac only stores values; DacIntroduce sends them
 * together.
 */
#include "module.h"

#include "member_frame.h"
#include "messages.h"
#include "model_catalogue.h"
#include "object_util.h"
#include "protocol/controller_commands.h"

namespace rmc7300 {

namespace p = protocol;

namespace {

// Identification words of the board EEPROM.
constexpr int16_t kBoardCodeWord = 0;  // 0 no board, 1-15 analogue (the module type), 16 and up digital
// Read only for digital boards; for an analogue board the words from 1 on hold the track ids of
// its channels instead.
constexpr int16_t kDigitalTypeWord = 1;
constexpr int32_t kFirstDigitalCode = 16;

// Boards of type 1 also have each identified channel put into remote; types 1 and 2 have four ADC
// words, other types six.
constexpr int16_t kAnalogueType1 = 1;
constexpr int16_t kAnalogueType2 = 2;
constexpr int kDacWords = 6;

}  // namespace

// The supplies collection is made once here, and Attach and ResetSupplyCaches use it without a
// null check.
HRESULT CModule::FinalConstruct() {
  supplies_ = MakeConstructed<CSupplies>();
  return supplies_ ? S_OK : E_OUTOFMEMORY;
}

// The caller's flag replaces initialised_, so attaching with false makes the next identity member
// identify the board again. Each supply gets the master and this module's node.
void CModule::Attach(const CGpibSession& master, const ControlLink& control, bool initialised) {
  session_.CopyFrom(master);
  control_ = control;
  attached_ = true;
  initialised_ = initialised;
  supplies_->CopySession(master);
  for (int channel = 1; channel <= CSupplies::kChannels; ++channel)
    if (CSupply* supply = SupplyAt(channel)) supply->Attach(master, control, node_);
}

void CModule::ResetSupplyCaches() {
  for (int channel = 1; channel <= CSupplies::kChannels; ++channel)
    if (CSupply* supply = SupplyAt(channel)) supply->ResetCaches();
}

// The control state is held only weakly; once the control is gone, every transaction fails with
// 1232.
std::shared_ptr<ControlState> CModule::RequireControl() const {
  std::shared_ptr<ControlState> state = control_.lock();
  if (!state) throw CGpibException(session_, msg::kNotInitialized);
  return state;
}

// ---------------------------------------------------------------- identification

HRESULT CModule::EnsureInitialized() {
  // An unattached module does not read the board and answers with its empty identity.
  if (initialised_ || !attached_) return S_OK;
  int32_t boardCode = 0;
  // A failed EEPROM read returns its error and leaves the module unidentified, so the next member
  // tries again.
  if (const HRESULT hr = get_EepData(kBoardCodeWord, &boardCode); FAILED(hr)) return hr;
  if (boardCode == 0) {
    // No board (any more): nothing stays of a board that was here before,
    // and the next call looks again.
    ForgetModel();
    return S_OK;
  }
  ModelCatalogue catalogue;
  if (!catalogue.Open()) return CatalogueGaveUp();
  // A code of 3 takes the analogue path with 3 as its module type id; codes such as 16 or 20 take
  // the digital path.
  return boardCode >= kFirstDigitalCode ? IdentifyDigital(catalogue) : IdentifyAnalogue(catalogue, boardCode);
}

// A digital board names its module type in word 1; the type's tracks are the
// models of its channels.
HRESULT CModule::IdentifyDigital(ModelCatalogue& catalogue) {
  int32_t typeId = 0;
  if (const HRESULT hr = get_EepData(kDigitalTypeWord, &typeId); FAILED(hr)) return hr;
  // The type id is narrowed to 16 bits for the catalogue; the EEPROM value is not range-checked.
  const auto type = catalogue.ModuleType(static_cast<int16_t>(typeId));
  if (!type) return CatalogueGaveUp();
  TakeModuleType(*type);
  int channel = 1;
  // Tracks go to channels in list order from 1, tagged with the type id just taken.
  for (const SupplyModel& track : type->tracks) SupplyAt(channel++)->SetModel(moduleTypeId_, track);
  // An incomplete list stops here, with the tracks read before the failure already set.
  if (!type->complete) return CatalogueGaveUp();
  // channel is now one past the last filled channel; with two tracks, channels from 3 on lose any
  // model left from an earlier board.
  ClearModelsFrom(channel);
  return Identified();
}

// An analogue board's code is its module type; words 1 and 2 name the models
// of its two channels.
HRESULT CModule::IdentifyAnalogue(ModelCatalogue& catalogue, int32_t boardCode) {
  const auto type = catalogue.ModuleType(static_cast<int16_t>(boardCode));
  if (!type) return CatalogueGaveUp();
  TakeModuleType(*type);
  for (int channel = 1; channel <= kAnalogueChannels; ++channel) {
    int32_t trackId = 0;
    if (const HRESULT hr = get_EepData(static_cast<int16_t>(channel), &trackId); FAILED(hr)) return hr;
    // A track id of 0 means no supply on that channel.
    if (trackId == 0) {
      SupplyAt(channel)->ClearModel();
      continue;
    }
    const auto track = catalogue.Track(static_cast<int16_t>(trackId));
    if (!track) return CatalogueGaveUp();
    SupplyAt(channel)->SetModel(moduleTypeId_, *track);
    // Only type 1 boards go into remote, one transaction per channel, after that channel's model
    // is set.
    if (moduleTypeId_ == kAnalogueType1) {
      if (const HRESULT hr = GpibTransaction([&] { PutIntoRemote(channel); }); FAILED(hr)) return hr;
    }
    // The track's formats and limits are offered to the control's broadcast state only while the
    // control lives.
    if (const auto state = control_.lock())
      state->Broadcast().Contribute(track->formatV, track->formatA, track->maxVoltage, track->maxCurrent,
                                    track->modelInfo);
  }
  ClearModelsFrom(kAnalogueChannels + 1);
  return Identified();
}

void CModule::PutIntoRemote(int channel) {
  const auto state = RequireControl();
  // The cache names only what the controller has surely selected: nothing
  // while "NODE" is on its way, the node once it went out. The channel stays
  // unknown, so the next supply member selects in full.
  state->ForgetSelection();
  // The node enters the cache only after this write succeeds; if the write throws, the cache stays
  // empty.
  session_.Write(p::NodeSelect(node_));
  state->SetSelection(static_cast<int16_t>(node_), 0);
  session_.Write(p::ChannelSelect(channel));
  session_.Write(p::Remote(true));
  SupplyAt(channel)->MarkRemote();
}

void CModule::TakeModuleType(const CatalogueModuleType& type) {
  moduleName_ = type.name;
  moduleTypeId_ = type.id;
}

void CModule::ForgetModel() {
  moduleName_.clear();
  moduleTypeId_ = 0;
  ClearModelsFrom(1);
}

void CModule::ClearModelsFrom(int firstChannel) {
  for (int channel = firstChannel; channel <= CSupplies::kChannels; ++channel)
    if (CSupply* supply = SupplyAt(channel)) supply->ClearModel();
}

HRESULT CModule::Identified() {
  initialised_ = true;
  return S_OK;
}

HRESULT CModule::CatalogueGaveUp() {
  // Clears the thread's error object, so the caller sees S_OK without a stale catalogue error; the
  // module counts as identified and does not ask again.
  SetErrorInfo(0, nullptr);  // the catalogue's own error object is not passed on
  return Identified();
}

// ---------------------------------------------------------------- identity

HRESULT CModule::get_ModuleName(std::string* result) {
  if (result == nullptr) return E_POINTER;
  if (const HRESULT hr = EnsureInitialized(); FAILED(hr)) return hr;
  *result = moduleName_;
  return S_OK;
}

HRESULT CModule::get_ModuleId(int16_t* result) {
  if (result == nullptr) return E_POINTER;
  if (const HRESULT hr = EnsureInitialized(); FAILED(hr)) return hr;
  *result = moduleTypeId_;
  return S_OK;
}

HRESULT CModule::get_Supplies(const com::Variant& index, IDispatch** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (const HRESULT hr = EnsureInitialized(); FAILED(hr)) return hr;
  // Without an index, the whole supplies collection is returned.
  if (index.IsMissing()) return ReturnDispatch(supplies_.Get(), result);
  com::Variant number;
  // Any index that converts to a 32-bit integer is taken, so the string "2" selects channel 2; one
  // that cannot convert gives E_INVALIDARG.
  if (FAILED(index.ChangeType(VT_I4, &number))) return E_INVALIDARG;
  const int32_t channel = number.GetI4();
  if (channel < 1 || channel > CSupplies::kChannels) return E_INVALIDARG;
  return ReturnDispatch(SupplyAt(channel), result);
}

// ---------------------------------------------------------------- EEPROM

HRESULT CModule::get_EepData(int16_t index, int32_t* result) {
  if (result == nullptr) return E_POINTER;
  return GpibTransaction([&] {
    RequireControl();
    // The board pointer must name this node first, since the read command itself carries only the
    // word index.
    session_.Write(p::BoardPointer(node_));
    *result = p::ParseEepromWord(session_.Query(p::EepromRead(index)));
  });
}

HRESULT CModule::put_EepData(int16_t index, int32_t value) {
  return GpibTransaction([&] {
    RequireControl();
    session_.Write(p::BoardPointer(node_));
    session_.Write(p::EepromWrite(index, value));
  });
}

// ---------------------------------------------------------------- ADC and DAC

HRESULT CModule::get_Adc(int16_t index, int32_t* result) {
  if (result == nullptr) return E_POINTER;
  // Types 1 and 2 have ADC words 1 to 4; every other type, including id 0 before identification,
  // has 1 to 6.
  const bool fourWords = moduleTypeId_ == kAnalogueType1 || moduleTypeId_ == kAnalogueType2;
  if (index < 1 || index > (fourWords ? 4 : 6)) return E_INVALIDARG;
  return GpibTransaction([&] {
    RequireControl()->SelectNode(session_, node_);
    const std::string reply = session_.Query(p::AdcQuery(moduleTypeId_, node_, index));
    // A reply too short for the word, or without a number there, is not read past.
    const auto word = p::ParseAdcWord(reply, p::AdcWordPlace(moduleTypeId_, index));
    if (!word) throw CGpibException(session_, msg::kBadResponse);
    *result = *word;
  });
}

HRESULT CModule::put_Dac(int16_t index, int32_t value) {
  if (index < 1 || index > kDacWords) return E_INVALIDARG;
  // Only the low 16 bits are kept, so 0x12345 is stored as 0x2345.
  dac_[static_cast<size_t>(index - 1)] = value & 0xFFFF;
  return S_OK;
}

HRESULT CModule::DacIntroduce() {
  return GpibTransaction([&] {
    RequireControl();
    session_.Write(p::DacIntroduce(moduleTypeId_, node_, dac_));
  });
}

// ---------------------------------------------------------------- node address

HRESULT CModule::Assign() {
  return GpibTransaction([&] {
    RequireControl();
    session_.Write(p::NodeAssign(node_));
  });
}

HRESULT CModule::Disconnect(int16_t index) {
  // Indices 0 to 4 are accepted; this member releases the index given, not this module's node.
  if (index < 0 || index > 4) return E_INVALIDARG;
  return GpibTransaction([&] {
    RequireControl();
    session_.Write(p::NodeRelease(index));
  });
}

// ---------------------------------------------------------------- LON pass-through

HRESULT CModule::SetLonMessage(const std::string& strWrt) {
  // A text that could end the quoted argument or start another command is refused.
  const auto command = p::LonMessage(node_, strWrt);
  // The command is built and checked before the mutex is taken, so a refused text causes no
  // traffic.
  if (!command) return E_INVALIDARG;
  return GpibTransaction([&] {
    RequireControl();
    session_.Write(*command);
  });
}

HRESULT CModule::GetLonMessage(const std::string& strMsg, std::string* pstrRd) {
  if (pstrRd == nullptr) return E_POINTER;
  const auto command = p::LonQuery(node_, strMsg);
  if (!command) return E_INVALIDARG;
  return GpibTransaction([&] {
    RequireControl();
    const auto text = p::ParseLonReply(session_.Query(*command));
    if (!text) throw CGpibException(session_, msg::kBadResponse);
    *pstrRd = *text;
  });
}

// ---------------------------------------------------------------- Modules

HRESULT CModules::FinalConstruct() {
  // Nodes are numbered from 1, and each module knows its node before it is added. A failed
  // construction returns E_OUTOFMEMORY, leaving the modules made so far in the list.
  for (int node = 1; node <= kNodes; ++node) {
    com::ComPtr<CModule> module = MakeConstructed<CModule>();
    if (!module) return E_OUTOFMEMORY;
    module->SetNode(node);
    items_.Add(module.Get());
  }
  return S_OK;
}

}  // namespace rmc7300
