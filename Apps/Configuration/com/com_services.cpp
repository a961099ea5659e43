/*
 * Binds the wizard's Control, Slots and Database ports to COM objects. Rmc7300Control calls the
 * Rmc7300 control late bound by dispatch identifier, and reaches a node's module by reading the
 * Modules property and calling on the dispatch it returns. The ZelBase classes wrap the typed
 * interfaces: ZelBaseDatabase opens the device list once, DeviceSlots hands out ZelBaseSlots, and
 * each ZelBaseSlot copies module types and tracks into plain records through ReadModuleType and
 * ReadTrack. Most calls pass their result to Check, while HVisa and ConnectionLost test FAILED
 * themselves and fall back to -1 or false.
 */
#include "com_services.h"

#include "app_services/com_calls.h"
#include "com/dispatch.h"
#include "com/variant.h"
#include "visa/visa.h"
#include "rmc7300/rmc7300_tlb.h"
#include "zelbase/zelbase_tlb.h"

namespace wizard {
namespace {

using apps::Check;
using apps::Create;
using apps::Invoke;
using apps::Query;

namespace d = rmc7300::dispid::Rmc7300;
namespace m = rmc7300::dispid::Module;

// The form's persisted settings of its control.
constexpr int16_t kSrqInterval = 1000;
// The controller's identity query: no side effects, and the query by which a
// serial line or a socket catches up.
constexpr const char* kIdentityQuery = "*IDN?";

// Converts a variant returned by the control into the type the port promises, for example VT_I2
// for Stb; a failed conversion goes to Check.
com::Variant As(const com::Variant& value, VARTYPE type) {
  com::Variant converted;
  Check(value.ChangeType(type, &converted));
  return converted;
}

// The control, called by dispatch identifier as a form calls its control.
class Rmc7300Control : public Control {
 public:
  // Keeps the control's dispatch pointer for the wrapper's whole life; every call goes through it.
  explicit Rmc7300Control(com::ComPtr<IDispatch> control) : control_(std::move(control)) {}

  void PutSpecial(int16_t value) override { Put(d::Special, com::Variant(value)); }
  void Connect(const std::string& devName) override { Call(d::Connect, {com::Variant(devName)}); }
  // Calls InvokeByDispid directly rather than through Invoke, so its result is not passed to
  // Check.
  void Disconnect() override { com::InvokeByDispid(control_.Get(), d::Disconnect, DISPATCH_METHOD); }
  void Initialize() override { Call(d::Initialize); }
  // Returns -1 when the hVisa property cannot be read or cannot be converted to VT_I4.
  int32_t HVisa() override {
    com::Variant handle;
    if (FAILED(com::InvokeByDispid(control_.Get(), d::hVisa, DISPATCH_PROPERTYGET, {}, &handle))) return -1;
    com::Variant converted;
    if (FAILED(handle.ChangeType(VT_I4, &converted))) return -1;
    return converted.GetI4();
  }
  std::string LegalModelName() override { return As(Get(d::LegalModelName), VT_BSTR).GetString(); }
  int16_t Stb() override { return As(Get(d::Stb), VT_I2).GetI2(); }
  // Fetches the node's module anew on each call; no module object is cached.
  void Assign(int16_t node) override { Invoke(Module(node).Get(), m::Assign, DISPATCH_METHOD); }
  // Calls the module's Disconnect method with `index` as its one argument.
  void ReleaseNode(int16_t node, int16_t index) override {
    Invoke(Module(node).Get(), m::Disconnect, DISPATCH_METHOD, {com::Variant(index)});
  }
  // Reads EepData as a property that takes the word index, and converts the result to a 32-bit
  // value.
  int32_t EepData(int16_t node, int16_t index) override {
    return As(Invoke(Module(node).Get(), m::EepData, DISPATCH_PROPERTYGET, {com::Variant(index)}), VT_I4).GetI4();
  }
  // The property put passes the index first and the new value last.
  void SetEepData(int16_t node, int16_t index, int32_t value) override {
    Invoke(Module(node).Get(), m::EepData, DISPATCH_PROPERTYPUT, {com::Variant(index), com::Variant(value)});
  }
  // Sends "*IDN?" through SetString, then calls GetString to read the reply, which is discarded.
  void QueryIdentity() override {
    Call(d::SetString, {com::Variant(std::string(kIdentityQuery))});
    Invoke(control_.Get(), d::GetString, DISPATCH_METHOD);
  }
  // Returns false when the ErrVisa status cannot be read or converted, so a failed status read is
  // never reported as a lost connection.
  bool ConnectionLost() override {
    com::Variant status;
    if (FAILED(com::InvokeByDispid(control_.Get(), d::ErrVisa, DISPATCH_PROPERTYGET, {}, &status))) return false;
    com::Variant converted;
    if (FAILED(status.ChangeType(VT_I4, &converted))) return false;
    const ViStatus error = converted.GetI4();
    // A serial line says it was hung up (the device or the pseudo-terminal's
    // far end gone) as an I/O error: its session is as dead as a socket's
    // whose connection was lost, and a session opened anew reaches the
    // controller that is back.
    return error == VI_ERROR_CONN_LOST || (error == VI_ERROR_IO && OnSerialLine());
  }

