// In-process tests of the object base, ComPtr, dispatch tables, error objects,
// string tables and the memory property bag.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "variant_printer.h"

#include "com/com.h"
#include "com/string_table.h"


namespace {

using com::ComPtr;
using com::Variant;

// IDerived extends IBase, so an object implementing IDerived must also answer queries for IBase
// and IDispatch. The first test checks this.
struct IBase : IDispatch {
  COM_INTERFACE(IBase, IDispatch, "{0D6B1A10-1111-4C2B-8E6F-2F7C3A9B5D01}");
  virtual HRESULT get_Value(int32_t* value) = 0;
};
struct IDerived : IBase {
  COM_INTERFACE(IDerived, IBase, "{0D6B1A10-1111-4C2B-8E6F-2F7C3A9B5D02}");
  virtual HRESULT put_Value(int32_t value) = 0;
  virtual HRESULT Flags(VARIANT_BOOL on, uint8_t mask, int64_t wide, int16_t* result) = 0;
  virtual HRESULT Child(IBase** child) = 0;
  virtual HRESULT Plain(IUnknown** object) = 0;
  virtual HRESULT Failing(IBase** child) = 0;
  virtual HRESULT putref_Partner(IBase* partner) = 0;
  virtual HRESULT Nothing() = 0;
};
// IOther has no members. Thing lists it beside the dual interface so the tests can check that one
// identity is reached through interfaces that share only IUnknown.
struct IOther : IUnknown {
  COM_INTERFACE(IOther, IUnknown, "{0D6B1A10-1111-4C2B-8E6F-2F7C3A9B5D03}");
};
struct IForwarded : IUnknown {
  COM_INTERFACE(IForwarded, IUnknown, "{0D6B1A10-1111-4C2B-8E6F-2F7C3A9B5D04}");
};

// The getter and setter of Value share DISPID 0, which is the default member that a conversion of
// the object to text goes through. Partner is registered only as PutRef, so a plain PROPERTYPUT on
// DISPID 5 is expected to fail. The static local is built once, on the first call.
const com::DispatchTable& DispatchTableOf(IDerived*) {
  static const com::DispatchTable table = com::DispatchTable::Build<IDerived>({
      com::Get(0, "Value", &IBase::get_Value),
      com::Put(0, "Value", &IDerived::put_Value),
      com::Method(1, "Flags", &IDerived::Flags),
      com::Method(2, "Child", &IDerived::Child),
      com::Method(3, "Plain", &IDerived::Plain),
      com::Method(4, "Failing", &IDerived::Failing),
      com::PutRef(5, "Partner", &IDerived::putref_Partner),
      com::Method(6, "Nothing", &IDerived::Nothing),
  });
  return table;
}

class Thing : public com::Object<Thing, com::DualImpl<IDerived>, IOther> {
 public:
  explicit Thing(int32_t value = 0) : value_(value) {}
  HRESULT get_Value(int32_t* value) override {
    *value = value_;
    return S_OK;
  }
  HRESULT put_Value(int32_t value) override {
    value_ = value;
    return S_OK;
  }
  // With on = VARIANT_TRUE, mask 3 and wide 20 the result is 1000 + 3 + 20 = 1023, which the
  // Dispatch test expects as an int16 result.
  HRESULT Flags(VARIANT_BOOL on, uint8_t mask, int64_t wide, int16_t* result) override {
    *result = static_cast<int16_t>((on == VARIANT_TRUE ? 1000 : 0) + mask + wide);
    return S_OK;
  }
  // The child gets this object's value plus one, so a Thing holding 12 yields a child reading 13.
  HRESULT Child(IBase** child) override { return com::CreateObject<IBase, Thing>(child, value_ + 1); }
  HRESULT Plain(IUnknown** object) override { return com::CreateObject<IUnknown, Thing>(object); }
  // `*child` is left holding a live object while a failure is returned, and the tests expect the
  // caller's dispatch path to release it.
  HRESULT Failing(IBase** child) override {
    Child(child);  // a member that fails after handing out an object must not leak it
    return E_FAIL;
  }
  HRESULT putref_Partner(IBase* partner) override {
    partner_ = partner;
    return S_OK;
  }
  // S_FALSE is a success code with nothing to return, and the test expects the result variant to
  // come back EMPTY.
  HRESULT Nothing() override { return S_FALSE; }

