#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "base/strings.h"

#include "mediaanalyzer/internal/output_safety.h"
#include "mediaanalyzer/internal/output_xml.h"
#include "mediaanalyzer/internal/xml_names.h"
#include "mediaanalyzer/library.h"
#include "mediaanalyzer/report_fixtures.h"

namespace strev::mediaanalyzer {
namespace output_xml_test {

using testing::N;
using testing::Number;
using testing::Raw;
using testing::ReportWithStore;
using testing::S;

// What the tree parser does not check: XML 1.0 allows only its Char range in a document, and an
// "&" only as the start of a reference (the writers use the five predefined entities).
::testing::AssertionResult CharactersConform(std::string_view xml) {
  for (size_t i = 0; i < xml.size();) {
    const DecodedRune r = DecodeRune(xml.substr(i));
    const char32_t c = r.rune;
    if (c == kRuneError && r.size == 1) return ::testing::AssertionFailure() << "invalid UTF-8 at " << i;
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!allowed) return ::testing::AssertionFailure() << "character U+" << std::hex << uint32_t(c) << " at " << i;
    if (c == '&') {
      const std::string_view rest = xml.substr(i);
      bool entity = false;
      for (std::string_view e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) entity = entity || rest.starts_with(e);
      if (!entity) return ::testing::AssertionFailure() << "bare & at " << i;
    }
    i += static_cast<size_t>(r.size);
  }
  return ::testing::AssertionSuccess();
}

std::string Frame() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DudivEdod\n    xmlns=\"" + std::string(kXMLNamespace) +
         "\"\n    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n    xsi:schemaLocation=\"" +
         std::string(kXMLNamespace) + " " + std::string(kXMLSchemaLocation) +
         "\"\n    version=\"2.0\">\n<creatingLibrary version=\"dev\" url=\"" + std::string(kAnalyserURL) +
         "\">Quillmark</creatingLibrary>\n";
}

TEST(XMLReportTest, WorkedExampleIsByteExact) {
  const AnalysisReport report = ReportWithStore(
      "movie.mkv",
      {
          {.kind = "General", .structured = {S("@type", "General"), S("Format", "Matroska")}},
          {.kind = "Video", .structured = {S("@type", "Video"), S("StreamOrder", "0"), S("Format", "AVC")}},
      });
  EXPECT_EQ(RenderXML({report}), Frame() +
                                     "<media ref=\"movie.mkv\">\n"
                                     "<track type=\"General\">\n"
                                     "<Format>Matroska</Format>\n"
                                     "</track>\n"
                                     "<track type=\"Video\">\n"
                                     "<StreamOrder>0</StreamOrder>\n"
                                     "<Format>AVC</Format>\n"
                                     "</track>\n"
                                     "</media>\n"
                                     "</DudivEdod>\n");
  EXPECT_EQ(RenderXML({}), Frame() + "</DudivEdod>\n");
}

TEST(XMLReportTest, TrackAttributesAndMembers) {
  EXPECT_EQ(RenderXMLStructuredTrack("Audio", 2, {{"@type", StructuredNode::String("Audio")},
                                                 {"@typeorder", StructuredNode::String("2")},
                                                 {"Channel(s)", StructuredNode::String("6")},
                                                 {"Bit rate", StructuredNode::String("a&b<c")}}),
            "<track type=\"Audio\" typeorder=\"2\">\n<Channels>6</Channels>\n<Bit_rate>a&amp;b&lt;c</Bit_rate>\n"
            "</track>\n");
  EXPECT_EQ(RenderXMLStructuredTrack("Audio", 0, {}), "<track type=\"Audio\">\n</track>\n");
}

TEST(XMLReportTest, ExtraAndNestedValues) {
  const StructuredNode extra = StructuredNode::MakeObject({{"Encoder", StructuredNode::String("x")}});
  EXPECT_EQ(RenderXMLStructuredExtra(extra), "<extra>\n<Encoder>x</Encoder>\n</extra>\n");
  EXPECT_EQ(RenderXMLStructuredExtra(StructuredNode::String("plain")), "<extra>plain</extra>\n");

  StructuredNode list;
  list.Kind = StructuredNodeKind::kArray;
  list.Array = {StructuredNode::String("a"), StructuredNode::String("b")};
  EXPECT_EQ(RenderStructuredXML("List", list), "<List>\nab</List>\n");

  StructuredNode objects;
  objects.Kind = StructuredNodeKind::kArray;
  objects.Array = {StructuredNode::MakeObject({{"k", StructuredNode::String("1")}}), list,
                   StructuredNode::MakeObject({{"k", StructuredNode::String("2")}})};
  EXPECT_EQ(RenderStructuredXML("Items", objects), "<Items>\n<k>1</k>\n<k>2</k>\n</Items>\n")
      << "object elements give their members; nested arrays nothing";
  StructuredNode null_node;
  null_node.Kind = StructuredNodeKind::kNull;
  EXPECT_EQ(RenderStructuredXML("Nothing", null_node), "<Nothing></Nothing>\n");
}

