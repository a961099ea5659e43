// CAtlAryCont on its own: capacity, positions, ownership and snapshots.
#include "zelbase/atl_ary_cont.h"

#include <gtest/gtest.h>

#include <vector>

#include "com/com.h"

namespace {

// A dual interface with one property, so GetItem results and enumerated items can be read by name
// through IDispatch.
struct IProbe : IDispatch {
  COM_INTERFACE(IProbe, IDispatch, "{5B1F0C2A-3D4E-4F50-8A61-7B8C9D0E1F21}");
  virtual HRESULT get_Tag(int32_t* tag) = 0;
};

// Maps the name Tag to DISPID 0 and get_Tag; the com::GetProperty(..., "Tag", ...) calls in these
// tests depend on it.
const com::DispatchTable& DispatchTableOf(IProbe*) {
  static const com::DispatchTable table =
      com::DispatchTable::Build<IProbe>({com::Get(0, "Tag", &IProbe::get_Tag)});
  return table;
}

// An item that counts the live instances, so the tests see every release.
class Probe : public com::Object<Probe, com::DualImpl<IProbe>> {
 public:
  // Together with the destructor, alive counts the Probes now living, which shows whether a
  // container took or dropped its own reference.
  explicit Probe(int tag) : tag_(tag) { ++alive; }
  ~Probe() override { --alive; }
  HRESULT get_Tag(int32_t* tag) override {
    *tag = tag_;
    return S_OK;
  }
  int Tag() const { return tag_; }
  static inline int alive = 0;

 private:
  int tag_;
};

using Container = CAtlAryCont<Probe, 4>;

// The tags of entries 1..Count, 0 for a null entry.
std::vector<int> Tags(const Container& c) {
  std::vector<int> tags;
  // Indexes are 1-based, and GetAt past Count answers null, as RemoveClosesTheGapAndReleases
  // checks.
  for (int i = 1; i <= c.Count(); ++i) tags.push_back(c.GetAt(i) ? c.GetAt(i)->Tag() : 0);
  return tags;
}

// What an enumerator hands out: the tag of each object, 0 for the integer 0.
std::vector<int> Enumerate(IUnknown* enumerator) {
  com::ComPtr<IEnumVARIANT> e;
  EXPECT_EQ(com::QueryInterface(enumerator, e.Put()), S_OK);
  std::vector<int> tags;
  com::Variant item;
  while (e->Next(1, &item, nullptr) == S_OK) {
    if (item.Type() == VT_DISPATCH) {
      com::Variant tag;
      EXPECT_EQ(com::GetProperty(item.GetDispatch(), "Tag", &tag), S_OK);
      tags.push_back(tag.GetI4());
    } else {
      EXPECT_EQ(item.Type(), VT_I4);
      // A non-object entry should be the integer 0; anything else is recorded as -1 so the
      // comparison fails.
      tags.push_back(item.GetI4() == 0 ? 0 : -1);
    }
  }
  return tags;
}

class AtlAryContTest : public ::testing::Test {
 protected:
  // Containers are locals of the test body and already destroyed here, so any count above 0 is a
  // leaked reference.
  void TearDown() override { EXPECT_EQ(Probe::alive, 0) << "a container kept or lost a reference"; }

