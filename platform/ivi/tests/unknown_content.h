/*
 * Supplies a store text full of content that the configuration code does not read, together with
 * XPath checks that the tests run over the file the tool writes back. A test writes
 * kStoreWithUnknownContent as the master file, runs the tool, and then expects each kKeptParts
 * entry exactly once with its value. kRemovableParts are the parts tied to the physical name N2!C
 * and the logical name Bench, kept apart so a test can expect them present or gone. ParseXml
 * parses any text with pugixml, and the Expect helpers build their checks on it.
 */
#pragma once
// A store file that holds, on every kind of element, attributes and elements
// this software does not read, and where each of them must stand after the
// store is read and written again (as XPath over the written file).
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <iterator>
#include <string>

namespace ivi::config::testing {

// Unknown content sits at every level: root attributes, elements before and after the known ones,
// extra attributes on items, ranges and references, mixed text, an element named like a known one
// (HardwareAsset) in the wrong collection, and an unknown element carrying a known attribute name
// (min="four").
inline const std::string kStoreWithUnknownContent = R"(<?xml version="1.0"?>
<IviConfigStore version="1" vendorExtra="store">
  <VendorHeader id="first"><Deep level="2">kept &amp; text</Deep></VendorHeader>
  <PublishedAPIs listAttr="apis">
    <PublishedAPI name="IviDriver" majorVersion="1" minorVersion="0" type="IVI-COM" customAttr="api"/>
    <VendorApi id="in a collection"/>
  </PublishedAPIs>
  <SoftwareModules>
    <SoftwareModule name="Vandrel7300" prefix="Vandrel7300" moduleAttr="module">
      <VendorModule id="m1"/>
      <PhysicalName name="N1!C" rcName="Node1!Channel" note="physical">
        <PhysicalRange name="Range" min="1" max="4" rangeAttr="physical range"/>
        <VendorPhysical id="in an item"/>
      </PhysicalName>
      <PhysicalName name="N2!C" rcName="Node2!Channel" note="removable"><VendorPhysical id="removable"/></PhysicalName>
      <PublishedAPI name="IviDriver" majorVersion="1" minorVersion="0" type="IVI-COM" refAttr="reference"/>
      <VendorModule id="m2"/>
    </SoftwareModule>
  </SoftwareModules>
  <HardwareAssets>
    <HardwareAsset name="Bench" ioResourceDescriptor="ASRL1::INSTR" assetAttr="asset">asset text<VendorAsset/></HardwareAsset>
  </HardwareAssets>
  <DriverSessions>
    <DriverSession name="Bench" softwareModule="Vandrel7300" hardwareAsset="Bench" sessionAttr="session">
      <VirtualName name="Out" mapTo="N1!C" virtualAttr="virtual">
        <VirtualRange name="r" min="1" max="2" startingPhysicalIndex="1" rangeAttr="virtual range">only text</VirtualRange>
      </VirtualName>
      <VendorSession id="s"/>
    </DriverSession>
  </DriverSessions>
  <LogicalNames>
    <VendorName id="before" min="four"/>
    <LogicalName name="Bench" session="Bench" logicalAttr="logical"><VendorLogical id="l"/></LogicalName>
    <HardwareAsset id="misplaced"/>
    <VendorName id="after"/>
  </LogicalNames>
  <VendorTrailer id="last"/>
</IviConfigStore>
)";

// A check on one node; its xpath may carry predicates on the node's siblings, so it checks where
// the node stands as well as its value.
struct KeptPart {
  const char* xpath;  // selects exactly one node
  const char* value;  // its string value
};