  // Sets the polling interval before enabling service requests; CreateRmc7300Control calls this
  // right after creating the control.
  void KeepFormSettings() {
    Put(d::SRQInterval, com::Variant(kSrqInterval));
    Put(d::SRQEnabled, com::Variant(VARIANT_TRUE));
  }

 private:
  // These three helpers differ only in the dispatch flag they pass and in whether they return the
  // result.
  com::Variant Get(DISPID id) { return Invoke(control_.Get(), id, DISPATCH_PROPERTYGET); }
  void Put(DISPID id, const com::Variant& value) { Invoke(control_.Get(), id, DISPATCH_PROPERTYPUT, {value}); }
  void Call(DISPID id, const std::vector<com::Variant>& args = {}) {
    Invoke(control_.Get(), id, DISPATCH_METHOD, args);
  }
  // Returns false unless the VISA interface-type query on the handle from HVisa succeeds and
  // reports VI_INTF_ASRL.
  bool OnSerialLine() {
    ViUInt16 type = 0;
    return viGetAttribute(static_cast<ViSession>(HVisa()), VI_ATTR_INTF_TYPE, &type) == VI_SUCCESS &&
           type == VI_INTF_ASRL;
  }
  // Reads the indexed Modules property and wraps the dispatch pointer held in the returned
  // variant.
  com::ComPtr<IDispatch> Module(int16_t node) {
    const com::Variant module = Invoke(control_.Get(), d::Modules, DISPATCH_PROPERTYGET, {com::Variant(node)});
    return com::ComPtr<IDispatch>(module.GetDispatch());
  }

