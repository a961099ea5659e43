#include "com/enum_variant.h"

#include <memory>

#include "snapshot_enum.h"

namespace com {
namespace {

void HandVariant(const Variant& item, Variant* out) { *out = item; }

using EnumVariant = detail::SnapshotEnum<IEnumVARIANT, Variant, Variant, &HandVariant>;

}  // namespace

HRESULT CreateEnumVariant(std::vector<Variant> items, IEnumVARIANT** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  auto shared = std::make_shared<const std::vector<Variant>>(std::move(items));
  return CreateObject<IEnumVARIANT, EnumVariant>(result, std::move(shared), size_t{0});
}

HRESULT CreateEnumVariant(std::vector<Variant> items, IUnknown** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  auto shared = std::make_shared<const std::vector<Variant>>(std::move(items));
  return CreateObject<IUnknown, EnumVariant>(result, std::move(shared), size_t{0});
}

}  // namespace com
