/*
 * Serves one output channel. The channel's board and track are found once by discovery, and found
 * again when the output is marked for it. Limited set-point puts and gets first try the channel's
 * caches under the driver's I/O lock and send nothing on a hit. On a miss they go through the
 * frame (Selected), as every other instrument member does: it checks initialisation, takes the I/O
 * scope, checks again, reads the model, selects node and channel and then runs the member's work.
 * The model has its own mutex, always taken after the I/O lock and never held while taking it. The
 * caches are built per cache resource and swapped in whole.
 */
#include "output.h"

#include <cmath>
#include <new>

#include "ivibase/ivi_status.h"
#include "ivibase/report_error.h"
#include "protocol/driver_commands.h"

namespace vandrel7300 {

using ivicom::CStateCache;
using ivicom::CViException;
namespace p = protocol;

namespace {

// The interface every failure in this file is reported under.
const IID& kOutputIid = IVandrel7300Output::kIid;

// Digital boards take set-points up to 5 % above the track's ratings.
constexpr double kDigitalMargin = 1.05;
// Status byte bit of a digital power board's output switch.
constexpr uint8_t kStatusOutputOn = 0x20;

// Gates for the board code: AllBoards admits any board, PowerBoards only the two digital power
// boards; a refused board fails with E_IVI_PROPERTY_NOT_SUPPORTED in the frame and skips the
// cache.
bool AllBoards(int32_t) { return true; }
bool PowerBoards(int32_t code) { return code == board::kDigital34 || code == board::kDigital35; }

// Boards from kFirstDigital up get the margin: a 20 V track allows puts up to 21 V on a digital
// board but only 20 V on an analogue one.
double Margin(int32_t boardCode) { return boardCode >= board::kFirstDigital ? kDigitalMargin : 1.0; }

// A rating's range: from 0 up to a positive rating, from a negative one up to 0.
std::pair<double, double> Span(double rating) {
  // A rating of 30 gives [0, 30], one of -15 gives [-15, 0], and a rating of 0 gives [0, 0].
  return rating > 0 ? std::pair{0.0, rating} : std::pair{rating, 0.0};
}

// Keeps the low 8 bits only: a reply of 0x1A5 gives 0xA5.
uint8_t LowByte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace

// The name built from node and channel is also the channel key the caches are stored under.
CVandrel7300Output::CVandrel7300Output(int node, int channel, std::shared_ptr<CDriverCore> core)
    : name_(p::ChannelName(node, channel)), node_(node), channel_(channel), core_(std::move(core)) {}

// The new set is built completely before the swap, so caches_ changes whole; the previous set
// lands in the local and is destroyed on return.
void CVandrel7300Output::Init(const std::shared_ptr<os::SharedBlockTable>& blocks) {
  Caches caches = BuildCaches(core_->CacheResource(), blocks);
  SwapCaches(caches);
}

// Each cache is keyed by its property name, the resource and the channel; only the status cache
// gets a lifetime (kStatusCacheLifetime).
CVandrel7300Output::CacheStore::CacheStore(std::string_view resource, std::string_view channel,
                                           const std::shared_ptr<os::SharedBlockTable>& blocks)
    : voltageLevel("VoltageLevel", resource, channel, blocks),
      currentLimit("CurrentLimit", resource, channel, blocks),
      powerLimit("PowerLimit", resource, channel, blocks),
      ovpLimit("OVPLimit", resource, channel, blocks),
      ocpLimit("OCPLimit", resource, channel, blocks),
      status("Sts", resource, channel, ivicom::kStatusCacheLifetime, blocks) {}

CVandrel7300Output::Caches CVandrel7300Output::BuildCaches(std::string_view resource,
                                                           const std::shared_ptr<os::SharedBlockTable>& blocks) const {
  Caches caches;
  // The store is on the heap, so the raw pointers below stay valid when Caches is moved or swapped
  // with the store that owns them.
  caches.store = std::make_unique<CacheStore>(resource, name_, blocks);
  CacheStore& store = *caches.store;
  caches.voltageLevel = &store.voltageLevel;
  caches.currentLimit = &store.currentLimit;
  caches.powerLimit = &store.powerLimit;
  caches.ovpLimit = &store.ovpLimit;
  caches.ocpLimit = &store.ocpLimit;
  caches.status = &store.status;
  return caches;
}

// Hands the previous set back to the caller in `caches`.
void CVandrel7300Output::SwapCaches(Caches& caches) noexcept { std::swap(caches_, caches); }

void CVandrel7300Output::InvalidateCaches() {
  // Before Init has built a store the pointers are not set, so there is nothing to clear.
  if (!caches_.store) return;
  for (CStateCache* cache : {caches_.voltageLevel, caches_.currentLimit, caches_.powerLimit, caches_.ovpLimit,
                             caches_.ocpLimit, caches_.status})
    cache->Clear();
}

CVandrel7300Output::Model CVandrel7300Output::CurrentModel() const {
  // A copy taken under modelMutex_, so the caller never sees a model half written by
  // DiscoverChannel.
  std::lock_guard lock(modelMutex_);
  return model_;
}

// modelMutex_ is released before DiscoverChannel, which takes the I/O lock; ServedFromCache takes
// modelMutex_ while holding that lock, so holding it here across discovery would take the two in
// the opposite order.
CVandrel7300Output::Model CVandrel7300Output::ModelInUse() {
  {
    std::lock_guard lock(modelMutex_);
    if (!rediscover_) return model_;
  }
  // After a failed discovery the model is empty and rediscover_ stays set, so the next call tries
  // again.
  DiscoverChannel();
  return CurrentModel();
}

bool CVandrel7300Output::Discovered() const {
  std::lock_guard lock(modelMutex_);
  // Discover never returns a model with either code zero, so both non-zero means a discovery
  // succeeded.
  return model_.boardCode != 0 && model_.modelId != 0;
}

void CVandrel7300Output::ForgetChannel() {
  std::lock_guard lock(modelMutex_);
  // Cleared without marking for rediscovery: ModelInUse then returns the empty model until
  // something sets rediscover_.
  model_ = {};
  rediscover_ = false;
}

void CVandrel7300Output::ForgetSimulatedChannel() {
  std::lock_guard lock(modelMutex_);
  // A model found on real hardware is kept; only a simulated one is dropped and marked, so the
  // next ModelInUse discovers again under the current options.
  if (!model_.simulated) return;
  model_ = {};
  rediscover_ = true;
}

// ---------------------------------------------------------------- discovery

bool CVandrel7300Output::DiscoverChannel() noexcept {
  // Without a core there is nothing to query and the model is left as it was.
  const auto& core = core_;
  if (!core) return false;
  std::optional<Model> found;
  try {
    // The scope closes at the end of the try block, before modelMutex_ is taken below, which keeps
    // the lock order.
    CDriverCore::IoScope scope(*core);
    core->RequireInitialized();
    found = Discover(*core);
  } catch (...) {
    // Any exception, including E_IVI_NOT_INITIALIZED or a session failure, counts as nothing found
    // and empties the model.
    found.reset();
  }
  std::lock_guard lock(modelMutex_);
  model_ = found ? std::move(*found) : Model{};
  // rediscover_ is cleared only on success, so a failure is retried by the next ModelInUse.
  if (model_.boardCode != 0) rediscover_ = false;
  return model_.boardCode != 0;
}

std::optional<CVandrel7300Output::Model> CVandrel7300Output::Discover(CDriverCore& core) {
  Model model;
  // Simulating uses fixed codes and no I/O, but the codes are still looked up in the catalogue
  // below.
  if (core.Options().Simulate) {
    model.boardCode = kSimulatedBoard;
    model.modelId = kSimulatedModel;
    model.simulated = true;
  } else {
    // The board commands move the controller's selection.
    core.InvalidateSelection();
    ivicom::CVisaSession& session = core.Session();
    const std::string boardReply = session.Query(p::BoardQuery(node_));
    // An error reply returns before the board pointer is written.
    if (p::IsErrorReply(boardReply)) return std::nullopt;  // no board at the node
    session.Write(p::BoardPointer(node_));
    const auto boardCode = p::ParseHexReply(boardReply);
    if (!boardCode) return std::nullopt;
    model.boardCode = *boardCode;
    // Analogue boards keep each channel's track in word <channel>, digital
    // boards their module type in word 1.
    const auto modelId = p::ParseHexReply(session.Query(p::EepromWordQuery(model.boardCode >= board::kFirstDigital ? 1 : channel_)));
    if (!modelId) return std::nullopt;
    model.modelId = *modelId;
  }
  // A zero board code or model id means nothing usable was read.
  if (model.boardCode == 0 || model.modelId == 0) return std::nullopt;
  // On digital boards the word read from the EEPROM is the module type; on analogue boards the
  // board code is. The track id is the model id in both cases.
  const int32_t moduleTypeId = model.boardCode >= board::kFirstDigital ? model.modelId : model.boardCode;
  // Values above INT16_MAX cannot be narrowed to int16_t, so they are treated as not found rather
  // than allowed to wrap.
  if (moduleTypeId > INT16_MAX || model.modelId > INT16_MAX) return std::nullopt;
  const auto channelModel =
      core.LookUpChannel(static_cast<int16_t>(moduleTypeId), static_cast<int16_t>(model.modelId), channel_);
  // A channel beyond its module type, or without a track to bound its
  // set-points, is not a channel the driver can serve.
  if (!channelModel || channelModel->moduleChannels < channel_ || !channelModel->track) return std::nullopt;
  // Only the track is kept from the lookup; moduleChannels has served only the check above.
  model.track = channelModel->track;
  return model;
}

// ---------------------------------------------------------------- frame

template <class Work>
HRESULT CVandrel7300Output::Selected(std::string_view method, Work&& work) {
  // Runs the frame with the output's own core.
  return Selected(core_, method, std::forward<Work>(work));
}

// The frame. A first check without the lock fails fast. The second check under the lock catches a
// close during the wait. Any exception from the model, the selection or the work becomes
// FailCurrent under this member's name.
template <class Work>
HRESULT CVandrel7300Output::Selected(const std::shared_ptr<CDriverCore>& core, std::string_view method, Work&& work) {
  if (!core || !core->Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, kOutputIid, method);
  try {
    CDriverCore::IoScope scope(*core);
    // Checked again under the lock: the driver may have closed or gone while
    // this member waited for it.
    if (!core->Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, kOutputIid, method);
    // Before the selection: a discovery moves it.
    const Model model = ModelInUse();
    // SelectFor has already reported a failure under `method`, so it is returned as is.
    const HRESULT hr = core->SelectFor(node_, channel_, kOutputIid, method);
    if (FAILED(hr)) return hr;
    // The work reports its own failures and returns their code.
    return work(*core, model);
  } catch (...) {
    return FailCurrent(kOutputIid, method);
  }
}

// Called with the I/O lock held. It is true only when Cache is on, Simulate is off, the selection
// record holds this channel, no rediscovery is pending, the gate admits the board and `hit`
// agrees; any false sends the caller on to the frame.
template <class Hit>
bool CVandrel7300Output::ServedFromCache(CDriverCore& core, bool (*gate)(int32_t), Hit&& hit) {
  // A driver closed or gone since the caller's first look has detached the
  // caches and the selection record: the frame reports it.
  if (!core.Initialized()) return false;
  // The flags are read once, so the checks below use one consistent set of options.
  const CDriverCore::Flags flags = core.CurrentFlags();
  // With the channel not selected, the frame selects it, as every member
  // does: a client's raw transfer after the member goes to its channel.
  if (!flags.Cache || flags.Simulate || !core.Holds(node_, channel_)) return false;
  // Taken under the I/O lock, the same order as in DiscoverChannel.
  std::lock_guard lock(modelMutex_);
  return !rediscover_ && gate(model_.boardCode) && hit(model_, flags);
}

// A put of the value the cache holds sends nothing, so it needs neither the
// instrument mutex nor the selection: every set-point that reaches the
// controller is in the cache only once it went out, so an equal value here
// is one the channel has been given (or a put racing it from another client
// of the line, which this put then precedes). A value the range refuses, or
// any other value, takes the frame.
HRESULT CVandrel7300Output::PutLimited(std::string_view method, CacheOf cache, std::string_view command,
                                       double value, bool (*gate)(int32_t),
                                       std::pair<double, double> (*range)(const Model&)) {
  const auto& driverCore = core_;
  // Held from the cache check on into the frame when the cache does not
  // answer: the frame's scope then takes the I/O lock again nested, not anew.
  // Whether the driver is initialised is asked under the lock only
  // (ServedFromCache); the frame asks again before its own.
  std::unique_lock<std::recursive_mutex> ioLock;
  if (driverCore) {
    // The same recursive lock the frame's scope takes, so the scope inside Selected nests under
    // this one.
    ioLock = std::unique_lock(driverCore->Config().IoLock());
    // With a voltage of 12.0 cached on a digital board with maxV 20, the range is [0, 21]; a put
    // of 12.0 is not refused and equals the cache, so S_OK comes back with nothing sent. A put of
    // 12.5 or 25 goes on to the frame.
    if (ServedFromCache(*driverCore, gate, [&](const Model& model, const CDriverCore::Flags& flags) {
          // Without a track there is no range to check against, so the cache is not used.
          if (!model.track) return false;
          const auto [minimum, maximum] = range(model);
          return !CDriverCore::RealRefused(value, minimum, maximum, flags.RangeCheck) &&
                 (caches_.*cache)->IsEqualReal(value);
        }))
      return S_OK;
  }
  // The frame repeats the gate and track checks on the model it reads itself, because the cache
  // check may have been skipped or the model may have changed.
  return Selected(driverCore, method, [&](CDriverCore& core, const Model& model) {
    // A refused board fails here, so nothing is selected for it beyond the frame's own selection.
    if (!gate(model.boardCode)) return Fail(ivicom::E_IVI_PROPERTY_NOT_SUPPORTED, kOutputIid, method);
    if (!model.track) return Fail(ivicom::E_IVI_UNKNOWN_CHANNEL_NAME, kOutputIid, method, name_);
    const auto [minimum, maximum] = range(model);
    // The attribute engine checks the range, sends the command and updates the cache only after a
    // successful send.
    return core.SetRealAttribute(caches_.*cache, command, value, minimum, maximum, kOutputIid, method);
  });
}

// A get that the cache answers reads the shared block, which gives the old
// or the new value of a put racing it, never a mix; nothing is sent, so no
// instrument mutex and no selection.
HRESULT CVandrel7300Output::GetCached(std::string_view method, CacheOf cache, std::string_view query,
                                      double* result, bool (*gate)(int32_t)) {
  const auto& driverCore = core_;
  std::unique_lock<std::recursive_mutex> ioLock;  // as in PutLimited
  // A null result skips the cache and leaves the pointer for the frame and the attribute engine to
  // deal with.
  if (driverCore && result != nullptr) {
    ioLock = std::unique_lock(driverCore->Config().IoLock());
    double value = 0;
    if (ServedFromCache(*driverCore, gate, [&](const Model&, const CDriverCore::Flags&) {
          bool isReal = false;
          value = (caches_.*cache)->GetReal(isReal);
          // Only a cache holding a real value answers; anything else goes to the frame.
          return isReal;
        })) {
      *result = value;
      return S_OK;
    }
  }
  return Selected(driverCore, method, [&](CDriverCore& core, const Model& model) {
    if (!gate(model.boardCode)) return Fail(ivicom::E_IVI_PROPERTY_NOT_SUPPORTED, kOutputIid, method);
    // The engine may answer from this cache or query the channel, with 0.0 as the default.
    return core.GetRealAttribute(caches_.*cache, query, result, 0.0, kOutputIid, method);
  });
}

// ---------------------------------------------------------------- set-points

HRESULT CVandrel7300Output::put_VoltageLevel(double value) {
  // With maxV 20 this is [0, 21] on a digital board and [0, 20] on an analogue one; a track with
  // maxV -20 gives [-21, 0] on a digital board.
  return PutLimited("put_VoltageLevel", &Caches::voltageLevel, p::kVoltageLevel, value, AllBoards, [](const Model& m) {
    return Span(Margin(m.boardCode) * m.track->maxV);
  });
}
HRESULT CVandrel7300Output::get_VoltageLevel(double* result) {
  return GetCached("get_VoltageLevel", &Caches::voltageLevel, p::kVoltageLevelQuery, result, AllBoards);
}

HRESULT CVandrel7300Output::put_CurrentLimit(double value) {
  // Same as the voltage, with the track's maxA.
  return PutLimited("put_CurrentLimit", &Caches::currentLimit, p::kCurrentLimit, value, AllBoards, [](const Model& m) {
    return Span(Margin(m.boardCode) * m.track->maxA);
  });
}
HRESULT CVandrel7300Output::get_CurrentLimit(double* result) {
  return GetCached("get_CurrentLimit", &Caches::currentLimit, p::kCurrentLimitQuery, result, AllBoards);
}

// The protection limits are bounded by the track's limits, without the margin.
HRESULT CVandrel7300Output::put_OVPLimit(double value) {
  return PutLimited("put_OVPLimit", &Caches::ovpLimit, p::kOvpLimit, value, AllBoards, [](const Model& m) {
    // The sign of maxV picks the side and limitV bounds it: maxV 30 with limitV 33 gives [0, 33].
    return m.track->maxV > 0 ? std::pair{0.0, m.track->limitV} : std::pair{m.track->limitV, 0.0};
  });
}
HRESULT CVandrel7300Output::get_OVPLimit(double* result) {
  return GetCached("get_OVPLimit", &Caches::ovpLimit, p::kOvpLimitQuery, result, AllBoards);
}

HRESULT CVandrel7300Output::put_OCPLimit(double value) {
  // Power boards only. The sign of maxA picks the side and limitA bounds it.
  return PutLimited("put_OCPLimit", &Caches::ocpLimit, p::kOcpLimit, value, PowerBoards, [](const Model& m) {
    return m.track->maxA > 0 ? std::pair{0.0, m.track->limitA} : std::pair{m.track->limitA, 0.0};
  });
}
HRESULT CVandrel7300Output::get_OCPLimit(double* result) {
  return GetCached("get_OCPLimit", &Caches::ocpLimit, p::kOcpLimitQuery, result, PowerBoards);
}

HRESULT CVandrel7300Output::put_PowerLimit(double value) {
  return PutLimited("put_PowerLimit", &Caches::powerLimit, p::kPowerLimit, value, PowerBoards, [](const Model& m) {
    // The digital margin applies unconditionally here, because only power boards pass the gate: 20
    // V at 5 A allows 0 to 105 W.
    return std::pair{0.0, kDigitalMargin * m.track->maxV * m.track->maxA};
  });
}
HRESULT CVandrel7300Output::get_PowerLimit(double* result) {
  return GetCached("get_PowerLimit", &Caches::powerLimit, p::kPowerLimitQuery, result, PowerBoards);
}

HRESULT CVandrel7300Output::put_DigitalPort(uint8_t value) {
  constexpr std::string_view kMethod = "put_DigitalPort";
  return Selected(kMethod, [&](CDriverCore& core, const Model& model) {
    // Only kAnalogue1 boards have the port. No cache is kept, so every put is sent.
    if (model.boardCode != board::kAnalogue1) return Fail(ivicom::E_IVI_PROPERTY_NOT_SUPPORTED, kOutputIid, kMethod);
    return core.SetIntAttribute(nullptr, p::kDigitalPort, value, 0, 255, kOutputIid, kMethod);
  });
}

HRESULT CVandrel7300Output::get_DigitalPort(uint8_t* result) {
  constexpr std::string_view kMethod = "get_DigitalPort";
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, kOutputIid, kMethod);
  return Selected(kMethod, [&](CDriverCore& core, const Model& model) {
    if (model.boardCode != board::kAnalogue1) return Fail(ivicom::E_IVI_PROPERTY_NOT_SUPPORTED, kOutputIid, kMethod);
    int32_t value = 0;
    const HRESULT hr = core.GetIntAttribute(nullptr, p::kDigitalPortQuery, &value, 0, kOutputIid, kMethod);
    // Only the low byte of the reply is returned: 0x1FF gives 255.
    if (SUCCEEDED(hr)) *result = LowByte(value);
    return hr;
  });
}

// ---------------------------------------------------------------- output switch

HRESULT CVandrel7300Output::put_Enabled(VARIANT_BOOL value) {
  constexpr std::string_view kMethod = "put_Enabled";
  return Selected(kMethod, [&](CDriverCore& core, const Model& model) {
    // kAnalogue1 boards are switched with their own command; every other board gets kEnable.
    const std::string_view command = model.boardCode == board::kAnalogue1 ? p::kEnableRemote : p::kEnable;
    const HRESULT hr = core.SetIntAttribute(nullptr, command, value != VARIANT_FALSE ? 1 : 0, 0, 1, kOutputIid, kMethod);
    // The status the channel had is not its status now (nor after a failed
    // switch, which may have happened all the same), for every client.
    caches_.status->Clear();
    return hr;
  });
}

HRESULT CVandrel7300Output::get_Enabled(VARIANT_BOOL* result) {
  constexpr std::string_view kMethod = "get_Enabled";
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, kOutputIid, kMethod);
  // The board is read before the frame so that unsupported boards fail without selecting; the work
  // below branches on this code, not on the frame's model.
  const int32_t code = ModelInUse().boardCode;
  // Only these boards report their output switch; the others are refused before selecting.
  if (code != board::kDigital33 && !PowerBoards(code))
    return Fail(ivicom::E_IVI_PROPERTY_NOT_SUPPORTED, kOutputIid, kMethod);
  return Selected(kMethod, [&](CDriverCore& core, const Model&) {
    int32_t value = 0;
    HRESULT hr;
    // kDigital33 answers a dedicated query; power boards report the switch in their status byte.
    if (code == board::kDigital33) {
      hr = core.GetIntAttribute(nullptr, p::kEnabledQuery, &value, 0, kOutputIid, kMethod);
      if (SUCCEEDED(hr)) *result = ToVariantBool(value != 0);
      return hr;
    }
    CStateCache& status = *caches_.status;
    // The status cache stays locked for the whole read through it.
    status.Lock();
    hr = core.GetIntAttribute(&status, p::kStatusQuery, &value, 0, kOutputIid, kMethod);
    status.Unlock();
    // A status of 0x25 gives true (0x25 & 0x20 is 0x20); 0x05 gives false.
    if (SUCCEEDED(hr)) *result = ToVariantBool((LowByte(value) & kStatusOutputOn) != 0);
    return hr;
  });
}

