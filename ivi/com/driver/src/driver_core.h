#pragma once
// The part of a driver object that its sub-objects (outputs collection,
// outputs, trigger) use: the session, the configuration, the controller's
// selection and the attribute engine through which every instrument-facing
// property goes. The driver object owns it; each output holds it too, for the
// output's whole life, and the outputs collection, the trigger and the raw
// session hold it weakly. So the core outlives a driver object whose outputs
// a client keeps: the driver object's Close and its end leave the core
// uninitialised, its session closed and its caches detached, under the I/O
// lock. Every member that uses the session or the caches checks Initialized()
// again once it holds that lock: a member under way when the driver closes
// or goes ends first with its own status, one that gets the lock after it
// fails with E_IVI_NOT_INITIALIZED.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "com/comptr.h"
#include "com/types.h"
#include "instrument_state/selection_record.h"
#include "ivibase/driver_config.h"
#include "ivibase/state_cache.h"
#include "ivibase/vi_exception.h"
#include "visa_session.h"
#include "zelbase/zelbase_tlb.h"

namespace vandrel7300 {

// One record of the instrument error queue: the controller's error flags and their text.
struct InstrumentError {
  int32_t code = 0;
  std::string message;
};

// What a channel's model (track) gives the output members.
struct TrackRatings {
  std::string name;
  double maxV = 0;
  double limitV = 0;
  double maxA = 0;
  double limitA = 0;
};

// What discovery finds for one channel.
struct ChannelModel {
  int32_t moduleChannels = 0;
  std::optional<TrackRatings> track;
};

class CDriverCore {
 public:
  static constexpr size_t kErrorQueueCapacity = 256;

  CDriverCore();
  ~CDriverCore();
  CDriverCore(const CDriverCore&) = delete;
  CDriverCore& operator=(const CDriverCore&) = delete;

  ivicom::CVisaSession& Session() { return session_; }
  ivicom::CDriverConfig& Config() { return config_; }
  ivicom::DriverOptions& Options() { return config_.CurrentOptions(); }
  bool Initialized() const { return initialized_.load(); }
  // Throws E_IVI_NOT_INITIALIZED unless initialised: the check a member makes
  // again once it holds the I/O lock, in case the driver closed or went
  // while it waited.
  void RequireInitialized() const;

  // The switches of the current options that an attribute operation reads
  // once at its start.
  struct Flags {
    bool RangeCheck;
    bool QueryInstrStatus;
    bool Cache;
    bool Simulate;
  };
  Flags CurrentFlags() {
    const ivicom::DriverOptions& o = Options();
    return {o.RangeCheck, o.QueryInstrStatus, o.Cache, o.Simulate};
  }
  void SetInitialized(bool on) { initialized_.store(on); }

  // The driver object, for sub-objects that pass queries on. `tryAddRef`
  // takes a reference on it only while it still has one, so a query racing
  // its last Release finds it gone instead of reviving it. Null: gone.
  using TryAddRefFn = bool (*)(IUnknown* owner);
  void SetOwner(IUnknown* owner, TryAddRefFn tryAddRef = nullptr);
  bool HasOwner();
  // QueryInterface on the driver object; E_NOINTERFACE once it is gone or going.
  HRESULT QueryOwner(const IID& iid, void** result);

  // ---- I/O lock: the driver object's own recursive lock, then the
  // instrument mutex that every control and driver of the user shares, so
  // that the selection and the command of one member are never split by
  // another client of the controller.
  // Scopes nest (a member holds it while the attribute operations it calls
  // take it again); only the outermost of a thread takes the lock and the
  // instrument mutex, the nested ones take nothing (every set-point passes
  // through several).
  class IoScope {
   public:
    explicit IoScope(CDriverCore& core);
    ~IoScope();
    IoScope(const IoScope&) = delete;
    IoScope& operator=(const IoScope&) = delete;

   private:
    CDriverCore& core_;
    std::unique_lock<std::recursive_mutex> lock_;
  };

  // ---- caches and selection, from Initialize to Close.
  // The name the caches are kept under: the line the session's resource
  // reaches (as the selection record's), or a name of this driver object alone while simulating,
  // so a simulation never touches the caches of a real resource.
  const std::string& CacheResource() const { return cacheResource_; }
  // What the caches and the selection are kept in: prepared apart from its
  // use, so that a switch of Simulate either happens whole or not at all.
  struct CacheHome {
    std::string resource;
    instrument::SelectionRecord selection;
  };
  // For a simulating driver, a name and a selection record of this driver
  // object alone, new each time (what was cached while simulating is never
  // found again); otherwise the session's resource and its shared record.
  CacheHome PrepareCaches(bool simulate) const;
  // Puts `home` in use and hands back the one that was.
  void SwapCaches(CacheHome& home) noexcept;
  void AttachCaches(bool simulate) {
    CacheHome home = PrepareCaches(simulate);
    SwapCaches(home);
  }
  // Under the I/O lock, as every change of the caches in use.
  void DetachCaches();
  // Clears the selection record, for every client of the resource.
  void InvalidateSelection();

