// Devices, slots and ZELCFG.LOG as clients see them: editing under the
// Lon-based rules, Load and Save, Remove and RemoveAll under the instrument mutex.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client_test_support.h"
#include "os/named_mutex.h"
#include "os/profile.h"

namespace zelbase::testing {
namespace {

// Module type 1: an analogue board without tracks of its own. Module type 548:
// a Lon-based module with two equal tracks of id 548 (another two stand in a
// series after them). Tracks 3 and 4 are ordinary models, 999 the special order.
constexpr const char* kCatalogue = R"([ModuleType]
Type001=Analog,0,2
Type002=Lon Pair,2,2,4,4

[PSInfo]
Track001=JOX18-3,3
Track002=PVA10-5,4
Track003=Special Order,999
Track004=LNX48-2,548

[PSSeries]
Series001=Models,1,3
Series002=Lon,4,4
)";

// HRESULTs the ZelBase members are expected to return for the refusals provoked below; each
// failing ReplaceTrack case pairs its value with the error description it must leave behind.
const HRESULT kNoModule = static_cast<HRESULT>(0x800A12C6);
const HRESULT kLonModule = static_cast<HRESULT>(0x800A12C5);
const HRESULT kLonTrack = static_cast<HRESULT>(0x800A12C4);
// Save returns this, together with the description "Cannot update ZELCFG.LOG file.", when the
// configuration file cannot be replaced, whether the disk refuses the write or the path is a
// refused link.
const HRESULT kCannotSave = static_cast<HRESULT>(0x800A12C2);

// Fixture over ClientTest: its helpers wrap the vtable calls on devices, slots and tracks and
// check their HRESULTs with EXPECT_EQ, so a bad call marks the forked child as failed and the
// scenario still runs to its end.
class DevicesTest : public ClientTest {
 protected:
  // The base class sets up the temporary state root before this body runs, so the catalogue lands
  // inside it; it is written in the parent, before any child forks, so each scenario's Initialize
  // reads it.
  DevicesTest() { WriteText(CatalogueFile(), kCatalogue); }

  // Returns null when the object handed out does not answer IDevices, because As queries the
  // interface and leaves the pointer empty on failure.
  static com::ComPtr<IDevices> DevicesOf(IZelBase* zel) {
    com::ComPtr<IDispatch> devices;
    EXPECT_EQ(zel->get_Devices(devices.Put()), S_OK);
    return As<IDevices>(devices.Get());
  }
  // Add hands back the device it already holds for a name that matches after upper-casing, so this
  // helper also serves as a lookup; the name is added to any failure message.
  static com::ComPtr<IDevice> AddDevice(IDevices* devices, const std::string& name) {
    com::ComPtr<IDispatch> device;
    EXPECT_EQ(devices->Add(name, device.Put()), S_OK) << name;
    return As<IDevice>(device.Get());
  }
  // The HRESULT goes unchecked because an unknown name is expected to give S_FALSE and no object;
  // callers test the null pointer instead.
  static com::ComPtr<IDevice> FindDevice(IDevices* devices, const std::string& name) {
    com::ComPtr<IDispatch> device;
    devices->get_Item(name, device.Put());
    return As<IDevice>(device.Get());
  }
  // Locations run from 1 to 32; 0 or 33 give E_INVALIDARG, which ItemOf records as a failure and
  // answers with a null slot.
  static com::ComPtr<ISlot> SlotOf(IDevice* device, int32_t location) {
    com::ComPtr<IDispatch> slots;
    EXPECT_EQ(device->get_Slots(slots.Put()), S_OK);
    return ItemOf<ISlot>(As<ISlots>(slots.Get()).Get(), location);
  }
  // The channel collection of a slot; a new slot's collection is empty until a module type is set.
  static com::ComPtr<ITracks> TracksOf(ISlot* slot) {
    com::ComPtr<IDispatch> tracks;
    EXPECT_EQ(slot->get_Tracks(tracks.Put()), S_OK);
    return As<ITracks>(tracks.Get());
  }
  // The ids on channels 1-4 of a slot, 0 for an empty channel; -1 when the
  // slot does not hold four channel entries.
  static std::vector<int16_t> ChannelIds(ISlot* slot) {
    auto tracks = TracksOf(slot);
    // A slot that has no module type holds no channel entries, so a fresh slot yields {-1}, which
    // never equals any four-element expectation.
    if (CountOf(tracks.Get()) != 4) return {-1};
    std::vector<int16_t> ids;
    for (int32_t ch = 1; ch <= 4; ++ch) {
      com::ComPtr<IDispatch> track;
      const HRESULT hr = tracks->get_Item(ch, track.Put());
      // An empty channel is expected as S_FALSE with no object and a filled one as S_OK with an
      // object, so the result code and the object are checked together.
      EXPECT_EQ(hr, track ? S_OK : S_FALSE) << "channel " << ch;
      // An empty channel counts as 0, so a slot with module 548 reads {548, 548, 0, 0}.
      ids.push_back(track ? IdOf(As<ITrack>(track.Get()).Get()) : 0);
    }
    return ids;
  }
  // Gives 0 for a slot without a module type, which get_ModuleType must answer with S_FALSE and no
  // object; otherwise the id is read through IModuleType.
  static int16_t ModuleIdOf(ISlot* slot) {
    com::ComPtr<IDispatch> type;
    const HRESULT hr = slot->get_ModuleType(type.Put());
    if (!type) {
      EXPECT_EQ(hr, S_FALSE);
      return 0;
    }
    int16_t id = 0;
    As<IModuleType>(type.Get())->get_Id(&id);
    return id;
  }
  // Discards the returned track; used for set-up steps whose own outcome is not under test.
  static HRESULT ReplaceTrack(ISlot* slot, int16_t channel, int16_t id) {
    com::ComPtr<IDispatch> track;
    return slot->ReplaceTrack(channel, id, track.Put());
  }
  // Discards the returned module type for the same reason; callers that check the result call
  // ReplaceModuleType directly.
  static HRESULT ReplaceModuleType(ISlot* slot, int16_t id) {
    com::ComPtr<IDispatch> type;
    return slot->ReplaceModuleType(id, type.Put());
  }
};

// Add and the lookup by name both upper-case, so "gpib0::5::instr" and "GPIB0::5::Instr" reach one
// object and the count stays at 1, while put_Name stores its text unchanged.
TEST_F(DevicesTest, NamesAreKeptInUpperCase) {
  // Each scenario runs in a forked child, so the devices it adds vanish with that child and do not
  // reach the next test.
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    auto added = AddDevice(devices.Get(), "gpib0::5::instr");
    auto again = AddDevice(devices.Get(), "GPIB0::5::Instr");
    EXPECT_EQ(added.Get(), again.Get());
    EXPECT_EQ(CountOf(devices.Get()), 1);
    EXPECT_EQ(FindDevice(devices.Get(), "GPIB0::5::INSTR").Get(), added.Get());
    std::string name;
    added->get_Name(&name);
    EXPECT_EQ(name, "GPIB0::5::INSTR");

    // Name put stores the text as given.
    EXPECT_EQ(added->put_Name("asrl1::instr"), S_OK);
    added->get_Name(&name);
    EXPECT_EQ(name, "asrl1::instr");
    com::ComPtr<IDispatch> none;
    EXPECT_EQ(devices->get_Item("", none.Put()), S_FALSE);
    EXPECT_EQ(devices->get_Item("nothing", none.Put()), S_FALSE);
    EXPECT_FALSE(none);
  });
}

