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
// Links between items are written as names. Reading is strict: an unknown
// element, text where elements belong, a missing name, a number or flag that
// does not parse, or a name used twice in one collection makes the file
// malformed, reported with its line.
#include <stdexcept>
#include <string>
#include <string_view>

#include "items.h"

namespace ivi::config {

struct StoreContent {
  ItemList<CPublishedAPI>::Items publishedApis;
  ItemList<CSoftwareModule>::Items softwareModules;
  ItemList<CHardwareAsset>::Items hardwareAssets;
  ItemList<CDriverSession>::Items driverSessions;
  ItemList<CLogicalName>::Items logicalNames;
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
