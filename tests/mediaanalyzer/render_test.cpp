#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "mediaanalyzer/internal/legacy_report_adapter.h"
#include "mediaanalyzer/library.h"
#include "mediaanalyzer/report_fixtures.h"

namespace strev::mediaanalyzer {
namespace render_test {

using testing::Seeded;

// A report with seeded and legacy streams, attached as the driver leaves it: its first XML
// rendering adds the legacy streams' XML members to the shared store.
AnalysisReport MixedReport() {
  AnalysisReport r;
  r.Ref = "/no/such/dir/show.mkv";
  r.General = Stream{.Kind = "General", .Fields = {{"Format", "Matroska"}, {"Duration", "1 h 2 min"}}};
  r.General.JSONRaw["extra"] = R"({"IsTruncated":"Yes"})";
  r.Streams.push_back(Seeded("Video", [](CanonicalStreamBuilder& b) {
    b.Fill("Format", "HEVC", "Format", "HEVC");
    b.Fill("Width", "3840", "Width", "3 840 pixels");
    b.StructuredNode("extra", StructuredNode::MakeObject({{"CodecConfigurationBox", StructuredNode::String("hvcC")}}));
  }));
  for (int i = 0; i < 3; ++i) {
    r.Streams.push_back(Stream{.Kind = "Audio",
                               .Fields = {{"Format", "E-AC-3"}, {"Bit rate", "768 kb/s"}, {"Channel(s)", "6 channels"},
                                          {"Language", "en"}, {"Title", "Track " + std::to_string(i)}}});
  }
  r.Streams.push_back(Stream{.Kind = "Text", .Fields = {{"Format", "PGS"}}});
  AttachCanonicalStore(&r);
  return r;
}

TEST(RenderTest, FormatNames) {
  const AnalysisReport report = MixedReport();
  const std::string text = *Render({report}, "TEXT");
  const std::string json = *Render({report}, "JSON");
  const std::string xml = *Render({report}, "XML");
  struct Case {
    std::string format;
    std::string want;
  };
  const Case cases[] = {
      {"", text},      {"text", text},   {" Text ", text},      {"json", json},
      {" json\t", json}, {"XML", xml},  {"oldxml", xml},       {"OLDXML", xml},
      {"csv", *Render({report}, "CSV")}, {"Html", *Render({report}, "HTML")},
  };
  for (const Case& c : cases) {
    auto out = Render({report}, c.format);
    ASSERT_TRUE(out.has_value()) << c.format;
    EXPECT_EQ(*out, c.want) << c.format;
  }
  EXPECT_EQ(NormalizeOutputFormat(" oldXml "), "OLDXML");
}

TEST(RenderTest, TextModeReachesOnlyTheTextFormat) {
  const AnalysisReport report = MixedReport();
  const std::string raw = *RenderWithOptions({report}, "TEXT", "RAW", false);
  EXPECT_NE(raw.find("\r\n"), std::string::npos);
  EXPECT_EQ(raw.find("ReportBy"), std::string::npos);
  EXPECT_NE(RenderWithOptions({report}, "", " raw", true)->find("ReportBy"), std::string::npos);
  EXPECT_EQ(*RenderWithOptions({report}, "JSON", "RAW", true), *Render({report}, "JSON"));
}

// Formats without a writer are refused, never answered with an empty document.
TEST(RenderTest, FormatsWithoutAWriterFail) {
  for (std::string_view format :
       {"PBCORE", "pbcore2", "EBUCORE", "EBUCORE_JSON", "GRAPH_DOT", "graph_svg", "yaml", " Yaml ", "JSON5"}) {
    auto out = Render({MixedReport()}, format);
    ASSERT_FALSE(out.has_value()) << format;
    EXPECT_EQ(out.error().message(), "output format not implemented: " + std::string(format));
    EXPECT_TRUE(out.error().Is(ErrOutputFormatNotImplemented));
    EXPECT_FALSE(Render({}, format).has_value());
  }
}

// One report rendered by eight threads at once, its first XML rendering included, gives one
// text per format; built twice so that the reference never shares the store under test.
TEST(RenderTest, ConcurrentRenderingsOfOneReportAgree) {
  const AnalysisReport reference = MixedReport();
  AnalysisReport changed_reference = reference;
  changed_reference.Streams[2].JSON["Title"] = "Changed";
  const std::vector<std::string> formats = {"XML", "JSON", "TEXT", "CSV", "HTML", "OLDXML"};
  std::vector<std::string> want;
  for (const std::string& f : formats) want.push_back(*Render({reference}, f));
  want.push_back(*RenderWithOptions({reference}, "TEXT", "raw", true));
  want.push_back(*Render({changed_reference}, "XML"));

  const AnalysisReport shared = MixedReport();
  AnalysisReport changed = shared;
  changed.Streams[2].JSON["Title"] = "Changed";
  constexpr int kThreads = 8;
  std::vector<std::vector<std::string>> got(kThreads);
  std::latch start(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        got[t].resize(formats.size() + 2);
        start.arrive_and_wait();
        // Every thread starts with another format, half of them with the first XML view.
        for (size_t i = 0; i < formats.size(); ++i) {
          const size_t f = (t % 2 == 0) ? i : (i + static_cast<size_t>(t)) % formats.size();
          got[t][f] = *Render({shared}, formats[f]);
        }
        got[t][formats.size()] = *RenderWithOptions({shared}, "TEXT", "raw", true);
        got[t][formats.size() + 1] = *Render({changed}, "XML");
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], want) << "thread " << t;
  EXPECT_NE(want[0].find("<Title>Track 2</Title>"), std::string::npos);
  EXPECT_NE(want.back().find("<Title>Changed</Title>"), std::string::npos);
}

}  // namespace render_test
}  // namespace strev::mediaanalyzer
