// ivi-config: lists, adds and removes logical names of the IVI configuration
// store, so that nobody has to edit its XML by hand. It works on the store at
// its master location through the configuration server's COM interfaces.
//
//   ivi-config list
//   ivi-config add <logical name> --resource <VISA resource> [--module <software module>]
//                  [--session <name>] [--option <Name>=<true|false>[,...]]... [--driver-setup <text>]
//                  [--virtual <name>=<physical name>]... [--virtual <name>[<min>-<max>]=<physical name>[<start>]]...
//                  [--description <text>]
//   ivi-config remove <logical name>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/com.h"
#include "com/errorinfo.h"
#include "ivi/config_store.h"
#include "ivi/store_lock.h"
#include "os/ascii_case.h"

namespace ivi::config::tool {
namespace {

// The software module that a session links to when add is given no --module.
constexpr std::string_view kDefaultModule = "Vandrel7300";

// Appended to every usage failure and printed alone for help; its last line lists the names that
// --option accepts.
constexpr const char* kUsage =
    "usage: ivi-config list\n"
    "       ivi-config add <logical name> --resource <VISA resource> [--module <software module>]\n"
    "                  [--session <name>] [--option <Name>=<true|false>[,...]]... [--driver-setup <text>]\n"
    "                  [--virtual <name>=<physical name>]...\n"
    "                  [--virtual <name>[<min>-<max>]=<physical name>[<start>]]... [--description <text>]\n"
    "       ivi-config remove <logical name>\n"
    "options: RangeCheck, QueryInstrStatus, Cache, Simulate, RecordCoercions, InterchangeCheck\n";

// A failure to report: the message, and the exit status.
struct Failure {
  // Thrown from anywhere in Run and caught only in main, which prints the message after
  // "ivi-config: " on stderr.
  std::string message;
  // 1 when the store or the server refuses something; Usage sets 2.
  int status = 1;
};

// Turns a failed COM call into a Failure carrying the server's description.
void Check(HRESULT hr, const std::string& doing) {
  // The Failure built by the lambda puts what was being done before the server's description, for
  // example "cannot read the store: " followed by it.
  com::Check(hr, "error 0x", [&](const std::string& description) { return Failure{doing + ": " + description}; });
}

// Bad arguments exit with status 2, the problem followed by the whole usage text; being noreturn,
// callers need no code after the call.
[[noreturn]] void Usage(const std::string& problem) { throw Failure{problem + "\n" + kUsage, 2}; }

template <class I>
com::ComPtr<I> New(std::string_view progId) {
  // A failed creation names the prog id in its report.
  com::ComPtr<I> object;
  Check(com::CreateInstance(progId, object), "cannot create " + std::string(progId));
  return object;
}

// ---------------------------------------------------------------- arguments

struct VirtualSpec {
  std::string name;
  std::string mapTo;
  // min and max are set together, only for a ranged spec; start is set only when the physical name
  // of such a spec also ends in brackets.
  std::optional<int32_t> min, max, start;
};

struct AddRequest {
  std::string logicalName;
  std::string resource;
  std::string module = std::string(kDefaultModule);
  std::string session;  // default: the logical name
  std::string description;
  std::string driverSetup;
  // Canonical option names with their values, in the order given; a repeated name is kept twice.
  std::vector<std::pair<std::string, bool>> options;
  std::vector<VirtualSpec> virtualNames;
};

// The whole text must be a number of at least 0: "" and "3x" fail because from_chars stops early,
// "-1" parses but is refused, and a value past the int32_t range is a from_chars error. spec only
// feeds the message.
int32_t ParseIndex(std::string_view text, std::string_view spec) {
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) {
    Usage("bad number \"" + std::string(text) + "\" in --virtual " + std::string(spec));
  }
  return value;
}

// Splits "name[inside]" into its two parts; nullopt without brackets at the end.
std::optional<std::pair<std::string_view, std::string_view>> SplitBracket(std::string_view text) {
  if (text.empty() || text.back() != ']') return std::nullopt;
  // rfind takes the last '[', so "a[b][c]" splits into "a[b]" and "c"; the second part drops both
  // brackets, so "Out[1-2]" gives "Out" and "1-2".
  const size_t open = text.rfind('[');
  if (open == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, open), text.substr(open + 1, text.size() - open - 2)};
}