// Add refuses, with E_INVALIDARG, names the configuration file could not hold as a section:
// brackets, line breaks, NUL, the reserved section names in any case, 64 characters or more, and
// leading or trailing blanks or tabs; an empty name gives S_FALSE instead.
TEST_F(DevicesTest, NamesThatWouldBreakTheFileAreRefused) {
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    struct Case {
      // Built with std::string where needed, so the embedded NUL case keeps all five bytes.
      std::string name;
      // The result Add must return for this name; only S_OK comes with a device.
      HRESULT add;
    };
    const Case cases[] = {
        {"", S_FALSE},
        {"GPIB0::[5]::INSTR", E_INVALIDARG},
        {"A]B", E_INVALIDARG},
        {"LINE\nEND", E_INVALIDARG},
        {"CR\r", E_INVALIDARG},
        {std::string("NUL\0X", 5), E_INVALIDARG},
        {"generalinfo", E_INVALIDARG},
        {"DeviceList", E_INVALIDARG},
        {std::string(64, 'X'), E_INVALIDARG},
        // The file trims blanks and tabs around section names and values.
        {" ", E_INVALIDARG},
        {"\t", E_INVALIDARG},
        {"A ", E_INVALIDARG},
        {" A", E_INVALIDARG},
        {"\tB", E_INVALIDARG},
        {"B\t", E_INVALIDARG},
        {std::string(63, 'X'), S_OK},
        {"TCPIP0::10.0.0.2::5025::SOCKET", S_OK},
    };
    int32_t listed = 0;
    for (const Case& c : cases) {
      com::ComPtr<IDispatch> device;
      // Each name is tried in turn against the same list; a refusal must not add anything.
      EXPECT_EQ(devices->Add(c.name, device.Put()), c.add) << c.name;
      // Both S_FALSE and E_INVALIDARG must leave the out pointer null.
      EXPECT_EQ(device != nullptr, c.add == S_OK) << c.name;
      // Only the 63-character name and the TCPIP name are accepted, so two devices are expected to
      // be listed.
      if (c.add == S_OK) ++listed;
    }
    EXPECT_EQ(CountOf(devices.Get()), listed);

    // Renaming through Name put meets the same limits.
    auto device = AddDevice(devices.Get(), "GPIB0::1::INSTR");
    for (const char* bad : {"", "DEVICELIST", "X]", "A\nB", " GPIB0", "GPIB0 ", "TCPIP0::10.0.0.2::5025::socket"}) {
      // Every bad rename must fail with E_INVALIDARG and keep the old name, which the next lines
      // read back.
      EXPECT_EQ(device->put_Name(bad), E_INVALIDARG) << bad;  // the last one: another device's section
    }
    std::string name;
    device->get_Name(&name);
    EXPECT_EQ(name, "GPIB0::1::INSTR");
    EXPECT_EQ(device->put_Name("gpib0::1::instr"), S_OK);  // its own name in another case is no clash
    // A renamed device holds its name in the file against a new one.
    com::ComPtr<IDispatch> clash;
    EXPECT_EQ(devices->Add("GPIB0::1::INSTR", clash.Put()), E_INVALIDARG);
    // A device that left the list may take any name.
    EXPECT_EQ(devices->Remove("TCPIP0::10.0.0.2::5025::SOCKET"), S_OK);
    EXPECT_EQ(device->put_Name("TCPIP0::10.0.0.2::5025::SOCKET"), S_OK);
  });
}

// Sixty-four adds fill the list; a sixty-fifth new name gets E_OUTOFMEMORY and no object, while
// "dev7" upper-cases to DEV7, an existing device, so it still succeeds without growing the count.
TEST_F(DevicesTest, ADeviceListHoldsAtMost64Devices) {
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    for (int n = 1; n <= 64; ++n) AddDevice(devices.Get(), "DEV" + std::to_string(n));
    com::ComPtr<IDispatch> device;
    EXPECT_EQ(devices->Add("DEV65", device.Put()), E_OUTOFMEMORY);
    EXPECT_FALSE(device);
    EXPECT_EQ(devices->Add("dev7", device.Put()), S_OK) << "an existing device is still found";
    EXPECT_EQ(CountOf(devices.Get()), 64);
  });
}

// Every device has exactly 32 slots, addressed 1 to 32, and each slot reports its own number as
// Location.
TEST_F(DevicesTest, SlotsAreNumberedOneTo32) {
  IN_OWN_PROCESS({
    auto device = AddDevice(DevicesOf(InitializedZelBase().Get()).Get(), "D");
    com::ComPtr<IDispatch> dispatch;
    device->get_Slots(dispatch.Put());
    auto slots = As<ISlots>(dispatch.Get());
    ASSERT_EQ(CountOf(slots.Get()), 32);
    for (int32_t n = 1; n <= 32; ++n) {
      // Read through the slot's own Location property, which must match the index used to fetch
      // it.
      int16_t location = 0;
      ItemOf<ISlot>(slots.Get(), n)->get_Location(&location);
      EXPECT_EQ(location, n);
    }
    for (int32_t bad : {0, 33}) {
      com::ComPtr<IDispatch> item;
      // Out-of-range indexes are refused with E_INVALIDARG rather than answered with S_FALSE.
      EXPECT_EQ(slots->get_Item(bad, item.Put()), E_INVALIDARG) << bad;
    }
    // A new slot has no module type and no channel entries yet.
    auto slot = SlotOf(device.Get(), 1);
    EXPECT_EQ(ModuleIdOf(slot.Get()), 0);
    EXPECT_EQ(CountOf(TracksOf(slot.Get()).Get()), 0);
  });
}

// ReplaceModuleType sets both the module and the four channels: a Lon-based type fills its first
// two channels itself, an ordinary type leaves all four empty, and an unknown id or 0 clears the
// slot and returns S_FALSE.
TEST_F(DevicesTest, ReplaceModuleTypeSetsTheChannels) {
  IN_OWN_PROCESS({
    auto zel = InitializedZelBase();
    auto slot = SlotOf(AddDevice(DevicesOf(zel.Get()).Get(), "D").Get(), 3);
    struct Case {
      // The module type id passed to ReplaceModuleType.
      int16_t id;
      // S_OK only for a type the catalogue holds.
      HRESULT result;
      // The module id read back, 0 when the slot holds none.
      int16_t moduleId;
      // The channel ids read back through ChannelIds.
      std::vector<int16_t> channels;
    };
    const Case cases[] = {
        {548, S_OK, 548, {548, 548, 0, 0}},  // Lon-based: its own two tracks, then empty channels
        {1, S_OK, 1, {0, 0, 0, 0}},          // the user assigns the tracks
        {0, S_FALSE, 0, {0, 0, 0, 0}},
        {77, S_FALSE, 0, {0, 0, 0, 0}},      // no such module type
    };
    for (const Case& c : cases) {
      // Each case starts from a slot filled by type 548, so the result shows what a replacement
      // clears; for id 77 the slot ends with no module yet still holds four empty channel entries.
      ReplaceModuleType(slot.Get(), 548);  // start from a filled slot
      com::ComPtr<IDispatch> type;
      // The returned type object is present only when the call succeeded, as the next check
      // requires.
      EXPECT_EQ(slot->ReplaceModuleType(c.id, type.Put()), c.result) << c.id;
      EXPECT_EQ(type != nullptr, c.result == S_OK) << c.id;
      EXPECT_EQ(ModuleIdOf(slot.Get()), c.moduleId) << c.id;
      // Case 548 passes here only when the replacement resets the channels to {548, 548, 0, 0}.
      EXPECT_EQ(ChannelIds(slot.Get()), c.channels) << c.id;
    }

    // The Lon-based channels are the module type's own track objects.
    ReplaceModuleType(slot.Get(), 548);
    com::ComPtr<IDispatch> lon;
    zel->GetModuleTypeFromId(548, lon.Put());
    com::ComPtr<IDispatch> own;
    As<IModuleType>(lon.Get())->get_Tracks(own.Put());
    EXPECT_EQ(ItemOf<ITrack>(TracksOf(slot.Get()).Get(), 2).Get(),
              ItemOf<ITrack>(As<ITracks>(own.Get()).Get(), 2).Get());

    // Four empty channels enumerate as four integers 0.
    ReplaceModuleType(slot.Get(), 1);
    com::ComPtr<IUnknown> enumerator;
    ASSERT_EQ(TracksOf(slot.Get())->get__NewEnum(enumerator.Put()), S_OK);
    const std::vector<com::Variant> items = Enumerate(enumerator.Get());
    EXPECT_EQ(items, std::vector<com::Variant>(4, com::Variant(int32_t{0})));
  });
}