  // Only IForwarded is passed on, and only once forwardTo_ is set; every other IID gets
  // E_NOINTERFACE. The answer comes from the other object, not from this one.
  HRESULT QueryInterfaceMore(const IID& iid, void** result) {
    if (iid != IForwarded::kIid || !forwardTo_) return E_NOINTERFACE;
    return forwardTo_->QueryInterface(iid, result);
  }

  // Refs exposes the reference count so that tests can trace reference arithmetic exactly.
  long Refs() const { return RefCount(); }
  ComPtr<IBase> partner_;
  ComPtr<IUnknown> forwardTo_;

 private:
  int32_t value_;
};

// Forwarded implements nothing but IForwarded. The tests use it as a forwarding target and as an
// object unrelated to IBase.
struct Forwarded : com::Object<Forwarded, IForwarded> {};

TEST(Object, AnswersItsInterfacesAndTheirBases) {
  // LiveObjectCount is process-wide, so the test compares against a baseline. The inner block
  // releases every pointer before the final check.
  const long before = com::LiveObjectCount();
  {
    ComPtr<Thing> thing = com::MakeObject<Thing>(5);
    EXPECT_EQ(thing->Refs(), 1) << "objects start at 0; the first holder takes the first reference";
    EXPECT_EQ(com::LiveObjectCount(), before + 1);
    for (const IID& iid : {IUnknown::kIid, IDispatch::kIid, IBase::kIid, IDerived::kIid, IOther::kIid}) {
      ComPtr<IUnknown> p;
      EXPECT_EQ(thing->QueryInterface(iid, p.PutVoid()), S_OK) << com::FormatGuid(iid);
    }
    ComPtr<IUnknown> none;
    EXPECT_EQ(thing->QueryInterface(IClassFactory::kIid, none.PutVoid()), E_NOINTERFACE);
    EXPECT_FALSE(none);
    EXPECT_EQ(thing->QueryInterface(IUnknown::kIid, nullptr), E_POINTER);

    // One identity whichever interface it is asked through.
    ComPtr<IOther> other = thing.As<IOther>();
    ComPtr<IUnknown> viaOther = other.As<IUnknown>();
    ComPtr<IUnknown> viaBase = thing.As<IBase>().As<IUnknown>();
    // Every interface path must give back the same IUnknown pointer, so the two queries compare
    // equal.
    EXPECT_EQ(viaOther, viaBase);
    EXPECT_EQ(viaBase.Get(), thing->Identity());

    // QueryInterfaceMore passes a query on.
    EXPECT_FALSE(thing.As<IForwarded>());
    // The temporary ComPtr to Forwarded ends with this statement, so forwardTo_ alone keeps that
    // object alive until thing dies. The count check after the block covers it.
    thing->forwardTo_ = com::MakeObject<Forwarded>()->Identity();
    EXPECT_TRUE(thing.As<IForwarded>());
  }
  EXPECT_EQ(com::LiveObjectCount(), before);
}

TEST(ComPtr, AttachDetachCopyTo) {
  ComPtr<Thing> thing = com::MakeObject<Thing>();
  IBase* raw = nullptr;
  // The reference counts are traced step by step: CopyTo adds one (2), Attach adopts it without
  // adding (2), Detach hands it back without releasing (2), Release drops it (1), the converting
  // copy adds one (2), and assigning nullptr releases it (1).
  EXPECT_EQ(thing.CopyTo(&raw), S_OK);
  EXPECT_EQ(thing->Refs(), 2);
  ComPtr<IBase> attached = com::Attach(raw);
  EXPECT_EQ(thing->Refs(), 2);
  IBase* detached = attached.Detach();
  EXPECT_FALSE(attached);
  EXPECT_EQ(thing->Refs(), 2);
  detached->Release();
  ComPtr<IBase> copy = thing;  // converting copy
  EXPECT_EQ(thing->Refs(), 2);
  copy = nullptr;
  EXPECT_EQ(thing->Refs(), 1);
  ComPtr<IOther> none;
  EXPECT_EQ(none.As<IBase>(), nullptr);
}

class Dispatch : public testing::Test {
 protected:
  // thing_ starts at 7, and disp_ is the IDispatch view of the same object.
  ComPtr<Thing> thing_ = com::MakeObject<Thing>(7);
  ComPtr<IDispatch> disp_ = thing_.As<IDispatch>();
};

TEST_F(Dispatch, ConvertsArgumentsAndResults) {
  Variant result;
  // The lower-case name still finds Value, so name lookup ignores case.
  EXPECT_EQ(com::GetProperty(disp_.Get(), "value", &result), S_OK) << "a member of the base interface";
  EXPECT_EQ(result, Variant(7));
  // The text "12" is coerced to the int32 argument of put_Value.
  EXPECT_EQ(com::InvokeByDispid(disp_.Get(), 0, DISPATCH_PROPERTYPUT, {Variant("12")}), S_OK);
  EXPECT_EQ(com::GetProperty(disp_.Get(), "Value", &result), S_OK);
  EXPECT_EQ(result, Variant(12));

  EXPECT_EQ(com::CallMethod(disp_.Get(), "Flags", {Variant(true), Variant(3), Variant("20")}, &result), S_OK);
  EXPECT_EQ(result, Variant(int16_t{1023}));
  // 256 does not fit the uint8_t mask, so the call is refused with DISP_E_OVERFLOW before Flags
  // runs.
  EXPECT_EQ(com::CallMethod(disp_.Get(), "Flags", {Variant(0), Variant(256), Variant(0)}, &result), DISP_E_OVERFLOW);

  // Object results: a dispatch interface comes back as DISPATCH, others as UNKNOWN.
  EXPECT_EQ(com::CallMethod(disp_.Get(), "Child", {}, &result), S_OK);
  ASSERT_EQ(result.Type(), VT_DISPATCH);
  Variant childValue;
  EXPECT_EQ(com::GetProperty(result.GetDispatch(), "Value", &childValue), S_OK);
  EXPECT_EQ(childValue, Variant(13));
  Variant text;
  EXPECT_EQ(result.ChangeType(VT_BSTR, &text), S_OK) << "through the default member";
  EXPECT_EQ(text, Variant("13"));
  EXPECT_EQ(com::CallMethod(disp_.Get(), "Plain", {}, &result), S_OK);
  EXPECT_EQ(result.Type(), VT_UNKNOWN);

  // A failing member: its HRESULT, no result, and the object it made is released.
  result = Variant(1);
  const long before = com::LiveObjectCount();
  EXPECT_EQ(com::CallMethod(disp_.Get(), "Failing", {}, &result), E_FAIL);
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_EQ(com::LiveObjectCount(), before);

  EXPECT_EQ(com::CallMethod(disp_.Get(), "Nothing", {}, &result), S_FALSE);
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_EQ(com::CallMethod(disp_.Get(), "Nothing", {}, nullptr), S_FALSE);
}

TEST_F(Dispatch, PutRefTakesAnObject) {
  ComPtr<Thing> partner = com::MakeObject<Thing>(1);
  const Variant arg(partner.As<IDispatch>().Get());
  // DISPID 5 answers only PROPERTYPUTREF, so a by-value put finds no member.
  EXPECT_EQ(disp_->Invoke(5, DISPATCH_PROPERTYPUT, {arg}, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(disp_->Invoke(5, DISPATCH_PROPERTYPUTREF, {arg}, nullptr), S_OK);
  EXPECT_EQ(thing_->partner_.Get(), partner.As<IBase>().Get());
  EXPECT_EQ(disp_->Invoke(5, DISPATCH_PROPERTYPUTREF, {Variant()}, nullptr), S_OK) << "EMPTY is Nothing";
  EXPECT_FALSE(thing_->partner_);
  ComPtr<Forwarded> unrelated = com::MakeObject<Forwarded>();
  // Forwarded does not answer IBase, so the argument cannot become an IBase and the call fails
  // with a type mismatch.
  EXPECT_EQ(disp_->Invoke(5, DISPATCH_PROPERTYPUTREF, {Variant(unrelated->Identity())}, nullptr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(com::CallMethod(nullptr, "Value"), E_POINTER);
}

TEST(ErrorInfo, OnePerThreadAndTakenOnce) {
  // Error info is kept per thread: the second set replaces the first, the other thread sees none,
  // and GetErrorInfo takes the entry so that nothing is left afterwards. Setting nullptr clears
  // it, which turns the later GetErrorInfo into S_FALSE.
  EXPECT_EQ(com::TakeErrorDescription(), "");
  com::SetErrorInfoText("first");
  com::SetErrorInfoText("second", "Source", IBase::kIid, "help.hlp");
  std::string otherThread = "unset";
  std::thread([&] { otherThread = com::TakeErrorDescription(); }).join();
  EXPECT_EQ(otherThread, "");

  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
  std::string text;
  info->GetDescription(&text);
  EXPECT_EQ(text, "second");
  info->GetHelpFile(&text);
  EXPECT_EQ(text, "help.hlp");
  EXPECT_EQ(com::TakeErrorDescription(), "");

  EXPECT_EQ(SetErrorInfo(0, info.Get()), S_OK);
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(GetErrorInfo(0, info.Put()), S_FALSE);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
}

// Entries are keyed by number, in any order, and keep their inner blanks. An unknown number loads
// as an empty string.
COM_STRING_TABLE({4806, "There is no Module in the Slot."}, {4805, "Two  blanks."});

TEST(StringTable, LoadsByNumber) {
  EXPECT_EQ(com::LoadString(4806), "There is no Module in the Slot.");
  EXPECT_EQ(com::LoadString(4805), "Two  blanks.");
  EXPECT_EQ(com::LoadString(1), "");
}

TEST(MemoryPropertyBag, ReadsWhatWasWrittenInTheTypeAsked) {
  ComPtr<com::MemoryPropertyBag> bag = com::MakeObject<com::MemoryPropertyBag>();
  // Names compare without case, so the third write overwrites the first entry. That entry keeps
  // its first spelling, and the bag still holds two items.
  EXPECT_EQ(bag->Write("SRQInterval", Variant(int16_t{500})), S_OK);
  EXPECT_EQ(bag->Write("SRQEnabled", Variant(false)), S_OK);
  EXPECT_EQ(bag->Write("srqinterval", Variant(int16_t{250})), S_OK) << "names compare without case";
  ASSERT_EQ(bag->Items().size(), 2u);
  EXPECT_EQ(bag->Items()[0].first, "SRQInterval");

  Variant value;
  EXPECT_EQ(bag->Read("SRQINTERVAL", &value), S_OK);
  EXPECT_EQ(value, Variant(int16_t{250}));
  // Read converts to the type already in the target variant. Because asText starts as a string,
  // the stored false reads back as "False". An unknown name gives E_INVALIDARG.
  Variant asText(std::string{});
  EXPECT_EQ(bag->Read("SRQEnabled", &asText), S_OK);
  EXPECT_EQ(asText, Variant("False"));
  EXPECT_EQ(bag->Read("_cx", &value), E_INVALIDARG);
  EXPECT_EQ(bag->Read("SRQEnabled", nullptr), E_POINTER);
}

}  // namespace
