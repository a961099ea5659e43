/*
 * Makes the module-type and series records of the catalogue, each with its own new track
 * collection, and answers their property getters. Each getter returns E_POINTER for a null
 * out-pointer, or copies its field and returns S_OK. Track collections are handed out through
 * HandOutDispatch.
 */
#include "catalogue_objects.h"

namespace zelbase {

com::ComPtr<CModuleType> CModuleType::Create(std::string name, int16_t id, int16_t subnet, int16_t numChannel) {
  com::ComPtr<CTracks> tracks = com::MakeObject<CTracks>();
  // If no track collection can be made, no module type is made either, and the catalogue loader
  // skips that entry.
  if (!tracks) return nullptr;
  return com::MakeObject<CModuleType>(std::move(name), id, subnet, numChannel, std::move(tracks));
}

HRESULT CModuleType::get_Name(std::string* result) {
  if (result == nullptr) return E_POINTER;
  *result = name_;
  return S_OK;
}

HRESULT CModuleType::get_Id(int16_t* result) {
  if (result == nullptr) return E_POINTER;
  *result = id_;
  return S_OK;
}

HRESULT CModuleType::get_Subnet(int16_t* result) {
  if (result == nullptr) return E_POINTER;
  *result = subnet_;
  return S_OK;
}

HRESULT CModuleType::get_NumChannel(int16_t* result) {
  if (result == nullptr) return E_POINTER;
  *result = numChannel_;
  return S_OK;
}

HRESULT CModuleType::get_Tracks(IDispatch** result) {
  // A module type without tracks of its own answers null, still with S_OK.
  CTracks* tracks = tracks_->Items().Count() > 0 ? tracks_.Get() : nullptr;
  return HandOutDispatch(tracks, result, S_OK);
}

com::ComPtr<CSeriesType> CSeriesType::Create(std::string name) {
  com::ComPtr<CTracks> tracks = com::MakeObject<CTracks>();
  if (!tracks) return nullptr;
  return com::MakeObject<CSeriesType>(std::move(name), std::move(tracks));
}

HRESULT CSeriesType::get_Name(std::string* result) {
  if (result == nullptr) return E_POINTER;
  *result = name_;
  return S_OK;
}

// Unlike a module type, a series hands out its track collection even when it is empty.
HRESULT CSeriesType::get_Tracks(IDispatch** result) { return HandOutDispatch(tracks_.Get(), result, S_OK); }

}  // namespace zelbase