VirtualSpec ParseVirtual(std::string_view spec) {
  // The first '=' splits the spec, so a physical name may itself hold '='.
  const size_t equals = spec.find('=');
  if (equals == std::string_view::npos) Usage("--virtual needs <name>=<physical name>: " + std::string(spec));
  std::string_view left = spec.substr(0, equals);
  std::string_view right = spec.substr(equals + 1);
  VirtualSpec result;
  // Trace of "Out[1-2]=N1!C[3]": the left side is ranged, giving min 1, max 2 and name Out, then
  // the right side gives start 3 and mapTo N1!C; start brackets are read only when the name is
  // ranged.
  if (auto ranged = SplitBracket(left)) {
    const std::string_view range = ranged->second;
    const size_t dash = range.find('-');
    // "Out[1]=N1!C" has no dash and stops here; in "Out[-2]" the dash is found, but ParseIndex of
    // "" fails.
    if (dash == std::string_view::npos) Usage("--virtual range needs <min>-<max>: " + std::string(spec));
    result.min = ParseIndex(range.substr(0, dash), spec);
    result.max = ParseIndex(range.substr(dash + 1), spec);
    left = ranged->first;
    if (auto start = SplitBracket(right)) {
      result.start = ParseIndex(start->second, spec);
      right = start->first;
    }
  }
  // Checked after the brackets are stripped, so "[1-2]=N1!C" fails for its empty name.
  if (left.empty() || right.empty()) Usage("--virtual needs <name>=<physical name>: " + std::string(spec));
  result.name = left;
  result.mapTo = right;
  return result;
}

// "Name=value[,Name=value...]" with the six inherent options.
void ParseOptions(std::string_view text, AddRequest& request) {
  // Spelled as they are stored and as the setter table in Add expects.
  static constexpr std::string_view kNames[] = {"RangeCheck", "QueryInstrStatus", "Cache",
                                                "Simulate",   "RecordCoercions",  "InterchangeCheck"};
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // Empty items from doubled or trailing commas are skipped, so "Simulate=true," gives a single
    // option.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos) Usage("--option needs <Name>=<true|false>: " + std::string(item));
    const std::string_view name = item.substr(0, equals);
    const std::string_view value = item.substr(equals + 1);
    const std::string_view* known = nullptr;
    for (const std::string_view& candidate : kNames) {
      // Names match ignoring case, and the canonical spelling is what gets stored, so "cache=0"
      // becomes Cache=false.
      if (os::EqualsIgnoringCase(candidate, name)) known = &candidate;
    }
    if (known == nullptr) Usage("unknown option \"" + std::string(name) + "\"");
    bool flag;
    // True or false in any case, or 1 or 0; anything else, such as "yes", is a usage error.
    if (os::EqualsIgnoringCase(value, "true") || value == "1") {
      flag = true;
    } else if (os::EqualsIgnoringCase(value, "false") || value == "0") {
      flag = false;
    } else {
      Usage("option " + std::string(*known) + " takes true or false, not \"" + std::string(value) + "\"");
    }
    request.options.emplace_back(std::string(*known), flag);
  }
}

