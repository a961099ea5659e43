/*
 * Converts between the store's items and the XML text of its file using pugixml. WriteStoreXml
 * builds one container element per top-level list under the root, writes each item followed by
 * what was kept of it, and ends with the root's own kept content. ReadStoreXml parses the text,
 * reads published APIs first and the other containers in file order, then resolves the links of
 * sessions and logical names by name. Reading keeps every attribute and child node it does not map
 * in the item's KeptXml, and writing appends that back through PutBack. Content this code does not
 * understand therefore survives a read followed by a write. Malformed input raises StoreFileError
 * carrying the line of the offending node.
 */
#include "store_file.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <functional>
#include <initializer_list>
#include <set>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace ivi::config {
namespace {

// The root element's name, checked on reading.
constexpr const char* kRoot = "IviConfigStore";
// Written as the root's version attribute on every save.
constexpr const char* kFormatVersion = "1";

// ---------------------------------------------------------------- writing

// Writes back, after what `node` holds already, what was kept of it.
void PutBack(pugi::xml_node node, const KeptXml& kept) {
  // Kept attributes are appended after the mapped ones, in the order they were read.
  for (const auto& [name, value] : kept.attributes) node.append_attribute(name.c_str()) = value.c_str();
  if (kept.children.empty()) return;
  // Kept children are stored as serialised XML text, so they are reparsed as a fragment and
  // appended as nodes after the children already written.
  const pugi::xml_parse_result parsed =
      node.append_buffer(kept.children.data(), kept.children.size(), pugi::parse_default | pugi::parse_fragment,
                         pugi::encoding_utf8);
  // Out of memory becomes bad_alloc, which Serialize reports as E_OUTOFMEMORY.
  if (parsed.status == pugi::status_out_of_memory) throw std::bad_alloc();
  // The text was written by pugixml from what it read; it cannot fail otherwise.
  if (!parsed) throw std::logic_error(std::string("kept content does not read back: ") + parsed.description());
}

// Writes the three attributes that ReadModule reads back for a physical range, then the range's
// kept content.
void WriteRange(pugi::xml_node parent, const CPhysicalRange& range) {
  pugi::xml_node node = parent.append_child("PhysicalRange");
  node.append_attribute("name") = range.name.Value().c_str();
  node.append_attribute("min") = range.min.Value();
  node.append_attribute("max") = range.max.Value();
  PutBack(node, range.kept.Value());
}

// An entry of the store's list, or a module's reference to one, with what was
// kept of that element.
void WriteApi(pugi::xml_node parent, const CPublishedAPI& api, const KeptXml& kept) {
  pugi::xml_node node = parent.append_child("PublishedAPI");
  node.append_attribute("name") = api.name.Value().c_str();
  node.append_attribute("majorVersion") = api.major.Value();
  node.append_attribute("minorVersion") = api.minor.Value();
  node.append_attribute("type") = api.type.Value().c_str();
  PutBack(node, kept);
}

// A store-list entry carries its own kept content. A module's reference instead passes the content
// found for it in keptApiReferences.
void WriteApi(pugi::xml_node parent, const CPublishedAPI& api) { WriteApi(parent, api, api.kept.Value()); }

void WriteModule(pugi::xml_node parent, const CSoftwareModule& module) {
  pugi::xml_node node = parent.append_child("SoftwareModule");
  node.append_attribute("name") = module.name.Value().c_str();
  node.append_attribute("description") = module.description.Value().c_str();
  node.append_attribute("prefix") = module.prefix.Value().c_str();
  node.append_attribute("progID") = module.progId.Value().c_str();
  node.append_attribute("modulePath") = module.modulePath.Value().c_str();
  node.append_attribute("modulePath32") = module.modulePath32.Value().c_str();
  node.append_attribute("modulePath64") = module.modulePath64.Value().c_str();
  node.append_attribute("supportedInstrumentModels") = module.supportedInstrumentModels.Value().c_str();
  // Each nested list is written from a snapshot of its current members, in list order.
  for (const auto& physical : module.physicalNames->List().Snapshot()) {
    pugi::xml_node child = node.append_child("PhysicalName");
    child.append_attribute("name") = physical->name.Value().c_str();
    child.append_attribute("rcName") = physical->rcName.Value().c_str();
    for (const auto& range : physical->ranges->List().Snapshot()) WriteRange(child, *range);
    PutBack(child, physical->kept.Value());
  }
  // Copied once so every lookup in the loop below sees the same pairs.
  const CSoftwareModule::KeptReferences keptReferences = module.keptApiReferences.Value();
  for (const auto& api : module.publishedApis->List().Snapshot()) {
    // Found by pointer, since the pairs hold the same API objects as the module's list. A
    // reference with no pair is written with nothing kept.
    auto kept = std::find_if(keptReferences.begin(), keptReferences.end(),
                             [&](const auto& reference) { return reference.first.Get() == api.Get(); });
    WriteApi(node, *api, kept != keptReferences.end() ? kept->second : KeptXml());
  }
  PutBack(node, module.kept.Value());
}

void WriteAsset(pugi::xml_node parent, const CHardwareAsset& asset) {
  pugi::xml_node node = parent.append_child("HardwareAsset");
  node.append_attribute("name") = asset.name.Value().c_str();
  node.append_attribute("description") = asset.description.Value().c_str();
  node.append_attribute("ioResourceDescriptor") = asset.ioResourceDescriptor.Value().c_str();
  PutBack(node, asset.kept.Value());
}

void WriteSession(pugi::xml_node parent, const CDriverSession& session) {
  pugi::xml_node node = parent.append_child("DriverSession");
  node.append_attribute("name") = session.name.Value().c_str();
  node.append_attribute("description") = session.description.Value().c_str();
  // Only the linked item's name is written; reading rebuilds the object from it.
  node.append_attribute("softwareModule") = session.softwareModule.Name().c_str();
  node.append_attribute("hardwareAsset") = session.hardwareAsset.Name().c_str();
  // pugixml writes a bool as true or false, which Flag reads back.
  node.append_attribute("rangeCheck") = session.rangeCheck.Value();
  node.append_attribute("queryInstrStatus") = session.queryInstrStatus.Value();
  node.append_attribute("cache") = session.cache.Value();
  node.append_attribute("simulate") = session.simulate.Value();
  node.append_attribute("recordCoercions") = session.recordCoercions.Value();
  node.append_attribute("interchangeCheck") = session.interchangeCheck.Value();
  node.append_attribute("driverSetup") = session.driverSetup.Value().c_str();
  for (const auto& virtualName : session.virtualNames->List().Snapshot()) {
    pugi::xml_node child = node.append_child("VirtualName");
    child.append_attribute("name") = virtualName->name.Value().c_str();
    child.append_attribute("mapTo") = virtualName->mapTo.Value().c_str();
    for (const auto& range : virtualName->ranges->List().Snapshot()) {
      pugi::xml_node rangeNode = child.append_child("VirtualRange");
      rangeNode.append_attribute("name") = range->name.Value().c_str();
      rangeNode.append_attribute("min") = range->min.Value();
      rangeNode.append_attribute("max") = range->max.Value();
      rangeNode.append_attribute("startingPhysicalIndex") = range->startingPhysicalIndex.Value();
      PutBack(rangeNode, range->kept.Value());
    }
    PutBack(child, virtualName->kept.Value());
  }
  PutBack(node, session.kept.Value());
}

void WriteLogicalName(pugi::xml_node parent, const CLogicalName& logicalName) {
  pugi::xml_node node = parent.append_child("LogicalName");
  node.append_attribute("name") = logicalName.name.Value().c_str();
  node.append_attribute("description") = logicalName.description.Value().c_str();
  node.append_attribute("session") = logicalName.session.Name().c_str();
  PutBack(node, logicalName.kept.Value());
}

template <class Items, class Write>
void WriteAll(pugi::xml_node root, const char* container, const Items& items, const KeptXml& kept, Write write) {
  pugi::xml_node node = root.append_child(container);
  for (const auto& item : items) write(node, *item);
  PutBack(node, kept);
}

// ---------------------------------------------------------------- reading

// Line numbers of offsets into the text.
class Lines {
 public:
  // Records the offset of each newline; for a\nb\nc, breaks_ is {1, 3}.
  explicit Lines(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') breaks_.push_back(i);
    }
  }
  int At(ptrdiff_t offset) const {
    return 1 + static_cast<int>(std::lower_bound(breaks_.begin(), breaks_.end(), static_cast<size_t>(offset)) -
                                breaks_.begin());
  }