// ---------------------------------------------------------------- measure and state

HRESULT CVandrel7300Output::Measure(int32_t measurementType, double* result) {
  constexpr std::string_view kMethod = "Measure";
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, kOutputIid, kMethod);
  // kAnalogue2 boards are refused before anything is selected.
  if (ModelInUse().boardCode == board::kAnalogue2) return Fail(ivicom::E_IVI_METHOD_NOT_SUPPORTED, kOutputIid, kMethod);
  return Selected(kMethod, [&](CDriverCore& core, const Model&) {
    CStateCache* setPoint = nullptr;
    std::string_view query;
    // Only voltage and current are accepted; any other type fails with its number in the message.
    if (measurementType == Vandrel7300MeasurementVoltage) {
      setPoint = caches_.voltageLevel, query = p::kVoltageMeasure;
    } else if (measurementType == Vandrel7300MeasurementCurrent) {
      setPoint = caches_.currentLimit, query = p::kCurrentMeasure;
    } else {
      return Fail(ivicom::E_IVI_VALUE_NOT_SUPPORTED, kOutputIid, kMethod,
                  p::IntText(measurementType) + " as MeasurementType param");
    }
    // A simulating driver answers with the set-point.
    bool isReal = false;
    const double cached = setPoint->GetReal(isReal);
    // A cache that is invalid or holds no real value gives 0.0 as the default instead.
    const double fallback = setPoint->IsValid() && isReal ? cached : 0.0;
    return core.GetRealAttribute(nullptr, query, result, fallback, kOutputIid, kMethod);
  });
}