AddRequest ParseAdd(const std::vector<std::string_view>& args) {
  AddRequest request;
  std::optional<std::string> resource;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // value() consumes the following argument by advancing i, so the loop skips it; a flag that
    // ends the list is a usage error.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) Usage(std::string(arg) + " needs a value");
      return std::string(args[++i]);
    };
    if (arg == "--resource") {
      resource = value();
    } else if (arg == "--module") {
      request.module = value();
    } else if (arg == "--session") {
      request.session = value();
    } else if (arg == "--option") {
      ParseOptions(value(), request);
    } else if (arg == "--driver-setup") {
      request.driverSetup = value();
    } else if (arg == "--virtual") {
      request.virtualNames.push_back(ParseVirtual(value()));
    } else if (arg == "--description") {
      request.description = value();
    } else if (arg.starts_with("--")) {
      Usage("unknown argument " + std::string(arg));
    } else if (request.logicalName.empty()) {
      request.logicalName = arg;
    } else {
      Usage("one logical name at a time");
    }
  }
  // The checks come after the loop, so arguments may come in any order; an empty --resource ""
  // fails just like a missing one.
  if (request.logicalName.empty()) Usage("add needs a logical name");
  if (!resource || resource->empty()) Usage("add needs --resource <VISA resource>");
  if (request.module.empty()) Usage("--module needs a name");
  request.resource = *resource;
  // The session, and with it the hardware asset, takes the logical name unless --session gives
  // another.
  if (request.session.empty()) request.session = request.logicalName;
  return request;
}

// ---------------------------------------------------------------- the store

class Store {
 public:
  // Read takes no lock; Change locks the store for the whole life of the object.
  enum class Use { Read, Change };

  // A store to change is locked from its reading to the end of this object,
  // so that programs changing it at once take turns and lose nothing.
  explicit Store(Use use) : store_(New<IIviConfigStore>(kProgIdConfigStore)) {
    // The location comes first because the lock file is derived from it.
    Check(store_->get_MasterLocation(&location_), "cannot find the store");
    if (use == Use::Change) {
      // Locking before Deserialize means the store read here cannot be changed by another writer
      // before Save; the lock is released only when the Store is destroyed, after Save.
      lock_ = LockStore(location_);
      if (!lock_) throw Failure{"cannot lock the store: " + StoreLockFile(location_) + ": " + std::strerror(errno)};
    }
    // A store that cannot be read fails here, before any change, with the server's description.
    Check(store_->Deserialize(location_), "cannot read the store");
    // The four collections are fetched once and held for the object's life; List, Add and Remove
    // reach them through the accessors below.
    Check(store_->get_SoftwareModules(modules_.Put()), "store");
    Check(store_->get_HardwareAssets(assets_.Put()), "store");
    Check(store_->get_DriverSessions(sessions_.Put()), "store");
    Check(store_->get_LogicalNames(logicalNames_.Put()), "store");
  }

  // Writes back to the same location that was read and locked.
  void Save() { Check(store_->Serialize(location_), "cannot write the store"); }
  const std::string& Location() const { return location_; }

  IIviSoftwareModuleCollection* Modules() const { return modules_.Get(); }
  IIviHardwareAssetCollection* Assets() const { return assets_.Get(); }
  IIviDriverSessionCollection* Sessions() const { return sessions_.Get(); }
  IIviLogicalNameCollection* LogicalNames() const { return logicalNames_.Get(); }

  // The item of that name, or null (no failure: the caller decides).
  template <class Collection, class Item>
  static com::ComPtr<Item> Find(Collection* collection, const std::string& name) {
    com::ComPtr<Item> item;
    // Lookup is by name through a Variant; any failure counts as not found, and its pending error
    // description is taken and dropped.
    if (FAILED(collection->get_Item(com::Variant(name), item.Put()))) {
      com::TakeErrorDescription();
      return nullptr;
    }
    return item;
  }

 private:
  com::ComPtr<IIviConfigStore> store_;
  std::string location_;
  // Empty for Use::Read.
  std::optional<os::SidecarLock> lock_;
  com::ComPtr<IIviSoftwareModuleCollection> modules_;
  com::ComPtr<IIviHardwareAssetCollection> assets_;
  com::ComPtr<IIviDriverSessionCollection> sessions_;
  com::ComPtr<IIviLogicalNameCollection> logicalNames_;
};

