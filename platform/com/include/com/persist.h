#pragma once
// Persistence of an object's properties through a property bag, and a simple
// in-memory bag that a host (a form) keeps for the controls it holds.
#include <string>
#include <utility>
#include <vector>

#include "com/object.h"
#include "com/unknown.h"
#include "com/variant.h"
#include "os/ascii_case.h"

struct IPropertyBag : IUnknown {
  COM_INTERFACE(IPropertyBag, IUnknown, "{55272A00-42CB-11CE-8135-00AA004BB851}");
  // Reads property `name` into `value`. When `value` is not EMPTY on entry, its
  // type is the type wanted and the stored value is converted to it.
  // E_INVALIDARG when the bag holds no such property.
  virtual HRESULT Read(const std::string& name, com::Variant* value) = 0;
  virtual HRESULT Write(const std::string& name, const com::Variant& value) = 0;
};

struct IPersist : IUnknown {
  COM_INTERFACE(IPersist, IUnknown, "{0000010C-0000-0000-C000-000000000046}");
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IPersistPropertyBag : IPersist {
  COM_INTERFACE(IPersistPropertyBag, IPersist, "{37D84F60-42CB-11CE-8135-00AA004BB851}");
  // The object starts with its default property values.
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* bag) = 0;
  // Writes the properties; `clearDirty` marks the object as saved.
  virtual HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAll) = 0;
};

namespace com {

// A property bag in memory: names compare case-insensitively and keep the order
// of their first write.
class MemoryPropertyBag : public Object<MemoryPropertyBag, IPropertyBag> {
 public:
  HRESULT Read(const std::string& name, Variant* value) override {
    if (value == nullptr) return E_POINTER;
    const auto it = Find(name);
    if (it == items_.end()) return E_INVALIDARG;
    if (value->Type() == VT_EMPTY) {
      *value = it->second;
      return S_OK;
    }
    return it->second.ChangeType(value->Type(), value);
  }

  HRESULT Write(const std::string& name, const Variant& value) override {
    const auto it = Find(name);
    if (it != items_.end()) {
      it->second = value;
    } else {
      items_.emplace_back(name, value);
    }
    return S_OK;
  }

  const std::vector<std::pair<std::string, Variant>>& Items() const { return items_; }
  void Clear() { items_.clear(); }

 private:
  using Items_ = std::vector<std::pair<std::string, Variant>>;
  Items_::iterator Find(const std::string& name) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (os::EqualsIgnoringCase(it->first, name)) return it;
    }
    return items_.end();
  }

  Items_ items_;
};

}  // namespace com
