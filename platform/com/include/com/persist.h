#pragma once
// Persistence of an object's properties through a property bag or a stream,
// and the in-memory bag and stream that a host (a form) keeps for the
// controls it holds.
#include <algorithm>
#include <cstdint>
#include <cstring>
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

// A sequential stream of bytes.
struct IStream : IUnknown {
  COM_INTERFACE(IStream, IUnknown, "{0000000C-0000-0000-C000-000000000046}");
  // Reads up to `count` bytes; `read` (may be null) gets how many came. S_FALSE
  // when fewer than `count` came (the end of the stream).
  virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* read) = 0;
  virtual HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) = 0;
};

struct IPersistStreamInit : IPersist {
  COM_INTERFACE(IPersistStreamInit, IPersist, "{7FD52380-4E07-101B-AE2D-08002B2EC713}");
  // S_OK when the object changed since it was last saved with `clearDirty`, else S_FALSE.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, bool clearDirty) = 0;
  virtual HRESULT GetSizeMax(uint64_t* size) = 0;
  virtual HRESULT InitNew() = 0;
};

namespace com {

// Reads `name` from `bag` in the type `value` holds: S_OK, S_FALSE when the
// bag does not hold it (the property keeps its value), or the failure.
inline HRESULT ReadBagProperty(IPropertyBag* bag, const std::string& name, Variant* value) {
  const HRESULT hr = bag->Read(name, value);
  return hr == E_INVALIDARG ? S_FALSE : hr;
}

// A stream in memory: writes append at the position, reads go on from it.
class MemoryStream : public Object<MemoryStream, IStream> {
 public:
  HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
    if (buffer == nullptr && count > 0) return E_POINTER;
    const size_t n = std::min<size_t>(count, bytes_.size() - position_);
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (read != nullptr) *read = static_cast<uint32_t>(n);
    return n == count ? S_OK : S_FALSE;
  }

  HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
    if (buffer == nullptr && count > 0) return E_POINTER;
    const auto* bytes = static_cast<const char*>(buffer);
    const size_t overlap = std::min<size_t>(count, bytes_.size() - position_);
    std::copy(bytes, bytes + overlap, bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
    bytes_.append(bytes + overlap, count - overlap);
    position_ += count;
    if (written != nullptr) *written = count;
    return S_OK;
  }

  void Rewind() { position_ = 0; }
  const std::string& Bytes() const { return bytes_; }
  void SetBytes(std::string bytes) {
    bytes_ = std::move(bytes);
    position_ = 0;
  }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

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