// ReplaceTrack checks in a fixed order: the arguments first (channel 1 to 4, id not negative),
// then the slot (no module, Lon-based module), then the track (an id of 500 or more other than 999
// on an ordinary module); the first failing check decides the result.
TEST_F(DevicesTest, ReplaceTrackChecksInOrder) {
  IN_OWN_PROCESS({
    auto device = AddDevice(DevicesOf(InitializedZelBase().Get()).Get(), "D");
    auto empty = SlotOf(device.Get(), 1);
    auto analogue = SlotOf(device.Get(), 2);
    auto lon = SlotOf(device.Get(), 3);
    ReplaceModuleType(analogue.Get(), 1);
    ReplaceModuleType(lon.Get(), 548);
    struct Case {
      // Raw pointer borrowed from the ComPtrs declared above, which outlive the case table.
      ISlot* slot;
      // A label for failure messages only.
      const char* what;
      // A channel of 0 or 5 and an id of -1 are the argument cases.
      int16_t channel, id;
      // The HRESULT this combination must return.
      HRESULT result;
      // Empty for the E_INVALIDARG cases, which must leave no description behind.
      const char* description;  // of the error object, when there is one
    };
    const Case cases[] = {
        // arguments first, whatever the slot holds
        {empty.Get(), "no module", 0, 3, E_INVALIDARG, ""},
        {empty.Get(), "no module", 5, 3, E_INVALIDARG, ""},
        {empty.Get(), "no module", 1, -1, E_INVALIDARG, ""},
        {lon.Get(), "Lon", 1, -1, E_INVALIDARG, ""},
        // then the slot
        {empty.Get(), "no module", 1, 3, kNoModule, "There is no Module in the Slot."},
        {empty.Get(), "no module", 1, 548, kNoModule, "There is no Module in the Slot."},
        {lon.Get(), "Lon", 1, 548, kLonModule, "Cannot modify assigned tracks.  The module is Lon-based."},
        {lon.Get(), "Lon", 2, 3, kLonModule, "Cannot modify assigned tracks.  The module is Lon-based."},
        // then the track
        {analogue.Get(), "analogue", 2, 548, kLonTrack,
         "Cannot assign Lon-based track that has ID=500 or greater (except 999)."},
        {analogue.Get(), "analogue", 2, 600, kLonTrack,
         "Cannot assign Lon-based track that has ID=500 or greater (except 999)."},
    };
    for (const Case& c : cases) {
      com::ComPtr<IDispatch> track;
      // Takes and discards any pending description so the one read after the call belongs to that
      // call alone.
      com::TakeErrorDescription();
      EXPECT_EQ(c.slot->ReplaceTrack(c.channel, c.id, track.Put()), c.result)
          << c.what << " ch " << c.channel << " id " << c.id;
      // Checks the description against the case, empty for argument errors.
      EXPECT_EQ(com::TakeErrorDescription(), c.description) << c.what << " ch " << c.channel << " id " << c.id;
      // No failing call may hand out a track object.
      EXPECT_FALSE(track);
    }
    EXPECT_EQ(ChannelIds(lon.Get()), (std::vector<int16_t>{548, 548, 0, 0})) << "the failures changed nothing";
    EXPECT_EQ(ChannelIds(analogue.Get()), (std::vector<int16_t>{0, 0, 0, 0}));
    EXPECT_EQ(ModuleIdOf(empty.Get()), 0);
  });
}

// Walks one analogue slot through assignments: ids 3, 999 and 4 fill channels, while id 0 or an
// unknown id such as 77 returns S_FALSE and empties the channel; e.g. the last step turns {0, 999,
// 0, 4} into {0, 0, 0, 4}.
TEST_F(DevicesTest, ReplaceTrackAssignsAndEmptiesChannels) {
  IN_OWN_PROCESS({
    auto slot = SlotOf(AddDevice(DevicesOf(InitializedZelBase().Get()).Get(), "D").Get(), 1);
    ReplaceModuleType(slot.Get(), 1);
    struct Step {
      // Channel and track id for this step.
      int16_t channel, id;
      // S_OK when a track was placed, S_FALSE when the channel ended empty.
      HRESULT result;
      // All four channel ids after the step.
      std::vector<int16_t> channels;
    };
    const Step steps[] = {
        {1, 3, S_OK, {3, 0, 0, 0}},    {2, 999, S_OK, {3, 999, 0, 0}}, {4, 4, S_OK, {3, 999, 0, 4}},
        {3, 0, S_FALSE, {3, 999, 0, 4}}, {1, 0, S_FALSE, {0, 999, 0, 4}}, {2, 77, S_FALSE, {0, 0, 0, 4}},
    };
    for (const Step& s : steps) {
      com::ComPtr<IDispatch> track;
      // Each step acts on the channels left by the previous one, so the table is order dependent.
      EXPECT_EQ(slot->ReplaceTrack(s.channel, s.id, track.Put()), s.result) << s.channel << "/" << s.id;
      if (s.result == S_OK) {
        // The track handed back is the one now in the channel, with the id asked for.
        EXPECT_EQ(IdOf(As<ITrack>(track.Get()).Get()), s.id);
      }
      EXPECT_EQ(ChannelIds(slot.Get()), s.channels) << s.channel << "/" << s.id;
    }
    // By DISPID, as the configuration wizard calls it.
    com::Variant result;
    EXPECT_EQ(com::InvokeByDispid(slot.Get(), dispid::Slot::ReplaceTrack, DISPATCH_METHOD,
                                  {com::Variant(int16_t{3}), com::Variant(int16_t{4})}, &result),
              S_OK);
    ASSERT_EQ(result.Type(), VT_DISPATCH);
    EXPECT_EQ(ChannelIds(slot.Get()), (std::vector<int16_t>{0, 0, 4, 4}));
  });
}

// A catalogue without track 999 makes the special order unknown, so assigning it behaves like an
// unknown id: S_FALSE and the channel is emptied, taking away the 3 set just before.
TEST_F(DevicesTest, SpecialOrderTrackMissingFromTheCatalogueLeavesTheChannelEmpty) {
  // Overwrites the fixture's catalogue in the parent before the child forks.
  WriteText(CatalogueFile(), "[ModuleType]\nType001=Analog,0,2\n[PSInfo]\nTrack001=JOX,3\n[PSSeries]\nSeries001=S,1,1\n");
  IN_OWN_PROCESS({
    auto slot = SlotOf(AddDevice(DevicesOf(InitializedZelBase().Get()).Get(), "D").Get(), 1);
    ReplaceModuleType(slot.Get(), 1);
    ReplaceTrack(slot.Get(), 2, 3);
    com::ComPtr<IDispatch> track;
    EXPECT_EQ(slot->ReplaceTrack(2, 999, track.Put()), S_FALSE);
    EXPECT_EQ(ChannelIds(slot.Get()), (std::vector<int16_t>{0, 0, 0, 0}));
  });
}

