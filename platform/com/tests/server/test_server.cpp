// A small COM server for the runtime's tests: a widget with a dual interface,
// an items collection with an enumerator, events and property-bag persistence.
#include "test_server.h"

#include <vector>

#include "com/com.h"
#include "com/server.h"
#include "com/string_table.h"

namespace comtest {

// Item sits at DISPID 0, which makes it the collection's default member. _NewEnum at
// DISPID_NEWENUM lets a late-bound client enumerate the items. The table is built once, on the
// first call, and shared afterwards.
const com::DispatchTable& DispatchTableOf(ITestItems*) {
  static const com::DispatchTable table = com::DispatchTable::Build<ITestItems>({
      com::Get(0, "Item", &ITestItems::get_Item),
      com::Get(DISPID_NEWENUM, "_NewEnum", &ITestItems::get__NewEnum),
      com::Get(1, "Count", &ITestItems::get_Count),
      com::Method(2, "Add", &ITestItems::Add),
      com::Method(3, "Clear", &ITestItems::Clear),
  });
  return table;
}

// Name and Limit each register a Get and a Put under one DISPID (0 and 7), so reading and writing
// the same id reach different members. Name at 0 is the widget's default value.
const com::DispatchTable& DispatchTableOf(ITestWidget*) {
  static const com::DispatchTable table = com::DispatchTable::Build<ITestWidget>({
      com::Get(0, "Name", &ITestWidget::get_Name),
      com::Put(0, "Name", &ITestWidget::put_Name),
      com::Method(1, "Add", &ITestWidget::Add),
      com::Method(2, "Fail", &ITestWidget::Fail),
      com::Get(3, "Items", &ITestWidget::get_Items),
      com::Method(4, "Describe", &ITestWidget::Describe),
      com::Method(5, "Fire", &ITestWidget::Fire),
      com::Method(6, "IsSame", &ITestWidget::IsSame),
      com::Get(7, "Limit", &ITestWidget::get_Limit),
      com::Put(7, "Limit", &ITestWidget::put_Limit),
  });
  return table;
}

namespace {

class Items : public com::Object<Items, com::DualImpl<ITestItems>, com::SupportErrorInfo<ITestItems>> {
 public:
  // The index is 1-based: with three items, 1 to 3 map to items_[0] to items_[2], while 0 and 4
  // return E_INVALIDARG.
  HRESULT get_Item(int32_t index, std::string* text) override {
    if (text == nullptr) return E_POINTER;
    if (index < 1 || index > static_cast<int32_t>(items_.size())) return E_INVALIDARG;
    *text = items_[static_cast<size_t>(index - 1)];
    return S_OK;
  }
  HRESULT get__NewEnum(IUnknown** enumerator) override {
    // The enumerator receives a copy of the strings as Variants, so an Add or Clear made later
    // does not change what it yields.
    std::vector<com::Variant> snapshot(items_.begin(), items_.end());
    return com::CreateEnumVariant(std::move(snapshot), enumerator);
  }
  HRESULT get_Count(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(items_.size());
    return S_OK;
  }
  HRESULT Add(const std::string& text) override {
    items_.push_back(text);
    return S_OK;
  }
  HRESULT Clear() override {
    items_.clear();
    return S_OK;
  }