// These getters ignore the HRESULT, so a failed get yields the initial value: an empty string, 0,
// or "false".
template <class I>
std::string Get(I* object, HRESULT (I::*get)(std::string*)) {
  std::string value;
  (object->*get)(&value);
  return value;
}
template <class I>
int32_t Get(I* object, HRESULT (I::*get)(int32_t*)) {
  int32_t value = 0;
  (object->*get)(&value);
  return value;
}
template <class I>
const char* Get(I* object, HRESULT (I::*get)(VARIANT_BOOL*)) {
  VARIANT_BOOL value = VARIANT_FALSE;
  (object->*get)(&value);
  // Text for printf; any value other than VARIANT_FALSE counts as true.
  return value != VARIANT_FALSE ? "true" : "false";
}

template <class Collection>
int32_t CountOf(Collection* collection) {
  int32_t count = 0;
  // A failed get_Count leaves 0, so loops over that collection run no times.
  collection->get_Count(&count);
  return count;
}

// Collections are indexed from 1, as every loop here runs from 1 to Count; a failed get leaves the
// pointer null.
template <class Collection, class Item>
com::ComPtr<Item> At(Collection* collection, int32_t index) {
  com::ComPtr<Item> item;
  collection->get_Item(com::Variant(index), item.Put());
  return item;
}

// Prints a virtual name in the syntax that --virtual takes: one "Out[1-2]=N1!C[3]" per range,
// joined by spaces, or "Aux=N2!C1" when it has no range.
std::string DescribeVirtual(IIviVirtualName* virtualName) {
  const std::string name = Get(virtualName, &IIviVirtualName::get_Name);
  const std::string mapTo = Get(virtualName, &IIviVirtualName::get_MapTo);
  com::ComPtr<IIviVirtualRangeCollection> ranges;
  virtualName->get_VirtualRanges(ranges.Put());
  std::string text;
  for (int32_t i = 1; i <= CountOf(ranges.Get()); ++i) {
    auto range = At<IIviVirtualRangeCollection, IIviVirtualRange>(ranges.Get(), i);
    if (!text.empty()) text += " ";
    text += name + "[" + std::to_string(Get(range.Get(), &IIviVirtualRange::get_Min)) + "-" +
            std::to_string(Get(range.Get(), &IIviVirtualRange::get_Max)) + "]=" + mapTo + "[" +
            std::to_string(Get(range.Get(), &IIviVirtualRange::get_StartingPhysicalIndex)) + "]";
  }
  return text.empty() ? name + "=" + mapTo : text;
}

