#pragma once
// The configured devices: a device is one controller, named by its resource
// name, with 32 slots (one per node address) that record the board's module
// type and the models on its four channels.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue_objects.h"
#include "collection.h"
#include "com/comptr.h"
#include "zelbase/zelbase_tlb.h"

namespace os::profile {
class Document;
}

namespace zelbase {

class CSlot : public com::Object<CSlot, com::DualImpl<ISlot>, com::SupportErrorInfo<ISlot>> {
 public:
  static com::ComPtr<CSlot> Create();

  explicit CSlot(com::ComPtr<CTracks> tracks) : tracks_(std::move(tracks)) {}

  void SetLocation(int16_t location) { location_ = location; }
  CModuleType* ModuleType() const { return moduleType_.Get(); }
  // The track of channel 1-4, null when the channel is empty.
  CTrack* ChannelTrack(int channel) const { return tracks_->Items().GetAt(channel); }

  // Sets the module type (or none) and the four channel entries, as a load does.
  void Assign(CModuleType* moduleType, const std::array<CTrack*, kChannelCount>& channels);

  HRESULT get_Location(int16_t* result) override;
  HRESULT get_Tracks(IDispatch** result) override;
  HRESULT get_ModuleType(IDispatch** result) override;
  HRESULT ReplaceModuleType(int16_t moduleId, IDispatch** result) override;
  HRESULT ReplaceTrack(int16_t channel, int16_t trackId, IDispatch** result) override;

 private:
  void SetChannels(const std::array<CTrack*, kChannelCount>& channels);

  int16_t location_ = 0;
  com::ComPtr<CModuleType> moduleType_;
  const com::ComPtr<CTracks> tracks_;
};

class CSlots : public IndexedCollection<CSlots, ISlots, CSlot, kSlotCount> {
 public:
  // Null when the 32 slots cannot be made.
  static com::ComPtr<CSlots> Create();
};

class CDevices;

class CDevice : public com::Object<CDevice, com::DualImpl<IDevice>, com::SupportErrorInfo<IDevice>> {
 public:
  static com::ComPtr<CDevice> Create(std::string name);

  CDevice(std::string name, com::ComPtr<CSlots> slots) : name_(std::move(name)), slots_(std::move(slots)) {}

  const std::string& Name() const { return name_; }
  CSlot* Slot(int location) const { return slots_->Items().GetAt(location); }

  HRESULT get_Name(std::string* result) override;
  HRESULT put_Name(const std::string& name) override;
  HRESULT get_Slots(IDispatch** result) override;

  // The list that holds this device (its names must stay apart in the file), or none.
  void SetList(const CDevices* list) { list_ = list; }

 private:
  std::string name_;
  const com::ComPtr<CSlots> slots_;
  const CDevices* list_ = nullptr;  // not owned; cleared when the list lets the device go
};

// The device list of one ZelBase object and its file ZELCFG.LOG.
class CDevices : public CollectionBase<CDevices, IDevices, CDevice, kMaxDevices> {
 public:
  HRESULT get_Item(const std::string& devName, IDispatch** result) override;
  HRESULT Add(const std::string& devName, IDispatch** result) override;
  HRESULT Remove(const std::string& devName) override;
  HRESULT RemoveAll() override;
  HRESULT Load() override;
  HRESULT Save() override;

  ~CDevices();

  // Whether another listed device than `except` has a name that the file takes
  // for `name` (section names compare without ASCII case).
  bool NameTaken(std::string_view name, const CDevice* except) const;

 private:
  void Unlist(int index);
  void UnlistAll();
  // The listed device of that (already upper-cased) name; its 1-based position in `index`.
  CDevice* Find(std::string_view upperName, int* index = nullptr) const;
  // The device of that upper-cased name, appended when missing. S_FALSE for an
  // empty name, E_INVALIDARG for one the file cannot hold, E_OUTOFMEMORY when the list is full.
  HRESULT AddUpper(const std::string& upperName, CDevice** device);
  void LoadSlots(const os::profile::Document& file);
};

// Device names as the file stores them: upper case (ASCII letters).
std::string UpperDeviceName(std::string_view name);

// Whether ZELCFG.LOG holds a device name exactly, as a section name and as a
// value: not empty, at most 63 characters, no blank or tab at either end (the
// file trims them), no brackets, no line ends or NUL, and not the name of one of
// the file's own sections (compared without case).
bool IsStorableDeviceName(std::string_view name);

}  // namespace zelbase