// An enumerator copies the collection when it is created: one made before SECOND was added still
// yields one device, and a channel enumerator keeps track 3 after channel 1 is changed to 4, while
// its empty channels come out as the integer 0.
TEST_F(DevicesTest, EnumeratorsKeepTheirSnapshot) {
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    auto first = AddDevice(devices.Get(), "FIRST");
    com::ComPtr<IUnknown> before;
    ASSERT_EQ(devices->get__NewEnum(before.Put()), S_OK);
    AddDevice(devices.Get(), "SECOND");
    com::ComPtr<IUnknown> after;
    ASSERT_EQ(devices->get__NewEnum(after.Put()), S_OK);
    EXPECT_EQ(Enumerate(before.Get()).size(), 1u);
    EXPECT_EQ(Enumerate(after.Get()).size(), 2u);
    EXPECT_EQ(devices->get__NewEnum(nullptr), E_POINTER);

    auto slot = SlotOf(first.Get(), 1);
    ReplaceModuleType(slot.Get(), 1);
    ReplaceTrack(slot.Get(), 1, 3);
    com::ComPtr<IUnknown> channels;
    TracksOf(slot.Get())->get__NewEnum(channels.Put());
    ReplaceTrack(slot.Get(), 1, 4);
    const std::vector<com::Variant> items = Enumerate(channels.Get());
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(IdOf(As<ITrack>(items[0].GetDispatch()).Get()), 3);
    EXPECT_EQ(items[1], com::Variant(int32_t{0}));
  });
}

// Save writes each slot as "SlotNN=module, ch1, ch2, ch3, ch4" and the upper-cased device names
// into the list; a second process loads that file and must find both devices and every slot as
// they were set.
TEST_F(DevicesTest, SaveAndLoadKeepEveryDeviceAndSlot) {
  // 63 characters, the longest name Add accepts.
  const std::string longName(63, 'L');
  IN_OWN_PROCESS({
    auto zel = InitializedZelBase();
    auto devices = DevicesOf(zel.Get());
    auto device = AddDevice(devices.Get(), longName);
    auto analogue = SlotOf(device.Get(), 1);
    ReplaceModuleType(analogue.Get(), 1);
    ReplaceTrack(analogue.Get(), 1, 3);
    ReplaceTrack(analogue.Get(), 2, 999);
    ReplaceModuleType(SlotOf(device.Get(), 32).Get(), 548);
    AddDevice(devices.Get(), "gpib0::9::instr");
    EXPECT_EQ(devices->Save(), S_OK) << com::TakeErrorDescription();
  });
  // Read in the parent after the saving child has exited.
  const std::string text = ReadText(ConfigFile());
  // Slot 1 traced: module 1, then channels 3 and 999, then two empty ones.
  EXPECT_NE(text.find("Slot01=1, 3, 999, 0, 0"), std::string::npos) << text;
  EXPECT_NE(text.find("Slot02=0, 0, 0, 0, 0"), std::string::npos) << text;
  // Module 548 followed by its two own channels, 548 and 548.
  EXPECT_NE(text.find("Slot32=548, 548, 548, 0, 0"), std::string::npos) << text;
  // The second device added, upper-cased as Add stores it.
  EXPECT_NE(text.find("Device02=GPIB0::9::INSTR"), std::string::npos) << text;
  EXPECT_NE(text.find("DllBuild=1.1.0"), std::string::npos) << text;

  // A fresh process, so the loaded list comes from the file alone.
  IN_OWN_PROCESS({
    auto zel = InitializedZelBase();
    auto devices = DevicesOf(zel.Get());
    ASSERT_EQ(devices->Load(), S_OK);
    ASSERT_EQ(CountOf(devices.Get()), 2);
    auto device = FindDevice(devices.Get(), longName);
    ASSERT_TRUE(device);
    std::string name;
    device->get_Name(&name);
    EXPECT_EQ(name, longName);
    for (int32_t location = 1; location <= 32; ++location) {
      auto slot = SlotOf(device.Get(), location);
      // Only slots 1 and 32 were set; every other slot is expected to load with four empty
      // channels.
      const std::vector<int16_t> expected = location == 1    ? std::vector<int16_t>{3, 999, 0, 0}
                                            : location == 32 ? std::vector<int16_t>{548, 548, 0, 0}
                                                             : std::vector<int16_t>{0, 0, 0, 0};
      EXPECT_EQ(ChannelIds(slot.Get()), expected) << "slot " << location;
      // The loaded module ids follow the same pattern: 1, 548, otherwise 0.
      EXPECT_EQ(ModuleIdOf(slot.Get()), location == 1 ? 1 : location == 32 ? 548 : 0) << "slot " << location;
    }
    // The channels of the Lon-based module are its successive equal tracks of
    // the catalogue, not the same one twice.
    com::ComPtr<IDispatch> all;
    zel->get_AllTracks(all.Put());
    auto lonTracks = TracksOf(SlotOf(device.Get(), 32).Get());
    EXPECT_EQ(ItemOf<ITrack>(lonTracks.Get(), 1).Get(), ItemOf<ITrack>(As<ITracks>(all.Get()).Get(), 1).Get());
    EXPECT_EQ(ItemOf<ITrack>(lonTracks.Get(), 2).Get(), ItemOf<ITrack>(As<ITracks>(all.Get()).Get(), 2).Get());
  });
}

// Every name that Add takes comes back from the file as it went in, with its own slots.
TEST_F(DevicesTest, AcceptedNamesSurviveSaveAndLoad) {
  // Names Add accepts although they hold a tab, '=', a leading ';' or '#', quotes, a double blank,
  // bytes above 0x7F or the longest allowed length.
  static const std::vector<std::string> kNames = {
      "DEV1", "A\tB", "X=Y", ";C", "#D", "\"Q\"", "A  B", "\xC3\xA4\xC3\xB6", "GPIB0::1::INSTR", std::string(63, 'L')};
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    for (size_t i = 0; i < kNames.size(); ++i) {
      // Device i gets module 1 in slot i + 1 alone, so each device's slots tell it apart after
      // loading.
      auto device = AddDevice(devices.Get(), kNames[i]);
      ASSERT_TRUE(device) << kNames[i];
      // Casting i + 1 to int32_t matches SlotOf's parameter; there are 10 names, well within the
      // 32 slots.
      ReplaceModuleType(SlotOf(device.Get(), int32_t(i + 1)).Get(), 1);
    }
    EXPECT_EQ(devices->Save(), S_OK) << com::TakeErrorDescription();
  });
  // A second process loads what the first one saved.
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    ASSERT_EQ(devices->Load(), S_OK);
    ASSERT_EQ(CountOf(devices.Get()), int32_t(kNames.size()));
    for (size_t i = 0; i < kNames.size(); ++i) {
      auto device = FindDevice(devices.Get(), kNames[i]);
      ASSERT_TRUE(device) << kNames[i];
      std::string name;
      device->get_Name(&name);
      EXPECT_EQ(name, kNames[i]);
      for (int32_t location = 1; location <= 32; ++location) {
        // Only the slot assigned to this device may come back with module 1.
        EXPECT_EQ(ModuleIdOf(SlotOf(device.Get(), location).Get()), location == int32_t(i + 1) ? 1 : 0)
            << name << " slot " << location;
      }
    }
  });
}

