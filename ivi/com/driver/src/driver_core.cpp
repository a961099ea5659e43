#include "driver_core.h"

#include <unistd.h>

#include <cmath>
#include <exception>
#include <new>
#include <system_error>

#include "com/activation.h"
#include "instrument_mutex/gpib_mutex.h"
#include "ivibase/ivi_status.h"
#include "ivibase/report_error.h"
#include "protocol/driver_commands.h"
#include "vandrel7300/vandrel7300_tlb.h"

namespace vandrel7300 {

using ivicom::CStateCache;
using ivicom::CViException;

namespace p = protocol;

namespace {

// Two doubles closer than this count as equal in a range check, so a
// limit computed as k x MaxV does not refuse the limit itself.
constexpr double kRangeSlack = 1e-14;
// Selection commands take node and channel numbers of one byte.
constexpr int kSelectionMax = 255;

// The catalogue's track search is one cursor per process.
std::mutex& CatalogueMutex() {
  static std::mutex mutex;
  return mutex;
}

// Names of simulation caches made in this process: each is used once.
std::atomic<uint64_t> simulatedCaches{0};

template <class I>
com::ComPtr<I> QueryAs(IDispatch* object) {
  com::ComPtr<I> result;
  if (object != nullptr) com::QueryInterface(object, result.Put());
  return result;
}

std::optional<TrackRatings> ReadTrack(IDispatch* object) {
  const auto track = QueryAs<zelbase::ITrack>(object);
  if (!track) return std::nullopt;
  TrackRatings ratings;
  if (FAILED(track->get_Name(&ratings.name)) || FAILED(track->get_MaxV(&ratings.maxV)) ||
      FAILED(track->get_LimitV(&ratings.limitV)) || FAILED(track->get_MaxA(&ratings.maxA)) ||
      FAILED(track->get_LimitA(&ratings.limitA)))
    return std::nullopt;
  return ratings;
}

}  // namespace

HRESULT Fail(HRESULT code, const IID& iid, std::string_view method, std::optional<std::string> argument) {
  return ivicom::ReportError(argument ? CViException::WithArgument(code, std::move(*argument)) : CViException(code),
                             iid, method);
}

HRESULT Fail(const CViException& e, const IID& iid, std::string_view method) {
  return ivicom::ReportError(e, iid, method);
}

CViException CurrentFailure() {
  try {
    throw;
  } catch (const CViException& e) {
    return e;
  } catch (const CGpibLockError& e) {
    return CViException::WithText(LockErrorHr(e), e.what());
  } catch (const std::bad_alloc&) {
    return CViException(E_OUTOFMEMORY);
  } catch (const std::exception& e) {
    return CViException::WithText(E_UNEXPECTED, e.what());
  } catch (...) {
    return CViException(E_UNEXPECTED);
  }
}

HRESULT FailCurrent(const IID& iid, std::string_view method) noexcept {
  try {
    return Fail(CurrentFailure(), iid, method);
  } catch (...) {
    return E_OUTOFMEMORY;  // not even the report could be made
  }
}

CDriverCore::CDriverCore() {
  // A catalogue that cannot be created or loaded leaves the driver unable to
  // initialise; nothing is reported here.
  com::ComPtr<zelbase::IZelBase> zelBase;
  if (SUCCEEDED(com::CreateInstance<zelbase::IZelBase>(zelbase::kProgIdZelBase, zelBase)) && zelBase &&
      SUCCEEDED(zelBase->Initialize()))
    catalogue_ = std::move(zelBase);
}

CDriverCore::~CDriverCore() { session_.Close(); }

void CDriverCore::SetOwner(IUnknown* owner, TryAddRefFn tryAddRef) {
  std::lock_guard lock(ownerMutex_);
  owner_ = owner;
  tryAddRef_ = tryAddRef;
}

bool CDriverCore::HasOwner() {
  std::lock_guard lock(ownerMutex_);
  return owner_ != nullptr;
}

HRESULT CDriverCore::QueryOwner(const IID& iid, void** result) {
  IUnknown* owner = nullptr;
  {
    std::lock_guard lock(ownerMutex_);
    if (owner_ && tryAddRef_ && tryAddRef_(owner_)) owner = owner_;
  }
  if (owner == nullptr) return E_NOINTERFACE;
  const HRESULT hr = owner->QueryInterface(iid, result);
  owner->Release();  // may be the last reference: outside the lock the end takes
  return hr;
}

void CDriverCore::RequireInitialized() const {
  if (!Initialized()) throw CViException(ivicom::E_IVI_NOT_INITIALIZED);
}

// ---------------------------------------------------------------- I/O lock

CDriverCore::IoScope::IoScope(CDriverCore& core) : core_(core) {
  const pthread_t self = ::pthread_self();
  if (core_.ioOwner_.load(std::memory_order_relaxed) == self) {
    ++core_.ioDepth_;  // inside a scope of this thread: everything is held
    return;
  }
  lock_ = std::unique_lock(core_.config_.IoLock());
  if (core_.ioDepth_++ > 0) return;  // inside a scope this thread took otherwise
  core_.ioOwner_.store(self, std::memory_order_relaxed);
  // Without a session there is no exchange for other clients to disturb.
  if (!core_.session_.IsOpen()) return;
  // No exchange runs unguarded: a mutex that cannot be had is the member's failure.
  if (const std::error_code error = GpibMutex().Acquire()) {
    --core_.ioDepth_;
    core_.ioOwner_.store(0, std::memory_order_relaxed);
    throw CGpibLockError(error);
  }
  core_.instrumentHeld_ = true;
}

CDriverCore::IoScope::~IoScope() {
  if (--core_.ioDepth_ > 0) return;
  if (core_.instrumentHeld_) GpibMutex().Unlock();
  core_.instrumentHeld_ = false;
  core_.ioOwner_.store(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- caches

CDriverCore::CacheHome CDriverCore::PrepareCaches(bool simulate) const {
  if (simulate)
    return {"SIMULATION-" + std::to_string(::getpid()) + "-" + std::to_string(++simulatedCaches),
            instrument::SelectionRecord()};
  // The caches, like the selection, belong to the line the resource reaches:
  // clients spelling one line differently read and skip against one value.
  std::string line = session_.LineKey();
  instrument::SelectionRecord selection = instrument::SelectionRecord::ForResource(line);
  return {std::move(line), std::move(selection)};
}

void CDriverCore::SwapCaches(CacheHome& home) noexcept {
  cacheResource_.swap(home.resource);
  std::swap(selection_, home.selection);
}

void CDriverCore::DetachCaches() {
  selection_ = instrument::SelectionRecord();
  cacheResource_.clear();
}

void CDriverCore::InvalidateSelection() { selection_.Forget(); }

// ---------------------------------------------------------------- attribute engine

namespace {

// What differs between the integer and the real attributes.
bool Refused(int32_t value, int32_t minimum, int32_t maximum, bool rangeCheck) {
  return rangeCheck && (value < minimum || value > maximum);
}
// A value without a wire form is refused whatever RangeCheck says.
bool Refused(double value, double minimum, double maximum, bool rangeCheck) {
  return !std::isfinite(value) || (rangeCheck && (value < minimum - kRangeSlack || value > maximum + kRangeSlack));
}
std::string Text(int32_t value) { return p::IntText(value); }
std::string Text(double value) { return p::RealText(value); }
bool Store(CStateCache& cache, int32_t value) { return cache.SetInt(value); }
bool Store(CStateCache& cache, double value) { return cache.SetReal(value); }
bool Equal(const CStateCache& cache, int32_t value) { return cache.IsEqualInt(value); }
bool Equal(const CStateCache& cache, double value) { return cache.IsEqualReal(value); }
void Send(ivicom::CVisaSession& session, std::string_view command, int32_t value) { session.WriteInt(command, value); }
void Send(ivicom::CVisaSession& session, std::string_view command, double value) {
  session.WriteReal(command, p::kRealDecimals, value);
}
// The cached value, and whether it answers the get: an integer cache answers
// with an integer only; a real cache answers with whatever it holds (NaN for
// a value of another type).
std::pair<int32_t, bool> Cached(CStateCache& cache, int32_t) {
  bool isInt = false;
  const int32_t value = cache.GetInt(isInt);
  return {value, isInt};
}
std::pair<double, bool> Cached(CStateCache& cache, double) {
  bool isReal = false;
  return {cache.GetReal(isReal), true};
}
int32_t Query(ivicom::CVisaSession& session, std::string_view query, int32_t) { return session.QueryInt(query); }
double Query(ivicom::CVisaSession& session, std::string_view query, double) {
  const double value = session.QueryReal(query);
  // "ERR" instead of a value: the controller does not have the property here.
  if (std::isnan(value)) throw CViException(ivicom::E_IVI_PROPERTY_NOT_SUPPORTED);
  return value;
}

}  // namespace

template <class T>
HRESULT CDriverCore::SetAttribute(CStateCache* cache, std::string_view command, T value, T minimum, T maximum,
                                  const IID& iid, std::string_view method) {
  if (!Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, iid, method);
  const Flags options = CurrentFlags();
  if (Refused(value, minimum, maximum, options.RangeCheck))
    return Fail(ivicom::E_IVI_INVALID_VALUE, iid, method, Text(value));
  bool locked = false;
  try {
    IoScope scope(*this);
    RequireInitialized();  // before `locked`: the cache stays as it was
    locked = true;
    // The cache takes the value whatever the options say, but only once it
    // went out: a cached member that reads or skips without the instrument
    // mutex (the output's cache fast path) never meets a value the
    // controller may not get.
    const bool equal = cache != nullptr && options.Cache && Equal(*cache, value);
    if (!equal && !options.Simulate) {
      Send(session_, command, value);
      if (options.QueryInstrStatus) CheckInstrumentStatus();
    }
    if (cache) Store(*cache, value);
    return S_OK;
  } catch (...) {
    // A value that may or may not have reached the controller is not kept,
    // nor the one it replaced; a failure before the lock was had leaves the
    // cache as it was.
    if (locked && cache) cache->Clear();
    return FailCurrent(iid, method);
  }
}

template <class T>
HRESULT CDriverCore::GetAttribute(CStateCache* cache, std::optional<std::string_view> query, T* result,
                                  T defaultValue, const IID& iid, std::string_view method) {
  if (!Initialized()) return Fail(ivicom::E_IVI_NOT_INITIALIZED, iid, method);
  if (result == nullptr) return Fail(ivicom::E_IVI_NULL_POINTER, iid, method);
  const Flags options = CurrentFlags();
  try {
    if (options.Simulate) {
      *result = cache && cache->IsValid() ? Cached(*cache, T{}).first : defaultValue;
      return S_OK;
    }
    if (cache && options.Cache && cache->IsValid()) {
      const auto [value, answers] = Cached(*cache, T{});
      *result = value;
      if (answers) return S_OK;
    }
    IoScope scope(*this);
    RequireInitialized();
    const T value = query ? Query(session_, *query, T{}) : defaultValue;
    *result = value;
    if (cache) Store(*cache, value);
    return S_OK;
  } catch (...) {
    return FailCurrent(iid, method);
  }
}

bool CDriverCore::RealRefused(double value, double minimum, double maximum, bool rangeCheck) {
  return Refused(value, minimum, maximum, rangeCheck);
}

HRESULT CDriverCore::SetIntAttribute(CStateCache* cache, std::string_view command, int32_t value, int32_t minimum,
                                     int32_t maximum, const IID& iid, std::string_view method) {
  return SetAttribute(cache, command, value, minimum, maximum, iid, method);
}

HRESULT CDriverCore::SetRealAttribute(CStateCache* cache, std::string_view command, double value, double minimum,
                                      double maximum, const IID& iid, std::string_view method) {
  return SetAttribute(cache, command, value, minimum, maximum, iid, method);
}

HRESULT CDriverCore::GetIntAttribute(CStateCache* cache, std::optional<std::string_view> query, int32_t* result,
                                     int32_t defaultValue, const IID& iid, std::string_view method) {
  return GetAttribute(cache, query, result, defaultValue, iid, method);
}

HRESULT CDriverCore::GetRealAttribute(CStateCache* cache, std::optional<std::string_view> query, double* result,
                                      double defaultValue, const IID& iid, std::string_view method) {
  return GetAttribute(cache, query, result, defaultValue, iid, method);
}

HRESULT CDriverCore::SelectNode(int node) {
  const auto failure = Select(Selected::Node, node);
  return failure ? Fail(*failure, IVandrel7300::kIid, {}) : S_OK;
}

HRESULT CDriverCore::SelectChannel(int channel) {
  const auto failure = Select(Selected::Channel, channel);
  return failure ? Fail(*failure, IVandrel7300::kIid, {}) : S_OK;
}

HRESULT CDriverCore::SelectFor(int node, int channel, const IID& iid, std::string_view method) {
  if (SelectionHeld(node, channel)) return S_OK;
  auto failure = Select(Selected::Node, node);
  if (!failure) failure = Select(Selected::Channel, channel);
  return failure ? Fail(*failure, iid, method) : S_OK;
}

// What two Selects find on every set of a channel already in use: caching
// on and both held, so neither sends anything. Checked under one scope; any
// other case, failures included, is left to Select.
bool CDriverCore::SelectionHeld(int node, int channel) {
  try {
    if (!Initialized()) return false;
    const Flags options = CurrentFlags();
    if (!options.Cache) return false;
    const auto inRange = [](int value) { return value >= 0 && value <= kSelectionMax; };
    if (options.RangeCheck && !(inRange(node) && inRange(channel))) return false;
    IoScope scope(*this);
    return Initialized() && Holds(node, channel);
  } catch (...) {
    return false;
  }
}

std::optional<CViException> CDriverCore::Select(Selected what, int value) {
  try {
    if (!Initialized()) return CViException(ivicom::E_IVI_NOT_INITIALIZED);
    const Flags options = CurrentFlags();
    if (options.RangeCheck && (value < 0 || value > kSelectionMax))
      return CViException::WithArgument(ivicom::E_IVI_INVALID_VALUE, p::IntText(value));
    IoScope scope(*this);
    RequireInitialized();
    const auto v = static_cast<int16_t>(value);
    instrument::Selection selection = selection_.Get();
    const bool held = what == Selected::Node ? selection.node == v : selection.channel == v;
    if (held && options.Cache) return std::nullopt;
    try {
      if (what == Selected::Node) {
        selection_.SetNode(0);
        if (!options.Simulate) session_.WriteInt(p::kNodeSelect, value);
        selection_.SetNode(v);
      } else {
        selection_.Set({selection.node, 0});
        if (!options.Simulate) session_.WriteInt(p::kChannelSelect, value);
        selection_.Set({selection_.Get().node, v});
      }
      if (!options.Simulate && options.QueryInstrStatus) CheckInstrumentStatus();
      return std::nullopt;
    } catch (const CViException& e) {
      if (e.Code() != ivicom::E_IVI_INSTRUMENT_STATUS) selection_.Forget();
      throw;
    }
  } catch (...) {
    return CurrentFailure();
  }
}

// ---------------------------------------------------------------- instrument status

void CDriverCore::CheckInstrumentStatus() {
  if (Options().Simulate) return;
  IoScope scope(*this);
  RequireInitialized();
  const int32_t flags = session_.QueryInt(p::kErrorQuery);
  if (flags == 0) return;
  {
    std::lock_guard lock(errorsMutex_);
    // A full queue drops its oldest record: the newest flags matter most.
    if (errors_.size() >= kErrorQueueCapacity) errors_.pop_front();
    errors_.push_back({flags, p::ErrorFlagsMessage(flags)});
  }
  throw CViException(ivicom::E_IVI_INSTRUMENT_STATUS);
}

std::optional<InstrumentError> CDriverCore::TakeInstrumentError() {
  std::lock_guard lock(errorsMutex_);
  if (errors_.empty()) return std::nullopt;
  InstrumentError first = std::move(errors_.front());
  errors_.pop_front();
  return first;
}

bool CDriverCore::HasInstrumentError() {
  std::lock_guard lock(errorsMutex_);
  return !errors_.empty();
}

// ---------------------------------------------------------------- catalogue

std::optional<ChannelModel> CDriverCore::LookUpChannel(int16_t moduleTypeId, int16_t trackId, int channel) {
  if (!catalogue_) return std::nullopt;
  std::lock_guard lock(CatalogueMutex());
  com::ComPtr<IDispatch> moduleObject;
  if (catalogue_->GetModuleTypeFromId(moduleTypeId, moduleObject.Put()) != S_OK) return std::nullopt;
  const auto moduleType = QueryAs<zelbase::IModuleType>(moduleObject.Get());
  int16_t channels = 0;
  if (!moduleType || FAILED(moduleType->get_NumChannel(&channels))) return std::nullopt;
  ChannelModel model;
  model.moduleChannels = channels;
  if (channels < channel) return model;
  // The first call ends any search another lookup left open; then the
  // channel-th call gives this channel's track; the last ends the search.
  com::ComPtr<IDispatch> object;
  catalogue_->GetTrackFromId(0, object.Put());
  for (int i = 0; i < channel; ++i) {
    object.Reset();
    if (FAILED(catalogue_->GetTrackFromId(trackId, object.Put()))) object.Reset();
  }
  com::ComPtr<IDispatch> end;
  catalogue_->GetTrackFromId(0, end.Put());
  model.track = ReadTrack(object.Get());
  return model;
}

}  // namespace vandrel7300
