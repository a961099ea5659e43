#pragma once
// Board-type and channel-model names from the catalogue. The catalogue is
// loaded once per process and does not change after: a module type found is
// kept, so that the grid, which names every board type again at each node of
// a scan, does not ask the catalogue again between two exchanges.
#include <cstdint>
#include <map>
#include <string>

#include "ports.h"

namespace nodechecker {

class Lookups {
 public:
  Lookups(Catalogue& catalogue, MessageBoxes& boxes) : catalogue_(catalogue), boxes_(boxes) {}

  // 0 gives "-", a negative code "Nothing", both without asking the catalogue
  // and leaving `count` alone. A positive code gives the module type's name and
  // stores its channel count; a failed lookup shows the error box and gives "-".
  std::string BoardTypeName(int16_t code, int16_t& count);

  // By module type: the name of track `index` (1-based) of module type `key`;
  // otherwise the name of the track with id `key`. Any failure gives "-".
  std::string ChannelModelName(int16_t key, bool byModuleType, int index);

 private:
  // The catalogue's module type of `id`, asked once when it is found;
  // nothing when it is not (asked again next time). May throw as the
  // catalogue does.
  const ModuleTypeRecord* ModuleType(int16_t id);

  Catalogue& catalogue_;
  MessageBoxes& boxes_;
  std::map<int16_t, ModuleTypeRecord> moduleTypes_;
};

}  // namespace nodechecker