HRESULT CVandrel7300Output::QueryState(int32_t outputState, VARIANT_BOOL* result) {
  constexpr std::string_view kMethod = "QueryState";
  const auto& core = core_;
  // Unlike the other members, initialisation is checked before the null pointer.
  if (!core || !core->Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, kOutputIid, kMethod);
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, kOutputIid, kMethod);
  const Model model = ModelInUse();
  int32_t status = 0;
  // kAnalogue2 boards are not queried; status stays 0 and the state is decoded from board and
  // channel alone.
  if (model.boardCode != board::kAnalogue2) {
    const HRESULT hr = Selected(kMethod, [&](CDriverCore& selected, const Model&) {
      return selected.GetIntAttribute(caches_.status, p::kStatusQuery, &status, 0, kOutputIid, kMethod);
    });
    if (FAILED(hr)) return hr;
  }
  // nullopt means the board cannot report the requested state, which is reported as an invalid
  // value.
  const auto inState = p::DecodeState(model.boardCode, channel_, outputState, LowByte(status));
  if (!inState)
    return Fail(ivicom::E_IVI_INVALID_VALUE, kOutputIid, kMethod, p::IntText(outputState) + " as OutputState param");
  *result = ToVariantBool(*inState);
  return S_OK;
}

// ---------------------------------------------------------------- ranges (no I/O)