 private:
  std::vector<size_t> breaks_;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : lines_(text) {}

  // Reports the node's line, taken from pugixml's offset_debug, and never returns.
  [[noreturn]] void Malformed(pugi::xml_node node, const std::string& problem) const {
    throw StoreFileError(lines_.At(node.offset_debug()), problem);
  }

  // Adds to `kept` what `node` holds beyond the `attributes` and the child
  // elements named in `items` that the reader maps: other attributes (the
  // first of each name) and other child nodes. Text is kept only in an element
  // that holds no items; where items belong it makes the file malformed.
  void Keep(pugi::xml_node node, std::initializer_list<std::string_view> attributes,
            std::initializer_list<std::string_view> items, KeptXml& kept) const {
    auto known = [](std::initializer_list<std::string_view> names, std::string_view name) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    // Names kept by an earlier call on the same KeptXml are seeded here. When several containers
    // of one kind feed one KeptXml, only the first value of each name survives.
    std::unordered_set<std::string> seen;
    for (const auto& attribute : kept.attributes) seen.insert(attribute.first);
    for (pugi::xml_attribute attribute : node.attributes()) {
      if (!known(attributes, attribute.name()) && seen.insert(attribute.name()).second) {
        kept.attributes.emplace_back(attribute.name(), attribute.value());
      }
    }

    std::ostringstream children;
    for (pugi::xml_node child : node.children()) {
      if (child.type() == pugi::node_element && known(items, child.name())) continue;
      // In an element that holds items, any child that is not an element is refused. In a leaf
      // element, every child node is kept.
      if (child.type() != pugi::node_element && items.size() != 0) {
        Malformed(child, "unexpected text in <" + std::string(node.name()) + ">");
      }
      // Each kept node is printed raw, without indentation, and appended to whatever an earlier
      // call kept.
      child.print(children, "", pugi::format_raw, pugi::encoding_utf8);
    }
    kept.children += children.str();
  }
  // One-off form for an item's own element, starting from an empty KeptXml.
  KeptXml Keep(pugi::xml_node node, std::initializer_list<std::string_view> attributes,
               std::initializer_list<std::string_view> items = {}) const {
    KeptXml kept;
    Keep(node, attributes, items, kept);
    return kept;
  }