// Load keeps only what it can use: repeated names merge into one device, refused names are
// skipped, reading stops at the first missing DeviceNN key, and track ids are kept only under a
// module type the catalogue knows.
TEST_F(DevicesTest, LoadDropsWhatTheCatalogueDoesNotHold) {
  // Device01 and Device03 upper-case alike, Device02 is a reserved section name, and Device04 is
  // missing, so Device05 is never read.
  WriteText(ConfigFile(),
            "[DeviceList]\nDevice01=dev\nDevice02=GeneralInfo\nDevice03=DEV\nDevice05=LATE\n"
            "[DEV]\nSlot01=77, 3, 4, 0, 0\nSlot02=1,,3,,,4\nSlot03=1, 3, 4, 999, 548\nSlot04=0, 3, 0, 0, 0\n"
            "Slot05=548, 548, 0, 548, 548\n");
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    ASSERT_EQ(devices->Load(), S_OK);
    // Device01 and Device03 are one device; a name that would break the file
    // is left out; the list ends before the missing Device04.
    ASSERT_EQ(CountOf(devices.Get()), 1);
    auto device = FindDevice(devices.Get(), "DEV");
    struct Expected {
      // Slot location in the device.
      int32_t location;
      // Expected module id, 0 for none.
      int16_t moduleId;
      // Expected ids on channels 1 to 4.
      std::vector<int16_t> channels;
    };
    const Expected expected[] = {
        {1, 0, {0, 0, 0, 0}},      // unknown module type: its track ids are dropped
        {2, 1, {3, 4, 0, 0}},      // runs of commas are one separator
        {3, 1, {3, 4, 999, 548}},  // a load takes what the file says
        {4, 0, {0, 0, 0, 0}},
        {5, 548, {548, 0, 548, 548}},  // a 0 ends the Lon search; the next channel starts at the first
        {6, 0, {0, 0, 0, 0}},        // missing key
    };
    for (const Expected& e : expected) {
      // Every loaded slot holds four channel entries even where its key is missing, unlike a slot
      // of a newly added device.
      auto slot = SlotOf(device.Get(), e.location);
      EXPECT_EQ(ModuleIdOf(slot.Get()), e.moduleId) << "slot " << e.location;
      EXPECT_EQ(ChannelIds(slot.Get()), e.channels) << "slot " << e.location;
    }
  });
}

// Load throws away the in-memory list and takes the file's, yet a device pointer held from before
// still answers its properties.
TEST_F(DevicesTest, LoadReplacesTheListAndKeepsHeldDevicesUsable) {
  WriteText(ConfigFile(), "[DeviceList]\nDevice01=FROMFILE\n");
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    auto held = AddDevice(devices.Get(), "INMEMORY");
    ASSERT_EQ(devices->Load(), S_OK);
    EXPECT_EQ(CountOf(devices.Get()), 1);
    EXPECT_FALSE(FindDevice(devices.Get(), "INMEMORY"));
    std::string name;
    EXPECT_EQ(held->get_Name(&name), S_OK);
    EXPECT_EQ(name, "INMEMORY");
  });
}

// Seventy list entries overflow the 64-device list: Load returns E_OUTOFMEMORY but keeps the first
// 64, each fully loaded with its four channel entries.
TEST_F(DevicesTest, LoadOfMoreDevicesThanAListHoldsKeepsTheFirst64) {
  std::string text = "[DeviceList]\n";
  // Two-digit keys: e.g. n = 7 gives "107", substr(1) gives "07", hence "Device07=D7".
  for (int n = 1; n <= 70; ++n) text += "Device" + std::to_string(n + 100).substr(1) + "=D" + std::to_string(n) + "\n";
  WriteText(ConfigFile(), text);
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    EXPECT_EQ(devices->Load(), E_OUTOFMEMORY);
    EXPECT_EQ(CountOf(devices.Get()), 64);
    EXPECT_TRUE(FindDevice(devices.Get(), "D64"));
    EXPECT_EQ(CountOf(TracksOf(SlotOf(FindDevice(devices.Get(), "D64").Get(), 1).Get()).Get()), 4);
  });
}

// With no configuration file, Load first creates one from the seed, owner read and write only, and
// starts with an empty list; a file that already exists is read and left byte for byte as it was.
TEST_F(DevicesTest, ANewUserStartsFromTheSeedBesideTheLibrary) {
  // The fresh state root must not hold a configuration file yet.
  ASSERT_FALSE(std::filesystem::exists(ConfigFile()));
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    EXPECT_EQ(devices->Load(), S_OK);
    EXPECT_EQ(CountOf(devices.Get()), 0);
  });
  // Checked in the parent after the loading child has exited.
  ASSERT_TRUE(std::filesystem::exists(ConfigFile()));
  EXPECT_NE(ReadText(ConfigFile()).find("[GeneralInfo]"), std::string::npos);
  // Permission bits only, with the type bits masked off, compared against 0600.
  EXPECT_EQ(std::filesystem::status(ConfigFile()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // An existing file is never replaced by the seed.
  WriteText(ConfigFile(), "[DeviceList]\nDevice01=MINE\n");
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    EXPECT_EQ(devices->Load(), S_OK);
    EXPECT_TRUE(FindDevice(devices.Get(), "MINE"));
  });
  // Load must not write to a file that is already there.
  EXPECT_EQ(ReadText(ConfigFile()), "[DeviceList]\nDevice01=MINE\n");
}

// Save with an empty list writes the GeneralInfo keys and drops the old Device01 entry, but leaves
// the section of the old device in place.
TEST_F(DevicesTest, SaveWithoutDevicesWritesTheGeneralInfo) {
  WriteText(ConfigFile(), "[DeviceList]\nDevice01=OLD\n[OLD]\nSlot01=1, 3, 0, 0, 0\n");
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    EXPECT_EQ(devices->Save(), S_OK);
  });
  // Parsed by the profile reader rather than matched as text, so the order and spacing of the keys
  // do not matter.
  const auto file = os::profile::Load(ConfigFile());
  EXPECT_EQ(file->GetString("GeneralInfo", "DllBuild"), "1.1.0");
  EXPECT_EQ(file->GetString("GeneralInfo", "Copyright"),
            "Device configuration of the Rmc7300 utilities, kept by ZelBase. Edit it with the configuration wizard.");
  // Only its presence is checked, since the value depends on when the test runs.
  EXPECT_FALSE(file->GetString("GeneralInfo", "LastModified").empty());
  // The list written by Save holds only the current devices, here none.
  EXPECT_FALSE(file->HasKey("DeviceList", "Device01"));
  EXPECT_TRUE(file->HasKey("OLD", "Slot01")) << "Save leaves sections of unlisted devices alone";
}

// Remove deletes the device's section from the file at once but leaves the DeviceList entry until
// the next Save; an empty or unknown name returns S_FALSE.
TEST_F(DevicesTest, RemoveDeletesTheSectionButNotTheListEntry) {
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    AddDevice(devices.Get(), "KEEP");
    AddDevice(devices.Get(), "GONE");
    ASSERT_EQ(devices->Save(), S_OK);
    EXPECT_EQ(devices->Remove(""), S_FALSE);
    EXPECT_EQ(devices->Remove("unknown"), S_FALSE);
    EXPECT_EQ(devices->Remove("gone"), S_OK);
    EXPECT_EQ(CountOf(devices.Get()), 1);
    EXPECT_FALSE(FindDevice(devices.Get(), "GONE"));
  });
  // The child exited after Remove without saving again.
  const auto file = os::profile::Load(ConfigFile());
  EXPECT_FALSE(file->HasSection("GONE"));
  EXPECT_TRUE(file->HasSection("KEEP"));
  // The stale entry still names the removed device.
  EXPECT_EQ(file->GetString("DeviceList", "Device02"), "GONE") << "the list changes at the next Save";
}

