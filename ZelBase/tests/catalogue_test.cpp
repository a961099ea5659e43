// The model catalogue as clients see it: loading ZELDRV.LOG once per process,
// the collections it fills and the lookups by identifier.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client_test_support.h"
#include "os/state_root.h"

namespace zelbase::testing {
namespace {

// A small catalogue with the awkward cases of the format:
// - Type001 lists the entries 5, 0, 7: one track; entry 7 is never read.
// - Type002 and Type003 list no tracks: their ids are their line numbers, and
//   Type003's id 3 equals Type001's (whose last track has id 3).
// - Type004 is Lon-based: two equal tracks of id 548.
// - Type005's track has id 0, so the module type has id 0.
// - Type006 is missing, so Type007 is never read.
// - Series001 runs over entries 10-12, of which 11 is missing; Series002 is
//   empty (last below first); Series003 holds a value with two commas in a row.
constexpr const char* kCatalogue = R"([ModuleType]
Type001=Analog One,4,2,5,0,7,0
Type002=Analog Two,0,2
Type003=Bare,0,1
Type004=Lon Pair,2,2,20,20
Type005=Zero Board,1,1,21
Type007=After The Gap,0,1

[PSInfo]
Track005=JOX18-3,3,2048,18.5,18.9,3,-12,30000,3.25,3.15,2,7,25000,400.5,30000
Track007=Never Read,7
Track010=Series A,10
Track012=Series C,12
Track020=LNX48-2,548,1536,48.0,50.4,3,0,30000,2.0,2.1,2,0,25000,0,0
Track021=Zero Id,0
Track030=Comma,,1,,256
Track031=Special Order,999

[PSSeries]
Series001=Gap Series,10,12
Series002=Empty Series,40,39
Series003=Odd Ones,30,31
)";

// Each test writes kCatalogue in the constructor, before any body runs, and reads it inside
// IN_OWN_PROCESS, since the catalogue is loaded at most once per process
// (TheCatalogueLoadsOncePerProcess); the helpers turn a getter into a typed pointer and flag a
// failing HRESULT.
class CatalogueTest : public ClientTest {
 protected:
  CatalogueTest() { WriteText(CatalogueFile(), kCatalogue); }