  // A missing attribute reads as an empty string.
  std::string Text(pugi::xml_node node, const char* attribute) const { return node.attribute(attribute).value(); }

  // The name is the one attribute every item must have, and it must not be empty.
  std::string Name(pugi::xml_node node) const {
    std::string name = Text(node, "name");
    if (name.empty()) Malformed(node, "<" + std::string(node.name()) + "> has no name");
    return name;
  }

  // A missing attribute is 0. Otherwise the whole text must be a decimal integer within int32
  // range. So 12 gives 12, while 12a, " 12", +12 and 3000000000 are all refused.
  int32_t Number(pugi::xml_node node, const char* attribute) const {
    pugi::xml_attribute a = node.attribute(attribute);
    if (!a) return 0;
    const std::string_view text = a.value();
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
      Malformed(node, std::string(attribute) + "=\"" + std::string(text) + "\" is not a whole number");
    }
    return value;
  }

  // Accepts true or false in any case, or 1 or 0; anything else, such as yes, is refused. A
  // missing attribute gives the caller's default.
  bool Flag(pugi::xml_node node, const char* attribute, bool defaultValue) const {
    pugi::xml_attribute a = node.attribute(attribute);
    if (!a) return defaultValue;
    const std::string_view text = a.value();
    if (os::EqualsIgnoringCase(text, "true") || text == "1") return true;
    if (os::EqualsIgnoringCase(text, "false") || text == "0") return false;
    Malformed(node, std::string(attribute) + "=\"" + std::string(text) + "\" is neither true nor false");
  }

  // Refuses a second item of the same name (without regard to case) in one collection.
  class UniqueNames {
   public:
    UniqueNames(const Reader& reader, std::string_view kind) : reader_(reader), kind_(kind) {}
    void Check(pugi::xml_node node, const std::string& key, const std::string& shown) {
      // Folded by ASCII lower-casing, so Dmm and DMM collide. key is what must be unique, while
      // shown is the name the message quotes.
      std::string folded = key;
      for (char& c : folded) c = os::AsciiLower(c);
      if (!seen_.insert(folded).second) reader_.Malformed(node, "a second " + kind_ + " named \"" + shown + "\"");
    }

   private:
    const Reader& reader_;
    std::string kind_;
    std::set<std::string> seen_;
  };

 private:
  Lines lines_;
};