// RemoveAll, first called by name through IDispatch and then through the vtable on the empty list,
// clears the list and deletes each device's section from the saved file.
TEST_F(DevicesTest, RemoveAllRemovesEveryDevice) {
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    for (const char* name : {"ONE", "TWO", "THREE"}) AddDevice(devices.Get(), name);
    ASSERT_EQ(devices->Save(), S_OK);
    EXPECT_EQ(com::CallMethod(devices.Get(), "RemoveAll"), S_OK);
    EXPECT_EQ(CountOf(devices.Get()), 0);
    EXPECT_EQ(devices->RemoveAll(), S_OK) << "nothing left to remove";
  });
  const auto file = os::profile::Load(ConfigFile());
  for (const char* name : {"ONE", "TWO", "THREE"}) EXPECT_FALSE(file->HasSection(name)) << name;
}

// A process of its own that loads the device list and reports the count it
// saw through a pipe (-1 when the load fails).
struct OtherProcess {
  // -1 when the pipe could not be made; FinishLoadInOtherProcess answers -1 for any pid of 0 or
  // less.
  pid_t pid = -1;
  // The read end; the child keeps only the write end.
  int pipe = -1;
};

// Forks a child that creates its own ZelBase object, loads the device list and writes the count to
// the pipe; it does not call Initialize, so the load does not depend on the catalogue.
OtherProcess StartLoadInOtherProcess() {
  // Flushes stdio first so output buffered in the parent is not written a second time by the
  // child.
  std::fflush(nullptr);
  int fds[2];
  // On failure the default pair (pid -1) is returned, which the finishing side reports as -1.
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  // In the child; the parent continues past this block.
  if (pid == 0) {
    ::close(fds[0]);
    // Stays -1 when creating the object, fetching the list or loading it fails.
    int32_t count = -1;
    {
      // COM is torn down at the closing brace, before the result is written and the child ends.
      com::ScopedCoInitialize co;
      com::ComPtr<IZelBase> zel;
      com::ComPtr<IDispatch> devices;
      if (com::CreateInstance(kProgIdZelBase, zel) == S_OK && zel->get_Devices(devices.Put()) == S_OK) {
        auto list = As<IDevices>(devices.Get());
        // get_Count is read only after Load returns S_OK.
        if (list->Load() == S_OK) list->get_Count(&count);
      }
    }
    (void)!::write(fds[1], &count, sizeof count);
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent closed its write end above, so the read end is all it keeps.
  return {pid, fds[0]};
}

// The count the other process saw; -2 when it did not finish in `timeout`
// (it still waited for the mutex).
int FinishLoadInOtherProcess(OtherProcess other, std::chrono::seconds timeout = std::chrono::seconds(60)) {
  // Covers the pipe or fork failures reported by StartLoadInOtherProcess.
  if (other.pid <= 0) return -1;
  // Measured on the steady clock so clock changes cannot stretch or cut the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  int32_t count = -1;
  // Polls without blocking so the deadline can be checked; waitpid answers 0 while the child is
  // still running.
  while (::waitpid(other.pid, &status, WNOHANG) == 0) {
    // A child still stuck, usually waiting for the mutex, is killed and reaped so no process is
    // left behind.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(other.pid, SIGKILL);
      ::waitpid(other.pid, &status, 0);
      ::close(other.pipe);
      return -2;
    }
    // Polls every 20 ms, so the default 60-second timeout allows about 3000 checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The child wrote four bytes and exited before this read; a short read, such as from a child
  // that died before writing, gives -1.
  if (::read(other.pipe, &count, sizeof count) != sizeof count) count = -1;
  ::close(other.pipe);
  return count;
}

// Starts and finishes in one call for tests that need no work between the two.
int LoadInOtherProcess() { return FinishLoadInOtherProcess(StartLoadInOtherProcess()); }

// A file-size limit of the saved length plus 4 bytes makes the larger file impossible to write;
// Save must return kCannotSave, leave the old file whole, and release the instrument mutex, which
// a load in another process then shows by returning 1 at once.
TEST_F(DevicesTest, AFailedSaveKeepsThePreviousFileAndReleasesTheMutex) {
  // SIGXFSZ is ignored inside so a write past the limit fails with an error instead of ending the
  // child.
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    AddDevice(devices.Get(), "FIRST");
    ASSERT_EQ(devices->Save(), S_OK);
    const std::string before = ReadText(ConfigFile());
    AddDevice(devices.Get(), "SECOND");

    // No file may now grow much beyond the saved one: the new file cannot be
    // written whole, while rewriting the first values alone would still fit.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    tight.rlim_cur = before.size() + 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const HRESULT hr = devices->Save();
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(hr, kCannotSave);
    EXPECT_EQ(com::TakeErrorDescription(), "Cannot update ZELCFG.LOG file.");
    EXPECT_EQ(ReadText(ConfigFile()), before) << "the previous file stays whole";
    EXPECT_EQ(LoadInOtherProcess(), 1) << "another process loads at once";
  });
}

// ZELCFG.LOG as a link. A link that leads to a regular file of this user,
// through folders of this user that others cannot write, is saved through:
// the file it leads to is replaced whole (a temporary beside it, renamed over
// it) and the link stays. Every other link fails with 4802 and changes
// nothing, neither the link nor where it leads.
struct ConfigLink {
  // Printed when the case is skipped and added to failure messages.
  const char* label;
  // Makes ZELCFG.LOG a link below the user's data folder `data`; false when
  // the case cannot be set up here (it needs the superuser).
  std::function<bool(const std::filesystem::path& data)> make;
  // True only for the two cases where Save must go through the link.
  bool saved;
};

// The uid given to a file or folder in the other-user cases; changing ownership to it needs the
// superuser.
constexpr uid_t kOtherUser = 65534;

// chown to a uid other than one's own is permitted only to an effective uid of 0.
bool AsSuperuser() { return ::geteuid() == 0; }

// The link stores the text verbatim and resolves it from the link's folder:
// "../../Mine/ZELCFG.LOG" placed in data/Vandrel/ZelBase leads to data/Mine/ZELCFG.LOG.
void Link(const std::string& text, const std::filesystem::path& at) { std::filesystem::create_symlink(text, at); }

// The user's own folder "Mine" (0700) with the file "Mine/ZELCFG.LOG" (0640) in it.
void MakeOwnTarget(const std::filesystem::path& data) {
  // The target folder is made private (0700) so it passes the rule that others must not be able to
  // write the folders on the way.
  std::filesystem::create_directories(data / "Mine");
  ::chmod((data / "Mine").c_str(), 0700);
  // A comment line and an unrelated section, so a successful save can be checked to keep the
  // file's existing content at its start.
  WriteText(data / "Mine" / "ZELCFG.LOG", "; kept\n[Other]\nKey=1\n");
  ::chmod((data / "Mine" / "ZELCFG.LOG").c_str(), 0640);
}