HRESULT CVandrel7300Output::RangeOf(std::string_view method, double* minimum, double* maximum,
                                    std::pair<double, double> (*range)(const TrackRatings&)) {
  // No I/O happens here unless a rediscovery is pending in ModelInUse.
  if (minimum == nullptr || maximum == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, kOutputIid, method);
  const Model model = ModelInUse();
  // An output with no track, such as one whose discovery failed, has no ranges.
  if (!model.track) return Fail(ivicom::E_IVI_UNKNOWN_CHANNEL_NAME, kOutputIid, method, name_);
  std::tie(*minimum, *maximum) = range(*model.track);
  return S_OK;
}

HRESULT CVandrel7300Output::QueryVoltageLevelMinMax(double* minimum, double* maximum) {
  // No margin here: a 20 V track reports [0, 20] even on a digital board, which accepts puts up to
  // 21 V.
  return RangeOf("QueryVoltageLevelMinMax", minimum, maximum, [](const TrackRatings& t) { return Span(t.maxV); });
}
HRESULT CVandrel7300Output::QueryCurrentLimitMinMax(double* minimum, double* maximum) {
  return RangeOf("QueryCurrentLimitMinMax", minimum, maximum, [](const TrackRatings& t) { return Span(t.maxA); });
}
HRESULT CVandrel7300Output::QueryPowerLimitMinMax(double* minimum, double* maximum) {
  // The product without margin: 20 V at 5 A reports 100, while puts accept up to 105.
  return RangeOf("QueryPowerLimitMinMax", minimum, maximum,
                 [](const TrackRatings& t) { return std::pair{0.0, t.maxV * t.maxA}; });
}