  com::ComPtr<IDispatch> control_;
};

// Each getter goes through Check, so a failing property stops the read before any record is
// returned.
TrackRecord ReadTrack(IDispatch* object) {
  auto track = Query<zelbase::ITrack>(object);
  TrackRecord r;
  Check(track->get_Name(&r.name));
  Check(track->get_Id(&r.id));
  Check(track->get_ModelInfo(&r.modelInfo));
  Check(track->get_MaxV(&r.maxV));
  Check(track->get_LimitV(&r.limitV));
  Check(track->get_FormatV(&r.formatV));
  Check(track->get_GainV(&r.gainV));
  Check(track->get_MaxA(&r.maxA));
  Check(track->get_LimitA(&r.limitA));
  Check(track->get_FormatA(&r.formatA));
  Check(track->get_GainA(&r.gainA));
  return r;
}

// Item i of a track list; nothing for an empty entry.
std::optional<TrackRecord> TrackItem(zelbase::ITracks* tracks, int32_t index) {
  // A null item marks an empty entry and gives nullopt; a failed call still goes to Check.
  com::ComPtr<IDispatch> item;
  Check(tracks->get_Item(index, item.Put()));
  if (!item) return std::nullopt;
  return ReadTrack(item.Get());
}

// A null object, such as a slot with no module type, gives nullopt before any interface query.
std::optional<ModuleTypeRecord> ReadModuleType(IDispatch* object) {
  if (object == nullptr) return std::nullopt;
  auto type = Query<zelbase::IModuleType>(object);
  ModuleTypeRecord r;
  Check(type->get_Name(&r.name));
  Check(type->get_Id(&r.id));
  Check(type->get_NumChannel(&r.numChannel));
  com::ComPtr<IDispatch> tracksObject;
  Check(type->get_Tracks(tracksObject.Put()));
  if (tracksObject) {
    auto tracks = Query<zelbase::ITracks>(tracksObject.Get());
    int32_t count = 0;
    Check(tracks->get_Count(&count));
    // Item 1 is the first entry, so these lists are 1-based; hasOwnTracks is set only when the
    // list is non-empty, and is true only if that first item is present.
    if (count > 0) {
      com::ComPtr<IDispatch> first;
      Check(tracks->get_Item(1, first.Put()));
      r.hasOwnTracks = static_cast<bool>(first);
    }
  }
  return r;
}

class ZelBaseSlot : public Slot {
 public:
  explicit ZelBaseSlot(com::ComPtr<zelbase::ISlot> slot) : slot_(std::move(slot)) {}

  std::optional<ModuleTypeRecord> ModuleType() override {
    com::ComPtr<IDispatch> type;
    Check(slot_->get_ModuleType(type.Put()));
    return ReadModuleType(type.Get());
  }
  // The channel number is used directly as the index into the slot's track list, so channel 1
  // reads item 1.
  std::optional<TrackRecord> Track(int channel) override {
    com::ComPtr<IDispatch> tracks;
    Check(slot_->get_Tracks(tracks.Put()));
    return TrackItem(Query<zelbase::ITracks>(tracks.Get()).Get(), channel);
  }
  std::optional<ModuleTypeRecord> ReplaceModuleType(int16_t id) override {
    com::ComPtr<IDispatch> type;
    Check(slot_->ReplaceModuleType(id, type.Put()));
    return ReadModuleType(type.Get());
  }
  // The channel is narrowed to int16_t for ReplaceTrack; a null result gives nullopt.
  std::optional<TrackRecord> ReplaceTrack(int channel, int16_t trackId) override {
    com::ComPtr<IDispatch> track;
    Check(slot_->ReplaceTrack(static_cast<int16_t>(channel), trackId, track.Put()));
    if (!track) return std::nullopt;
    return ReadTrack(track.Get());
  }

 private:
  com::ComPtr<zelbase::ISlot> slot_;
};

class ZelBaseSlots : public Slots {
 public:
  explicit ZelBaseSlots(com::ComPtr<zelbase::ISlots> slots) : slots_(std::move(slots)) {}
  int32_t Count() override {
    int32_t count = 0;
    Check(slots_->get_Count(&count));
    return count;
  }
  // Each call wraps the fetched slot in a new ZelBaseSlot, so two calls for the same node give two
  // separate wrappers.
  std::shared_ptr<Slot> Item(int node) override {
    com::ComPtr<IDispatch> slot;
    Check(slots_->get_Item(node, slot.Put()));
    return std::make_shared<ZelBaseSlot>(Query<zelbase::ISlot>(slot.Get()));
  }

 private:
  com::ComPtr<zelbase::ISlots> slots_;
};

class ZelBaseDatabase : public Database {
 public:
  // Reads the Devices collection once, and every device call afterwards goes through devices_.
  explicit ZelBaseDatabase(com::ComPtr<zelbase::IZelBase> zelBase) : zelBase_(std::move(zelBase)) {
    com::ComPtr<IDispatch> devices;
    Check(zelBase_->get_Devices(devices.Put()));
    devices_ = Query<zelbase::IDevices>(devices.Get());
  }