// Each case builds a different link under the user's data folder; only the direct link and the
// chain of the user's own links may be saved through.
const ConfigLink kConfigLinks[] = {
    {"to the user's file", [](const auto& d) { MakeOwnTarget(d); Link("../../Mine/ZELCFG.LOG", d / "Vandrel/ZelBase/ZELCFG.LOG"); return true; }, true},
    {"through a chain of the user's links",
     [](const auto& d) {
       // Builds the chain ZELCFG.LOG to Mine/Second.LOG to Mine/ZELCFG.LOG.
       MakeOwnTarget(d);
       Link("../../Mine/Second.LOG", d / "Vandrel/ZelBase/ZELCFG.LOG");
       // Relative to Mine, so this second link leads to the target file beside it.
       Link("ZELCFG.LOG", d / "Mine/Second.LOG");
       return true;
     },
     true},
    {"to a folder",
     [](const auto& d) {
       // A folder where the file should be.
       std::filesystem::create_directories(d / "Mine/Folder");
       Link("../../Mine/Folder", d / "Vandrel/ZelBase/ZELCFG.LOG");
       return true;
     },
     false},
    {"to a FIFO",
     [](const auto& d) {
       // The regular target exists too, but the link leads to the FIFO beside it.
       MakeOwnTarget(d);
       ::mkfifo((d / "Mine/Fifo").c_str(), 0600);
       Link("../../Mine/Fifo", d / "Vandrel/ZelBase/ZELCFG.LOG");
       return true;
     },
     false},
    {"to a file of another user",
     [](const auto& d) {
       // Without the superuser the chown cannot be done and the case reports false, which skips
       // it.
       MakeOwnTarget(d);
       Link("../../Mine/ZELCFG.LOG", d / "Vandrel/ZelBase/ZELCFG.LOG");
       // gid_t(-1) leaves the group unchanged.
       return AsSuperuser() && ::chown((d / "Mine/ZELCFG.LOG").c_str(), kOtherUser, gid_t(-1)) == 0;
     },
     false},
    {"through a folder others can write",
     [](const auto& d) {
       MakeOwnTarget(d);
       Link("../../Mine/ZELCFG.LOG", d / "Vandrel/ZelBase/ZELCFG.LOG");
       // World-writable with the sticky bit, still refused as a folder on the way that others can
       // write.
       return ::chmod((d / "Mine").c_str(), 01777) == 0;
     },
     false},
    {"through a folder of another user",
     [](const auto& d) {
       MakeOwnTarget(d);
       Link("../../Mine/ZELCFG.LOG", d / "Vandrel/ZelBase/ZELCFG.LOG");
       // Readable by all but owned by another uid, which needs the superuser to set up.
       return AsSuperuser() && ::chmod((d / "Mine").c_str(), 0755) == 0 &&
              ::chown((d / "Mine").c_str(), kOtherUser, gid_t(-1)) == 0;
     },
     false},
    {"from a folder others can write",
     [](const auto& d) {
       MakeOwnTarget(d);
       Link("../../Mine/ZELCFG.LOG", d / "Vandrel/ZelBase/ZELCFG.LOG");
       // The folder holding the link itself, not the target's folder, becomes world-writable.
       return ::chmod((d / "Vandrel/ZelBase").c_str(), 0777) == 0;
     },
     false},
    {"through a folder that is a link",
     [](const auto& d) {
       MakeOwnTarget(d);
       // The target is reached through a folder link, Alias to Mine, rather than through real
       // folders.
       Link("Mine", d / "Alias");
       // Resolves through Alias, so one step of the path is a link to a folder.
       Link("../../Alias/ZELCFG.LOG", d / "Vandrel/ZelBase/ZELCFG.LOG");
       return true;
     },
     false},
    {"that dangles", [](const auto& d) { MakeOwnTarget(d); Link("../../Mine/NONE.LOG", d / "Vandrel/ZelBase/ZELCFG.LOG"); return true; }, false},
    {"through a chain that leaves the user's folders",
     [](const auto& d) {
       // The first hop stays inside Mine, the second leads out into a world-writable folder.
       MakeOwnTarget(d);
       std::filesystem::create_directories(d / "Open");
       WriteText(d / "Open/ZELCFG.LOG", "; kept\n");
       Link("../../Mine/Second.LOG", d / "Vandrel/ZelBase/ZELCFG.LOG");
       Link("../Open/ZELCFG.LOG", d / "Mine/Second.LOG");
       // Only the final folder, Open, is world-writable; that alone must refuse the save.
       return ::chmod((d / "Open").c_str(), 0777) == 0;
     },
     false},
};

// Everything below `folder` with its content ("" for what is no regular file).
std::map<std::string, std::string> Contents(const std::filesystem::path& folder) {
  // Keyed by full path, so two snapshots compare entry for entry, including any file a failed save
  // might leave behind.
  std::map<std::string, std::string> contents;
  // The iterator does not descend into folder links by default, so Alias is listed as a link and
  // not walked.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // symlink_status looks at the entry itself, not what it leads to, so links are recorded as
    // links.
    const auto status = entry.symlink_status();
    contents[entry.path().string()] = std::filesystem::is_symlink(status) ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                                      : std::filesystem::is_regular_file(status) ? ReadText(entry.path())
                                                                                 : "";
  }
  // Links map to "-> " plus their stored text, regular files to their content, and anything else,
  // such as folders and FIFOs, to "".
  return contents;
}

// Each link case gets its own setup and child process; failing cases must change nothing under the
// data folder, and passing ones must replace the target through a renamed temporary, keep its mode
// 0640 and leave the link as it was.
TEST_F(DevicesTest, SaveThroughALinkOnlyToTheUsersOwnFile) {
  // Also the base of the Mine, Open and Alias folders the cases build.
  const std::filesystem::path data = os::LocalAppData();
  for (const ConfigLink& c : kConfigLinks) {
    // The ZelBase folder is recreated and set back to 0700 before each case because a previous
    // case may have made it world-writable or removed its content.
    std::filesystem::create_directories(ConfigFile().parent_path());
    ::chmod(ConfigFile().parent_path().c_str(), 0700);
    // A case that cannot be set up without the superuser is reported and skipped, not failed.
    if (!c.make(data)) {
      std::printf("skipped (needs the superuser): %s\n", c.label);
    } else {
      // Its own process, so each case loads the catalogue and the file afresh.
      IN_OWN_PROCESS({
        const std::filesystem::path target = data / "Mine/ZELCFG.LOG";
        struct stat before {};
        ::stat(target.c_str(), &before);
        const auto untouched = Contents(data);
        auto devices = DevicesOf(InitializedZelBase().Get());
        AddDevice(devices.Get(), "FIRST");
        const HRESULT hr = devices->Save();
        EXPECT_TRUE(std::filesystem::is_symlink(ConfigFile())) << c.label;
        if (!c.saved) {
          // A refused link must end with the same code a failed write gives.
          EXPECT_EQ(hr, kCannotSave) << c.label;
          EXPECT_EQ(com::TakeErrorDescription(), "Cannot update ZELCFG.LOG file.") << c.label;
          // The snapshot taken before Save must equal the one after it, so no file, link or
          // temporary may appear or change.
          EXPECT_EQ(Contents(data), untouched) << c.label << ": nothing changed, nothing made";
          // Leaves the lambda, skipping the checks that apply only to cases that save.
          return;
        }
        ASSERT_EQ(hr, S_OK) << c.label << ": " << com::TakeErrorDescription();
        EXPECT_EQ("-> " + std::filesystem::read_symlink(ConfigFile()).string(), untouched.at(ConfigFile().string()))
            << c.label << ": the link stays as it was";
        const std::string saved = ReadText(target);
        EXPECT_TRUE(saved.starts_with("; kept\n[Other]\nKey=1\n")) << c.label << ": " << saved;
        EXPECT_NE(saved.find("Device01=FIRST"), std::string::npos) << c.label << ": " << saved;
        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << c.label << ": replaced whole, never written in place";
        EXPECT_EQ(after.st_mode & 07777, 0640u) << c.label;
        for (const auto& entry : std::filesystem::directory_iterator(data / "Mine")) {
          // The temporary written beside the target must not remain after the rename.
          EXPECT_FALSE(entry.path().filename().string().starts_with(".ZELCFG.LOG.")) << c.label << ": " << entry.path();
        }
        ASSERT_EQ(devices->Load(), S_OK);
        EXPECT_EQ(CountOf(devices.Get()), 1) << c.label << ": read back through the link";
      });
    }
    ::chmod(ConfigFile().parent_path().c_str(), 0700);
    // Removes whatever the case built, including folders handed to another uid; the permissions
    // were reset first so the ZelBase folder's own content can be removed too.
    for (const char* made : {"Mine", "Open", "Alias"}) std::filesystem::remove_all(data / made);
    // Removes the link itself and not the file it led to, ready for the next case.
    std::filesystem::remove(ConfigFile());
  }
}