// Read only: prints the location, each module with its count of physical names, then each logical
// name with its session's details; " none" follows a heading whose collection is empty.
void List(Store& store) {
  std::printf("Store: %s\n", store.Location().c_str());
  std::printf("Software modules:%s\n", CountOf(store.Modules()) == 0 ? " none" : "");
  for (int32_t i = 1; i <= CountOf(store.Modules()); ++i) {
    auto module = At<IIviSoftwareModuleCollection, IIviSoftwareModule>(store.Modules(), i);
    com::ComPtr<IIviPhysicalNameCollection> physicalNames;
    module->get_PhysicalNames(physicalNames.Put());
    std::printf("  %s (%d physical names)\n", Get(module.Get(), &IIviSoftwareModule::get_Name).c_str(),
                CountOf(physicalNames.Get()));
  }
  std::printf("Logical names:%s\n", CountOf(store.LogicalNames()) == 0 ? " none" : "");
  for (int32_t i = 1; i <= CountOf(store.LogicalNames()); ++i) {
    auto logicalName = At<IIviLogicalNameCollection, IIviLogicalName>(store.LogicalNames(), i);
    std::printf("  %s\n", Get(logicalName.Get(), &IIviLogicalName::get_Name).c_str());
    const std::string description = Get(logicalName.Get(), &IIviLogicalName::get_Description);
    if (!description.empty()) std::printf("    description  %s\n", description.c_str());
    com::ComPtr<IIviDriverSession> session;
    // A logical name whose session cannot be found shows the server's explanation in place of the
    // session, and nothing more.
    if (FAILED(logicalName->get_Session(session.Put()))) {
      std::printf("    session      %s\n", com::TakeErrorDescription().c_str());
      continue;
    }
    using S = IIviDriverSession;
    std::printf("    session      %s\n", Get(session.Get(), &S::get_Name).c_str());
    // A link that finds nothing is shown with the server's explanation.
    com::ComPtr<IIviSoftwareModule> module;
    const std::string moduleName = SUCCEEDED(session->get_SoftwareModule(module.Put()))
                                       ? Get(module.Get(), &IIviSoftwareModule::get_Name)
                                       : com::TakeErrorDescription();
    std::printf("    module       %s\n", moduleName.c_str());
    com::ComPtr<IIviHardwareAsset> asset;
    const std::string resource = SUCCEEDED(session->get_HardwareAsset(asset.Put()))
                                     ? Get(asset.Get(), &IIviHardwareAsset::get_IOResourceDescriptor)
                                     : com::TakeErrorDescription();
    std::printf("    resource     %s\n", resource.c_str());
    std::printf("    options      RangeCheck=%s QueryInstrStatus=%s Cache=%s Simulate=%s RecordCoercions=%s "
                "InterchangeCheck=%s\n",
                Get(session.Get(), &S::get_RangeCheck), Get(session.Get(), &S::get_QueryInstrStatus),
                Get(session.Get(), &S::get_Cache), Get(session.Get(), &S::get_Simulate),
                Get(session.Get(), &S::get_RecordCoercions), Get(session.Get(), &S::get_InterchangeCheck));
    const std::string setup = Get(session.Get(), &S::get_DriverSetup);
    if (!setup.empty()) std::printf("    driver setup %s\n", setup.c_str());
    com::ComPtr<IIviVirtualNameCollection> virtualNames;
    session->get_VirtualNames(virtualNames.Put());
    for (int32_t j = 1; j <= CountOf(virtualNames.Get()); ++j) {
      auto virtualName = At<IIviVirtualNameCollection, IIviVirtualName>(virtualNames.Get(), j);
      std::printf("    virtual      %s\n", DescribeVirtual(virtualName.Get()).c_str());
    }
  }
}

