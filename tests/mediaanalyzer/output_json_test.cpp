#include <gtest/gtest.h>

#include "base/strings.h"
#include "json/value.h"
#include "mediaanalyzer/internal/output_json.h"
#include "mediaanalyzer/internal/output_safety.h"
#include "mediaanalyzer/library.h"
#include "mediaanalyzer/report_fixtures.h"

namespace strev::mediaanalyzer {
namespace output_json_test {

using testing::N;
using testing::Number;
using testing::Raw;
using testing::ReportWithStore;
using testing::S;

const std::string kLibrary =
    R"("creatingLibrary":{"name":"Quillmark","version":"dev","url":")" + std::string(kAnalyserURL) + "\"}";

AnalysisReport MovieReport() {
  return ReportWithStore("movie.mkv", {
                                          {.kind = "General",
                                           .structured = {S("@type", "General"), S("UniqueID", "1234"),
                                                          S("VideoCount", "1"), S("Format", "Matroska")}},
                                          {.kind = "Video",
                                           .structured = {S("@type", "Video"), S("StreamOrder", "0"), S("ID", "1"),
                                                          S("Format", "AVC")}},
                                      });
}

TEST(JSONReportTest, WorkedExampleIsByteExact) {
  const std::string want = "{\n" + kLibrary +
                           ",\n"
                           R"("media":{"@ref":"movie.mkv","track":[{"@type":"General","UniqueID":"1234",)"
                           "\n"
                           R"("VideoCount":"1",)"
                           "\n"
                           R"("Format":"Matroska"},{"@type":"Video","StreamOrder":"0",)"
                           "\n"
                           R"("ID":"1",)"
                           "\n"
                           R"("Format":"AVC"}]})"
                           "\n}\n";
  EXPECT_EQ(RenderJSON({MovieReport()}), want);
}

TEST(JSONReportTest, SeveralReportsAreAList) {
  const AnalysisReport a = ReportWithStore("a", {{.kind = "General", .structured = {S("@type", "General")}}});
  const AnalysisReport b = ReportWithStore("b", {{.kind = "General", .structured = {S("@type", "General")}}});
  const std::string payload_a = "{\n" + kLibrary + ",\n" + R"("media":{"@ref":"a","track":[{"@type":"General"}]})" + "\n}";
  const std::string payload_b = "{\n" + kLibrary + ",\n" + R"("media":{"@ref":"b","track":[{"@type":"General"}]})" + "\n}";
  EXPECT_EQ(RenderJSON({a, b}), "[\n" + payload_a + ",\n" + payload_b + "\n]\n");
  EXPECT_EQ(RenderJSON({}), "[\n\n]\n");
}

TEST(JSONReportTest, TrackHeadLine) {
  struct Case {
    std::vector<JsonKV> fields;
    std::string want;
  };
  const Case cases[] = {
      {{}, "{}"},
      {{{"@type", "Audio"}, {"Format", "AAC"}}, R"({"@type":"Audio","Format":"AAC"})"},
      {{{"@type", "Audio"}, {"@typeorder", "2"}, {"StreamOrder", "3"}, {"Format", "AAC"}},
       "{\"@type\":\"Audio\",\"@typeorder\":\"2\",\"StreamOrder\":\"3\",\n\"Format\":\"AAC\"}"},
      {{{"@type", "Text"}, {"@typeorder", "1"}, {"ID", "3"}}, R"({"@type":"Text","@typeorder":"1","ID":"3"})"},
      {{{"@type", "Audio"}, {"@typeorder", "1"}, {"Format", "AAC"}},
       "{\"@type\":\"Audio\",\"@typeorder\":\"1\",\n\"Format\":\"AAC\"}"},
      {{{"@type", "Video"}, {"extra", R"({"a":"b"})", true}}, R"({"@type":"Video","extra":{"a":"b"}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderJSONTrack(c.fields), c.want);
}

TEST(JSONReportTest, StructuredMembers) {
  StructuredNode object = StructuredNode::MakeObject({{"Encoder", StructuredNode::String("x")}});
  StructuredNode null_node;
  null_node.Kind = StructuredNodeKind::kNull;
  const AnalysisReport report = ReportWithStore(
      "", {{.kind = "General",
            .structured = {S("Title", "<b>&</b>"), N("extra", object), N("Count", Number("1.50")), N("Gone", null_node),
                           N("Bad", Raw("{not json")), N("Good", Raw(R"([1,"two"])")),
                           N("Spaced", Raw("{ \"a\" : \"<\xFF\" }"))}}});
  const std::string json = RenderJSON({report});
  EXPECT_NE(json.find(R"("Title":"\u003cb\u003e\u0026\u003c/b\u003e")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("extra":{"Encoder":"x"})"), std::string::npos);
  EXPECT_NE(json.find(R"("Count":1.50)"), std::string::npos);
  EXPECT_NE(json.find(R"("Gone":null)"), std::string::npos);
  EXPECT_NE(json.find(R"("Bad":"{not json")"), std::string::npos) << "a fragment that does not parse is a string";
  EXPECT_NE(json.find(R"("Good":[1,"two"])"), std::string::npos);
  EXPECT_NE(json.find("\"Spaced\":{\"a\":\"\\u003c\xEF\xBF\xBD\"}"), std::string::npos)
      << "a fragment that parses is written from its value, never verbatim";
  EXPECT_TRUE(IsValidUTF8(json));
  EXPECT_TRUE(json::Parse(json).has_value());
}

TEST(JSONReportTest, ReportWithoutStreamsHasAnEmptyTrackList) {
  const AnalysisReport report = ReportWithStore("", {});
  EXPECT_EQ(RenderJSON({report}), "{\n" + kLibrary + ",\n" + R"("media":{"@ref":"","track":[]})" + "\n}\n");
}

// Readers store whatever the file holds; every such value must leave the document parsable.
TEST(JSONReportTest, HostileValuesStayParsable) {
  const std::vector<std::string> hostile = {
      std::string("nul\0byte", 8), "\x01\x1b[31m\x7f", "\xFF\xFE invalid \xC3", "<&>\"'\\", "\xE2\x80\xA8\xE2\x80\xA9",
      "}]}", "{\"unterminated", "1e99999", "NaN", "tru", "0x10", "\"quoted\"",
      // Valid JSON holding what a JSON document must not carry as is.
      "\"\xFF <&>\"", "[\"\xE2\x80\xA8\", 1.50]", "{ \"spaced\" : \"<b>\" }"};
  AnalysisReport legacy;
  legacy.Ref = "/m/\x01hostile\xFF.mkv";
  legacy.General.Kind = "General";
  Stream audio{.Kind = "Audio"};
  for (size_t i = 0; i < hostile.size(); ++i) {
    legacy.General.Fields.push_back({"Title", hostile[i]});
    legacy.General.JSON["k" + std::to_string(i) + hostile[i]] = hostile[i];
    audio.JSONRaw[std::to_string(i) + "key"] = hostile[i];
    audio.Fields.push_back({hostile[i], hostile[i]});
  }
  audio.JSONRaw["extra"] = "{\"ok\":\"" + hostile[1].substr(0, 1) + "\"";  // not closed
  legacy.Streams.push_back(audio);

  std::vector<AnalysisReport> reports = {legacy};
  AnalysisReport attached = legacy;
  AttachCanonicalStore(&attached);
  reports.push_back(attached);
  for (const AnalysisReport& r : reports) {
    auto json = Render({r}, "JSON");
    ASSERT_TRUE(json.has_value());
    auto parsed = json::Parse(*json);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message() << "\n" << *json;
    const json::Value* track = parsed->Find("media")->Find("track");
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->as_array().size(), 2u);
    const json::Value* bad = track->as_array()[1].Find("0key");
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->as_string(), std::string("nul\0byte", 8)) << "raw text that does not parse is kept as a string";
    EXPECT_TRUE(IsValidUTF8(*json)) << "raw JSON is written from its parsed value, never verbatim";
    EXPECT_EQ(json->find_first_of("<>&"), std::string::npos) << *json;
    EXPECT_EQ(track->as_array()[1].Find("12key")->as_string(), "\xEF\xBF\xBD <&>");
    EXPECT_NE(json->find(R"("13key":["\u2028",1.50])"), std::string::npos) << "compact, the number's literal kept";
    EXPECT_NE(json->find(R"("14key":{"spaced":"\u003cb\u003e"})"), std::string::npos);
  }
}

}  // namespace output_json_test
}  // namespace strev::mediaanalyzer