template <class T>
com::ComPtr<T> Make() {
  auto object = com::MakeObject<T>();
  if (!object) throw std::bad_alloc();
  return object;
}

// Joins name, versions and type with newlines, e.g. Foo\n2.1\nIVI-C for Foo 2.1 IVI-C.
std::string ApiKey(const CPublishedAPI& api) {
  return api.name.Value() + "\n" + std::to_string(api.major.Value()) + "." + std::to_string(api.minor.Value()) + "\n" +
         api.type.Value();
}

// The name that must be unique within a collection.
template <class Item>
std::string KeyOf(const Item& item) {
  if constexpr (std::is_same_v<Item, CPublishedAPI>) {
    return ApiKey(item);  // entries of one name differ by version and type
  } else {
    return item.name.Value();
  }
}

// Reads the items of one element (its child elements named `itemName`).
template <class Item, class ReadItem>
void ReadContainer(const Reader& r, pugi::xml_node container, const char* itemName, std::string_view kind,
                   typename ItemList<Item>::Items& items, ReadItem read) {
  // Seeded with items already in the list from an earlier container of the same kind, so
  // duplicates are caught across containers. Errors against those earlier items point at the
  // container.
  Reader::UniqueNames unique(r, kind);
  for (const auto& item : items) unique.Check(container, KeyOf(*item), item->name.Value());
  for (pugi::xml_node node : container.children(itemName)) {
    // May throw StoreFileError, which ends the whole read.
    com::ComPtr<Item> item = read(node);
    unique.Check(node, KeyOf(*item), item->name.Value());
    items.push_back(item);
  }
}

// Kept content is gathered before the mapped attributes. The name is required, missing versions
// read as 0 and a missing type as empty.
com::ComPtr<CPublishedAPI> ReadApi(const Reader& r, pugi::xml_node node) {
  auto api = Make<CPublishedAPI>();
  api->kept.Set(r.Keep(node, {"name", "majorVersion", "minorVersion", "type"}));
  api->name.Set(r.Name(node));
  api->major.Set(r.Number(node, "majorVersion"));
  api->minor.Set(r.Number(node, "minorVersion"));
  api->type.Set(r.Text(node, "type"));
  return api;
}