  // ---- the attribute engine. Each reports its failures (interface `iid`,
  // `method`) and returns the code. A set-point goes into its cache only
  // once it was sent (or needed no sending), so the cache never holds a value
  // that the controller may not get.
  // Whether SetRealAttribute refuses `value` for the range [minimum, maximum].
  static bool RealRefused(double value, double minimum, double maximum, bool rangeCheck);
  HRESULT SetIntAttribute(ivicom::CStateCache* cache, std::string_view command, int32_t value, int32_t minimum,
                          int32_t maximum, const IID& iid, std::string_view method);
  HRESULT SetRealAttribute(ivicom::CStateCache* cache, std::string_view command, double value, double minimum,
                           double maximum, const IID& iid, std::string_view method);
  HRESULT GetIntAttribute(ivicom::CStateCache* cache, std::optional<std::string_view> query, int32_t* result,
                          int32_t defaultValue, const IID& iid, std::string_view method);
  HRESULT GetRealAttribute(ivicom::CStateCache* cache, std::optional<std::string_view> query, double* result,
                           double defaultValue, const IID& iid, std::string_view method);
  // "NODE n" / "CH n" unless the resource's selection record holds them
  // already (Cache on). The record is forgotten before the command goes out
  // and set once it went out, so after a failure nobody trusts a selection
  // that may not have happened. A failure is reported with an empty method
  // name.
  HRESULT SelectNode(int node);
  HRESULT SelectChannel(int channel);
  // Whether the selection record holds `node` and `channel` (SelectFor
  // would send nothing with Cache on). Under the I/O lock; without the
  // instrument mutex it is only a hint, for a member that sends nothing.
  bool Holds(int node, int channel) const {
    return selection_.Get() == instrument::Selection{static_cast<int16_t>(node), static_cast<int16_t>(channel)};
  }
  // Node, then channel, for the member `method` of `iid`: a failure of
  // either is reported under that member's name.
  HRESULT SelectFor(int node, int channel, const IID& iid, std::string_view method);

  // "ERR?": non-zero flags go into the error queue and throw E_IVI_INSTRUMENT_STATUS.
  void CheckInstrumentStatus();
  std::optional<InstrumentError> TakeInstrumentError();
  bool HasInstrumentError();

  // ---- the model catalogue (ZelBase), created with the driver object.
  bool CatalogueReady() const { return catalogue_ != nullptr; }
  // The module type of `id` and the track of `trackId` for channel `channel`
  // (the channel-th track of that identifier). Lookups of every driver
  // object of the process are serialised: the catalogue's track search is
  // one cursor for the whole process.
  std::optional<ChannelModel> LookUpChannel(int16_t moduleTypeId, int16_t trackId, int channel);

 private:
  template <class T>
  HRESULT SetAttribute(ivicom::CStateCache* cache, std::string_view command, T value, T minimum, T maximum,
                       const IID& iid, std::string_view method);
  template <class T>
  HRESULT GetAttribute(ivicom::CStateCache* cache, std::optional<std::string_view> query, T* result, T defaultValue,
                       const IID& iid, std::string_view method);

  enum class Selected { Node, Channel };
  // The selection's failure, not yet reported.
  std::optional<ivicom::CViException> Select(Selected what, int value);
  bool SelectionHeld(int node, int channel);

  ivicom::CVisaSession session_;
  ivicom::CDriverConfig config_;
  std::atomic<bool> initialized_{false};
  // Written only by the thread holding the I/O lock.
  int ioDepth_ = 0;
  bool instrumentHeld_ = false;
  // The thread whose scope holds the I/O lock (0: none). Only that thread
  // writes its own id here, so a thread that reads its id holds the lock.
  std::atomic<pthread_t> ioOwner_{0};
  std::mutex ownerMutex_;  // the driver object's end waits for a query that holds it
  IUnknown* owner_ = nullptr;
  TryAddRefFn tryAddRef_ = nullptr;
  std::string cacheResource_;
  instrument::SelectionRecord selection_;
  std::mutex errorsMutex_;
  std::deque<InstrumentError> errors_;  // guarded by errorsMutex_
  com::ComPtr<zelbase::IZelBase> catalogue_;
};

// A failure reported at a member: the error object set, the code returned.
HRESULT Fail(HRESULT code, const IID& iid, std::string_view method, std::optional<std::string> argument = {});
HRESULT Fail(const ivicom::CViException& e, const IID& iid, std::string_view method);

// The exception being handled, whatever it is, as the driver's exception:
// call only inside a catch handler. A lock that cannot be had is
// E_ACCESSDENIED (its name taken by another user) or E_FAIL, memory running
// out E_OUTOFMEMORY, anything else E_UNEXPECTED; each keeps its own text.
ivicom::CViException CurrentFailure();
// Fail with CurrentFailure(): the one handler that keeps every exception a
// member meets from leaving the driver.
HRESULT FailCurrent(const IID& iid, std::string_view method) noexcept;

}  // namespace vandrel7300