  static com::ComPtr<ITracks> AllTracks(IZelBase* zel) {
    com::ComPtr<IDispatch> tracks;
    EXPECT_EQ(zel->get_AllTracks(tracks.Put()), S_OK);
    return As<ITracks>(tracks.Get());
  }
  static com::ComPtr<IModuleTypes> ModuleTypes(IZelBase* zel) {
    com::ComPtr<IDispatch> types;
    EXPECT_EQ(zel->get_ModuleTypes(types.Put()), S_OK);
    return As<IModuleTypes>(types.Get());
  }
  static com::ComPtr<ISeriesTypes> SeriesTypes(IZelBase* zel) {
    com::ComPtr<IDispatch> series;
    EXPECT_EQ(zel->get_SeriesTypes(series.Put()), S_OK);
    return As<ISeriesTypes>(series.Get());
  }
  // GetTrackFromId; null when it answers S_FALSE.
  static com::ComPtr<ITrack> TrackFromId(IZelBase* zel, int16_t id) {
    com::ComPtr<IDispatch> track;
    const HRESULT hr = zel->GetTrackFromId(id, track.Put());
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
    // S_OK must come with an object and S_FALSE with null; a mismatch fails here rather than later
    // in the caller.
    EXPECT_EQ(hr == S_OK, track != nullptr);
    return As<ITrack>(track.Get());
  }
  static std::vector<int16_t> Ids(ITracks* tracks) {
    std::vector<int16_t> ids;
    // Walks Item 1..Count and keeps each track's Id, in collection order.
    for (int32_t i = 1; i <= CountOf(tracks); ++i) ids.push_back(IdOf(ItemOf<ITrack>(tracks, i).Get()));
    return ids;
  }
};

TEST_F(CatalogueTest, ModuleTypesTakeTheIdOfTheirLastTrackOrTheirLineNumber) {
  // Traced from kCatalogue: Type001 has subnet 4, two channels and entries 5, 0, 7; entry 5 is
  // Track005 of id 3 and the 0 stops the list, so it has one track and id 3. Type002 and Type003
  // have no tracks, so their ids are 2 and 3, their line numbers. Type004's two entries 20 give
  // two tracks and id 548; Type005's entry 21 gives id 0.
  IN_OWN_PROCESS({
    auto zel = NewZelBase();
    ASSERT_EQ(zel->Initialize(), S_OK);
    auto types = ModuleTypes(zel.Get());
    struct Expected {
      const char* name;
      int16_t id, subnet, channels, tracks;
    };
    const Expected expected[] = {
        {"Analog One", 3, 4, 2, 1}, {"Analog Two", 2, 0, 2, 0}, {"Bare", 3, 0, 1, 0},
        {"Lon Pair", 548, 2, 2, 2}, {"Zero Board", 0, 1, 1, 1},
    };
    ASSERT_EQ(CountOf(types.Get()), 5) << "the missing Type006 ends the list";
    for (int32_t i = 1; i <= 5; ++i) {
      const Expected& e = expected[i - 1];
      auto type = ItemOf<IModuleType>(types.Get(), i);
      std::string name;
      int16_t id = -1, subnet = -1, channels = -1;
      type->get_Name(&name);
      type->get_Id(&id);
      type->get_Subnet(&subnet);
      type->get_NumChannel(&channels);
      EXPECT_EQ(name, e.name);
      EXPECT_EQ(id, e.id) << e.name;
      EXPECT_EQ(subnet, e.subnet) << e.name;
      EXPECT_EQ(channels, e.channels) << e.name;
      com::ComPtr<IDispatch> tracks;
      EXPECT_EQ(type->get_Tracks(tracks.Put()), S_OK) << e.name;
      // Tracks is null here though get_Tracks answers S_OK; series behave differently (see
      // SeriesHoldTheirExistingEntries).
      if (e.tracks == 0) {
        EXPECT_FALSE(tracks) << "a module type without tracks answers null";
      } else {
        ASSERT_TRUE(tracks);
        EXPECT_EQ(CountOf(As<ITracks>(tracks.Get()).Get()), e.tracks) << e.name;
      }
    }
  });
}

TEST_F(CatalogueTest, AllTracksListsModuleTypeTracksThenSeriesTracks) {
  // Traced: module types give 3 (Type001), 548 and 548 (Type004), 0 (Type005); then Series001
  // gives 10 and 12, Series002 nothing, and Series003 gives Track030, whose id becomes 1 once the
  // empty field after its name is dropped, and Track031 with 999: eight entries, the seventh being
  // Comma.
  IN_OWN_PROCESS({
    auto zel = InitializedZelBase();
    auto all = AllTracks(zel.Get());
    // Entry 7 (after the 0 in Type001) and entry 11 (missing) are not there.
    EXPECT_EQ(Ids(all.Get()), (std::vector<int16_t>{3, 548, 548, 0, 10, 12, 1, 999}));
    EXPECT_EQ(NameOf(ItemOf<ITrack>(all.Get(), 7).Get()), "Comma") << "the empty field vanishes";
  });
}

TEST_F(CatalogueTest, SeriesHoldTheirExistingEntries) {
  IN_OWN_PROCESS({
    auto zel = InitializedZelBase();
    auto series = SeriesTypes(zel.Get());
    ASSERT_EQ(CountOf(series.Get()), 3);
    struct Expected {
      const char* name;
      std::vector<int16_t> ids;
    };
    const Expected expected[] = {{"Gap Series", {10, 12}}, {"Empty Series", {}}, {"Odd Ones", {1, 999}}};
    for (int32_t i = 1; i <= 3; ++i) {
      auto one = ItemOf<ISeriesType>(series.Get(), i);
      std::string name;
      one->get_Name(&name);
      EXPECT_EQ(name, expected[i - 1].name);
      com::ComPtr<IDispatch> tracks;
      EXPECT_EQ(one->get_Tracks(tracks.Put()), S_OK);
      ASSERT_TRUE(tracks) << "a series always has its collection, also when empty";
      EXPECT_EQ(Ids(As<ITracks>(tracks.Get()).Get()), expected[i - 1].ids) << name;
    }
  });
}

TEST_F(CatalogueTest, TrackFieldsReadByVtableAndByName) {
  IN_OWN_PROCESS({
    auto zel = InitializedZelBase();
    auto track = TrackFromId(zel.Get(), 3);
    ASSERT_TRUE(track);
    double maxV = 0, ofstOvp = 0;
    int16_t ofstV = 0;
    track->get_MaxV(&maxV);
    track->get_OfstV(&ofstV);
    track->get_OfstOvp(&ofstOvp);
    EXPECT_EQ(maxV, 18.5);
    EXPECT_EQ(ofstV, -12);
    EXPECT_EQ(ofstOvp, 400.5);

    // The field order of the file differs from the record's; each name must
    // reach its own field.
    const std::pair<const char*, com::Variant> fields[] = {
        {"Name", com::Variant("JOX18-3")}, {"Id", com::Variant(int16_t{3})},
        {"ModelInfo", com::Variant(int32_t{2048})}, {"MaxV", com::Variant(18.5)},
        {"LimitV", com::Variant(18.9)}, {"FormatV", com::Variant(int16_t{3})},
        {"OfstV", com::Variant(int16_t{-12})}, {"GainV", com::Variant(int16_t{30000})},
        {"MaxA", com::Variant(3.25)}, {"LimitA", com::Variant(3.15)},
        {"FormatA", com::Variant(int16_t{2})}, {"OfstA", com::Variant(int16_t{7})},
        {"GainA", com::Variant(int16_t{25000})}, {"OfstOvp", com::Variant(400.5)},
        {"gainovp", com::Variant(30000.0)},
    };
    for (const auto& [name, expected] : fields) {
      // Names are resolved through IDispatch, not the vtable; the expected values are built with
      // the C++ type of each field, for example int16_t for GainV and double for gainovp, both
      // 30000.
      com::Variant value;
      EXPECT_EQ(com::GetProperty(track.Get(), name, &value), S_OK) << name;
      EXPECT_EQ(value, expected) << name << ": " << com::DescribeVariant(value);
    }
  });
}

TEST_F(CatalogueTest, LonBasedIdsStepThroughTheirEqualTracks) {
  // Items 2 and 3 of AllTracks are Type004's two tracks of id 548; each lookup of 548 continues
  // the search left by the previous call on the same object.
  IN_OWN_PROCESS({
    auto zel = InitializedZelBase();
    auto all = AllTracks(zel.Get());
    auto first = ItemOf<ITrack>(all.Get(), 2);
    auto second = ItemOf<ITrack>(all.Get(), 3);

    // Each sequence starts with no pending search.
    struct Step {
      int16_t id;
      ITrack* expected;
    };
    const std::vector<std::vector<Step>> sequences = {
        // one after the other, then none (which ends the search), then the first again
        {{548, first.Get()}, {548, second.Get()}, {548, nullptr}, {548, first.Get()}, {548, second.Get()},
         {548, nullptr}},
        // an id below 500 ends a pending search
        {{548, first.Get()}, {7, nullptr}, {548, first.Get()}, {548, second.Get()}, {548, nullptr}},
        {{548, first.Get()}, {0, nullptr}, {548, first.Get()}, {3, nullptr}, {548, first.Get()}, {548, second.Get()},
         {548, nullptr}},
        // so does the special-order id
        {{548, first.Get()}, {999, nullptr}, {548, first.Get()}, {548, second.Get()}, {548, nullptr}},
        // an unknown Lon-based id finds nothing and leaves no search pending
        {{600, nullptr}, {548, first.Get()}, {548, second.Get()}, {548, nullptr}},
    };
    for (size_t s = 0; s < sequences.size(); ++s) {
      for (size_t i = 0; i < sequences[s].size(); ++i) {
        const Step& step = sequences[s][i];
        auto track = TrackFromId(zel.Get(), step.id);
        if (step.expected == nullptr) {
          // Only ids of 500 and up, other than 999, must find nothing; for 7, 0, 3 and 999 the
          // test checks just that the step resets the search, not what it returns (3 finds
          // Track005).
          if (step.id >= 500 && step.id != 999) {
            EXPECT_FALSE(track) << "sequence " << s << " step " << i;
          }
        } else {
          EXPECT_EQ(track.Get(), step.expected) << "sequence " << s << " step " << i;
        }
      }
    }
  });
}

TEST_F(CatalogueTest, OtherIdsAlwaysGiveTheFirstMatch) {
  IN_OWN_PROCESS({
    auto zel = InitializedZelBase();
    for (int16_t id : {3, 999, 12}) {
      // Ids below 500 and 999 keep no position: asking twice returns the same object each time.
      auto once = TrackFromId(zel.Get(), id);
      auto again = TrackFromId(zel.Get(), id);
      ASSERT_TRUE(once) << id;
      EXPECT_EQ(once.Get(), again.Get()) << id;
      EXPECT_EQ(IdOf(once.Get()), id);
    }
    EXPECT_FALSE(TrackFromId(zel.Get(), 7)) << "entry 7 was never loaded";
    EXPECT_FALSE(TrackFromId(zel.Get(), 0)) << "id 0 finds nothing, though a track has it";
  });
}

TEST_F(CatalogueTest, ModuleTypeLookupFindsTheFirstOfAnId) {
  IN_OWN_PROCESS({
    auto zel = InitializedZelBase();
    struct Case {
      int16_t id;
      const char* name;  // null: nothing found
    };
    const Case cases[] = {{3, "Analog One"}, {2, "Analog Two"}, {548, "Lon Pair"},
                          {0, nullptr},  // even though Zero Board has id 0
                          {7, nullptr},  {-1, nullptr}};
    for (const Case& c : cases) {
      com::ComPtr<IDispatch> found;
      // Type001 and Type003 both have id 3; the lookup answers the first, Analog One. Id 0 finds
      // nothing here, as it does for GetTrackFromId.
      const HRESULT hr = zel->GetModuleTypeFromId(c.id, found.Put());
      if (c.name == nullptr) {
        EXPECT_EQ(hr, S_FALSE) << c.id;
        EXPECT_FALSE(found) << c.id;
      } else {
        ASSERT_EQ(hr, S_OK) << c.id;
        std::string name;
        As<IModuleType>(found.Get())->get_Name(&name);
        EXPECT_EQ(name, c.name);
      }
    }
  });
}

TEST_F(CatalogueTest, TheCatalogueLoadsOncePerProcess) {
  // The collection taken before the first Initialize is the one every ZelBase of the process
  // returns afterwards, now holding kCatalogue's 5 module types, which shows the second file was
  // never read.
  IN_OWN_PROCESS({
    auto zel = NewZelBase();
    com::ComPtr<IDispatch> typesBefore;
    zel->get_ModuleTypes(typesBefore.Put());
    EXPECT_EQ(CountOf(As<IModuleTypes>(typesBefore.Get()).Get()), 0) << "empty before Initialize";
    EXPECT_EQ(zel->Initialize(), S_OK);

    // Another file now would make another catalogue; it is not read again.
    WriteText(CatalogueFile(), "[ModuleType]\nType001=Other,0,1\n");
    auto other = NewZelBase();
    EXPECT_EQ(other->Initialize(), S_FALSE);
    EXPECT_EQ(zel->Initialize(), S_FALSE);
    com::ComPtr<IDispatch> types;
    other->get_ModuleTypes(types.Put());
    EXPECT_EQ(types.Get(), typesBefore.Get()) << "every object shares one catalogue";
    EXPECT_EQ(CountOf(As<IModuleTypes>(types.Get()).Get()), 5);
  });
}

TEST_F(CatalogueTest, IndexesOutsideTheCollectionAreRefused) {
  IN_OWN_PROCESS({
    auto zel = InitializedZelBase();
    auto types = ModuleTypes(zel.Get());
    auto series = SeriesTypes(zel.Get());
    auto all = AllTracks(zel.Get());
    for (int32_t index : {0, -1, 6}) {
      com::ComPtr<IDispatch> item;
      // With 5 module types the valid indexes are 1..5, so 0, -1 and 6 are refused and leave item
      // null.
      EXPECT_EQ(types->get_Item(index, item.Put()), E_INVALIDARG) << index;
      EXPECT_FALSE(item);
    }
    for (int32_t index : {0, 4}) {
      com::ComPtr<IDispatch> item;
      // Three series, so 4 is one past the end.
      EXPECT_EQ(series->get_Item(index, item.Put()), E_INVALIDARG) << index;
    }
    for (int32_t index : {0, 9}) {
      com::ComPtr<IDispatch> item;
      // Eight tracks in all (see AllTracksListsModuleTypeTracksThenSeriesTracks), so 9 is past the
      // end, and 8, asked for below, is Track031.
      EXPECT_EQ(all->get_Item(index, item.Put()), E_INVALIDARG) << index;
    }
    // By DISPID through IDispatch, as the utility programs call it.
    com::Variant result;
    EXPECT_EQ(com::InvokeByDispid(all.Get(), dispid::Collection::Item, DISPATCH_PROPERTYGET, {com::Variant(9)}, &result),
              E_INVALIDARG);
    EXPECT_EQ(com::InvokeByDispid(all.Get(), dispid::Collection::Item, DISPATCH_PROPERTYGET, {com::Variant(8)}, &result),
              S_OK);
    ASSERT_EQ(result.Type(), VT_DISPATCH);
    com::Variant name;
    EXPECT_EQ(com::GetProperty(result.GetDispatch(), "Name", &name), S_OK);
    EXPECT_EQ(name.GetString(), "Special Order");
  });
}

TEST_F(CatalogueTest, CollectionsEnumerateTheirEntries) {
  // DISPID_NEWENUM is fetched as a property through IDispatch, the way script clients enumerate;
  // the names come back in file order, without Type006 or anything after it.
  IN_OWN_PROCESS({
    auto zel = InitializedZelBase();
    com::Variant types;
    ASSERT_EQ(com::GetProperty(zel.Get(), "ModuleTypes", &types), S_OK);
    com::Variant enumerator;
    ASSERT_EQ(com::InvokeByDispid(types.GetDispatch(), DISPID_NEWENUM, DISPATCH_PROPERTYGET, {}, &enumerator), S_OK);
    std::vector<std::string> names;
    for (const com::Variant& item : Enumerate(enumerator.GetUnknown())) {
      com::Variant name;
      EXPECT_EQ(com::GetProperty(item.GetDispatch(), "Name", &name), S_OK);
      names.push_back(name.GetString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Analog One", "Analog Two", "Bare", "Lon Pair", "Zero Board"}));
  });
}

TEST_F(CatalogueTest, ObjectsSupportErrorInfoForTheirOwnInterfaceOnly) {
  IN_OWN_PROCESS({
    auto zel = InitializedZelBase();
    auto check = [](IUnknown* object, const IID& own, const char* what) {
      // Each object must answer S_OK for its own interface and S_FALSE both for IDispatch and for
      // one foreign interface; ISlot replaces IDevices when IDevices is the object's own, so the
      // third query is always foreign.
      com::ComPtr<ISupportErrorInfo> support;
      ASSERT_EQ(com::QueryInterface(object, support.Put()), S_OK) << what;
      EXPECT_EQ(support->InterfaceSupportsErrorInfo(own), S_OK) << what;
      EXPECT_EQ(support->InterfaceSupportsErrorInfo(IDispatch::kIid), S_FALSE) << what;
      EXPECT_EQ(support->InterfaceSupportsErrorInfo(IDevices::kIid == own ? ISlot::kIid : IDevices::kIid), S_FALSE)
          << what;
    };
    check(zel.Get(), IZelBase::kIid, "ZelBase");
    check(AllTracks(zel.Get()).Get(), ITracks::kIid, "Tracks");
    check(TrackFromId(zel.Get(), 3).Get(), ITrack::kIid, "Track");
    check(ItemOf<IModuleType>(ModuleTypes(zel.Get()).Get(), 1).Get(), IModuleType::kIid, "ModuleType");
  });
}

// Faults of the file, each in its own process: the first Initialize reports
// 4801, the catalogue stays empty and later calls answer S_FALSE.
struct BrokenCatalogue {
  const char* name;
  std::string text;  // empty: no file at all
};

std::string ManyModuleTypes(int count) {
  std::string text = "[ModuleType]\n";
  // Keys run Type001, Type002, and so on: n + 1000 gives four digits and substr(1) drops the
  // leading 1, so n = 7 yields "007" and n = 257 yields "257"; no type has tracks.
  for (int n = 1; n <= count; ++n) text += "Type" + std::to_string(n + 1000).substr(1) + "=Board " + std::to_string(n) + ",0,1\n";
  return text;
}

std::string ManyTracks(int count) {
  std::string text = "[ModuleType]\nType001=Board,0,1\n[PSInfo]\n";
  // Track n has id n, and the single series runs from 1 to count, so every track is reachable
  // through it; count 501 is one more than the 500 that FullCollectionsStillLoad fits.
  for (int n = 1; n <= count; ++n) text += "Track" + std::to_string(n + 1000).substr(1) + "=Model " + std::to_string(n) + "," + std::to_string(n) + "\n";
  return text + "[PSSeries]\nSeries001=All," + "1," + std::to_string(count) + "\n";
}

std::string ManySeries(int count) {
  std::string text = "[ModuleType]\nType001=Board,0,1\n[PSSeries]\n";
  // Each series runs from 1 to 0, last below first, so it is empty; only the number of series is
  // tested.
  for (int n = 1; n <= count; ++n) text += "Series" + std::to_string(n + 1000).substr(1) + "=Series " + std::to_string(n) + ",1,0\n";
  return text;
}

class BrokenCatalogueTest : public ClientTest, public ::testing::WithParamInterface<BrokenCatalogue> {};

TEST_P(BrokenCatalogueTest, FirstInitializeReports4801AndLeavesTheCatalogueEmpty) {
  // ClientTest writes no catalogue of its own, so an empty text leaves no file at all for the
  // Missing case.
  if (!GetParam().text.empty()) WriteText(CatalogueFile(), GetParam().text);
  // The failed load is final for the process: the same object and a new one both answer S_FALSE
  // afterwards, and the collections exist but stay empty.
  IN_OWN_PROCESS({
    auto zel = NewZelBase();
    EXPECT_EQ(zel->Initialize(), static_cast<HRESULT>(0x800A12C1));
    EXPECT_EQ(com::TakeErrorDescription(), "Database file ZELDRV.LOG not found, or invalid contents.");
    EXPECT_EQ(zel->Initialize(), S_FALSE);
    EXPECT_EQ(NewZelBase()->Initialize(), S_FALSE);
    com::Variant count;
    for (const char* collection : {"ModuleTypes", "SeriesTypes", "AllTracks"}) {
      com::Variant object;
      ASSERT_EQ(com::GetProperty(zel.Get(), collection, &object), S_OK);
      EXPECT_EQ(com::GetProperty(object.GetDispatch(), "Count", &count), S_OK);
      EXPECT_EQ(count.GetI4(), 0) << collection;
      com::Variant item;
      // Item goes through IDispatch with an argument; index 1 of an empty collection is refused.
      EXPECT_EQ(com::GetProperty(object.GetDispatch(), "Item", &item, {com::Variant(1)}), E_INVALIDARG) << collection;
    }
    com::ComPtr<IDispatch> found;
    EXPECT_EQ(zel->GetModuleTypeFromId(1, found.Put()), S_FALSE);
    EXPECT_EQ(zel->GetTrackFromId(1, found.Put()), S_FALSE);
  });
}

// NoFirstModuleType shows that the module types must start at Type001; the three large files each
// exceed the capacities 256, 500 and 32 by one; the last argument names each instance after its
// name field.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenCatalogueTest,
    ::testing::Values(BrokenCatalogue{"Missing", ""},
                      BrokenCatalogue{"NoFirstModuleType", "[ModuleType]\nType002=Second,0,1\n"},
                      BrokenCatalogue{"EmptyFirstName", "[ModuleType]\nType001=,,,\n"},
                      // more than a collection holds: refused, never written past its end
                      BrokenCatalogue{"TooManyModuleTypes", ManyModuleTypes(257)},
                      BrokenCatalogue{"TooManyTracks", ManyTracks(501)},
                      BrokenCatalogue{"TooManySeries", ManySeries(33)}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A catalogue below a refused state folder is "not found" as well: the
// message keeps its number and text, and a line below it names the refused
// folder and says why, so that a person looks there and not for a lost file.
TEST_F(ClientTest, CatalogueBelowARefusedFolderSaysWhy) {
  struct Case {
    const char* label;
    // Refuses a folder once the ZelBase object is made (its class is found in
    // the registry below the root); the folder, or empty when this needs the superuser.
    std::function<std::filesystem::path(std::optional<os::testing::ScopedStateRoot>& otherRoot)> refuse;
    // Text that must appear in the reason line.
    const char* why;
  };
  const Case cases[] = {
      {"data folder others can write",
       [](auto&) {
         // Mode 0777 lets other users write into the data folder; a failed chmod returns an empty
         // path and the case is skipped.
         const std::filesystem::path folder = os::StateRoot() / "ProgramData";
         return ::chmod(folder.c_str(), 0777) == 0 ? folder : std::filesystem::path();
       },
       "can be written by other users"},
      {"data folder of another user",
       [](auto&) {
         const std::filesystem::path folder = os::StateRoot() / "ProgramData";
         // Only a process running as the superuser can give the folder to user 65534; otherwise
         // the empty path skips the case.
         return ::geteuid() == 0 && ::chown(folder.c_str(), 65534, gid_t(-1)) == 0 ? folder : std::filesystem::path();
       },
       "belongs to user 65534"},
      {"root others can write",
       [](auto& otherRoot) {
         // Makes a second state root kept in otherRoot, so it outlives the lambda and can be set
         // back to 0700 before the child ends.
         otherRoot.emplace();
         return ::chmod(otherRoot->Path().c_str(), 0777) == 0 ? otherRoot->Path() : std::filesystem::path();
       },
       "can be written by other users"},
  };
  for (const Case& c : cases) {
    // Each case rewrites a valid file and runs in its own process, and the parent then restores
    // mode 0700 and its own ownership so the next case starts from an accepted folder.
    WriteText(CatalogueFile(), "[ModuleType]\nType001=Analog,0,2\n");
    // The description must be the usual message, a newline, then exactly one line that names the
    // refused path followed by a space and contains the case's why text.
    IN_OWN_PROCESS({
      auto zel = NewZelBase();
      std::optional<os::testing::ScopedStateRoot> otherRoot;
      const std::filesystem::path refused = c.refuse(otherRoot);
      if (refused.empty()) {
        // Returning here ends the child's body with no assertions made for this case.
        std::printf("skipped (needs the superuser): %s\n", c.label);
        return;
      }
      EXPECT_EQ(zel->Initialize(), static_cast<HRESULT>(0x800A12C1)) << c.label;
      const std::string description = com::TakeErrorDescription();
      const std::string text = "Database file ZELDRV.LOG not found, or invalid contents.\n";
      ASSERT_TRUE(description.starts_with(text)) << c.label << ": " << description;
      const std::string reason = description.substr(text.size());
      EXPECT_EQ(reason.find('\n'), std::string::npos) << c.label << ": one line: " << reason;
      EXPECT_NE(reason.find(refused.string() + " "), std::string::npos) << c.label << ": " << reason;
      EXPECT_NE(reason.find(c.why), std::string::npos) << c.label << ": " << reason;
      if (otherRoot) ::chmod(otherRoot->Path().c_str(), 0700);
    });
    ::chmod((os::StateRoot() / "ProgramData").c_str(), 0700);
    ::chown((os::StateRoot() / "ProgramData").c_str(), ::geteuid(), gid_t(-1));
  }
}

TEST_F(ClientTest, FullCollectionsStillLoad) {
  // Exactly at capacity: 256 module types, 500 tracks, 32 series.
  std::string text = ManyModuleTypes(256) + "[PSInfo]\n";
  // All 500 tracks share id 1 and belong to Series001 (1..500); the module types from
  // ManyModuleTypes have none, and Series002 to Series032 run 1..0, so each collection ends up
  // exactly at 256, 500 and 32.
  for (int n = 1; n <= 500; ++n) text += "Track" + std::to_string(n + 1000).substr(1) + "=M,1\n";
  text += "[PSSeries]\nSeries001=All,1,500\n";
  for (int n = 2; n <= 32; ++n) text += "Series" + std::to_string(n + 1000).substr(1) + "=S,1,0\n";
  WriteText(CatalogueFile(), text);
  IN_OWN_PROCESS({
    auto zel = NewZelBase();
    ASSERT_EQ(zel->Initialize(), S_OK);
    for (const auto& [collection, expected] :
         {std::pair{"ModuleTypes", 256}, std::pair{"AllTracks", 500}, std::pair{"SeriesTypes", 32}}) {
      com::Variant object, count;
      com::GetProperty(zel.Get(), collection, &object);
      com::GetProperty(object.GetDispatch(), "Count", &count);
      EXPECT_EQ(count.GetI4(), expected) << collection;
    }
  });
}

TEST_F(ClientTest, InitializeFromTwoThreadsAtOnceLoadsOnceAndCompletely) {
  // A catalogue large enough that the two calls overlap.
  std::string text = ManyModuleTypes(200) + "[PSInfo]\n";
  for (int n = 1; n <= 450; ++n) text += "Track" + std::to_string(n + 1000).substr(1) + "=Model,5,0,1.5,2.5\n";
  text += "[PSSeries]\nSeries001=All,1,450\n";
  WriteText(CatalogueFile(), text);
  // The race is tried in a few fresh processes, as one try may not overlap.
  for (int attempt = 0; attempt < 3; ++attempt) IN_OWN_PROCESS({
    std::barrier start(2);
    HRESULT results[2] = {E_FAIL, E_FAIL};
    int32_t seen[2][2] = {};
    auto client = [&](int i) {
      // Each thread initialises COM for itself and makes its own ZelBase.
      com::ScopedCoInitialize co;
      auto zel = NewZelBase();
      com::ComPtr<IDispatch> types, tracks;
      zel->get_ModuleTypes(types.Put());
      zel->get_AllTracks(tracks.Put());
      // Both threads hold their collections, taken while empty, before either calls Initialize, so
      // the counts read afterwards show whether a call, S_OK or S_FALSE, can return before the
      // other thread's load has finished.
      start.arrive_and_wait();
      results[i] = zel->Initialize();
      // Whichever call returns first, the catalogue is whole when it does.
      seen[i][0] = CountOf(As<IModuleTypes>(types.Get()).Get());
      seen[i][1] = CountOf(As<ITracks>(tracks.Get()).Get());
    };
    std::thread a(client, 0), b(client, 1);
    a.join();
    b.join();
    EXPECT_EQ((results[0] == S_OK) + (results[1] == S_OK), 1);
    EXPECT_EQ((results[0] == S_FALSE) + (results[1] == S_FALSE), 1);
    for (int i = 0; i < 2; ++i) {
      // 200 module types and 450 tracks, all of them from Series001, since the module types have
      // no tracks.
      EXPECT_EQ(seen[i][0], 200) << "thread " << i;
      EXPECT_EQ(seen[i][1], 450) << "thread " << i;
    }
  });
}

// The catalogue that the build installs, which the simulator's default layout
// and the demo rely on.
TEST_F(ClientTest, TheSampleCatalogueHoldsEveryBoardKind) {
  // Uses the catalogue copied from the build's ProgramData instead of a written one.
  ASSERT_TRUE(root_.CopyFromBuildState("ProgramData"));
  IN_OWN_PROCESS({
    auto zel = NewZelBase();
    ASSERT_EQ(zel->Initialize(), S_OK);
    struct Board {
      int16_t id, channels;
    };
    for (const Board& board : {Board{1, 2}, Board{2, 2}, Board{17, 2}, Board{33, 4}, Board{34, 4}, Board{35, 3},
                               Board{548, 4}}) {
      com::ComPtr<IDispatch> found;
      ASSERT_EQ(zel->GetModuleTypeFromId(board.id, found.Put()), S_OK) << board.id;
      int16_t channels = 0;
      As<IModuleType>(found.Get())->get_NumChannel(&channels);
      EXPECT_EQ(channels, board.channels) << board.id;
    }
    // The Lon-based module steps through four tracks of id 548.
    for (int channel = 1; channel <= 4; ++channel) {
      com::ComPtr<IDispatch> track;
      // Four lookups of 548 return the four tracks in turn; the fifth answers S_FALSE, which also
      // ends the search.
      EXPECT_EQ(zel->GetTrackFromId(548, track.Put()), S_OK) << channel;
    }
    com::ComPtr<IDispatch> none;
    EXPECT_EQ(zel->GetTrackFromId(548, none.Put()), S_FALSE);
    // JOX models with and without overvoltage protection, a load, the special order.
    struct Model {
      int16_t id;
      const char* prefix;
      int32_t bits;
      bool set;
    };
    for (const Model& m : {Model{3, "JOX", 0x0800, true}, Model{6, "JOX", 0x0800, false},
                           Model{20, "ELK", 0x0002, true}, Model{999, "Special", 0, false}}) {
      com::ComPtr<IDispatch> found;
      ASSERT_EQ(zel->GetTrackFromId(m.id, found.Put()), S_OK) << m.id;
      auto track = As<ITrack>(found.Get());
      // rfind(prefix, 0) is 0 only when the name starts with prefix.
      EXPECT_EQ(NameOf(track.Get()).rfind(m.prefix, 0), 0u) << m.id;
      int32_t info = 0;
      track->get_ModelInfo(&info);
      // A bits value of 0 skips the ModelInfo check, as for the special order.
      if (m.bits != 0) {
        // The same 0x0800 bit must be set for id 3 and clear for id 6.
        EXPECT_EQ((info & m.bits) != 0, m.set) << m.id;
      }
    }
    com::Variant series, count;
    com::GetProperty(zel.Get(), "SeriesTypes", &series);
    com::GetProperty(series.GetDispatch(), "Count", &count);
    EXPECT_GE(count.GetI4(), 3);
  });
}

}  // namespace
}  // namespace zelbase::testing
