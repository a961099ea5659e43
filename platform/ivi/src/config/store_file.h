#pragma once
// The store file: the whole store as one XML document.
//
//   <IviConfigStore version="1">
//     <PublishedAPIs>   <PublishedAPI name= majorVersion= minorVersion= type=/> ...
//     <SoftwareModules> <SoftwareModule name= description= prefix= progID= modulePath=
//                          modulePath32= modulePath64= supportedInstrumentModels=>
//                         <PhysicalName name= rcName=> <PhysicalRange name= min= max=/> ...
//                         <PublishedAPI name= majorVersion= minorVersion= type=/>  (a reference)
//     <HardwareAssets>  <HardwareAsset name= description= ioResourceDescriptor=/>
//     <DriverSessions>  <DriverSession name= description= softwareModule= hardwareAsset=
//                          rangeCheck= queryInstrStatus= cache= simulate= recordCoercions=
//                          interchangeCheck= driverSetup=>
//                         <VirtualName name= mapTo=> <VirtualRange name= min= max= startingPhysicalIndex=/>
//     <LogicalNames>    <LogicalName name= description= session=/>
//
// Links between items are written as names. Reading is strict about what it
// knows: text where elements belong, a missing name, a number or flag that
// does not parse, or a name used twice in one collection makes the file
// malformed, reported with its line. What it does not know (other attributes
// of these elements, other elements inside them, text inside an element that
// holds no items) is kept with the item, the collection or the store it stood
// on and written back there, after the known content.
#include <stdexcept>
#include <string>
#include <string_view>

#include "items.h"

namespace ivi::config {

// What the root and the five collection elements held beyond the items. A
// collection element given twice is written once: what was kept of both is
// merged, the first attribute of each name winning.
struct StoreKept {
  KeptXml root;
  KeptXml publishedApis;
  KeptXml softwareModules;
  KeptXml hardwareAssets;
  KeptXml driverSessions;
  KeptXml logicalNames;

  bool operator==(const StoreKept&) const = default;
};

struct StoreContent {
  ItemList<CPublishedAPI>::Items publishedApis;
  ItemList<CSoftwareModule>::Items softwareModules;
  ItemList<CHardwareAsset>::Items hardwareAssets;
  ItemList<CDriverSession>::Items driverSessions;
  ItemList<CLogicalName>::Items logicalNames;
  StoreKept kept;
};

// A malformed store file: the line (1-based) and what is wrong there.
class StoreFileError : public std::runtime_error {
 public:
  StoreFileError(int line, const std::string& problem) : std::runtime_error(problem), line_(line) {}
  int Line() const { return line_; }

 private:
  int line_;
};

std::string WriteStoreXml(const StoreContent& content);
// Throws StoreFileError for a malformed document, std::bad_alloc when memory runs out.
StoreContent ReadStoreXml(std::string_view text);

}  // namespace ivi::config
