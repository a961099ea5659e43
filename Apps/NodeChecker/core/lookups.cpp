/*
 * Answers name queries for the grid and the scanner, caching module types by id in a map so a
 * repeated code costs no catalogue call; failures become the unknown text.
 */
#include "lookups.h"

#include "app_error.h"
#include "string_table.h"

namespace nodechecker {

const ModuleTypeRecord* Lookups::ModuleType(int16_t id) {
  if (auto it = moduleTypes_.find(id); it != moduleTypes_.end()) return &it->second;
  auto type = catalogue_.ModuleTypeFromId(id);
  if (!type) return nullptr;
  // std::map keeps element addresses stable, so the returned pointer stays valid as more types are
  // added.
  return &moduleTypes_.emplace(id, std::move(*type)).first->second;
}

std::string Lookups::BoardTypeName(int16_t code, int16_t& count) {
  if (code == 0) return LoadString(str::kNoBoard);
  if (code < 0) return LoadString(str::kNothing);
  try {
    const ModuleTypeRecord* type = ModuleType(code);
    if (!type) throw ObjectNotSet();  // reading the name of no module type
    count = type->numChannel;
    return type->name;
  } catch (const AppError& e) {
    boxes_.ShowErrorBox(e.Number(), e.Description());
    return LoadString(str::kUnknown);
  }
}

std::string Lookups::ChannelModelName(int16_t key, bool byModuleType, int index) {
  try {
    if (byModuleType) {
      const ModuleTypeRecord* type = ModuleType(key);
      // Example: a type with two track names answers index 3 with the unknown text.
      if (!type || index < 1 || index > static_cast<int>(type->trackNames.size())) return LoadString(str::kUnknown);
      return type->trackNames[static_cast<size_t>(index - 1)];
    }
    auto name = catalogue_.TrackNameFromId(key);
    return name ? *name : LoadString(str::kUnknown);
  } catch (const std::exception&) {
    return LoadString(str::kUnknown);
  }
}

}  // namespace nodechecker