HRESULT CVandrel7300Output::QueryVoltageLevelMax(double, double* result) {
  // The first parameter is ignored, and the minimum is computed only to be thrown away.
  double unused = 0;
  return RangeOf("QueryVoltageLevelMax", &unused, result, [](const TrackRatings& t) { return std::pair{0.0, t.maxV}; });
}
HRESULT CVandrel7300Output::QueryCurrentLimitMax(double, double* result) {
  double unused = 0;
  return RangeOf("QueryCurrentLimitMax", &unused, result, [](const TrackRatings& t) { return std::pair{0.0, t.maxA}; });
}

HRESULT CVandrel7300Output::get_TrackName(std::string* result) {
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, kOutputIid, "get_TrackName");
  const Model model = ModelInUse();
  *result = model.track ? model.track->name : std::string();
  return S_OK;
}

HRESULT CVandrel7300Output::get_OPType(int32_t* result) {
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, kOutputIid, "get_OPType");
  *result = ModelInUse().boardCode;
  return S_OK;
}

// ---------------------------------------------------------------- IviDCPwr extras

HRESULT CVandrel7300Output::ConfigureCurrentLimit(int32_t behavior, double limit) {
  // The outer frame selects once, and the nested puts take the I/O scope again as nested ones, so
  // the limit and the behaviour are not split by another client.
  return Selected("ConfigureCurrentLimit", [&](CDriverCore&, const Model&) {
    const HRESULT hr = put_CurrentLimit(limit);
    // The behaviour is set only after the limit succeeded.
    return FAILED(hr) ? hr : put_CurrentLimitBehavior(behavior);
  });
}