TEST(XMLReportTest, FieldNames) {
  struct Case {
    std::string key;
    std::string want;
  };
  const Case cases[] = {
      {"Format", "Format"},
      {"Channel(s)", "Channels"},
      {"Bit rate", "Bit_rate"},
      {"()", "Field"},
      {"", "Field"},
      {"@type", "_type"},
      {"Format/String", "Format_String"},
      {"caf\xC3\xA9", "caf_"},
      {"a\xFF" "b", "a_b"},
      // Keys from file tags may start with anything; an element name may not start with a digit.
      {"1080p", "_1080p"},
      {"00_05_12_480", "_00_05_12_480"},
      {"(2)x", "_2x"},
  };
  for (const Case& c : cases) EXPECT_EQ(XMLFieldName(c.key), c.want) << c.key;
}

TEST(XMLReportTest, Escape) {
  EXPECT_EQ(XMLEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(XMLEscape("tab\tlf\ncr\r"), "tab\tlf\ncr\r");
  EXPECT_EQ(XMLEscape(std::string("\x01\x00", 2)), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(XMLEscape("\xEF\xBF\xBE\xFF"), "\xEF\xBF\xBD\xEF\xBF\xBD") << "U+FFFE and an invalid byte";
  EXPECT_EQ(XMLEscape("\xF0\x9F\x8E\xAC"), "\xF0\x9F\x8E\xAC");
}

TEST(XMLReportTest, EmptyReferenceGivesNoAttribute) {
  const AnalysisReport report = ReportWithStore("", {{.kind = "General", .structured = {S("Format", "X")}}});
  EXPECT_NE(RenderXMLMedia(report).find("<media>\n"), std::string::npos);
}

TEST(XMLReportTest, HostileValuesGiveAConformingDocument) {
  const std::vector<std::string> hostile = {std::string("nul\0byte", 8), "\x01\x1b[31m\x7f", "\xFF\xFE invalid \xC3",
                                            "<&>\"'", "]]>", "\xEF\xBF\xBF"};
  AnalysisReport legacy;
  legacy.Ref = "/m/\"quoted\" & <angled>\x02.mkv";
  legacy.General.Kind = "General";
  Stream audio{.Kind = "Audio"};
  for (size_t i = 0; i < hostile.size(); ++i) {
    legacy.General.Fields.push_back({"Title", hostile[i]});
    audio.JSON[std::to_string(i) + "key " + hostile[i]] = hostile[i];
    audio.JSONRaw["raw" + std::to_string(i)] = hostile[i];
  }
  audio.JSONRaw["extra"] = R"({"1st":"a<b","nested":{"2nd":["x",{"3rd":"y"}]},"ok":"\u0001"})";
  legacy.Streams.push_back(audio);
  AnalysisReport attached = legacy;
  AttachCanonicalStore(&attached);

  const AnalysisReport seeded = ReportWithStore(
      "s", {{.kind = "General",
             .structured = {S("9lives", "<x>"), N("extra", StructuredNode::MakeObject({{"0", Raw("not json")}})),
                            N("n", Number("2"))}}});
  for (const AnalysisReport& r : {legacy, attached, seeded}) {
    auto xml = Render({r}, "XML");
    ASSERT_TRUE(xml.has_value());
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(xml->data(), xml->size());
    ASSERT_TRUE(parsed) << parsed.description() << " at " << parsed.offset << "\n" << *xml;
    EXPECT_TRUE(CharactersConform(*xml)) << *xml;
    EXPECT_STREQ(doc.document_element().name(), "DudivEdod");
    EXPECT_EQ(*Render({r}, "OLDXML"), *xml);
  }
  auto xml = Render({attached}, "XML");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(xml->data(), xml->size()));
  EXPECT_STREQ(doc.document_element().child("media").attribute("ref").value(), "/m/\"quoted\" & <angled>\xEF\xBF\xBD.mkv");
  const pugi::xml_node extra = doc.document_element().child("media").find_child_by_attribute("track", "type", "Audio").child("extra");
  EXPECT_STREQ(extra.child("_1st").text().get(), "a<b");
  EXPECT_STREQ(extra.child("nested").child("_2nd").child("_3rd").text().get(), "y");
}

}  // namespace output_xml_test
}  // namespace strev::mediaanalyzer