  // The returned ComPtr is a temporary in calls like c.Add(Make(1).Get()), so it is released at
  // the end of that statement and only the container's reference keeps the Probe alive.
  com::ComPtr<Probe> Make(int tag) { return com::MakeObject<Probe>(tag); }
};

TEST_F(AtlAryContTest, AddBeyondCapacityIsRefusedAndChangesNothing) {
  Container c;
  for (int tag = 1; tag <= 4; ++tag) EXPECT_TRUE(c.Add(Make(tag).Get()));
  auto extra = Make(5);
  // With four entries, the capacity, Add, Insert and even Add(nullptr) all return false; below
  // capacity a null entry is accepted, as ItemChecksTheIndexAndTellsNullEntries shows.
  EXPECT_FALSE(c.Add(extra.Get()));
  EXPECT_FALSE(c.Insert(extra.Get(), 2));
  EXPECT_FALSE(c.Add(nullptr));
  EXPECT_EQ(Tags(c), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(c.Full());
}

TEST_F(AtlAryContTest, InsertPlacesEntriesByPosition) {
  struct Case {
    int index;
    std::vector<int> expected;
    bool stored;
  };
  const Case cases[] = {
      {0, {1, 2}, false},     // below 1: nothing happens
      {-3, {1, 2}, false},
      {1, {9, 1, 2}, true},   // at the front
      {2, {1, 9, 2}, true},   // in the middle
      {3, {1, 2, 9}, true},   // beyond Count: appended
      {7, {1, 2, 9}, true},
  };
  for (const Case& k : cases) {
    Container c;
    c.Add(Make(1).Get());
    c.Add(Make(2).Get());
    // Each case starts from [1, 2]: index 1 puts 9 in front, 2 puts it before the old second
    // entry, and 3 or 7 append it; 0 or below returns false.
    EXPECT_EQ(c.Insert(Make(9).Get(), k.index), k.stored) << "index " << k.index;
    EXPECT_EQ(Tags(c), k.expected) << "index " << k.index;
  }
}

TEST_F(AtlAryContTest, RemoveClosesTheGapAndReleases) {
  Container c;
  for (int tag = 1; tag <= 3; ++tag) c.Add(Make(tag).Get());
  EXPECT_TRUE(c.Remove(2));
  EXPECT_EQ(Tags(c), (std::vector<int>{1, 3}));
  EXPECT_EQ(Probe::alive, 2);
  EXPECT_FALSE(c.Remove(0));
  // After the removal Count is 2, so 3 is out of range.
  EXPECT_FALSE(c.Remove(3));
  EXPECT_EQ(c.GetAt(3), nullptr);
  c.RemoveAll();
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(Probe::alive, 0);
}

TEST_F(AtlAryContTest, ItemChecksTheIndexAndTellsNullEntries) {
  Container c;
  c.Add(Make(1).Get());
  c.Add(nullptr);
  com::ComPtr<IDispatch> item;
  for (int32_t index : {0, -1, 3}) {
    EXPECT_EQ(c.GetItem(index, item.Put()), E_INVALIDARG) << index;
    EXPECT_FALSE(item);
  }
  // Index 2 is in range but holds null: S_FALSE with a null out-pointer, unlike the E_INVALIDARG
  // above.
  EXPECT_EQ(c.GetItem(2, item.Put()), S_FALSE);
  EXPECT_FALSE(item);
  ASSERT_EQ(c.GetItem(1, item.Put()), S_OK);
  com::Variant tag;
  EXPECT_EQ(com::GetProperty(item.Get(), "Tag", &tag), S_OK);
  EXPECT_EQ(tag.GetI4(), 1);
  EXPECT_EQ(c.GetItem(1, nullptr), E_POINTER);
}

TEST_F(AtlAryContTest, EnumeratorKeepsItsSnapshotAfterChanges) {
  Container c;
  c.Add(Make(1).Get());
  c.Add(nullptr);
  c.Add(Make(3).Get());
  com::ComPtr<IUnknown> before;
  ASSERT_EQ(c.NewEnum(before.Put()), S_OK);
  // The first enumerator was taken before these changes; it still holds Probe 1 after Remove(1),
  // so it reads 1, 0, 3 while the new one reads 0, 3, 4.
  c.Remove(1);
  c.Add(Make(4).Get());
  com::ComPtr<IUnknown> after;
  ASSERT_EQ(c.NewEnum(after.Put()), S_OK);
  EXPECT_EQ(Enumerate(before.Get()), (std::vector<int>{1, 0, 3}));
  EXPECT_EQ(Enumerate(after.Get()), (std::vector<int>{0, 3, 4}));
  EXPECT_EQ(c.NewEnum(nullptr), E_POINTER);
}

TEST_F(AtlAryContTest, SnapshotHoldsItsEntriesUntilTheNextOne) {
  Container c;
  c.Add(Make(1).Get());
  c.FillSnapshot();
  c.RemoveAll();
  EXPECT_EQ(Probe::alive, 1);  // still in the snapshot
  // Probe 1 lived on only in the first snapshot; taking a new one from the now empty container
  // releases it.
  c.FillSnapshot();
  EXPECT_EQ(Probe::alive, 0);
}

}  // namespace
