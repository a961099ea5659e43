/*
 * Implements the configured devices and their storage in ZELCFG.LOG. A CDevices list holds CDevice
 * objects, each with 32 CSlot objects whose module type and four channel tracks point into the
 * Catalogue singleton. Load, Save, Remove and RemoveAll hold the instrument mutex while they touch
 * the file. Load rebuilds the list from the DeviceList section and then fills every slot from each
 * device's own section, and Save rewrites those sections in one edit. Each device keeps a back
 * pointer to its list so that renames stay distinct, and the list clears that pointer whenever a
 * device leaves it.
 */
#include "device_objects.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "catalogue.h"
#include "com/string_table.h"
#include "config_file.h"
#include "errors.h"
#include "fields.h"
#include "instrument_mutex/gpib_mutex.h"
#include "os/ascii_case.h"
#include "os/profile.h"
#include "version.h"

namespace zelbase {
namespace {

constexpr std::string_view kGeneralSection = "GeneralInfo";
constexpr std::string_view kDeviceListSection = "DeviceList";
// Section names were held in buffers of 64 characters.
constexpr size_t kMaxDeviceNameLength = 63;
// Passed to every GetString call below as the read buffer size.
constexpr size_t kValueBuffer = 256;

using Channels = std::array<CTrack*, kChannelCount>;

// Zero-pads to two digits: ("Slot", 5) gives "Slot05", ("Device", 12) gives "Device12"; numbers
// from 100 up just get more digits.
std::string NumberedKey(const char* prefix, int n) {
  char key[32];
  std::snprintf(key, sizeof key, "%s%02d", prefix, n);
  return key;
}

// Counts UTF-8 code points by skipping continuation bytes, those whose top two bits are 10. For
// example, "Ä1" is the bytes C3 84 31 and counts as 2, so the 63-character limit applies to
// characters, not bytes.
size_t CharacterCount(std::string_view utf8) {
  size_t count = 0;
  for (char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

std::string UpperDeviceName(std::string_view name) { return os::AsciiUpper(name); }

bool IsStorableDeviceName(std::string_view name) {
  if (name.empty() || CharacterCount(name) > kMaxDeviceNameLength) return false;
  // The explicit length 5 keeps the NUL in the set; a plain literal would end just before it.
  if (name.find_first_of(std::string_view("[]\r\n\0", 5)) != std::string_view::npos) return false;
  constexpr std::string_view kTrimmed = " \t";
  if (kTrimmed.find(name.front()) != std::string_view::npos || kTrimmed.find(name.back()) != std::string_view::npos) {
    return false;
  }
  // A device named GeneralInfo or DeviceList, in any case, would share its section with the file's
  // own data.
  return !os::EqualsIgnoringCase(name, kGeneralSection) && !os::EqualsIgnoringCase(name, kDeviceListSection);
}

// ---------------------------------------------------------------- CSlot

com::ComPtr<CSlot> CSlot::Create() {
  // The track list is made first, so a slot never exists without one; ChannelTrack and SetChannels
  // dereference it without a check.
  com::ComPtr<CTracks> tracks = com::MakeObject<CTracks>();
  if (!tracks) return nullptr;
  return com::MakeObject<CSlot>(std::move(tracks));
}

void CSlot::SetChannels(const Channels& channels) {
  auto& items = tracks_->Items();
  // All four entries are added, nulls included, after clearing, so channel k sits at index k.
  items.RemoveAll();
  for (CTrack* track : channels) items.Add(track);
}

void CSlot::Assign(CModuleType* moduleType, const Channels& channels) {
  moduleType_ = moduleType;
  SetChannels(channels);
}

HRESULT CSlot::get_Location(int16_t* result) {
  if (result == nullptr) return E_POINTER;
  *result = location_;
  return S_OK;
}

HRESULT CSlot::get_Tracks(IDispatch** result) { return HandOutDispatch(tracks_.Get(), result, S_OK); }

HRESULT CSlot::get_ModuleType(IDispatch** result) { return HandOutDispatch(moduleType_.Get(), result, S_FALSE); }

HRESULT CSlot::ReplaceModuleType(int16_t moduleId, IDispatch** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  // The slot is emptied first, so an id the catalogue lacks leaves no module and four empty
  // channels, and the call returns S_FALSE with a null result.
  moduleType_ = nullptr;
  CModuleType* type = Catalogue::Instance().FindById(moduleId);
  Channels channels{};
  // Any other found type gets four empty channels here; these are then set one at a time through
  // ReplaceTrack.
  if (type != nullptr && type->Id() >= kFirstLonId) {
    // A Lon-based module comes with its own tracks.
    for (int k = 1; k <= kChannelCount; ++k) channels[static_cast<size_t>(k - 1)] = type->Tracks().Items().GetAt(k);
  }
  Assign(type, channels);
  return HandOutDispatch(type, result, S_FALSE);
}

HRESULT CSlot::ReplaceTrack(int16_t channel, int16_t trackId, IDispatch** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  // The arguments are checked before the slot's state, so a bad channel gives E_INVALIDARG even on
  // an empty slot. A trackId of 0 passes the check.
  if (channel < 1 || channel > kChannelCount || trackId < 0) return E_INVALIDARG;
  if (!moduleType_) return RaiseComError(kMsgNoModule);
  if (moduleType_->Id() >= kFirstLonId) return RaiseComError(kMsgLonModule);
  if (trackId >= kFirstLonId && trackId != kSpecialOrderTrackId) return RaiseComError(kMsgLonTrack);

  auto& items = tracks_->Items();
  items.Remove(channel);
  // Track id 0 empties the channel. When FindFirst returns null, the channel is emptied too and
  // S_FALSE is returned.
  CTrack* track = trackId > 0 ? Catalogue::Instance().FindFirst(trackId) : nullptr;
  items.Insert(track, channel);
  return HandOutDispatch(track, result, S_FALSE);
}

// ---------------------------------------------------------------- CSlots

com::ComPtr<CSlots> CSlots::Create() {
  com::ComPtr<CSlots> slots = com::MakeObject<CSlots>();
  if (!slots) return nullptr;
  // Slots are added in location order 1 to 32, so the position in the list and location_ agree.
  // Any failed slot drops the whole list instead of leaving a short one.
  for (int location = 1; location <= kSlotCount; ++location) {
    com::ComPtr<CSlot> slot = CSlot::Create();
    if (!slot) return nullptr;
    slot->SetLocation(static_cast<int16_t>(location));
    slots->Items().Add(slot.Get());
  }
  return slots;
}

// ---------------------------------------------------------------- CDevice

com::ComPtr<CDevice> CDevice::Create(std::string name) {
  com::ComPtr<CSlots> slots = CSlots::Create();
  if (!slots) return nullptr;
  return com::MakeObject<CDevice>(std::move(name), std::move(slots));
}

HRESULT CDevice::get_Name(std::string* result) {
  if (result == nullptr) return E_POINTER;
  *result = name_;
  return S_OK;
}

HRESULT CDevice::put_Name(const std::string& name) {
  // The name becomes a section of ZELCFG.LOG at the next Save.
  if (!IsStorableDeviceName(name)) return E_INVALIDARG;
  // The device itself is excluded, so changing only the case of its own name passes. A device not
  // in any list checks only the form of the name.
  if (list_ != nullptr && list_->NameTaken(name, this)) return E_INVALIDARG;
  // The name is stored as given, not upper-cased. Find compares exactly, so it misses a lower-case
  // rename until the next Save and Load; AddUpper asks NameTaken for that reason.
  name_ = name;
  return S_OK;
}

HRESULT CDevice::get_Slots(IDispatch** result) { return HandOutDispatch(slots_.Get(), result, S_OK); }

// ---------------------------------------------------------------- CDevices

CDevices::~CDevices() { UnlistAll(); }

bool CDevices::NameTaken(std::string_view name, const CDevice* except) const {
  const auto& items = Items();
  for (int i = 1; i <= items.Count(); ++i) {
    const CDevice* device = items.GetAt(i);
    if (device != nullptr && device != except && os::EqualsIgnoringCase(device->Name(), name)) return true;
  }
  return false;
}

void CDevices::Unlist(int index) {
  // The back pointer is cleared before the device leaves the list, so a device still held by a
  // caller never points at a list that has dropped it.
  if (CDevice* device = Items().GetAt(index)) device->SetList(nullptr);
  Items().Remove(index);
}

void CDevices::UnlistAll() {
  for (int i = 1; i <= Items().Count(); ++i) {
    if (CDevice* device = Items().GetAt(i)) device->SetList(nullptr);
  }
  Items().RemoveAll();
}

CDevice* CDevices::Find(std::string_view upperName, int* index) const {
  const auto& items = Items();
  for (int i = 1; i <= items.Count(); ++i) {
    CDevice* device = items.GetAt(i);
    if (device != nullptr && device->Name() == upperName) {
      if (index != nullptr) *index = i;
      return device;
    }
  }
  return nullptr;
}

HRESULT CDevices::AddUpper(const std::string& upperName, CDevice** device) {
  *device = nullptr;
  if (upperName.empty()) return S_FALSE;
  if (!IsStorableDeviceName(upperName)) return E_INVALIDARG;
  // An existing device with exactly this name is returned with S_OK, so adding twice is harmless
  // and duplicate DeviceNN entries collapse on Load.
  if ((*device = Find(upperName)) != nullptr) return S_OK;
  if (NameTaken(upperName, nullptr)) return E_INVALIDARG;  // a renamed device the file would take for it
  // Checked before creation, so a full list makes no objects and reports E_OUTOFMEMORY.
  if (Items().Full()) return E_OUTOFMEMORY;
  com::ComPtr<CDevice> created = CDevice::Create(upperName);
  if (!created || !Items().Add(created.Get())) return E_OUTOFMEMORY;
  // Set only after Add succeeds; a device that failed to enter the list is dropped without a back
  // pointer.
  created->SetList(this);
  *device = created.Get();
  return S_OK;
}

HRESULT CDevices::get_Item(const std::string& devName, IDispatch** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (devName.empty()) return S_FALSE;
  // The request is upper-cased, so "com1" finds a device stored as COM1.
  return HandOutDispatch(Find(UpperDeviceName(devName)), result, S_FALSE);
}

HRESULT CDevices::Add(const std::string& devName, IDispatch** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  CDevice* device = nullptr;
  const HRESULT hr = AddUpper(UpperDeviceName(devName), &device);
  // S_FALSE and errors pass through with a null result; only S_OK hands out the device.
  if (hr != S_OK) return hr;
  return HandOutDispatch(device, result, S_FALSE);
}

HRESULT CDevices::Remove(const std::string& devName) try {
  // A lock failure throws CGpibLockError, which the handler below turns into the thread's error
  // object.
  CGpibLock lock(GpibMutex());
  if (devName.empty()) return S_FALSE;
  int index = 0;
  CDevice* device = Find(UpperDeviceName(devName), &index);
  if (device == nullptr) return S_FALSE;
  // Only the device's own section is deleted; its DeviceNN entry stays in the file until the next
  // Save rewrites DeviceList.
  os::profile::DeleteSection(OpenConfigFile(), device->Name());  // its result does not matter
  Unlist(index);
  return S_OK;
} catch (const CGpibLockError& e) {
  return RaiseLockError(e);
}

HRESULT CDevices::RemoveAll() try {
  CGpibLock lock(GpibMutex());
  if (Items().Count() == 0) return S_OK;
  std::vector<std::string> names;
  // The names are copied so that a single edit can delete every section. The list is cleared
  // afterwards whatever the edit returned.
  for (int i = 1; i <= Items().Count(); ++i) names.push_back(Items().GetAt(i)->Name());
  os::profile::Edit(OpenConfigFile(), [&](os::profile::Document& file) {
    for (const std::string& name : names) file.DeleteSection(name);
    return true;
  });
  UnlistAll();
  return S_OK;
} catch (const CGpibLockError& e) {
  return RaiseLockError(e);
}

void CDevices::LoadSlots(const os::profile::Document& file) {
  Catalogue& catalogue = Catalogue::Instance();
  for (int i = 1; i <= Items().Count(); ++i) {
    CDevice* device = Items().GetAt(i);
    for (int location = 1; location <= kSlotCount; ++location) {
      // A SlotNN value reads "module, track1, track2, track3, track4"; a missing key gives "", and
      // every field then reads as 0.
      const std::string value = file.GetString(device->Name(), NumberedKey("Slot", location), {}, kValueBuffer);
      const FieldList fields = SplitFields(value);
      CModuleType* type = catalogue.FindById(ToInt16(fields[0]));
      Channels channels{};
      if (type != nullptr) {
        const bool lonBased = type->Id() >= kFirstLonId;
        for (int k = 1; k <= kChannelCount; ++k) {
          const int16_t trackId = ToInt16(fields[static_cast<size_t>(k)]);
          // The channels of a Lon-based module take its successive equal tracks.
          channels[static_cast<size_t>(k - 1)] = (lonBased && k > 1) ? catalogue.FindNext(trackId) : catalogue.FindFirst(trackId);
        }
      }
      // Every slot is assigned, including those with no found type, which get a null module and
      // four empty channels.
      device->Slot(location)->Assign(type, channels);
    }
  }
}

HRESULT CDevices::Load() try {
  CGpibLock lock(GpibMutex());
  // Clearing first makes Load a replacement of the list, not a merge with the devices already
  // listed.
  UnlistAll();
  const std::shared_ptr<const os::profile::Document> file = os::profile::Load(OpenConfigFile());
  HRESULT hr = S_OK;
  for (int n = 1;; ++n) {
    const std::string name = file->GetString(kDeviceListSection, NumberedKey("Device", n), {}, kValueBuffer);
    // Reading stops at the first missing or empty DeviceNN, so entries after a gap in the
    // numbering are not loaded.
    if (name.empty()) break;
    CDevice* device = nullptr;
    // Results other than E_OUTOFMEMORY are ignored, so an invalid name is skipped and a duplicate
    // resolves to the device already listed.
    const HRESULT added = AddUpper(UpperDeviceName(name), &device);
    if (added == E_OUTOFMEMORY) {
      hr = E_OUTOFMEMORY;  // more devices than a list holds: the first ones are loaded
      break;
    }
    // A name that would break the file (written by hand) is left out.
  }
  LoadSlots(*file);
  return hr;
} catch (const CGpibLockError& e) {
  return RaiseLockError(e);
}

HRESULT CDevices::Save() try {
  CGpibLock lock(GpibMutex());
  // These three GeneralInfo values are worked out before the edit, so the callback itself only
  // writes.
  const std::string copyright = com::LoadString(kStrNotice);
  char build[48];
  std::snprintf(build, sizeof build, "%d.%d.%d", kVersionMajor, kVersionMinor, kVersionBuild);
  const std::string lastModified = FormatLastModified(std::time(nullptr));

  // The whole file is rewritten at once (temporary file and rename), so a
  // failed save leaves the previous file as it was.
  bool written = true;
  const bool saved = os::profile::Edit(OpenConfigFile(), [&](os::profile::Document& file) {
    auto write = [&](std::string_view section, const std::string& key, std::string_view value) {
      // Once a write fails, later writes are skipped and written stays false.
      written = written && file.WriteString(section, key, value);
    };
    write(kGeneralSection, "Copyright", copyright);
    write(kGeneralSection, "DllBuild", build);
    write(kGeneralSection, "LastModified", lastModified);
    // The section is deleted first, so DeviceNN keys left from a longer earlier list do not
    // survive.
    file.DeleteSection(kDeviceListSection);
    for (int i = 1; i <= Items().Count(); ++i) write(kDeviceListSection, NumberedKey("Device", i), Items().GetAt(i)->Name());
    for (int i = 1; i <= Items().Count(); ++i) {
      const CDevice* device = Items().GetAt(i);
      // Each device section is rebuilt from scratch, so no stale SlotNN key remains.
      file.DeleteSection(device->Name());
      for (int location = 1; location <= kSlotCount; ++location) {
        const CSlot* slot = device->Slot(location);
        // This works for both CModuleType and CTrack, since each has Id(); a null record writes 0.
        auto idOf = [](auto* record) { return record != nullptr ? static_cast<int>(record->Id()) : 0; };
        char line[64];
        // For example, a slot with module 12 and track 3 on channels 1 and 2 only gives "12, 3, 3,
        // 0, 0".
        std::snprintf(line, sizeof line, "%d, %d, %d, %d, %d", idOf(slot->ModuleType()), idOf(slot->ChannelTrack(1)),
                      idOf(slot->ChannelTrack(2)), idOf(slot->ChannelTrack(3)), idOf(slot->ChannelTrack(4)));
        write(device->Name(), NumberedKey("Slot", location), line);
      }
    }
    return written;
  });
  // A failed edit and a failed write both report the same kMsgConfigWrite error.
  return saved && written ? S_OK : RaiseComError(kMsgConfigWrite);
} catch (const CGpibLockError& e) {
  return RaiseLockError(e);
}

}  // namespace zelbase
