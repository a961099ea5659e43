#include "com/enum_variant.h"

#include <memory>

#include "com/object.h"

namespace com {
namespace {

// The items are shared (read-only) between an enumerator and its clones; each
// has its own position.
class EnumVariant : public Object<EnumVariant, IEnumVARIANT> {
 public:
  EnumVariant(std::shared_ptr<const std::vector<Variant>> items, size_t position)
      : items_(std::move(items)), position_(position) {}

  HRESULT Next(uint32_t count, Variant* out, uint32_t* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    if (count > 0 && out == nullptr) return E_POINTER;
    uint32_t done = 0;
    while (done < count && position_ < items_->size()) out[done++] = (*items_)[position_++];
    if (fetched != nullptr) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }

  HRESULT Skip(uint32_t count) override {
    const size_t left = items_->size() - position_;
    if (count > left) {
      position_ = items_->size();
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }

  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }

  HRESULT Clone(IEnumVARIANT** result) override {
    return CreateObject<IEnumVARIANT, EnumVariant>(result, items_, position_);
  }

 private:
  std::shared_ptr<const std::vector<Variant>> items_;
  size_t position_;
};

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