HRESULT CVandrel7300Output::ConfigureOVP(VARIANT_BOOL enabled, double limit) {
  return Selected("ConfigureOVP", [&](CDriverCore&, const Model&) {
    const HRESULT hr = put_OVPLimit(limit);
    return FAILED(hr) ? hr : put_OVPEnabled(enabled);
  });
}

// Accepts and ignores any range.
HRESULT CVandrel7300Output::ConfigureRange(int32_t, double) { return S_OK; }

HRESULT CVandrel7300Output::put_CurrentLimitBehavior(int32_t value) {
  // Regulate is the only behaviour accepted; any other value fails with its number.
  if (value == ivi::IviDCPwrCurrentRegulate) return S_OK;
  return Fail(ivicom::E_IVI_VALUE_NOT_SUPPORTED, kOutputIid, "put_CurrentLimitBehavior", p::IntText(value));
}
HRESULT CVandrel7300Output::get_CurrentLimitBehavior(int32_t* result) {
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, kOutputIid, "get_CurrentLimitBehavior");
  *result = ivi::IviDCPwrCurrentRegulate;
  return S_OK;
}

HRESULT CVandrel7300Output::put_OVPEnabled(VARIANT_BOOL value) {
  // Protection is always on: enabling succeeds with nothing sent, disabling is refused.
  if (value != VARIANT_FALSE) return S_OK;
  return Fail(ivicom::E_IVI_VALUE_NOT_SUPPORTED, kOutputIid, "put_OVPEnabled", std::string("False"));
}
HRESULT CVandrel7300Output::get_OVPEnabled(VARIANT_BOOL* result) {
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, kOutputIid, "get_OVPEnabled");
  *result = VARIANT_TRUE;
  return S_OK;
}

