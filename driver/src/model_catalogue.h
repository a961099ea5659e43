#pragma once
// The model catalogue as the board identification reads it: a ZelBase object
// created through the COM runtime, loaded, and asked for module types and
// tracks. Failures of the catalogue read as "nothing found"; the
// identification does not report them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "supply.h"
#include "zelbase/zelbase_tlb.h"

namespace rmc7300 {

// A module type with the models of its channels.
struct CatalogueModuleType {
  std::string name;
  int16_t id = 0;
  std::vector<SupplyModel> tracks;  // channel order; at most one per supply
  bool complete = true;             // false: a track could not be read, the ones before it are here
};

// What the identification takes of one module type or track. A module type
// without a track list has no tracks; tracks beyond the board's four
// channels are not read.
std::optional<CatalogueModuleType> ReadModuleType(IDispatch* moduleType);
std::optional<SupplyModel> ReadTrack(IDispatch* track);

class ModelCatalogue {
 public:
  static constexpr int kMaxTracks = 4;  // a board has four supplies

  // Creates a ZelBase object and loads the catalogue (once per process);
  // false when either fails.
  bool Open();
  std::optional<CatalogueModuleType> ModuleType(int16_t id);
  std::optional<SupplyModel> Track(int16_t id);

 private:
  com::ComPtr<zelbase::IZelBase> zelBase_;
};

}  // namespace rmc7300
