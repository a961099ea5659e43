/*
 * Holds the catalogue records that COM clients see. A CTrack keeps a name and a copied TrackInfo,
 * and each of its property getters hands back one stored field. CModuleType and CSeriesType each
 * hold a CTracks list that is filled after creation through Tracks(). CTracks, CModuleTypes and
 * CSeriesTypes are IndexedCollection instances, so Item takes a 1-based index and each collection
 * has a fixed capacity taken from collection.h. Apart from a module type's id, the records keep
 * their name and other fields fixed once built.
 */
#pragma once
// The catalogue's records and collections: tracks (supply and load models),
// module types (board kinds) and series.
#include <cstdint>
#include <string>

#include "collection.h"
#include "com/comptr.h"
#include "zelbase/zelbase_tlb.h"

namespace zelbase {

// The fields of one model, as the catalogue lists them.
struct TrackInfo {
  int32_t ModelInfo = 0;
  double MaxV = 0, MaxA = 0, LimitV = 0, LimitA = 0, OfstOvp = 0, GainOvp = 0;
  int16_t FormatV = 0, FormatA = 0, OfstV = 0, GainV = 0, OfstA = 0, GainA = 0, Id = 0;
};

// One model; never changes after it is made.
class CTrack : public com::Object<CTrack, com::DualImpl<ITrack>, com::SupportErrorInfo<ITrack>> {
 public:
  // The TrackInfo is copied into a const member, so later changes to the caller's struct never
  // reach the track.
  CTrack(std::string name, const TrackInfo& info) : name_(std::move(name)), info_(info) {}

  int16_t Id() const { return info_.Id; }
  const std::string& Name() const { return name_; }
  const TrackInfo& Info() const { return info_; }

  // Every getter below goes through Out and returns a stored value unchanged; nothing is computed
  // or looked up.
  HRESULT get_Name(std::string* result) override { return Out(result, name_); }
  HRESULT get_Id(int16_t* result) override { return Out(result, info_.Id); }
  HRESULT get_ModelInfo(int32_t* result) override { return Out(result, info_.ModelInfo); }
  HRESULT get_MaxV(double* result) override { return Out(result, info_.MaxV); }
  HRESULT get_LimitV(double* result) override { return Out(result, info_.LimitV); }
  HRESULT get_FormatV(int16_t* result) override { return Out(result, info_.FormatV); }
  HRESULT get_OfstV(int16_t* result) override { return Out(result, info_.OfstV); }
  HRESULT get_GainV(int16_t* result) override { return Out(result, info_.GainV); }
  HRESULT get_MaxA(double* result) override { return Out(result, info_.MaxA); }
  HRESULT get_LimitA(double* result) override { return Out(result, info_.LimitA); }
  HRESULT get_FormatA(int16_t* result) override { return Out(result, info_.FormatA); }
  HRESULT get_OfstA(int16_t* result) override { return Out(result, info_.OfstA); }
  HRESULT get_GainA(int16_t* result) override { return Out(result, info_.GainA); }
  HRESULT get_OfstOvp(double* result) override { return Out(result, info_.OfstOvp); }
  HRESULT get_GainOvp(double* result) override { return Out(result, info_.GainOvp); }

 private:
  // V is deduced from both arguments, so an out-pointer must have exactly the field's type: get_Id
  // passes int16_t* for the int16_t Id, get_MaxV passes double* for a double.
  template <class V>
  static HRESULT Out(V* result, const V& value) {
    // A null out-pointer gives E_POINTER and nothing is written.
    if (result == nullptr) return E_POINTER;
    *result = value;
    return S_OK;
  }

  const std::string name_;
  const TrackInfo info_;
};

// Tracks by 1-based index, at most kMaxTracks (500) entries.
class CTracks : public IndexedCollection<CTracks, ITracks, CTrack, kMaxTracks> {};

// A board kind: its channel count and, for digital and Lon-based boards, the
// models its channels carry.
class CModuleType : public com::Object<CModuleType, com::DualImpl<IModuleType>, com::SupportErrorInfo<IModuleType>> {
 public:
  // Null when the object or its track list cannot be made.
  static com::ComPtr<CModuleType> Create(std::string name, int16_t id, int16_t subnet, int16_t numChannel);

  int16_t Id() const { return id_; }
  // id_ is the only field of a module type that can change after creation; the name, subnet,
  // channel count and list pointer are const.
  void SetId(int16_t id) { id_ = id; }
  // Dereferences tracks_ without a check; this is sound because Create returns null rather than a
  // type without a list.
  CTracks& Tracks() { return *tracks_; }

  HRESULT get_Name(std::string* result) override;
  HRESULT get_Id(int16_t* result) override;
  HRESULT get_Subnet(int16_t* result) override;
  HRESULT get_NumChannel(int16_t* result) override;
  HRESULT get_Tracks(IDispatch** result) override;

  CModuleType(std::string name, int16_t id, int16_t subnet, int16_t numChannel, com::ComPtr<CTracks> tracks)
      : name_(std::move(name)), id_(id), subnet_(subnet), numChannel_(numChannel), tracks_(std::move(tracks)) {}

 private:
  const std::string name_;
  int16_t id_;
  const int16_t subnet_;
  const int16_t numChannel_;
  // The pointer is const, but the list it points to is still filled after creation through
  // Tracks().
  const com::ComPtr<CTracks> tracks_;
};

class CModuleTypes : public IndexedCollection<CModuleTypes, IModuleTypes, CModuleType, kMaxModuleTypes> {};

// A family of models, as the configuration wizard offers them.
class CSeriesType : public com::Object<CSeriesType, com::DualImpl<ISeriesType>, com::SupportErrorInfo<ISeriesType>> {
 public:
  static com::ComPtr<CSeriesType> Create(std::string name);

  // Same pattern as CModuleType: the const list pointer is set by Create, and callers fill the
  // list through this reference.
  CTracks& Tracks() { return *tracks_; }

  HRESULT get_Name(std::string* result) override;
  HRESULT get_Tracks(IDispatch** result) override;

  CSeriesType(std::string name, com::ComPtr<CTracks> tracks) : name_(std::move(name)), tracks_(std::move(tracks)) {}

 private:
  const std::string name_;
  const com::ComPtr<CTracks> tracks_;
};

class CSeriesTypes : public IndexedCollection<CSeriesTypes, ISeriesTypes, CSeriesType, kMaxSeries> {};

}  // namespace zelbase