  void LoadDevices() override { Check(devices_->Load()); }
  // The device object that Add returns is not kept.
  void AddDevice(const std::string& name) override {
    com::ComPtr<IDispatch> device;
    Check(devices_->Add(name, device.Put()));
  }
  // Looks up the device by name, then wraps its slot list.
  std::unique_ptr<Slots> DeviceSlots(const std::string& name) override {
    com::ComPtr<IDispatch> device;
    Check(devices_->get_Item(name, device.Put()));
    com::ComPtr<IDispatch> slots;
    Check(Query<zelbase::IDevice>(device.Get())->get_Slots(slots.Put()));
    return std::make_unique<ZelBaseSlots>(Query<zelbase::ISlots>(slots.Get()));
  }
  void SaveDevices() override { Check(devices_->Save()); }
  std::optional<ModuleTypeRecord> ModuleTypeFromId(int16_t id) override {
    com::ComPtr<IDispatch> type;
    Check(zelBase_->GetModuleTypeFromId(id, type.Put()));
    return ReadModuleType(type.Get());
  }
  // Walks the series items from 1 to count, and the tracks of each item the same way.
  std::vector<SeriesRecord> SeriesTypes() override {
    com::ComPtr<IDispatch> seriesObject;
    Check(zelBase_->get_SeriesTypes(seriesObject.Put()));
    auto series = Query<zelbase::ISeriesTypes>(seriesObject.Get());
    int32_t count = 0;
    Check(series->get_Count(&count));
    std::vector<SeriesRecord> result;
    for (int32_t i = 1; i <= count; ++i) {
      com::ComPtr<IDispatch> item;
      Check(series->get_Item(i, item.Put()));
      auto one = Query<zelbase::ISeriesType>(item.Get());
      SeriesRecord record;
      Check(one->get_Name(&record.name));
      com::ComPtr<IDispatch> tracksObject;
      Check(one->get_Tracks(tracksObject.Put()));
      auto tracks = Query<zelbase::ITracks>(tracksObject.Get());
      int32_t trackCount = 0;
      Check(tracks->get_Count(&trackCount));
      for (int32_t k = 1; k <= trackCount; ++k)
        if (auto track = TrackItem(tracks.Get(), k)) record.tracks.push_back(std::move(*track));
      result.push_back(std::move(record));
    }
    return result;
  }

 private:
  com::ComPtr<zelbase::IZelBase> zelBase_;
  com::ComPtr<zelbase::IDevices> devices_;
};

}  // namespace

std::string DeviceOptionsDevName::DevName() { return source_.DevName(); }

// An empty DeviceOptions object makes this call ThrowCannotCreate with the DeviceOptions ProgID
// and E_FAIL before any put.
void DeviceOptionsDevName::SetDevName(const std::string& name) {
  auto options = source_.Object();
  if (!options) apps::ThrowCannotCreate(wrmccommon::kProgIdDeviceOptions, E_FAIL);
  Check(options->put_DevName(name));
}

// KeepFormSettings runs before the control is returned, so every control handed out already has
// service-request polling set.
std::unique_ptr<Control> CreateRmc7300Control() {
  auto control = std::make_unique<Rmc7300Control>(Create<IDispatch>(rmc7300::kProgIdRmc7300));
  control->KeepFormSettings();
  return control;
}

// Initialize is called before the wrapper is built, so the Devices collection is read from an
// initialized ZelBase.
std::unique_ptr<Database> CreateZelBaseDatabase() {
  auto zelBase = Create<zelbase::IZelBase>(zelbase::kProgIdZelBase);
  Check(zelBase->Initialize());
  return std::make_unique<ZelBaseDatabase>(std::move(zelBase));
}

}  // namespace wizard