HRESULT CVandrel7300Output::ResetOutputProtection() {
  const auto& core = core_;
  const bool initialized = core && core->Initialized();
  // Never supported, but a missing or uninitialised core is reported first.
  return Fail(initialized ? ivicom::E_IVI_METHOD_NOT_SUPPORTED : ivicom::E_IVI_NOT_INITIALIZED, kOutputIid,
              "ResetOutputProtection");
}

namespace {
// Shared refusal for the trigger and boost members below, whatever their arguments.
HRESULT NotSupported(std::string_view method) { return Fail(ivicom::E_IVI_PROPERTY_NOT_SUPPORTED, kOutputIid, method); }
}  // namespace

HRESULT CVandrel7300Output::put_TriggerSource(int32_t) { return NotSupported("put_TriggerSource"); }
HRESULT CVandrel7300Output::get_TriggerSource(int32_t*) { return NotSupported("get_TriggerSource"); }
HRESULT CVandrel7300Output::put_TriggeredCurrentLimit(double) { return NotSupported("put_TriggeredCurrentLimit"); }
HRESULT CVandrel7300Output::get_TriggeredCurrentLimit(double*) { return NotSupported("get_TriggeredCurrentLimit"); }
HRESULT CVandrel7300Output::put_TriggeredVoltageLevel(double) { return NotSupported("put_TriggeredVoltageLevel"); }
HRESULT CVandrel7300Output::get_TriggeredVoltageLevel(double*) { return NotSupported("get_TriggeredVoltageLevel"); }
HRESULT CVandrel7300Output::put_Boost(VARIANT_BOOL) { return NotSupported("put_Boost"); }
HRESULT CVandrel7300Output::get_Boost(VARIANT_BOOL*) { return NotSupported("get_Boost"); }

}  // namespace vandrel7300