// Takes content so the module's published-API references can reuse store entries or add new ones.
com::ComPtr<CSoftwareModule> ReadModule(const Reader& r, pugi::xml_node node, StoreContent& content) {
  auto module = Make<CSoftwareModule>();
  module->kept.Set(r.Keep(node,
                          {"name", "description", "prefix", "progID", "modulePath", "modulePath32", "modulePath64",
                           "supportedInstrumentModels"},
                          {"PhysicalName", "PublishedAPI"}));
  module->name.Set(r.Name(node));
  module->description.Set(r.Text(node, "description"));
  module->prefix.Set(r.Text(node, "prefix"));
  module->progId.Set(r.Text(node, "progID"));
  module->modulePath.Set(r.Text(node, "modulePath"));
  module->modulePath32.Set(r.Text(node, "modulePath32"));
  module->modulePath64.Set(r.Text(node, "modulePath64"));
  module->supportedInstrumentModels.Set(r.Text(node, "supportedInstrumentModels"));

  ItemList<CPhysicalName>::Items physicalNames;
  ItemList<CPublishedAPI>::Items apis;
  CSoftwareModule::KeptReferences keptReferences;
  Reader::UniqueNames uniquePhysical(r, "physical name");
  Reader::UniqueNames uniqueApis(r, "published API reference");
  // Walks the children once, in file order, so physical names and API references may be
  // interleaved. Any other element was already kept by the Keep above.
  for (pugi::xml_node child : node.children()) {
    const std::string_view kind = child.name();
    if (child.type() == pugi::node_element && kind == "PhysicalName") {
      auto physical = Make<CPhysicalName>();
      physical->kept.Set(r.Keep(child, {"name", "rcName"}, {"PhysicalRange"}));
      physical->name.Set(r.Name(child));
      physical->rcName.Set(r.Text(child, "rcName"));
      // Physical names of one module must differ by name alone, without regard to case.
      uniquePhysical.Check(child, physical->name.Value(), physical->name.Value());
      ItemList<CPhysicalRange>::Items ranges;
      ReadContainer<CPhysicalRange>(r, child, "PhysicalRange", "physical range", ranges, [&](pugi::xml_node rangeNode) {
        auto range = Make<CPhysicalRange>();
        range->kept.Set(r.Keep(rangeNode, {"name", "min", "max"}));
        range->name.Set(r.Name(rangeNode));
        range->min.Set(r.Number(rangeNode, "min"));
        range->max.Set(r.Number(rangeNode, "max"));
        return range;
      });
      // Installs the ranges into the collection made with the physical name.
      physical->ranges->List().Replace(std::move(ranges));
      physicalNames.push_back(physical);
    } else if (child.type() == pugi::node_element && kind == "PublishedAPI") {
      // A reference to the store's entry of the same name, version and type,
      // which becomes a new entry when there is none. What was kept of the
      // reference stays with the reference.
      auto reference = ReadApi(r, child);
      // Checked only against this module's other references, using the same folded
      // name-version-type key as the store list.
      uniqueApis.Check(child, ApiKey(*reference), reference->name.Value());
      KeptXml kept = reference->kept.Value();
      // The reference's kept content is taken off the object. That object may be discarded in
      // favour of the store's entry, and the entry's own kept content must not change.
      reference->kept.Set({});
      // SameAs ignores case in name and type, so a reference to foo 1.0 ivi-c resolves to the
      // store's Foo 1.0 IVI-C.
      auto global = std::find_if(content.publishedApis.begin(), content.publishedApis.end(),
                                 [&](const auto& api) { return api->SameAs(*reference); });
      if (global != content.publishedApis.end()) {
        reference = *global;
      } else {
        // A reference with no matching store entry adds itself to the store's list, carrying
        // nothing kept.
        content.publishedApis.push_back(reference);
      }
      apis.push_back(reference);
      // Only references with kept content get a pair; KeptXml compares by value.
      if (kept != KeptXml()) keptReferences.emplace_back(reference, std::move(kept));
    }
  }
  module->physicalNames->List().Replace(std::move(physicalNames));
  module->publishedApis->List().Replace(std::move(apis));
  module->keptApiReferences.Set(std::move(keptReferences));
  return module;
}