void Add(Store& store, const AddRequest& request) {
  // All three clashes are checked before anything is built, so a refused add exits with status 1
  // and leaves the store as it was, since Save is never reached.
  if (Store::Find<IIviLogicalNameCollection, IIviLogicalName>(store.LogicalNames(), request.logicalName)) {
    throw Failure{"the logical name \"" + request.logicalName + "\" exists already (remove it first)"};
  }
  if (Store::Find<IIviDriverSessionCollection, IIviDriverSession>(store.Sessions(), request.session)) {
    throw Failure{"a driver session \"" + request.session + "\" exists already (choose another with --session)"};
  }
  // Looked up by the session's name because the new asset is given that name.
  if (Store::Find<IIviHardwareAssetCollection, IIviHardwareAsset>(store.Assets(), request.session)) {
    throw Failure{"a hardware asset \"" + request.session + "\" exists already (choose another with --session)"};
  }
  auto module = Store::Find<IIviSoftwareModuleCollection, IIviSoftwareModule>(store.Modules(), request.module);
  if (!module) {
    // A module missing from the store is only a note on stderr, not a failure; the add goes on.
    std::fprintf(stderr, "ivi-config: note: the software module \"%s\" is not registered in the store yet\n",
                 request.module.c_str());
  }

  // The hardware asset and the session take the session's name.
  auto asset = New<IIviHardwareAsset>(kProgIdHardwareAsset);
  Check(asset->put_Name(request.session), "hardware asset");
  Check(asset->put_IOResourceDescriptor(request.resource), "hardware asset");

  auto session = New<IIviDriverSession>(kProgIdDriverSession);
  Check(session->put_Name(request.session), "driver session");
  if (module) {
    Check(session->putref_SoftwareModule(module.Get()), "driver session");
  } else {
    // Linked by name: a placeholder module object that is not added to the store.
    auto placeholder = New<IIviSoftwareModule>(kProgIdSoftwareModule);
    Check(placeholder->put_Name(request.module), "driver session");
    Check(session->putref_SoftwareModule(placeholder.Get()), "driver session");
  }
  Check(session->putref_HardwareAsset(asset.Get()), "driver session");
  Check(session->put_DriverSetup(request.driverSetup), "driver session");
  using Setter = HRESULT (IIviDriverSession::*)(VARIANT_BOOL);
  // Keyed by the canonical names that ParseOptions stores, so a plain == finds the setter.
  const std::pair<std::string_view, Setter> setters[] = {
      {"RangeCheck", &IIviDriverSession::put_RangeCheck},
      {"QueryInstrStatus", &IIviDriverSession::put_QueryInstrStatus},
      {"Cache", &IIviDriverSession::put_Cache},
      {"Simulate", &IIviDriverSession::put_Simulate},
      {"RecordCoercions", &IIviDriverSession::put_RecordCoercions},
      {"InterchangeCheck", &IIviDriverSession::put_InterchangeCheck},
  };
  // Options are applied in the order given, so when a name repeats its last value stands; options
  // not given keep the value the new session object has.
  for (const auto& [name, value] : request.options) {
    for (const auto& [known, set] : setters) {
      if (known == name) Check((session.Get()->*set)(ToVariantBool(value)), "option " + name);
    }
  }
  com::ComPtr<IIviVirtualNameCollection> virtualNames;
  Check(session->get_VirtualNames(virtualNames.Put()), "driver session");
  for (const VirtualSpec& spec : request.virtualNames) {
    auto virtualName = New<IIviVirtualName>(kProgIdVirtualName);
    Check(virtualName->put_Name(spec.name), "virtual name");
    Check(virtualName->put_MapTo(spec.mapTo), "virtual name");
    if (spec.min) {
      auto range = New<IIviVirtualRange>(kProgIdVirtualRange);
      Check(range->put_Name("Range"), "virtual range");
      Check(range->put_Min(*spec.min), "virtual range");
      Check(range->put_Max(*spec.max), "virtual range");
      // Without a start the range begins at its min, so "Out[1-2]=N1!C" starts at physical index
      // 1.
      Check(range->put_StartingPhysicalIndex(spec.start.value_or(*spec.min)), "virtual range");
      com::ComPtr<IIviVirtualRangeCollection> ranges;
      Check(virtualName->get_VirtualRanges(ranges.Put()), "virtual name");
      Check(ranges->Add(range.Get()), "virtual name " + spec.name);
    }
    Check(virtualNames->Add(virtualName.Get()), "virtual name " + spec.name);
  }

  auto logicalName = New<IIviLogicalName>(kProgIdLogicalName);
  Check(logicalName->put_Name(request.logicalName), "logical name");
  Check(logicalName->put_Description(request.description), "logical name");
  Check(logicalName->putref_Session(session.Get()), "logical name");

  // The objects join the store as asset, session, then logical name, each after the objects it
  // refers to; Save runs only once all three are in.
  Check(store.Assets()->Add(asset.Get()), "cannot add the hardware asset");
  Check(store.Sessions()->Add(session.Get()), "cannot add the driver session");
  Check(store.LogicalNames()->Add(logicalName.Get()), "cannot add the logical name");
  store.Save();
}