 private:
  std::vector<std::string> items_;
};

// The widget holds a name, two per-channel limits and its own Items collection. It reports changes
// through its connection points and saves the name and limits to a property bag.
class Widget : public com::Object<Widget, com::DualImpl<ITestWidget>, com::SupportErrorInfo<ITestWidget>,
                                  com::ConnectionPointContainerImpl<ITestWidgetEvents, IPropertyNotifySink>,
                                  IPersistPropertyBag> {
 public:
  // Makes the collection that get_Items hands out, so the same collection comes back on each call;
  // a null result from MakeObject is reported as E_OUTOFMEMORY.
  HRESULT FinalConstruct() {
    items_ = com::MakeObject<Items>();
    return items_ ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT get_Name(std::string* name) override {
    if (name == nullptr) return E_POINTER;
    *name = name_;
    return S_OK;
  }
  HRESULT put_Name(const std::string& name) override {
    name_ = name;
    // Tells property sinks that DISPID 0, Name, has changed; this happens after the new value is
    // stored.
    FireOnChanged(0);
    return S_OK;
  }
  HRESULT Add(int16_t a, double b, double* sum) override {
    if (sum == nullptr) return E_POINTER;
    *sum = a + b;
    return S_OK;
  }
  HRESULT Fail(int32_t code) override {
    // Severity 1 with FACILITY_CONTROL (0xA) gives 0x800A0000 plus code, e.g. code 5 gives
    // 0x800A0005. The error object carries the loaded text and the code, with source
    // ComTest.Widget and the ITestWidget IID.
    const HRESULT hr = MAKE_HRESULT(1, FACILITY_CONTROL, code);
    com::SetErrorInfoText(com::LoadString(kWidgetFailureText) + " " + std::to_string(code), "ComTest.Widget",
                          ITestWidget::kIid);
    return hr;
  }
  HRESULT get_Items(ITestItems** items) override { return items_.CopyTo(items); }
  HRESULT Describe(const com::Variant& optional, std::string* text) override {
    if (text == nullptr) return E_POINTER;
    // A left-out optional argument arrives as the Missing variant and is answered with the word
    // missing instead of being converted.
    if (optional.IsMissing()) {
      *text = "missing";
      return S_OK;
    }
    com::Variant converted;
    // Converts to text by the Variant rules, and the conversion's HRESULT is returned as it is.
    const HRESULT hr = optional.ChangeType(VT_BSTR, &converted);
    *text = converted.GetString();
    return hr;
  }
  HRESULT Fire(int16_t value) override {
    // Sends Changed(value) through IDispatch to the connected ITestWidgetEvents sinks, using
    // DISPID_Changed from the header.
    FireDispatch(ITestWidgetEvents::kIid, DISPID_Changed, {com::Variant(value)});
    return S_OK;
  }
  HRESULT IsSame(ITestWidget* other, VARIANT_BOOL* same) override {
    if (same == nullptr) return E_POINTER;
    *same = ToVariantBool(other == static_cast<ITestWidget*>(this));
    return S_OK;
  }
  HRESULT get_Limit(uint8_t channel, float* limit) override {
    if (limit == nullptr) return E_POINTER;
    // Only channels 1 and 2 exist, and channel c uses limits_[c - 1].
    if (channel < 1 || channel > 2) return E_INVALIDARG;
    *limit = limits_[channel - 1];
    return S_OK;
  }
  HRESULT put_Limit(uint8_t channel, float limit) override {
    if (channel < 1 || channel > 2) return E_INVALIDARG;
    limits_[channel - 1] = limit;
    return S_OK;
  }

  // IPersistPropertyBag: the name and the two limits.
  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_Widget;
    return S_OK;
  }
  HRESULT InitNew() override {
    name_.clear();
    limits_[0] = limits_[1] = 0;
    return S_OK;
  }
  HRESULT Load(IPropertyBag* bag) override {
    if (bag == nullptr) return E_POINTER;
    // Each Read gets a Variant that already holds the wanted type, first text and then float, and
    // the value is taken only on success. A property missing from the bag therefore keeps its
    // current value.
    com::Variant name(std::string{});
    if (SUCCEEDED(bag->Read("Name", &name))) name_ = name.GetString();
    for (int i = 0; i < 2; ++i) {
      com::Variant limit(0.0f);
      // The keys Limit1 and Limit2 hold limits_[0] and limits_[1], and Save writes the same keys.
      if (SUCCEEDED(bag->Read("Limit" + std::to_string(i + 1), &limit))) limits_[i] = limit.GetR4();
    }
    return S_OK;
  }
  // Neither the flags nor the results of Write are looked at, so once bag is non-null Save reports
  // S_OK.
  HRESULT Save(IPropertyBag* bag, bool, bool) override {
    if (bag == nullptr) return E_POINTER;
    bag->Write("Name", com::Variant(name_));
    for (int i = 0; i < 2; ++i) bag->Write("Limit" + std::to_string(i + 1), com::Variant(limits_[i]));
    return S_OK;
  }

 private:
  std::string name_;
  float limits_[2] = {0, 0};
  com::ComPtr<Items> items_;
};

// The registration script creates the versioned and the version-independent ProgID, plus the CLSID
// key with its in-process server and apartment threading. Its GUIDs must match CLSID_Widget and
// LIBID_ComTest in test_server.h.
constexpr const char* kWidgetScript = R"(
HKCR
{
    ComTest.Widget.1 = s 'Widget Class'
    {
        CLSID = s '{6C1D5E40-2F4B-4C8A-9E11-0A7B3C5D9F01}'
    }
    ComTest.Widget = s 'Widget Class'
    {
        CurVer = s 'ComTest.Widget.1'
    }
    NoRemove CLSID
    {
        ForceRemove {6C1D5E40-2F4B-4C8A-9E11-0A7B3C5D9F01} = s 'Widget Class'
        {
            ProgID = s 'ComTest.Widget.1'
            VersionIndependentProgID = s 'ComTest.Widget'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            'TypeLib' = s '{6C1D5E4F-2F4B-4C8A-9E11-0A7B3C5D9F01}'
        }
    }
}
)";

}  // namespace
}  // namespace comtest

// This text is what Fail reads back through LoadString.
COM_STRING_TABLE({comtest::kWidgetFailureText, "Widget failure"});
// Makes Widget the class for CLSID_Widget and gives it kWidgetScript for registration.
COM_OBJECT_ENTRY(comtest::CLSID_Widget, comtest::Widget, comtest::kWidgetScript);

// Type library ComTest 1.0, which names the two dual interfaces ITestWidget and ITestItems.
COM_TYPE_LIBRARY({
    comtest::LIBID_ComTest, 1, 0, "ComTest 1.0 Type Library", {},
    {{comtest::ITestWidget::kIid, "ITestWidget"}, {comtest::ITestItems::kIid, "ITestItems"}},
});

COM_SERVER_EXPORTS()
