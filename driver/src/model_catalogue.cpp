/*
 * Reads the ZelBase model catalogue through COM into plain values: a module type with the models
 * of up to four channels, or a single track. Each reader first asks an IDispatch for the typed
 * interface, and gives nothing when the interface is missing or a property read fails.
 * ModelCatalogue creates and loads the catalogue in Open and then hands its lookup results to
 * these readers. Every failure therefore reaches the caller only as an empty optional or a type
 * marked incomplete.
 */
#include "model_catalogue.h"

#include <algorithm>

#include "com/activation.h"

namespace rmc7300 {

namespace {

template <class I>
com::ComPtr<I> QueryAs(IDispatch* object) {
  com::ComPtr<I> result;
  // A null object or a failed query leaves the pointer empty, which the readers take as "not this
  // kind of object".
  if (object != nullptr) com::QueryInterface(object, result.Put());
  return result;
}

}  // namespace

std::optional<SupplyModel> ReadTrack(IDispatch* object) {
  const com::ComPtr<zelbase::ITrack> track = QueryAs<zelbase::ITrack>(object);
  if (!track) return std::nullopt;
  SupplyModel model;
  // The reads stop at the first failing property, and the partly filled model is discarded as a
  // whole.
  if (FAILED(track->get_Name(&model.name)) || FAILED(track->get_Id(&model.id)) ||
      FAILED(track->get_ModelInfo(&model.modelInfo)) || FAILED(track->get_MaxV(&model.maxVoltage)) ||
      FAILED(track->get_MaxA(&model.maxCurrent)) || FAILED(track->get_FormatV(&model.formatV)) ||
      FAILED(track->get_FormatA(&model.formatA)))
    return std::nullopt;
  return model;
}

std::optional<CatalogueModuleType> ReadModuleType(IDispatch* object) {
  const com::ComPtr<zelbase::IModuleType> moduleType = QueryAs<zelbase::IModuleType>(object);
  if (!moduleType) return std::nullopt;
  CatalogueModuleType result;
  if (FAILED(moduleType->get_Name(&result.name)) || FAILED(moduleType->get_Id(&result.id))) return std::nullopt;

  com::ComPtr<IDispatch> list;
  // A failed read of the track list keeps the name and id but marks the type incomplete.
  if (FAILED(moduleType->get_Tracks(list.Put()))) {
    result.complete = false;
    return result;
  }
  if (!list) return result;  // the analogue types list no tracks of their own
  const com::ComPtr<zelbase::ITracks> tracks = QueryAs<zelbase::ITracks>(list.Get());
  int32_t count = 0;
  if (!tracks || FAILED(tracks->get_Count(&count))) {
    result.complete = false;
    return result;
  }
  // Items are numbered from 1. A list of 6 tracks reads only items 1 to 4, and a count of 0 or
  // less reads none.
  for (int32_t i = 1; i <= std::min(count, int32_t{ModelCatalogue::kMaxTracks}); ++i) {
    com::ComPtr<IDispatch> item;
    std::optional<SupplyModel> track;
    // Only S_OK counts. S_FALSE, a lookup that found nothing, leaves the track empty and ends the
    // list as incomplete, with the tracks read so far kept.
    if (tracks->get_Item(i, item.Put()) == S_OK) track = ReadTrack(item.Get());
    if (!track) {
      result.complete = false;
      break;
    }
    result.tracks.push_back(std::move(*track));
  }
  return result;
}

bool ModelCatalogue::Open() {
  if (FAILED(com::CreateInstance<zelbase::IZelBase>(zelbase::kProgIdZelBase, zelBase_))) return false;
  return SUCCEEDED(zelBase_->Initialize());  // S_FALSE: loaded before in this process
}

// The lookups answer S_FALSE with null when nothing matches.
std::optional<CatalogueModuleType> ModelCatalogue::ModuleType(int16_t id) {
  com::ComPtr<IDispatch> object;
  // Anything but S_OK, including the S_FALSE of no match, reads as nothing found; so does a
  // catalogue whose Open failed to create it.
  if (!zelBase_ || zelBase_->GetModuleTypeFromId(id, object.Put()) != S_OK) return std::nullopt;
  return ReadModuleType(object.Get());
}

std::optional<SupplyModel> ModelCatalogue::Track(int16_t id) {
  com::ComPtr<IDispatch> object;
  if (!zelBase_ || zelBase_->GetTrackFromId(id, object.Put()) != S_OK) return std::nullopt;
  return ReadTrack(object.Get());
}

}  // namespace rmc7300
