/*
 * Implements the published-API collection's COM methods, plus helpers that turn a name-or-index
 * argument into a key and report failures with error info. get_Item and Remove both go through
 * Lookup. Lookup parses the key with ParseItemKey, then either indexes the list or searches it by
 * name with optional version and type filters. Failures with a description go through Fail, which
 * records the text for the collection's interface before returning the HRESULT. Add and Remove
 * change list_ through its AddUnless and RemoveFirst, while get__NewEnum works on a snapshot of
 * it.
 */
#include "items.h"

#include <optional>
#include <string>

namespace ivi::config {

namespace {
// Reported as the source of every error description set through Fail.
constexpr std::string_view kErrorSource = "IviConfigServer";
}

// Attaches the description to the error info for the given interface and returns hr unchanged, so
// callers can write return Fail(...) in one step.
HRESULT Fail(HRESULT hr, const std::string& description, const IID& iid) {
  com::SetErrorInfoText(description, kErrorSource, iid);
  return hr;
}

// An optional argument the caller omitted arrives as missing. Empty and null are treated the same
// way, so any of the three means the argument was not given.
bool IsLeftOut(const com::Variant& value) { return value.IsMissing() || value.IsEmpty() || value.IsNull(); }

// Any string, even an empty one, is taken as a name. Anything else is coerced to a 32-bit index,
// so a VT_I2 of 3 selects index 3 while the string "3" looks up the name "3". The key is written
// only on success.
HRESULT ParseItemKey(const com::Variant& nameOrIndex, ItemKey* key, const IID& iid) {
  if (nameOrIndex.Type() == VT_BSTR) {
    key->byName = true;
    key->name = nameOrIndex.GetString();
    return S_OK;
  }
  // An omitted key gives E_INVALIDARG and a value that cannot become a 32-bit integer gives
  // DISP_E_TYPEMISMATCH; both carry the same text.
  if (IsLeftOut(nameOrIndex)) return Fail(E_INVALIDARG, "A name or an index is needed.", iid);
  com::Variant index;
  if (FAILED(nameOrIndex.ChangeType(VT_I4, &index))) {
    return Fail(DISP_E_TYPEMISMATCH, "A name or an index is needed.", iid);
  }
  key->byName = false;
  key->index = index.GetI4();
  return S_OK;
}

// Worded by how the item was asked for. By name it reads: There is no published API named "X". By
// index 5 in a list of 3 it reads: There is no published API at index 5 (the collection holds 3).
HRESULT NotFound(std::string_view kind, const ItemKey& key, int32_t count, const IID& iid) {
  const std::string what(kind);
  if (key.byName) return Fail(IVICONFIG_E_NOT_FOUND, "There is no " + what + " named \"" + key.name + "\".", iid);
  return Fail(IVICONFIG_E_NOT_FOUND,
              "There is no " + what + " at index " + std::to_string(key.index) + " (the collection holds " +
                  std::to_string(count) + ").",
              iid);
}

// ---------------------------------------------------------------- published APIs

HRESULT CPublishedAPICollection::Lookup(const com::Variant& nameOrIndex, const com::Variant& majorVersion,
                                        const com::Variant& minorVersion, const com::Variant& type,
                                        com::ComPtr<CPublishedAPI>* found) {
  // Every message from this lookup is attached to the collection's interface.
  const IID& iid = IIviPublishedAPICollection::kIid;
  ItemKey key;
  if (HRESULT hr = ParseItemKey(nameOrIndex, &key, iid); FAILED(hr)) return hr;
  // An index ignores the version and type arguments. At yields null when nothing is there, and
  // that becomes a not-found error quoting the current count.
  if (!key.byName) {
    *found = list_.At(key.index);
    return *found ? S_OK : NotFound(CPublishedAPI::kKind, key, list_.Count(), iid);
  }
  // The versions and the type narrow the search when they are given.
  std::optional<int32_t> major, minor;
  std::optional<std::string> typeText;
  // Reused for each argument: every ChangeType overwrites it before its value is read.
  com::Variant converted;
  if (!IsLeftOut(majorVersion)) {
    if (FAILED(majorVersion.ChangeType(VT_I4, &converted))) return Fail(DISP_E_TYPEMISMATCH, "Bad major version.", iid);
    major = converted.GetI4();
  }
  if (!IsLeftOut(minorVersion)) {
    if (FAILED(minorVersion.ChangeType(VT_I4, &converted))) return Fail(DISP_E_TYPEMISMATCH, "Bad minor version.", iid);
    minor = converted.GetI4();
  }
  if (!IsLeftOut(type)) {
    if (FAILED(type.ChangeType(VT_BSTR, &converted))) return Fail(DISP_E_TYPEMISMATCH, "Bad type.", iid);
    typeText = converted.GetString();
  }
  *found = list_.Find([&](const CPublishedAPI& api) {
    // A filter left out matches any value. Names and types compare without regard to case and
    // versions compare exactly, the same rules as SameAs, except that any of the last three may be
    // skipped.
    return os::EqualsIgnoringCase(api.name.Value(), key.name) && (!major || api.major.Value() == *major) &&
           (!minor || api.minor.Value() == *minor) && (!typeText || os::EqualsIgnoringCase(api.type.Value(), *typeText));
  });
  if (*found) return S_OK;
  // The message shows only the filters given, with * for a left-out version. For example, name Foo
  // with only majorVersion 2 and type IVI-C reads "Foo 2.* (IVI-C)".
  std::string what = key.name;
  if (major || minor) {
    what += " " + (major ? std::to_string(*major) : std::string("*")) + "." +
            (minor ? std::to_string(*minor) : std::string("*"));
  }
  if (typeText) what += " (" + *typeText + ")";
  return Fail(IVICONFIG_E_NOT_FOUND, "There is no published API " + what + ".", iid);
}

HRESULT CPublishedAPICollection::get_Item(const com::Variant& nameOrIndex, const com::Variant& majorVersion,
                                          const com::Variant& minorVersion, const com::Variant& type,
                                          IIviPublishedAPI** result) {
  // The out value is cleared first so it stays null on every failure below.
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  com::ComPtr<CPublishedAPI> found;
  if (HRESULT hr = Lookup(nameOrIndex, majorVersion, minorVersion, type, &found); FAILED(hr)) return hr;
  return found.CopyTo<IIviPublishedAPI>(result);
}

HRESULT CPublishedAPICollection::get__NewEnum(IUnknown** result) {
  std::vector<com::Variant> items;
  // The enumerator gets a snapshot, so an Add or Remove during enumeration does not change what it
  // yields. The two casts pick the IDispatch reached through IIviPublishedAPI.
  for (const auto& api : list_.Snapshot()) items.emplace_back(static_cast<IDispatch*>(static_cast<IIviPublishedAPI*>(api.Get())));
  return com::CreateEnumVariant(std::move(items), result);
}

HRESULT CPublishedAPICollection::get_Count(int32_t* result) {
  if (result == nullptr) return E_POINTER;
  *result = list_.Count();
  return S_OK;
}

HRESULT CPublishedAPICollection::Add(IIviPublishedAPI* value) {
  const IID& iid = IIviPublishedAPICollection::kIid;
  // Only this server's CPublishedAPI objects are accepted, because the list stores them and reads
  // their fields directly. Any other implementation of the interface is refused.
  CPublishedAPI* api = value != nullptr ? dynamic_cast<CPublishedAPI*>(value) : nullptr;
  if (api == nullptr) {
    return Fail(E_INVALIDARG, value == nullptr ? "No item was given." : "The item was not made by this server.", iid);
  }
  // Only the name is required; the versions and type may hold any value.
  if (api->name.Value().empty()) return Fail(E_INVALIDARG, "A published API needs a name.", iid);
  // AddUnless refuses an entry that is SameAs an existing one. So Foo 1.0 IVI-C and Foo 1.1 IVI-C
  // can coexist, but adding foo 1.0 ivi-c next to Foo 1.0 IVI-C fails.
  if (!list_.AddUnless(com::ComPtr<CPublishedAPI>(api), [&](const CPublishedAPI& other) { return other.SameAs(*api); })) {
    return Fail(IVICONFIG_E_ALREADY_EXISTS, "The published API \"" + api->name.Value() + "\" " +
                                                std::to_string(api->major.Value()) + "." +
                                                std::to_string(api->minor.Value()) + " (" + api->type.Value() +
                                                ") is already in the collection.",
                iid);
  }
  return S_OK;
}

HRESULT CPublishedAPICollection::Remove(const com::Variant& nameOrIndex, const com::Variant& majorVersion,
                                        const com::Variant& minorVersion, const com::Variant& type) {
  com::ComPtr<CPublishedAPI> found;
  if (HRESULT hr = Lookup(nameOrIndex, majorVersion, minorVersion, type, &found); FAILED(hr)) return hr;
  // Removes by identity, the very object Lookup found, so the filters need not be applied again
  // and no other entry is touched.
  list_.RemoveFirst([&](const CPublishedAPI& api) { return &api == found.Get(); });
  return S_OK;
}

}  // namespace ivi::config