// Links are set by name with no object yet; ReadStoreXml resolves them once every list is read.
com::ComPtr<CDriverSession> ReadSession(const Reader& r, pugi::xml_node node) {
  auto session = Make<CDriverSession>();
  session->kept.Set(r.Keep(node,
                           {"name", "description", "softwareModule", "hardwareAsset", "rangeCheck", "queryInstrStatus",
                            "cache", "simulate", "recordCoercions", "interchangeCheck", "driverSetup"},
                           {"VirtualName"}));
  session->name.Set(r.Name(node));
  session->description.Set(r.Text(node, "description"));
  session->softwareModule.Set(r.Text(node, "softwareModule"), nullptr);
  session->hardwareAsset.Set(r.Text(node, "hardwareAsset"), nullptr);
  // The defaults match CDriverSession's FlagField initialisers: range checking and caching on, the
  // rest off.
  session->rangeCheck.Set(r.Flag(node, "rangeCheck", true));
  session->queryInstrStatus.Set(r.Flag(node, "queryInstrStatus", false));
  session->cache.Set(r.Flag(node, "cache", true));
  session->simulate.Set(r.Flag(node, "simulate", false));
  session->recordCoercions.Set(r.Flag(node, "recordCoercions", false));
  session->interchangeCheck.Set(r.Flag(node, "interchangeCheck", false));
  session->driverSetup.Set(r.Text(node, "driverSetup"));
  ItemList<CVirtualName>::Items virtualNames;
  ReadContainer<CVirtualName>(r, node, "VirtualName", "virtual name", virtualNames, [&](pugi::xml_node child) {
    auto virtualName = Make<CVirtualName>();
    virtualName->kept.Set(r.Keep(child, {"name", "mapTo"}, {"VirtualRange"}));
    virtualName->name.Set(r.Name(child));
    virtualName->mapTo.Set(r.Text(child, "mapTo"));
    ItemList<CVirtualRange>::Items ranges;
    ReadContainer<CVirtualRange>(r, child, "VirtualRange", "virtual range", ranges, [&](pugi::xml_node rangeNode) {
      auto range = Make<CVirtualRange>();
      range->kept.Set(r.Keep(rangeNode, {"name", "min", "max", "startingPhysicalIndex"}));
      range->name.Set(r.Name(rangeNode));
      range->min.Set(r.Number(rangeNode, "min"));
      range->max.Set(r.Number(rangeNode, "max"));
      range->startingPhysicalIndex.Set(r.Number(rangeNode, "startingPhysicalIndex"));
      return range;
    });
    virtualName->ranges->List().Replace(std::move(ranges));
    return virtualName;
  });
  session->virtualNames->List().Replace(std::move(virtualNames));
  return session;
}

// Returns the first item whose name matches without regard to case, or null.
template <class Item>
com::ComPtr<Item> FindNamed(const typename ItemList<Item>::Items& items, const std::string& name) {
  for (const auto& item : items) {
    if (os::EqualsIgnoringCase(item->name.Value(), name)) return item;
  }
  return nullptr;
}

}  // namespace

// Containers are written in a fixed order: published APIs, modules, assets, sessions, logical
// names. The root's kept content follows them.
std::string WriteStoreXml(const StoreContent& content) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child(kRoot);
  root.append_attribute("version") = kFormatVersion;
  const StoreKept& kept = content.kept;
  // A lambda is used because WriteApi is overloaded and its name alone could not be passed as a
  // function.
  WriteAll(root, "PublishedAPIs", content.publishedApis, kept.publishedApis,
           [](pugi::xml_node node, const CPublishedAPI& api) { WriteApi(node, api); });
  WriteAll(root, "SoftwareModules", content.softwareModules, kept.softwareModules, WriteModule);
  WriteAll(root, "HardwareAssets", content.hardwareAssets, kept.hardwareAssets, WriteAsset);
  WriteAll(root, "DriverSessions", content.driverSessions, kept.driverSessions, WriteSession);
  WriteAll(root, "LogicalNames", content.logicalNames, kept.logicalNames, WriteLogicalName);
  PutBack(root, kept.root);
  std::ostringstream text;
  // Indented with two spaces; under format_default pugixml also writes an XML declaration.
  document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  return text.str();
}