// Remove answering S_FALSE and RemoveAll on an empty list must still release the instrument mutex;
// the load in another process would otherwise time out and return -2 instead of 0.
TEST_F(DevicesTest, RemoveOfNothingReleasesTheMutex) {
  IN_OWN_PROCESS({
    auto devices = DevicesOf(InitializedZelBase().Get());
    EXPECT_EQ(devices->Remove(""), S_FALSE);
    EXPECT_EQ(devices->Remove("NONE"), S_FALSE);
    EXPECT_EQ(devices->RemoveAll(), S_OK);
    EXPECT_EQ(LoadInOtherProcess(), 0);
  });
}

// The parent takes the instrument mutex, starts a load in another process, rewrites the file and
// only then releases the mutex; a count of 2 shows the load waited and read the file written
// afterwards.
TEST_F(DevicesTest, LoadWaitsForTheInstrumentMutex) {
  WriteText(ConfigFile(), "[DeviceList]\nDevice01=BEFORE\n");
  // The instrument mutex of this state root, as every library opens it.
  std::error_code error;
  // The same name the library uses, so both processes contend for one mutex.
  auto mutex = os::NamedMutex::CreateOrOpen("VandrelInstrDrv", error);
  ASSERT_TRUE(mutex) << error.message();
  // Held by the parent until after the file is rewritten.
  ASSERT_EQ(mutex->Wait(), os::NamedMutex::WaitResult::Acquired);
  OtherProcess other = StartLoadInOtherProcess();
  // Gives the child time to block on the mutex; with less, the load may simply start after the
  // release and the wait goes untested.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it reach the mutex
  // Written while the mutex is held, so the waiting child sees only this version.
  WriteText(ConfigFile(), "[DeviceList]\nDevice01=AFTER\nDevice02=TWO\n");
  // Frees the waiting child; 120 seconds are allowed for it to finish.
  mutex->Release();
  // It loaded the file as this process left it.
  EXPECT_EQ(FinishLoadInOtherProcess(other, std::chrono::seconds(120)), 2);
}

// A process that ends while holding the instrument mutex must not block later loads: the first
// load in another process takes the abandoned mutex over and the second shows it was released
// again.
TEST_F(DevicesTest, LoadGoesOnAfterAnOwnerDiedHoldingTheMutex) {
  WriteText(ConfigFile(), "[DeviceList]\nDevice01=ONE\n");
  std::error_code error;
  // The open handle keeps the named mutex alive after the owning child has exited.
  auto handle = os::NamedMutex::CreateOrOpen("VandrelInstrDrv", error);  // keeps the mutex in existence
  ASSERT_TRUE(handle) << error.message();
  // Flushes before forking so buffered output is not written twice.
  std::fflush(nullptr);
  const pid_t owner = ::fork();
  // The owner child opens the same mutex, acquires it and exits through _exit without releasing
  // it.
  if (owner == 0) {
    std::error_code childError;
    auto mutex = os::NamedMutex::CreateOrOpen("VandrelInstrDrv", childError);
    ::_exit(mutex && mutex->Wait() == os::NamedMutex::WaitResult::Acquired ? 0 : 1);  // ends still owning it
  }
  int status = 0;
  // Reaps the owner so the mutex is certainly abandoned before the loads begin.
  ASSERT_EQ(::waitpid(owner, &status, 0), owner);
  // A nonzero status means the child never acquired the mutex, so the rest would prove nothing.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // One device, as written to the file above.
  EXPECT_EQ(LoadInOtherProcess(), 1) << "the abandoned mutex is taken over";
  // Would time out and give -2 if the first loader kept the abandoned mutex.
  EXPECT_EQ(LoadInOtherProcess(), 1) << "and released again";
}

// The same members reached by late binding: names are matched without regard to case ("devices"),
// Add upper-cases, a renamed device keeps its lower-case letters, and ReplaceModuleType(1) returns
// the catalogue's "Analog" type, with Location as a 16-bit 5.
TEST_F(DevicesTest, MembersAnswerByNameAndDispid) {
  // Calls Initialize by DISPID instead of through InitializedZelBase, so the catalogue load itself
  // goes through IDispatch.
  IN_OWN_PROCESS({
    com::ComPtr<IZelBase> zel = NewZelBase();
    EXPECT_EQ(com::InvokeByDispid(zel.Get(), dispid::ZelBase::Initialize, DISPATCH_METHOD), S_OK);
    com::Variant devices;
    ASSERT_EQ(com::GetProperty(zel.Get(), "devices", &devices), S_OK);
    com::Variant device;
    ASSERT_EQ(com::CallMethod(devices.GetDispatch(), "Add", {com::Variant("asrl3::instr")}, &device), S_OK);
    com::Variant name;
    EXPECT_EQ(com::GetProperty(device.GetDispatch(), "Name", &name), S_OK);
    EXPECT_EQ(name.GetString(), "ASRL3::INSTR");
    EXPECT_EQ(com::PutProperty(device.GetDispatch(), "Name", com::Variant("Renamed")), S_OK);
    com::Variant found;
    EXPECT_EQ(com::InvokeByDispid(devices.GetDispatch(), dispid::Devices::Item, DISPATCH_PROPERTYGET,
                                  {com::Variant("renamed")}, &found),
              S_FALSE)
        << "a renamed device keeps its lower-case letters, so the upper-cased lookup misses it";
    com::Variant slots, slot, type;
    ASSERT_EQ(com::GetProperty(device.GetDispatch(), "Slots", &slots), S_OK);
    ASSERT_EQ(com::GetProperty(slots.GetDispatch(), "Item", &slot, {com::Variant(5)}), S_OK);
    EXPECT_EQ(com::CallMethod(slot.GetDispatch(), "ReplaceModuleType", {com::Variant(int16_t{1})}, &type), S_OK);
    com::Variant typeName;
    EXPECT_EQ(com::GetProperty(type.GetDispatch(), "Name", &typeName), S_OK);
    EXPECT_EQ(typeName.GetString(), "Analog");
    com::Variant location;
    EXPECT_EQ(com::InvokeByDispid(slot.GetDispatch(), dispid::Slot::Location, DISPATCH_PROPERTYGET, {}, &location),
              S_OK);
    EXPECT_EQ(location, com::Variant(int16_t{5}));
  });
}

}  // namespace
}  // namespace zelbase::testing
