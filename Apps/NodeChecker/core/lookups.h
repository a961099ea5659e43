#pragma once
// Board-type and channel-model names from the catalogue.
#include <cstdint>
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
  Catalogue& catalogue_;
  MessageBoxes& boxes_;
};

}  // namespace nodechecker