StoreContent ReadStoreXml(std::string_view text) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  const Reader r(text);
  // A parse error is reported at pugixml's offset, converted to a line.
  if (!parsed) throw StoreFileError(Lines(text).At(parsed.offset), parsed.description());
  pugi::xml_node root = document.document_element();
  // Text with no element at all, such as an empty file, holds no store.
  if (!root) throw StoreFileError(1, "the file holds no store");
  if (std::string_view(root.name()) != kRoot) r.Malformed(root, "the root element is not <IviConfigStore>");

  StoreContent content;
  StoreKept& kept = content.kept;
  // Root attributes other than version, and root children that are not known containers, go to
  // kept.root. The version attribute itself is dropped and written fresh by WriteStoreXml.
  r.Keep(root, {"version"}, {"PublishedAPIs", "SoftwareModules", "HardwareAssets", "DriverSessions", "LogicalNames"},
         kept.root);
  // Published APIs first: module references resolve against them.
  for (pugi::xml_node container : root.children("PublishedAPIs")) {
    r.Keep(container, {}, {"PublishedAPI"}, kept.publishedApis);
    ReadContainer<CPublishedAPI>(r, container, "PublishedAPI", "published API", content.publishedApis,
                                 [&](pugi::xml_node node) { return ReadApi(r, node); });
  }
  for (pugi::xml_node container : root.children()) {
    const std::string_view kind = container.name();
    // Non-element nodes are skipped, and PublishedAPIs containers, already read, match no branch
    // below.
    if (container.type() != pugi::node_element) continue;
    if (kind == "SoftwareModules") {
      r.Keep(container, {}, {"SoftwareModule"}, kept.softwareModules);
      ReadContainer<CSoftwareModule>(r, container, "SoftwareModule", "software module", content.softwareModules,
                                     [&](pugi::xml_node node) { return ReadModule(r, node, content); });
    } else if (kind == "HardwareAssets") {
      r.Keep(container, {}, {"HardwareAsset"}, kept.hardwareAssets);
      ReadContainer<CHardwareAsset>(r, container, "HardwareAsset", "hardware asset", content.hardwareAssets,
                                    [&](pugi::xml_node node) {
                                      auto asset = Make<CHardwareAsset>();
                                      asset->kept.Set(r.Keep(node, {"name", "description", "ioResourceDescriptor"}));
                                      asset->name.Set(r.Name(node));
                                      asset->description.Set(r.Text(node, "description"));
                                      asset->ioResourceDescriptor.Set(r.Text(node, "ioResourceDescriptor"));
                                      return asset;
                                    });
    } else if (kind == "DriverSessions") {
      r.Keep(container, {}, {"DriverSession"}, kept.driverSessions);
      ReadContainer<CDriverSession>(r, container, "DriverSession", "driver session", content.driverSessions,
                                    [&](pugi::xml_node node) { return ReadSession(r, node); });
    } else if (kind == "LogicalNames") {
      r.Keep(container, {}, {"LogicalName"}, kept.logicalNames);
      ReadContainer<CLogicalName>(r, container, "LogicalName", "logical name", content.logicalNames,
                                  [&](pugi::xml_node node) {
                                    auto logicalName = Make<CLogicalName>();
                                    logicalName->kept.Set(r.Keep(node, {"name", "description", "session"}));
                                    logicalName->name.Set(r.Name(node));
                                    logicalName->description.Set(r.Text(node, "description"));
                                    logicalName->session.Set(r.Text(node, "session"), nullptr);
                                    return logicalName;
                                  });
    }
  }

  // Links by name; a name that finds nothing stays as it is.
  for (const auto& session : content.driverSessions) {
    const std::string module = session->softwareModule.Name();
    const std::string asset = session->hardwareAsset.Name();
    session->softwareModule.Set(module, FindNamed<CSoftwareModule>(content.softwareModules, module));
    session->hardwareAsset.Set(asset, FindNamed<CHardwareAsset>(content.hardwareAssets, asset));
  }
  for (const auto& logicalName : content.logicalNames) {
    const std::string session = logicalName->session.Name();
    // A logical name resolves against driver sessions by name, ignoring case, the same way.
    logicalName->session.Set(session, FindNamed<CDriverSession>(content.driverSessions, session));
  }
  return content;
}

}  // namespace ivi::config
