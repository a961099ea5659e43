// The IVI configuration store file: any text reads as a store or is refused
// as malformed with a line inside the text; what is written from a read store
// reads back as the same store, with everything that was kept of elements the
// reader does not know, and writes the same text again.
#include <algorithm>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "store_file.h"

namespace {

using ivi::config::KeptXml;
using ivi::config::StoreContent;

// Kept attributes print as ` +name="value"`, and kept children print inside ` +{...}` only when
// there are any. For example, one attribute a="1" with no children gives ` +a="1"`, and an element
// with nothing kept adds nothing.
std::string Show(const KeptXml& kept) {
  std::string text;
  for (const auto& [name, value] : kept.attributes) text += " +" + name + "=\"" + value + "\"";
  if (!kept.children.empty()) text += " +{" + kept.children + "}";
  return text;
}

// For example, name X, version 1.2 and type T print as "X" 1.2 "T".
std::string Show(const ivi::config::CPublishedAPI& api) {
  return "\"" + api.name.Value() + "\" " + std::to_string(api.major.Value()) + "." +
         std::to_string(api.minor.Value()) + " \"" + api.type.Value() + "\"";
}

// Every field and every kept part of a store, one line per element.
std::string Describe(const StoreContent& content) {
  // The store's own kept parts come first, then each collection's kept part heading its entries.
  // Any field this text leaves out is not compared between the first read and the read-back.
  std::string out = "store" + Show(content.kept.root) + "\napis" + Show(content.kept.publishedApis) + "\n";
  for (const auto& api : content.publishedApis) out += " api " + Show(*api) + Show(api->kept.Value()) + "\n";
  out += "modules" + Show(content.kept.softwareModules) + "\n";
  for (const auto& m : content.softwareModules) {
    out += " module \"" + m->name.Value() + "\" \"" + m->description.Value() + "\" \"" + m->prefix.Value() + "\" \"" +
           m->progId.Value() + "\" \"" + m->modulePath.Value() + "\" \"" + m->modulePath32.Value() + "\" \"" +
           m->modulePath64.Value() + "\" \"" + m->supportedInstrumentModels.Value() + "\"" + Show(m->kept.Value()) +
           "\n";
    // Physical names, and the ranges under each, are walked through snapshots of their lists, in
    // list order.
    for (const auto& physical : m->physicalNames->List().Snapshot()) {
      out += "  physical \"" + physical->name.Value() + "\" \"" + physical->rcName.Value() + "\"" +
             Show(physical->kept.Value()) + "\n";
      for (const auto& range : physical->ranges->List().Snapshot()) {
        out += "   range \"" + range->name.Value() + "\" " + std::to_string(range->min.Value()) + ".." +
               std::to_string(range->max.Value()) + Show(range->kept.Value()) + "\n";
      }
    }
    // The kept parts of a module's API references are found by the API pointer itself. An API with
    // no entry in this list prints no kept part.
    const auto references = m->keptApiReferences.Value();
    for (const auto& api : m->publishedApis->List().Snapshot()) {
      // The module's list holds the store's own entries.
      FUZZ_CHECK(std::find(content.publishedApis.begin(), content.publishedApis.end(), api) !=
                 content.publishedApis.end());
      auto kept = std::find_if(references.begin(), references.end(), [&](const auto& r) { return r.first == api; });
      out += "  api " + Show(*api) + (kept != references.end() ? Show(kept->second) : "") + "\n";
    }
  }
  out += "assets" + Show(content.kept.hardwareAssets) + "\n";
  for (const auto& a : content.hardwareAssets) {
    out += " asset \"" + a->name.Value() + "\" \"" + a->description.Value() + "\" \"" +
           a->ioResourceDescriptor.Value() + "\"" + Show(a->kept.Value()) + "\n";
  }
  out += "sessions" + Show(content.kept.driverSessions) + "\n";
  for (const auto& s : content.driverSessions) {
    // A session's module and asset print by name, with "?" added when Object() is empty, so an
    // unresolved reference differs from a resolved one that has the same name. The six flags print
    // as one run of digits.
    out += " session \"" + s->name.Value() + "\" \"" + s->description.Value() + "\" module=\"" +
           s->softwareModule.Name() + "\"" + (s->softwareModule.Object() ? "" : "?") + " asset=\"" +
           s->hardwareAsset.Name() + "\"" + (s->hardwareAsset.Object() ? "" : "?") + " " +
           std::to_string(s->rangeCheck.Value()) + std::to_string(s->queryInstrStatus.Value()) +
           std::to_string(s->cache.Value()) + std::to_string(s->simulate.Value()) +
           std::to_string(s->recordCoercions.Value()) + std::to_string(s->interchangeCheck.Value()) + " \"" +
           s->driverSetup.Value() + "\"" + Show(s->kept.Value()) + "\n";
    for (const auto& v : s->virtualNames->List().Snapshot()) {
      out += "  virtual \"" + v->name.Value() + "\" \"" + v->mapTo.Value() + "\"" + Show(v->kept.Value()) + "\n";
      for (const auto& range : v->ranges->List().Snapshot()) {
        out += "   range \"" + range->name.Value() + "\" " + std::to_string(range->min.Value()) + ".." +
               std::to_string(range->max.Value()) + " from " + std::to_string(range->startingPhysicalIndex.Value()) +
               Show(range->kept.Value()) + "\n";
      }
    }
  }
  out += "logical names" + Show(content.kept.logicalNames) + "\n";
  for (const auto& l : content.logicalNames) {
    out += " logical \"" + l->name.Value() + "\" \"" + l->description.Value() + "\" session=\"" +
           l->session.Name() + "\"" + (l->session.Object() ? "" : "?") + Show(l->kept.Value()) + "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ivi::config::ReadStoreXml;
  using ivi::config::StoreFileError;
  using ivi::config::WriteStoreXml;
  const std::string_view text = fuzz::Text(data, size);

  StoreContent content;
  try {
    content = ReadStoreXml(text);
  } catch (const StoreFileError& e) {
    // The line count is the number of newlines plus one. Empty text therefore has one line, and
    // text ending in a newline counts the empty line after it. The reported error line must fall
    // within that range.
    const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
    FUZZ_CHECK(e.Line() >= 1 && e.Line() <= lines);
    return 0;
  }
  const std::string written = WriteStoreXml(content);
  StoreContent again;
  try {
    again = ReadStoreXml(written);
  } catch (const StoreFileError& e) {
    // The written text is printed before the check stops the run, so the finding shows what the
    // writer produced.
    std::fprintf(stderr, "line %d: %s\n%s", e.Line(), e.what(), written.c_str());
    // A string literal is never null, so this check always fails and its quoted text appears in
    // the failure message.
    FUZZ_CHECK(!"a written store reads back");
  }
  const std::string before = Describe(content);
  const std::string after = Describe(again);
  // Both descriptions and the written text are printed only on a mismatch, before the check below
  // aborts.
  if (before != after) {
    std::fprintf(stderr, "read:\n%s\nread back:\n%s\nwritten:\n%s", before.c_str(), after.c_str(), written.c_str());
  }
  FUZZ_CHECK(before == after);
  // Writing the read-back store must give the same text again, so the text stays the same after
  // one round.
  FUZZ_CHECK(WriteStoreXml(again) == written);
  return 0;
}
