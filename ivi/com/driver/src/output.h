#pragma once
// One channel of a control board as an IVI output ("N<node>!C<channel>"):
// IVandrel7300Output and IIviDCPwrOutput on one implementation. The output
// learns its board and model on first use (DiscoverChannel); every member
// that talks to the controller selects the channel first, under the driver's
// I/O lock, and goes through the driver's attribute engine.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "com/errorinfo.h"
#include "com/object.h"
#include "driver_core.h"
#include "ivibase/state_cache.h"
#include "vandrel7300/vandrel7300_tlb.h"

namespace vandrel7300 {

// Board codes the members tell apart.
namespace board {
inline constexpr int32_t kAnalogue1 = 1;
inline constexpr int32_t kAnalogue2 = 2;
inline constexpr int32_t kDigital17 = 17;
inline constexpr int32_t kDigital33 = 33;
inline constexpr int32_t kDigital34 = 34;
inline constexpr int32_t kDigital35 = 35;
// Codes from here on are digital boards, whose supplies take 5 % above their ratings.
inline constexpr int32_t kFirstDigital = 16;
}  // namespace board

class CVandrel7300Output
    : public com::Object<CVandrel7300Output, IVandrel7300Output, ivi::IIviDCPwrOutput,
                         com::SupportErrorInfo<IVandrel7300Output, ivi::IIviDCPwrOutput>> {
 public:
  // What a simulating driver takes every channel to be.
  static constexpr int32_t kSimulatedBoard = board::kDigital34;
  static constexpr int32_t kSimulatedModel = 548;

  CVandrel7300Output(int node, int channel, std::shared_ptr<CDriverCore> core);

  const std::string& Name() const { return name_; }
  int Node() const { return node_; }
  int Channel() const { return channel_; }

  // The output's six caches, made together in one piece.
  struct CacheStore {
    CacheStore(std::string_view resource, std::string_view channel,
               const std::shared_ptr<os::SharedBlockTable>& blocks);
    ivicom::CStateCache voltageLevel, currentLimit, powerLimit, ovpLimit, ocpLimit;
    ivicom::CTimeredStateCache status;
  };
  struct Caches {
    std::unique_ptr<CacheStore> store;  // owns those below
    ivicom::CStateCache* voltageLevel = nullptr;
    ivicom::CStateCache* currentLimit = nullptr;
    ivicom::CStateCache* powerLimit = nullptr;
    ivicom::CStateCache* ovpLimit = nullptr;
    ivicom::CStateCache* ocpLimit = nullptr;
    ivicom::CStateCache* status = nullptr;
  };

  // Builds the output's caches for the driver's cache resource in `blocks`,
  // its segment (CStateCache::OpenBlocks); throws what CStateCache throws
  // when a block cannot be had.
  void Init(const std::shared_ptr<os::SharedBlockTable>& blocks);
  // The output's caches for `resource` in its segment `blocks`, made apart
  // from their use (throws as Init does), and their use in place of the ones
  // the output has, which come back in `caches`; under the driver's I/O
  // lock, which every use of the caches holds.
  Caches BuildCaches(std::string_view resource, const std::shared_ptr<os::SharedBlockTable>& blocks) const;
  void SwapCaches(Caches& caches) noexcept;
  // Finds board, model identifier and track; true when found. Under the I/O
  // lock. Any failure on the way counts as not found.
  bool DiscoverChannel() noexcept;
  void ForgetChannel();
  // What was found while simulating is forgotten when Simulate goes off:
  // the output's next member or Item discovers the real board.
  void ForgetSimulatedChannel();
  bool Discovered() const;
  void InvalidateCaches();

  // IVandrel7300Output (the IIviDCPwrOutput members of the same name share these).
  HRESULT Measure(int32_t measurementType, double* result) override;
  HRESULT QueryVoltageLevelMinMax(double* minimum, double* maximum) override;
  HRESULT QueryCurrentLimitMinMax(double* minimum, double* maximum) override;
  HRESULT QueryPowerLimitMinMax(double* minimum, double* maximum) override;
  HRESULT QueryState(int32_t outputState, VARIANT_BOOL* result) override;
  HRESULT ResetOutputProtection() override;
  HRESULT put_Enabled(VARIANT_BOOL value) override;
  HRESULT get_Enabled(VARIANT_BOOL* result) override;
  HRESULT put_VoltageLevel(double value) override;
  HRESULT get_VoltageLevel(double* result) override;
  HRESULT put_CurrentLimit(double value) override;
  HRESULT get_CurrentLimit(double* result) override;
  HRESULT put_PowerLimit(double value) override;
  HRESULT get_PowerLimit(double* result) override;
  HRESULT put_OVPLimit(double value) override;
  HRESULT get_OVPLimit(double* result) override;
  HRESULT put_OCPLimit(double value) override;
  HRESULT get_OCPLimit(double* result) override;
  HRESULT put_DigitalPort(uint8_t value) override;
  HRESULT get_DigitalPort(uint8_t* result) override;
  HRESULT get_TrackName(std::string* result) override;
  HRESULT get_OPType(int32_t* result) override;
  HRESULT put_Boost(VARIANT_BOOL value) override;
  HRESULT get_Boost(VARIANT_BOOL* result) override;

  // IIviDCPwrOutput members of its own.
  HRESULT ConfigureCurrentLimit(int32_t behavior, double limit) override;
  HRESULT ConfigureRange(int32_t rangeType, double range) override;
  HRESULT ConfigureOVP(VARIANT_BOOL enabled, double limit) override;
  HRESULT QueryCurrentLimitMax(double voltageLevel, double* result) override;
  HRESULT QueryVoltageLevelMax(double currentLimit, double* result) override;
  HRESULT put_TriggerSource(int32_t value) override;
  HRESULT get_TriggerSource(int32_t* result) override;
  HRESULT put_TriggeredCurrentLimit(double value) override;
  HRESULT get_TriggeredCurrentLimit(double* result) override;
  HRESULT put_TriggeredVoltageLevel(double value) override;
  HRESULT get_TriggeredVoltageLevel(double* result) override;
  HRESULT put_CurrentLimitBehavior(int32_t value) override;
  HRESULT get_CurrentLimitBehavior(int32_t* result) override;
  HRESULT put_OVPEnabled(VARIANT_BOOL value) override;
  HRESULT get_OVPEnabled(VARIANT_BOOL* result) override;

 private:
  struct Model {
    int32_t boardCode = 0;
    int32_t modelId = 0;
    std::optional<TrackRatings> track;
    bool simulated = false;  // taken while simulating, not asked of the controller
  };
  Model CurrentModel() const;
  // The model a member works with: an output whose simulated model was
  // forgotten is discovered again first.
  Model ModelInUse();
  std::optional<Model> Discover(CDriverCore& core);

  // Runs `work(core, model)` under the driver's I/O lock after selecting the
  // channel; a failed selection ends the member with its code.
  template <class Work>
  HRESULT Selected(std::string_view method, Work&& work);
  template <class Work>
  HRESULT Selected(const std::shared_ptr<CDriverCore>& core, std::string_view method, Work&& work);
  // The cache fast path of a cached get and of a put of the value held: under
  // the driver's own I/O lock only (which keeps the caches in use from being
  // swapped or detached), with no instrument mutex, since nothing is sent.
  // True when the driver is still initialised, caching is on, the driver does
  // not simulate, the selection record holds
  // the channel, the model needs no discovery, `gate` lets its board through
  // and `hit(model, flags)` (run under modelMutex_) says the cache answers;
  // otherwise the member's frame runs.
  template <class Hit>
  bool ServedFromCache(CDriverCore& core, bool (*gate)(int32_t boardCode), Hit&& hit);
  // A set-point bounded by the track: the gate, then the track, then the range.
  // The cache is named by its place in Caches: the caches in use are looked at
  // only under the I/O lock.
  using CacheOf = ivicom::CStateCache* Caches::*;
  HRESULT PutLimited(std::string_view method, CacheOf cache, std::string_view command, double value,
                     bool (*gate)(int32_t boardCode), std::pair<double, double> (*range)(const Model& model));
  HRESULT GetCached(std::string_view method, CacheOf cache, std::string_view query, double* result,
                    bool (*gate)(int32_t boardCode));
  // The track's ratings for the range queries; E_IVI_UNKNOWN_CHANNEL_NAME without one.
  HRESULT RangeOf(std::string_view method, double* minimum, double* maximum,
                  std::pair<double, double> (*range)(const TrackRatings& track));

  const std::string name_;
  const int node_;
  const int channel_;
  // The driver's core, held for the output's whole life, so that a call needs
  // no reference of its own. When the driver object closes or goes, its core
  // is closed and left uninitialised under the I/O lock: a member under way
  // ends first; an output a client still holds then reports
  // E_IVI_NOT_INITIALIZED to every member that talks to the controller.
  const std::shared_ptr<CDriverCore> core_;
  mutable std::mutex modelMutex_;
  Model model_;  // guarded by modelMutex_
  bool rediscover_ = false;  // the simulated model was forgotten; under modelMutex_

  Caches caches_;
};

}  // namespace vandrel7300