// Every unknown part of kStoreWithUnknownContent but those of the physical
// name "N2!C" and the logical name "Bench", which the tests remove.
inline const KeptPart kKeptParts[] = {
    {"/IviConfigStore/@vendorExtra", "store"},
    {"/IviConfigStore/VendorHeader[following-sibling::VendorTrailer]/@id", "first"},
    {"/IviConfigStore/VendorHeader/Deep[@level='2']", "kept & text"},
    {"/IviConfigStore/VendorTrailer/@id", "last"},
    {"/IviConfigStore/PublishedAPIs/@listAttr", "apis"},
    {"/IviConfigStore/PublishedAPIs/PublishedAPI/@customAttr", "api"},
    {"/IviConfigStore/PublishedAPIs/VendorApi/@id", "in a collection"},
    {"/IviConfigStore/SoftwareModules/SoftwareModule/@moduleAttr", "module"},
    {"/IviConfigStore/SoftwareModules/SoftwareModule/VendorModule[1][following-sibling::VendorModule]/@id", "m1"},
    {"/IviConfigStore/SoftwareModules/SoftwareModule/VendorModule[2]/@id", "m2"},
    {"/IviConfigStore/SoftwareModules/SoftwareModule/PhysicalName[@name='N1!C']/@note", "physical"},
    {"/IviConfigStore/SoftwareModules/SoftwareModule/PhysicalName[@name='N1!C']/PhysicalRange/@rangeAttr",
     "physical range"},
    {"/IviConfigStore/SoftwareModules/SoftwareModule/PhysicalName[@name='N1!C']/VendorPhysical/@id", "in an item"},
    {"/IviConfigStore/SoftwareModules/SoftwareModule/PublishedAPI/@refAttr", "reference"},
    {"/IviConfigStore/HardwareAssets/HardwareAsset[@name='Bench']/@assetAttr", "asset"},
    {"/IviConfigStore/HardwareAssets/HardwareAsset[@name='Bench']/text()[following-sibling::VendorAsset]",
     "asset text"},
    {"/IviConfigStore/DriverSessions/DriverSession/@sessionAttr", "session"},
    {"/IviConfigStore/DriverSessions/DriverSession/VirtualName/@virtualAttr", "virtual"},
    {"/IviConfigStore/DriverSessions/DriverSession/VirtualName/VirtualRange/@rangeAttr", "virtual range"},
    {"/IviConfigStore/DriverSessions/DriverSession/VirtualName/VirtualRange/text()", "only text"},
    {"/IviConfigStore/DriverSessions/DriverSession/VendorSession/@id", "s"},
    {"/IviConfigStore/LogicalNames/VendorName[1][following-sibling::HardwareAsset]/@id", "before"},
    {"/IviConfigStore/LogicalNames/VendorName[1]/@min", "four"},
    {"/IviConfigStore/LogicalNames/HardwareAsset[following-sibling::VendorName]/@id", "misplaced"},
    {"/IviConfigStore/LogicalNames/VendorName[2]/@id", "after"},
};

// The unknown parts that go with the physical name "N2!C" and the logical name "Bench".
inline const KeptPart kRemovableParts[] = {
    {"/IviConfigStore/SoftwareModules/SoftwareModule/PhysicalName[@name='N2!C']/@note", "removable"},
    {"/IviConfigStore/SoftwareModules/SoftwareModule/PhysicalName[@name='N2!C']/VendorPhysical/@id", "removable"},
    {"/IviConfigStore/LogicalNames/LogicalName[@name='Bench']/@logicalAttr", "logical"},
    {"/IviConfigStore/LogicalNames/LogicalName[@name='Bench']/VendorLogical/@id", "l"},
};

// Parses with pugixml's default options; a failure fails the test with the parser's description
// and the text, and the document is still returned so the caller's checks go on and report.
inline pugi::xml_document ParseXml(const std::string& text) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_string(text.c_str());
  EXPECT_TRUE(parsed) << parsed.description() << "\n" << text;
  return document;
}

// Each part stands once, with its value, in `text`.
template <size_t N>
void ExpectParts(const std::string& text, const KeptPart (&parts)[N]) {
  const pugi::xml_document document = ParseXml(text);
  for (const KeptPart& part : parts) {
    // A count other than one means the part was dropped or duplicated; for example
    // VendorHeader[following-sibling::VendorTrailer] finds nothing once the header no longer
    // stands before the trailer.
    const pugi::xpath_node_set found = document.select_nodes(part.xpath);
    // ASSERT returns only from this helper, so after the first miss the remaining parts go
    // unchecked.
    ASSERT_EQ(found.size(), 1u) << part.xpath << "\n" << text;
    const pugi::xpath_node node = found.first();
    // An attribute gives its value; an element or text node gives its XPath string value, all its
    // descendant text with entities decoded, so Deep yields "kept & text" from "kept &amp; text".
    const std::string value =
        node.attribute() ? node.attribute().value() : pugi::xpath_query(".").evaluate_string(node);
    EXPECT_EQ(value, part.value) << part.xpath;
  }
}

// None of the parts stands in `text`.
template <size_t N>
void ExpectNoParts(const std::string& text, const KeptPart (&parts)[N]) {
  const pugi::xml_document document = ParseXml(text);
  for (const KeptPart& part : parts) {
    // Every part is checked, even after one has already been found.
    EXPECT_TRUE(document.select_nodes(part.xpath).empty()) << part.xpath << "\n" << text;
  }
}

// The element that `xpath` selects holds exactly the attributes a new item
// gets, and no child.
inline void ExpectOnlyKnownContent(const std::string& text, const char* xpath, size_t attributes) {
  const pugi::xml_document document = ParseXml(text);
  // select_node takes the first match in document order.
  const pugi::xml_node node = document.select_node(xpath).node();
  ASSERT_TRUE(node) << xpath << "\n" << text;
  // The attributes are counted by walking them, so the check fails both when a known attribute is
  // missing and when an unknown one was copied in.
  EXPECT_EQ(static_cast<size_t>(std::distance(node.attributes_begin(), node.attributes_end())), attributes) << xpath;
  // Any child node, an element or text that the default parse keeps, fails the check.
  EXPECT_FALSE(node.first_child()) << xpath;
}

}  // namespace ivi::config::testing