// Removes the logical name, and its session and hardware asset when nothing
// else in the store uses them.
void Remove(Store& store, const std::string& name) {
  // Looked up before anything changes, so a missing name fails with status 1 and writes nothing.
  auto logicalName = Store::Find<IIviLogicalNameCollection, IIviLogicalName>(store.LogicalNames(), name);
  if (!logicalName) throw Failure{"there is no logical name \"" + name + "\""};
  com::ComPtr<IIviDriverSession> session;
  // The session is taken before its logical name goes; a logical name without a session is still
  // removed, and the lookup's error is dropped.
  if (FAILED(logicalName->get_Session(session.Put()))) com::TakeErrorDescription();
  // Removing the logical name first keeps it out of the usage scan below.
  Check(store.LogicalNames()->Remove(com::Variant(name)), "cannot remove the logical name");

  // COM identity: two interface pointers belong to one object when their IUnknown pointers are
  // equal, which comparing the given pointers directly does not ensure.
  auto sameObject = [](IUnknown* a, IUnknown* b) {
    com::ComPtr<IUnknown> ia, ib;
    a->QueryInterface(IUnknown::kIid, ia.PutVoid());
    b->QueryInterface(IUnknown::kIid, ib.PutVoid());
    return ia.Get() == ib.Get();
  };
  if (session) {
    bool used = false;
    // The session stays if any remaining logical name still points to it.
    for (int32_t i = 1; i <= CountOf(store.LogicalNames()); ++i) {
      auto other = At<IIviLogicalNameCollection, IIviLogicalName>(store.LogicalNames(), i);
      com::ComPtr<IIviDriverSession> otherSession;
      if (SUCCEEDED(other->get_Session(otherSession.Put())) && sameObject(otherSession.Get(), session.Get())) used = true;
    }
    // Drops the error descriptions left by logical names whose session lookup failed.
    com::TakeErrorDescription();
    if (!used) {
      const std::string sessionName = Get(session.Get(), &IIviDriverSession::get_Name);
      // Removed by its name; a failure here is dropped and the remove still succeeds.
      if (FAILED(store.Sessions()->Remove(com::Variant(sessionName)))) com::TakeErrorDescription();
      com::ComPtr<IIviHardwareAsset> asset;
      if (SUCCEEDED(session->get_HardwareAsset(asset.Put()))) {
        bool assetUsed = false;
        // This scan runs after the session is gone, so only other sessions can keep the asset.
        for (int32_t i = 1; i <= CountOf(store.Sessions()); ++i) {
          auto other = At<IIviDriverSessionCollection, IIviDriverSession>(store.Sessions(), i);
          com::ComPtr<IIviHardwareAsset> otherAsset;
          if (SUCCEEDED(other->get_HardwareAsset(otherAsset.Put())) && sameObject(otherAsset.Get(), asset.Get())) {
            assetUsed = true;
          }
        }
        const std::string assetName = Get(asset.Get(), &IIviHardwareAsset::get_Name);
        if (!assetUsed && FAILED(store.Assets()->Remove(com::Variant(assetName)))) com::TakeErrorDescription();
      }
      com::TakeErrorDescription();
    }
  }
  // Saved even when only the logical name went.
  store.Save();
}

int Run(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) Usage("no command given");
  const std::string_view command = args.front();
  args.erase(args.begin());
  // COM is initialised for every command, before any store object is made.
  com::ScopedCoInitialize co;
  if (command == "list") {
    if (!args.empty()) Usage("list takes no arguments");
    Store store(Store::Use::Read);
    List(store);
  } else if (command == "add") {
    // Arguments are parsed before the Store exists, so a usage error neither locks, reads nor
    // writes the store.
    const AddRequest request = ParseAdd(args);
    Store store(Store::Use::Change);
    Add(store, request);
  } else if (command == "remove") {
    if (args.size() != 1) Usage("remove takes one logical name");
    Store store(Store::Use::Change);
    Remove(store, std::string(args.front()));
  } else if (command == "--help" || command == "-h" || command == "help") {
    // Help goes to stdout and exits with 0; it is not a usage error.
    std::fputs(kUsage, stdout);
  } else {
    Usage("unknown command \"" + std::string(command) + "\"");
  }
  // Every failure leaves Run by a throw, so reaching this line means success.
  return 0;
}

}  // namespace
}  // namespace ivi::config::tool

int main(int argc, char** argv) {
  try {
    return ivi::config::tool::Run(argc, argv);
  } catch (const ivi::config::tool::Failure& failure) {
    std::fprintf(stderr, "ivi-config: %s\n", failure.message.c_str());
    return failure.status;
  }
}
