#include <gtest/gtest.h>

#include "mediaanalyzer/internal/output_safety.h"
#include "mediaanalyzer/internal/output_text.h"
#include "mediaanalyzer/library.h"
#include "mediaanalyzer/report_fixtures.h"

namespace strev::mediaanalyzer {
namespace output_text_test {

using testing::ReportWithStore;
using testing::ViewStream;

std::string Pad(std::string label, size_t width) {
  label.append(width - label.size(), ' ');
  return label;
}

TEST(TextReportTest, WorkedExampleIsByteExact) {
  const AnalysisReport report =
      ReportWithStore("movie.mkv", {
                                       {.kind = "General", .text = {{"Format", "Matroska"}}},
                                       {.kind = "Video", .text = {{"Format", "AVC"}}},
                                       {.kind = "Audio", .text = {{"Format", "AAC"}, {"Channel(s)", "2 channels"}}},
                                       {.kind = "Audio", .text = {{"Format", "AC-3"}}},
                                   });
  const std::string want = "General\n" + Pad("Format", 41) + ": Matroska\n\nVideo\n" + Pad("Format", 41) +
                           ": AVC\n\nAudio #1\n" + Pad("Format", 41) + ": AAC\n" + Pad("Channel(s)", 41) +
                           ": 2 channels\n\nAudio #2\n" + Pad("Format", 41) + ": AC-3\n\n" + Pad("ReportBy", 41) +
                           ": Quillmark - dev\n\n";
  EXPECT_EQ(RenderTextWithOptions({report}, "", false), want);
  EXPECT_EQ(Pad("ReportBy", 41), "ReportBy" + std::string(33, ' '));
}

TEST(TextReportTest, LabelColumnCountsBytesAndEscapes) {
  const std::string forty(40, 'a');
  const std::string forty_one(41, 'b');
  const std::string two_byte = "D\xC3\xA9" "bit";  // five characters, six bytes
  const AnalysisReport report = ReportWithStore(
      "", {{.kind = "General",
            .text = {{forty, "x"}, {forty_one, "y"}, {two_byte, "z"}, {"Title", "line one\nline two\ttab\x1b"}}}});
  const std::string text = RenderTextWithOptions({report}, "", false);
  EXPECT_NE(text.find(forty + " : x\n"), std::string::npos) << "40 bytes get one blank";
  EXPECT_NE(text.find(forty_one + ": y\n"), std::string::npos) << "41 bytes get none";
  EXPECT_NE(text.find(two_byte + std::string(35, ' ') + ": z\n"), std::string::npos) << "filled by bytes";
  EXPECT_NE(text.find(": line one\\nline two\\ttab\\x1B\n"), std::string::npos) << "one line, controls escaped";
}

TEST(TextReportTest, HeadersNumberRepeatedKindsAfterTheFirstStream) {
  EXPECT_EQ(TextStreamHeaders({"General", "Audio", "Audio", "Text", "General", "General"}),
            (std::vector<std::string>{"General", "Audio #1", "Audio #2", "Text", "General", "General"}));
  EXPECT_EQ(TextStreamHeaders({"Audio", "Audio", "Video"}), (std::vector<std::string>{"Audio", "Audio", "Video"}))
      << "the first stream takes no part in the count";
  EXPECT_TRUE(TextStreamHeaders({}).empty());
}

TEST(TextReportTest, ReportsAreSeparatedByOneEmptyLine) {
  const AnalysisReport a = ReportWithStore("a", {{.kind = "General", .text = {{"Format", "A"}}}});
  const AnalysisReport b = ReportWithStore("b", {{.kind = "General", .text = {{"Format", "B"}}}});
  const std::string report_by = Pad("ReportBy", 41) + ": Quillmark - dev\n";
  EXPECT_EQ(RenderTextWithOptions({a, b}, "", false), "General\n" + Pad("Format", 41) + ": A\n\n" + report_by +
                                                          "\nGeneral\n" + Pad("Format", 41) + ": B\n\n" + report_by +
                                                          "\n");
  EXPECT_EQ(RenderTextWithOptions({}, "", false), "\n\n");
  EXPECT_EQ(RenderRawText({}, true), "\r\n\r\n\r\n");
}

TEST(RawTextReportTest, WorkedExampleIsByteExact) {
  std::string out;
  WriteRawTextFields(out, "General", {{.Label = "Format", .Value = "Matroska"}});
  out += ReportByLine(33) + "\n";
  EXPECT_EQ(out, "General\nFormat" + std::string(27, ' ') + ": Matroska\nReportBy" + std::string(25, ' ') +
                     ": Quillmark - dev\n");

  // The same through a report: the General line is shown under its raw name.
  const AnalysisReport report = ReportWithStore("m.mkv", {{.kind = "General", .text = {{"Format", "Matroska"}}}});
  EXPECT_EQ(RenderRawText({report}, true), "General\r\nFormat/String" + std::string(20, ' ') +
                                               ": Matroska\r\nReportBy" + std::string(25, ' ') +
                                               ": Quillmark - dev\r\n\r\n\r\n");
  EXPECT_EQ(RenderRawText({report}, false),
            "General\r\nFormat/String" + std::string(20, ' ') + ": Matroska\r\n\r\n\r\n");
}

TEST(RawTextReportTest, LabelColumnCountsCharacters) {
  struct Case {
    std::string label;
    std::string want;
  };
  const std::string two_byte = "D\xC3\xA9" "bit";
  const Case cases[] = {
      {std::string(32, 'a'), std::string(32, 'a') + " : v\n"},
      {std::string(33, 'a'), std::string(33, 'a') + " : v\n"},
      {std::string(34, 'a'), std::string(34, 'a') + " : v\n"},
      {two_byte, two_byte + std::string(28, ' ') + ": v\n"},
      {"\xFF", "\\xFF" + std::string(29, ' ') + ": v\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    WriteRawTextFields(out, "H", {{.Label = c.label, .Value = "v"}});
    EXPECT_EQ(out, "H\n" + c.want) << c.label;
  }
  EXPECT_EQ(PadRawTextLabel("\xFF" "a", 4), "\xFF" "a  ") << "an invalid byte counts as one character";
}

TEST(RawTextReportTest, LineFeedsInValuesNeverBreakLines) {
  const AnalysisReport report =
      ReportWithStore("", {{.kind = "General", .text = {{"Title", "a\nb\r\nc"}}}, {.kind = "Audio"}});
  const std::string raw = RenderRawText({report}, false);
  EXPECT_NE(raw.find("a\\nb\\r\\nc"), std::string::npos);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\n') {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(raw[i - 1], '\r') << "every line feed ends a CR LF pair";
    }
  }
}

TEST(RawTextReportTest, TextModeSelectsTheRawReport) {
  const AnalysisReport report = ReportWithStore("", {{.kind = "General", .text = {{"Format", "X"}}}});
  const std::string raw = RenderRawText({report}, false);
  const std::string text = RenderTextWithOptions({report}, "", false);
  for (std::string_view mode : {"raw", "RAW", " Raw ", "\traw\n"}) {
    EXPECT_EQ(RenderTextWithOptions({report}, mode, false), raw) << mode;
  }
  for (std::string_view mode : {"rawtext", "r aw", "text", ""}) {
    EXPECT_EQ(RenderTextWithOptions({report}, mode, false), text) << mode;
  }
}

TEST(OutputSafetyTest, PrintedVersion) {
  EXPECT_EQ(PrintedVersion(""), "dev");
  EXPECT_EQ(PrintedVersion("dev"), "dev");
  EXPECT_EQ(PrintedVersion("2.0"), "v2.0");
  EXPECT_EQ(PrintedVersion("v2.0"), "v2.0");
  EXPECT_EQ(LibraryVersion(), "dev");
}

TEST(OutputSafetyTest, EscapeOutputControls) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain \\ text \xEF\xBF\xBD", "plain \\ text \xEF\xBF\xBD"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {std::string("\x00\x01\x1b", 3), "\\x00\\x01\\x1B"},
      {"\x7f", "\\x7F"},
      {"\xC2\x85\xC2\x9F", "\\u0085\\u009F"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
      {"ok\xFFok\xC3", "ok\\xFFok\\xC3"},
      {"caf\xC3\xA9 \xE2\x80\x8B", "caf\xC3\xA9 \xE2\x80\x8B"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeOutputControls(c.in), c.want) << c.in;
}

}  // namespace output_text_test
}  // namespace strev::mediaanalyzer
