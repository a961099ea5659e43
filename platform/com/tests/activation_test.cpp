// Round trip through the runtime: the test server library is registered into a
// temporary state root with the real regsvr tool and called from here only
// through COM (it is not linked into this program).
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "com/com.h"
#include "os/registry.h"
#include "os/testing/scoped_state_root.h"
#include "server/test_server.h"
#include "variant_printer.h"

// The program must declare environ itself. It is passed to posix_spawn so that regsvr inherits the
// state root.
extern char** environ;

namespace {

using com::ComPtr;
using com::Variant;
using comtest::ITestItems;
using comtest::ITestWidget;
using comtest::ITestWidgetEvents;
using testing::HasSubstr;

// Runs regsvr with `args` (environment inherited, so it sees our state root).
int RunRegsvr(const std::vector<std::string>& args) {
  std::vector<std::string> all = {COM_TEST_REGSVR};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // posix_spawn wants char* arguments. The strings in all stay alive until the child has been
  // waited for.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // A spawn or wait failure, or a child killed by a signal, gives -1, which no caller expects as
  // an exit code.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ServerPath() { return COM_TEST_SERVER; }

// DllCanUnloadNow of the server library, which the runtime has loaded.
HRESULT ServerCanUnloadNow() {
  // RTLD_NOLOAD returns a handle only when the library is already loaded, so this never loads the
  // server itself. E_UNEXPECTED means the runtime has not loaded it.
  void* handle = dlopen(COM_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return E_UNEXPECTED;
  auto entry = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow"));
  const HRESULT hr = entry != nullptr ? entry() : E_UNEXPECTED;
  // dlclose drops only the reference that dlopen just added.
  dlclose(handle);
  return hr;
}

// Every test starts on a COM-initialised thread with the server registered in
// a state root of its own.
class RegisteredServer : public testing::Test {
 protected:
  void SetUp() override {
    // Registration runs silently (/s) and must exit 0. An assertion in SetUp ends the test before
    // its body runs.
    ASSERT_EQ(RunRegsvr({"/s", ServerPath()}), 0);
    ASSERT_TRUE(SUCCEEDED(init_.Result()));
  }
  // Clears any error description a test left behind, so it cannot show up in the next test.
  void TearDown() override { com::TakeErrorDescription(); }

  ComPtr<ITestWidget> NewWidget() {
    ComPtr<ITestWidget> widget;
    // EXPECT rather than ASSERT, because the function returns a value. Callers check the pointer.
    EXPECT_EQ(com::CreateInstance(comtest::kWidgetProgId, widget), S_OK);
    return widget;
  }

  // Declared before init_, so the state root exists before CoInitialize and is torn down after
  // CoUninitialize.
  os::testing::ScopedStateRoot root_;
  com::ScopedCoInitialize init_;
};

TEST_F(RegisteredServer, CreationNeedsCoInitializeOnTheCallingThread) {
  HRESULT onFreshThread = S_OK;
  // A thread that never called CoInitialize may not create objects.
  std::thread([&] {
    void* object = nullptr;
    onFreshThread = CoCreateInstance(comtest::CLSID_Widget, nullptr, CLSCTX_INPROC_SERVER, IUnknown::kIid, &object);
  }).join();
  EXPECT_EQ(onFreshThread, CO_E_NOTINITIALIZED);

  HRESULT afterUninitialize = S_OK;
  std::thread([&] {
    // Initialisation is counted. A second call on the same thread returns S_FALSE and needs its
    // own CoUninitialize, and asking for another threading model is refused.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    ComPtr<IUnknown> stillInitialised;
    // One CoUninitialize out of two leaves the thread initialised.
    EXPECT_EQ(com::CreateInstance(comtest::kWidgetProgId, stillInitialised), S_OK);
    // The object is released while the thread is still initialised; the next CoUninitialize then
    // ends it.
    stillInitialised.Reset();
    CoUninitialize();
    ComPtr<IUnknown> object;
    afterUninitialize = com::CreateInstance(comtest::kWidgetProgId, object);
  }).join();
  EXPECT_EQ(afterUninitialize, CO_E_NOTINITIALIZED);
}

TEST_F(RegisteredServer, ProgIdsResolveToTheClass) {
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(comtest::kWidgetProgId, &clsid), S_OK);
  EXPECT_EQ(clsid, comtest::CLSID_Widget);
  // Reset so the next check shows that the lookup actually wrote the value.
  clsid = GUID_NULL;
  EXPECT_EQ(CLSIDFromProgID(comtest::kWidgetIndependentProgId, &clsid), S_OK) << "through CurVer";
  EXPECT_EQ(clsid, comtest::CLSID_Widget);
  EXPECT_EQ(CLSIDFromProgID("ComTest.NoSuchClass", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID("CLSID\\{6C1D5E40-2F4B-4C8A-9E11-0A7B3C5D9F01}", &clsid), CO_E_CLASSSTRING)
      << "a ProgID is one key name";
  std::string progId;
  EXPECT_EQ(ProgIDFromCLSID(comtest::CLSID_Widget, &progId), S_OK);
  EXPECT_EQ(progId, comtest::kWidgetProgId);

  ComPtr<ITestWidget> byClsidText;
  // CreateInstance accepts braced CLSID text in place of a ProgID.
  EXPECT_EQ(com::CreateInstance("{6C1D5E40-2F4B-4C8A-9E11-0A7B3C5D9F01}", byClsidText), S_OK);
  ComPtr<ITestWidget> byIndependentProgId;
  EXPECT_EQ(com::CreateInstance(comtest::kWidgetIndependentProgId, byIndependentProgId), S_OK);
}

TEST_F(RegisteredServer, RegistrationWritesClassAndTypeLibraryKeys) {
  using os::reg::Hive;
  const std::string clsidKey = "CLSID\\" + com::FormatGuid(comtest::CLSID_Widget);
  // An empty value name reads the key's default value.
  const auto server = os::reg::GetValue(Hive::ClassesRoot, clsidKey + "\\InprocServer32", "");
  ASSERT_TRUE(server.has_value());
  EXPECT_EQ(server->text, ServerPath());
  // The threading model is written by the class script from the class info.
  EXPECT_EQ(os::reg::GetValue(Hive::ClassesRoot, clsidKey + "\\InprocServer32", "ThreadingModel")->text, "Apartment");
  const std::string typeLibKey = "TypeLib\\" + com::FormatGuid(comtest::LIBID_ComTest) + "\\1.0";
  EXPECT_EQ(os::reg::GetValue(Hive::ClassesRoot, typeLibKey, "")->text, "ComTest 1.0 Type Library");
  // The '0' subkey of the version key keeps the module path under 'linux', as TypeLibScript writes
  // it.
  EXPECT_EQ(os::reg::GetValue(Hive::ClassesRoot, typeLibKey + "\\0\\linux", "")->text, ServerPath());
  const std::string interfaceKey = "Interface\\" + com::FormatGuid(ITestWidget::kIid);
  EXPECT_EQ(os::reg::GetValue(Hive::ClassesRoot, interfaceKey, "")->text, "ITestWidget");
  EXPECT_EQ(os::reg::GetValue(Hive::ClassesRoot, interfaceKey + "\\TypeLib", "")->text,
            com::FormatGuid(comtest::LIBID_ComTest));
}

TEST_F(RegisteredServer, VtableCallsReachTheServer) {
  ComPtr<ITestWidget> widget = NewWidget();
  ASSERT_TRUE(widget);
  EXPECT_EQ(widget->put_Name("Supply 1"), S_OK);
  std::string name;
  EXPECT_EQ(widget->get_Name(&name), S_OK);
  EXPECT_EQ(name, "Supply 1");
  double sum = 0;
  EXPECT_EQ(widget->Add(2, 0.5, &sum), S_OK);
  EXPECT_EQ(sum, 2.5);

  ComPtr<IDispatch> asDispatch;
  EXPECT_EQ(widget.As(asDispatch), S_OK);
  ComPtr<IUnknown> identity1, identity2;
  widget.As(identity1);
  asDispatch.As(identity2);
  // Both queries for IUnknown must give the same pointer, which is COM identity.
  EXPECT_EQ(identity1, identity2);
  ComPtr<IClassFactory> notImplemented;
  // A query for an interface the widget lacks fails with E_NOINTERFACE.
  EXPECT_EQ(widget.As(notImplemented), E_NOINTERFACE);
}

TEST_F(RegisteredServer, DispatchCallsByDispidAndByName) {
  ComPtr<ITestWidget> widget = NewWidget();
  ComPtr<IDispatch> disp = widget.As<IDispatch>();
  ASSERT_TRUE(disp);

  DISPID id = 0;
  // Name lookup ignores case, so "aDD" finds Add with DISPID 1.
  EXPECT_EQ(disp->GetIDsOfNames("aDD", &id), S_OK);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(disp->GetIDsOfNames("Subtract", &id), DISP_E_UNKNOWNNAME);

  Variant result;
  // The argument conversion trims " 3" and parses it to 3, so 3 + 2.5 comes back as the R8 5.5.
  EXPECT_EQ(com::InvokeByDispid(disp.Get(), 1, DISPATCH_METHOD, {Variant(" 3"), Variant(2.5)}, &result), S_OK);
  EXPECT_EQ(result, Variant(5.5));

  // Property names are also matched without regard to case.
  EXPECT_EQ(com::PutProperty(disp.Get(), "NAME", Variant("Load 2")), S_OK);
  EXPECT_EQ(com::GetProperty(disp.Get(), "name", &result), S_OK);
  EXPECT_EQ(result, Variant("Load 2"));
  std::string name;
  widget->get_Name(&name);
  EXPECT_EQ(name, "Load 2");

  // An indexed property: Limit(channel) with a uint8 index and a float value.
  EXPECT_EQ(com::PutProperty(disp.Get(), "Limit", Variant(12.5), {Variant(int16_t{2})}), S_OK);
  // The index given as text "2" reaches the same channel as int16 2. The value comes back as R4
  // 12.5, the member's own type.
  EXPECT_EQ(com::GetProperty(disp.Get(), "Limit", &result, {Variant("2")}), S_OK);
  EXPECT_EQ(result, Variant(12.5f));
  EXPECT_EQ(com::GetProperty(disp.Get(), "Limit", &result, {Variant(3)}), E_INVALIDARG) << "the member's own result";

  // An interface argument and a VARIANT_BOOL result.
  EXPECT_EQ(com::CallMethod(disp.Get(), "IsSame", {Variant(disp.Get())}, &result), S_OK);
  EXPECT_EQ(result, Variant(VARIANT_TRUE));
  ComPtr<ITestWidget> other = NewWidget();
  EXPECT_EQ(com::CallMethod(disp.Get(), "IsSame", {Variant(other.As<IDispatch>())}, &result), S_OK);
  EXPECT_EQ(result, Variant(VARIANT_FALSE));

  // An object result comes back as DISPATCH.
  EXPECT_EQ(com::GetProperty(disp.Get(), "Items", &result), S_OK);
  // Items returns an object, and calls on it go through the same dispatch helpers.
  ASSERT_EQ(result.Type(), VT_DISPATCH);
  EXPECT_EQ(com::CallMethod(result.GetDispatch(), "Add", {Variant("x")}), S_OK);
  Variant count;
  EXPECT_EQ(com::GetProperty(result.GetDispatch(), "Count", &count), S_OK);
  EXPECT_EQ(count, Variant(1));
}

TEST_F(RegisteredServer, DispatchReportsCallsThatDoNotFit) {
  ComPtr<IDispatch> disp = NewWidget().As<IDispatch>();
  ASSERT_TRUE(disp);
  Variant result;
  struct Case {
    const char* what;
    DISPID id;
    uint16_t flags;
    std::vector<Variant> args;
    HRESULT expected;
  };
  // Each row is a raw Invoke whose expected HRESULT reflects how the call does not fit the member:
  // wrong DISPID, wrong kind, wrong count or an argument that will not convert.
  const std::vector<Case> cases = {
      {"unknown DISPID", 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {"method called as a put", 1, DISPATCH_PROPERTYPUT, {Variant(1)}, DISP_E_MEMBERNOTFOUND},
      {"too few arguments", 1, DISPATCH_METHOD, {Variant(1)}, DISP_E_BADPARAMCOUNT},
      {"too many arguments", 1, DISPATCH_METHOD, {Variant(1), Variant(2), Variant(3)}, DISP_E_BADPARAMCOUNT},
      {"text that is no number", 1, DISPATCH_METHOD, {Variant("abc"), Variant(1)}, DISP_E_TYPEMISMATCH},
      {"16-bit overflow", 1, DISPATCH_METHOD, {Variant(40000), Variant(1)}, DISP_E_OVERFLOW},
      {"missing required argument", 1, DISPATCH_METHOD, {Variant::Missing(), Variant(1)}, DISP_E_PARAMNOTOPTIONAL},
      {"number for an object", 6, DISPATCH_METHOD, {Variant(5)}, DISP_E_TYPEMISMATCH},
  };
  for (const Case& c : cases) {
    // Reset before each row so that no row sees another row's result.
    result = Variant(123);
    EXPECT_EQ(disp->Invoke(c.id, c.flags, c.args, &result), c.expected) << c.what;
  }

  // An optional argument left out arrives as "missing".
  EXPECT_EQ(com::CallMethod(disp.Get(), "Describe", {}, &result), S_OK);
  EXPECT_EQ(result, Variant("missing"));
  EXPECT_EQ(com::CallMethod(disp.Get(), "Describe", {Variant(2.5)}, &result), S_OK);
  EXPECT_EQ(result, Variant("2.5"));
  // Method and get together (as Basic calls a property with arguments).
  EXPECT_EQ(disp->Invoke(0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result), S_OK);
  // The default member, DISPID 0, answers with an empty string on a fresh widget.
  EXPECT_EQ(result, Variant(""));
}

TEST_F(RegisteredServer, ErrorObjectCrossesBackWithItsDescription) {
  ComPtr<ITestWidget> widget = NewWidget();
  const HRESULT expected = static_cast<HRESULT>(0x800A002A);
  // The failure HRESULT comes straight back from the vtable call, and the error object is left for
  // the caller.
  EXPECT_EQ(widget->Fail(42), expected);
  ComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the thread's error object, which the server set before returning.
  ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
  std::string description, source;
  GUID guid;
  info->GetDescription(&description);
  info->GetSource(&source);
  info->GetGUID(&guid);
  EXPECT_EQ(description, "Widget failure 42") << "text from the server's own string table";
  EXPECT_EQ(source, "ComTest.Widget");
  // The GUID names the interface that raised the error.
  EXPECT_EQ(guid, ITestWidget::kIid);
  EXPECT_EQ(GetErrorInfo(0, info.Put()), S_FALSE) << "taking the error object clears it";
  // The second call also clears the out pointer.
  EXPECT_FALSE(info);

  // Through dispatch: the member's own HRESULT, the error object still set.
  Variant result;
  EXPECT_EQ(com::CallMethod(widget.As<IDispatch>().Get(), "Fail", {Variant(7)}, &result),
            static_cast<HRESULT>(0x800A0007));
  // The dispatch path leaves the error object in place for the caller to read.
  EXPECT_EQ(com::TakeErrorDescription(), "Widget failure 7");

  ComPtr<ISupportErrorInfo> support = widget.As<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(ITestWidget::kIid), S_OK);
  // Only the widget's own interface reports rich errors; IDispatch does not.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IDispatch::kIid), S_FALSE);
}

std::vector<std::string> EnumerateTexts(IEnumVARIANT* enumerator) {
  std::vector<std::string> texts;
  Variant item;
  uint32_t fetched = 0;
  while (enumerator->Next(1, &item, &fetched) == S_OK && fetched == 1) texts.push_back(item.GetString());
  return texts;
}

TEST_F(RegisteredServer, EnumeratorKeepsItsSnapshot) {
  ComPtr<ITestWidget> widget = NewWidget();
  ComPtr<ITestItems> items;
  ASSERT_EQ(widget->get_Items(items.Put()), S_OK);
  items->Add("a");
  items->Add("b");

  // The DISPID_NEWENUM property yields the enumerator as an UNKNOWN value.
  Variant newEnum;
  ASSERT_EQ(com::InvokeByDispid(items.As<IDispatch>().Get(), DISPID_NEWENUM, DISPATCH_PROPERTYGET, {}, &newEnum),
            S_OK);
  ASSERT_EQ(newEnum.Type(), VT_UNKNOWN);
  ComPtr<IEnumVARIANT> enumerator = ComPtr<IUnknown>(newEnum.GetUnknown()).As<IEnumVARIANT>();
  ASSERT_TRUE(enumerator);

  // These changes come after the enumerator was made: an add, a clear and another add.
  items->Add("c");
  items->Clear();
  items->Add("z");

  ComPtr<IEnumVARIANT> clone;
  // The clone starts at the same position and shares the same snapshot.
  ASSERT_EQ(enumerator->Clone(clone.Put()), S_OK);
  // Both still see only the two items present when the enumerator was made.
  EXPECT_THAT(EnumerateTexts(enumerator.Get()), testing::ElementsAre("a", "b"));
  EXPECT_THAT(EnumerateTexts(clone.Get()), testing::ElementsAre("a", "b"));

  Variant three[3];
  uint32_t fetched = 9;
  EXPECT_EQ(enumerator->Reset(), S_OK);
  // Asking for three items with two left fetches two and returns S_FALSE. fetched was preset to 9
  // to show that it gets written.
  EXPECT_EQ(enumerator->Next(3, three, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(three[1], Variant("b"));
  EXPECT_EQ(enumerator->Reset(), S_OK);
  // Skipping one of two items is a full skip and returns S_OK; what remains is "b".
  EXPECT_EQ(enumerator->Skip(1), S_OK);
  EXPECT_THAT(EnumerateTexts(enumerator.Get()), testing::ElementsAre("b"));
  // At the end no item is left, so the skip falls short and returns S_FALSE.
  EXPECT_EQ(enumerator->Skip(1), S_FALSE);
}

// A client-side sink for the widget's events and property changes.
class Sink : public com::Object<Sink, ITestWidgetEvents, IPropertyNotifySink> {
 public:
  HRESULT GetIDsOfNames(const std::string&, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, uint16_t flags, const std::vector<Variant>& args, Variant*) override {
    // Anything other than a one-argument Changed method call is refused.
    if (id != comtest::DISPID_Changed || flags != DISPATCH_METHOD || args.size() != 1) return DISP_E_MEMBERNOTFOUND;
    received.push_back(args[0].GetI2());
    if (onEvent) onEvent();
    return S_OK;
  }
  HRESULT OnChanged(DISPID id) override {
    changed.push_back(id);
    return S_OK;
  }
  // Allows every edit.
  HRESULT OnRequestEdit(DISPID) override { return S_OK; }

  std::vector<int16_t> received;
  std::vector<DISPID> changed;
  std::function<void()> onEvent;
};

class ConnectionPoints : public RegisteredServer {
 protected:
  void SetUp() override {
    RegisteredServer::SetUp();
    widget_ = NewWidget();
    ASSERT_TRUE(widget_);
    ComPtr<IConnectionPointContainer> container = widget_.As<IConnectionPointContainer>();
    ASSERT_TRUE(container);
    // Each test starts with the event connection point of a fresh widget.
    ASSERT_EQ(container->FindConnectionPoint(ITestWidgetEvents::kIid, events_.Put()), S_OK);
  }
  uint32_t Advise(Sink* sink) {
    uint32_t cookie = 0;
    // A refused advise sets the cookie to 0, so a successful one must give a nonzero cookie.
    EXPECT_EQ(events_->Advise(sink->Identity(), &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    return cookie;
  }

  ComPtr<ITestWidget> widget_;
  ComPtr<IConnectionPoint> events_;
};

TEST_F(ConnectionPoints, AdviseFireUnadvise) {
  ComPtr<Sink> sink = com::MakeObject<Sink>();
  const uint32_t cookie = Advise(sink.Get());
  EXPECT_EQ(widget_->Fire(7), S_OK);
  EXPECT_EQ(widget_->Fire(-3), S_OK);
  EXPECT_THAT(sink->received, testing::ElementsAre(7, -3));

  // The first Unadvise spends the cookie. Reusing it fails, and later events no longer reach the
  // sink.
  EXPECT_EQ(events_->Unadvise(cookie), S_OK);
  EXPECT_EQ(events_->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  widget_->Fire(8);
  EXPECT_THAT(sink->received, testing::ElementsAre(7, -3));

  // Property-change sinks hear about put_Name.
  ComPtr<IConnectionPointContainer> container = widget_.As<IConnectionPointContainer>();
  ComPtr<IConnectionPoint> propertyPoint;
  ASSERT_EQ(container->FindConnectionPoint(IPropertyNotifySink::kIid, propertyPoint.Put()), S_OK);
  uint32_t propertyCookie = 0;
  ASSERT_EQ(propertyPoint->Advise(sink->Identity(), &propertyCookie), S_OK);
  widget_->put_Name("x");
  // put_Name reports DISPID 0 to property-change sinks.
  EXPECT_THAT(sink->changed, testing::ElementsAre(0));
  propertyPoint->Unadvise(propertyCookie);

  ComPtr<IConnectionPoint> none;
  // An interface without a connection point gives CONNECT_E_NOCONNECTION.
  EXPECT_EQ(container->FindConnectionPoint(IClassFactory::kIid, none.Put()), CONNECT_E_NOCONNECTION);
  IID iid;
  EXPECT_EQ(events_->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, ITestWidgetEvents::kIid);
  ComPtr<IConnectionPointContainer> back;
  EXPECT_EQ(events_->GetConnectionPointContainer(back.Put()), S_OK);
  // The connection point leads back to the same container object.
  EXPECT_EQ(back, container);
}

TEST_F(ConnectionPoints, SinksThatUnadviseDuringTheEventDoNotBreakTheLoop) {
  ComPtr<Sink> first = com::MakeObject<Sink>();
  ComPtr<Sink> second = com::MakeObject<Sink>();
  const uint32_t firstCookie = Advise(first.Get());
  const uint32_t secondCookie = Advise(second.Get());
  // The first sink disconnects both sinks and lets its own last reference go.
  first->onEvent = [&] {
    events_->Unadvise(firstCookie);
    events_->Unadvise(secondCookie);
  };
  first.Reset();  // the connection holds it now
  widget_->Fire(1);
  EXPECT_THAT(second->received, testing::ElementsAre(1)) << "the event reaches the sinks of its snapshot";
  // After both unadvises, no sink hears the second event.
  widget_->Fire(2);
  EXPECT_THAT(second->received, testing::ElementsAre(1));
}

TEST_F(ConnectionPoints, SinkThatReleasesTheSourceDuringTheEvent) {
  ComPtr<Sink> sink = com::MakeObject<Sink>();
  Advise(sink.Get());
  // After Detach and events_.Reset, raw holds the only reference to the widget held here.
  ITestWidget* raw = widget_.Detach();
  events_.Reset();
  sink->onEvent = [&] { raw->Release(); };  // the last reference of the source goes
  // Fire must still return and deliver to the sink, even though the widget's last reference goes
  // during the call.
  EXPECT_EQ(raw->Fire(5), S_OK);
  EXPECT_THAT(sink->received, testing::ElementsAre(5));
}

TEST_F(ConnectionPoints, AdviseRefusesASinkWithoutTheInterface) {
  ComPtr<com::MemoryPropertyBag> notASink = com::MakeObject<com::MemoryPropertyBag>();
  uint32_t cookie = 99;
  // A property bag does not implement the event interface, so Advise refuses it and clears the
  // cookie that was preset to 99.
  EXPECT_EQ(events_->Advise(notASink->Identity(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(events_->EnumConnections(connections.Put()), S_OK);
  CONNECTDATA data;
  // No connection was recorded: the enumerator is empty, and Next accepts a null fetched pointer.
  EXPECT_EQ(connections->Next(1, &data, nullptr), S_FALSE);
}

TEST_F(RegisteredServer, PropertiesPersistThroughAPropertyBag) {
  ComPtr<ITestWidget> widget = NewWidget();
  widget->put_Name("Bench supply");
  widget->put_Limit(1, 30.5f);
  ComPtr<com::MemoryPropertyBag> bag = com::MakeObject<com::MemoryPropertyBag>();
  // Save writes the name and the limit into the in-memory bag.
  ASSERT_EQ(widget.As<IPersistPropertyBag>()->Save(bag.Get(), true, true), S_OK);

  ComPtr<ITestWidget> restored = NewWidget();
  ComPtr<IPersistPropertyBag> persist = restored.As<IPersistPropertyBag>();
  ASSERT_TRUE(persist);
  // InitNew comes first, then Load from the bag that the other widget saved.
  EXPECT_EQ(persist->InitNew(), S_OK);
  EXPECT_EQ(persist->Load(bag.Get()), S_OK);
  std::string name;
  float limit = 0;
  restored->get_Name(&name);
  restored->get_Limit(1, &limit);
  EXPECT_EQ(name, "Bench supply");
  EXPECT_EQ(limit, 30.5f);
  CLSID clsid;
  // GetClassID reports the widget's class.
  EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, comtest::CLSID_Widget);
}

TEST_F(RegisteredServer, DllCanUnloadNowTracksLiveObjectsAndLocks) {
  // Objects of this program do not count for the server library: the counts are per library.
  ComPtr<com::MemoryPropertyBag> ownObject = com::MakeObject<com::MemoryPropertyBag>();
  EXPECT_GT(com::LiveObjectCount(), 0);
  EXPECT_EQ(ServerCanUnloadNow(), S_OK);

  ComPtr<ITestWidget> widget = NewWidget();
  // A live widget keeps the server library from unloading.
  EXPECT_EQ(ServerCanUnloadNow(), S_FALSE);
  const long ownCount = com::LiveObjectCount();
  ComPtr<ITestItems> items;
  widget->get_Items(items.Put());
  widget.Reset();
  EXPECT_EQ(ServerCanUnloadNow(), S_FALSE) << "the items collection still lives";
  // This program's own count did not move while the server's objects came and went.
  EXPECT_EQ(com::LiveObjectCount(), ownCount);
  items.Reset();
  EXPECT_EQ(ServerCanUnloadNow(), S_OK);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(comtest::CLSID_Widget, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::kIid,
                             factory.PutVoid()),
            S_OK);
  // A lock keeps the library loaded with no objects alive, even after the factory is released.
  EXPECT_EQ(factory->LockServer(true), S_OK);
  factory.Reset();
  EXPECT_EQ(ServerCanUnloadNow(), S_FALSE) << "locked";
  ASSERT_EQ(CoGetClassObject(comtest::CLSID_Widget, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::kIid,
                             factory.PutVoid()),
            S_OK);
  // The lock taken through the first factory is released through a second one.
  EXPECT_EQ(factory->LockServer(false), S_OK);
  // object is preset to a non-null value, so the check below shows that the factory clears it.
  void* object = &factory;
  IUnknown* outer = factory.Get();
  // Passing an outer object asks for aggregation, which the widget's factory refuses.
  EXPECT_EQ(factory->CreateInstance(outer, ITestWidget::kIid, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  factory.Reset();
  EXPECT_EQ(ServerCanUnloadNow(), S_OK);
}

TEST_F(RegisteredServer, UnregisterRemovesTheClass) {
  // Unregisters in the same state root the fixture registered into.
  ASSERT_EQ(RunRegsvr({"/u", "/s", ServerPath()}), 0);
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(comtest::CLSID_Widget, nullptr, CLSCTX_INPROC_SERVER, IUnknown::kIid, &object),
            REGDB_E_CLASSNOTREG);
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(comtest::kWidgetProgId, &clsid), CO_E_CLASSSTRING);
  using os::reg::Hive;
  // The class, type library and interface keys are gone, and so is the independent ProgID. The
  // CLSID root stays because the class script marks it NoRemove.
  EXPECT_FALSE(os::reg::KeyExists(Hive::ClassesRoot, "CLSID\\" + com::FormatGuid(comtest::CLSID_Widget)));
  EXPECT_FALSE(os::reg::KeyExists(Hive::ClassesRoot, "TypeLib\\" + com::FormatGuid(comtest::LIBID_ComTest)));
  EXPECT_FALSE(os::reg::KeyExists(Hive::ClassesRoot, "Interface\\" + com::FormatGuid(ITestWidget::kIid)));
  EXPECT_TRUE(os::reg::KeyExists(Hive::ClassesRoot, "CLSID")) << "NoRemove";
  EXPECT_FALSE(os::reg::KeyExists(Hive::ClassesRoot, comtest::kWidgetIndependentProgId));
}

TEST_F(RegisteredServer, ServerLibraryThatDoesNotLoad) {
  using os::reg::Hive;
  // This class has only an InprocServer32 key, which points at a file that is not there.
  const CLSID missing = com::GuidFromText("{6C1D5E4A-2F4B-4C8A-9E11-0A7B3C5D9F01}");
  const std::string key = "CLSID\\" + com::FormatGuid(missing) + "\\InprocServer32";
  ASSERT_TRUE(os::reg::SetValue(Hive::ClassesRoot, key, "", os::reg::Value::String("/nonexistent/libgone.so")));
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(missing, nullptr, CLSCTX_INPROC_SERVER, IUnknown::kIid, &object), CO_E_DLLNOTFOUND);
  // The error description names the file that failed to load.
  EXPECT_THAT(com::TakeErrorDescription(), HasSubstr("libgone.so"));

  // A bare file name is refused before any load is tried.
  ASSERT_TRUE(os::reg::SetValue(Hive::ClassesRoot, key, "", os::reg::Value::String("libgone.so")));
  EXPECT_EQ(CoCreateInstance(missing, nullptr, CLSCTX_INPROC_SERVER, IUnknown::kIid, &object), CO_E_DLLNOTFOUND)
      << "only absolute paths are loaded";
  EXPECT_THAT(com::TakeErrorDescription(), HasSubstr("not absolute"));

  // Asking only for a local server finds nothing, since only in-process servers are registered.
  EXPECT_EQ(CoCreateInstance(comtest::CLSID_Widget, nullptr, CLSCTX_LOCAL_SERVER, IUnknown::kIid, &object),
            REGDB_E_CLASSNOTREG)
      << "only in-process servers exist here";
}

// Below a refused state root the registry cannot be read: a class is not
// found and the error object says why, while a server library beside the
// runtime, named by its file, still gives its objects.
TEST(SideBySide, ClassesComeFromTheLibraryBesideTheRuntimeWhenTheRegistryIsRefused) {
  // Only the file name is used, because side-by-side creation looks beside the runtime rather than
  // at the full path.
  const std::string serverFile = std::filesystem::path(ServerPath()).filename().string();
  for (const os::testing::RootRefusal& refusal : os::testing::RootRefusals()) {
    os::testing::ScopedStateRoot root;
    com::ScopedCoInitialize init;
    // Setting up a refusal may need privileges; when it cannot be set up, that case is skipped.
    if (!refusal.refuse(root.Path())) {
      std::printf("skipped (needs root): %s\n", refusal.label);
      continue;
    }
    ComPtr<ITestWidget> widget;
    EXPECT_EQ(com::CreateInstance(comtest::CLSID_Widget, widget), REGDB_E_CLASSNOTREG) << refusal.label;
    EXPECT_THAT(com::TakeErrorDescription(), HasSubstr(refusal.why)) << refusal.label;
    // ClassRegistryRefusal reports the same reason as the error description.
    EXPECT_THAT(com::ClassRegistryRefusal(), HasSubstr(refusal.why)) << refusal.label;

    ASSERT_EQ(com::CreateInstanceSideBySide(serverFile, comtest::CLSID_Widget, widget), S_OK) << refusal.label;
    double sum = 0;
    EXPECT_EQ(widget->Add(2, 0.5, &sum), S_OK);
    EXPECT_EQ(sum, 2.5);
    widget.Reset();
    EXPECT_TRUE(std::filesystem::is_empty(root.Path())) << refusal.label << ": nothing is made below the root";
  }
  // In a fresh, usable root no refusal is reported.
  os::testing::ScopedStateRoot fine;
  EXPECT_EQ(com::ClassRegistryRefusal(), "");
}

TEST(SideBySide, OnlyAFileNameBesideTheRuntimeIsLoaded) {
  com::ScopedCoInitialize init;
  const std::string serverFile = std::filesystem::path(ServerPath()).filename().string();
  ComPtr<ITestWidget> widget;
  // An empty name, ".", "..", an absolute path and a path with directories are all refused as
  // invalid arguments.
  for (const std::string& name : {std::string(), std::string("."), std::string(".."), ServerPath(), "../lib/" + serverFile})
    EXPECT_EQ(com::CreateInstanceSideBySide(name, comtest::CLSID_Widget, widget), E_INVALIDARG) << name;
  // A valid bare name that does not exist fails to load, and the error description names it.
  EXPECT_EQ(com::CreateInstanceSideBySide("libgone.so", comtest::CLSID_Widget, widget), CO_E_DLLNOTFOUND);
  EXPECT_THAT(com::TakeErrorDescription(), HasSubstr("libgone.so"));
  EXPECT_EQ(com::CreateInstanceSideBySide(serverFile, comtest::CLSID_Widget, widget), S_OK);
  // Side-by-side creation still needs COM to be initialised on the calling thread.
  std::thread([&] {
    ComPtr<ITestWidget> other;
    EXPECT_EQ(com::CreateInstanceSideBySide(serverFile, comtest::CLSID_Widget, other), CO_E_NOTINITIALIZED);
  }).join();
}

TEST(Regsvr, ExitCodeTellsFailure) {
  os::testing::ScopedStateRoot root;
  // No arguments, an unknown switch, a missing library or two libraries each give a nonzero exit.
  EXPECT_NE(RunRegsvr({}), 0);
  EXPECT_NE(RunRegsvr({"/x", ServerPath()}), 0);
  EXPECT_NE(RunRegsvr({"/s", "/nonexistent/libnothing.so"}), 0);
  EXPECT_NE(RunRegsvr({"/s", ServerPath(), ServerPath()}), 0);
  // Registering and then unregistering the real server both exit 0.
  EXPECT_EQ(RunRegsvr({"/s", ServerPath()}), 0);
  EXPECT_EQ(RunRegsvr({"/u", "/s", ServerPath()}), 0);
}

}  // namespace
