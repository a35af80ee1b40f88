#include <gtest/gtest.h>

#include "mediaanalyzer/internal/output_csv.h"
#include "mediaanalyzer/internal/output_html.h"
#include "mediaanalyzer/internal/output_safety.h"
#include "mediaanalyzer/report_fixtures.h"

namespace strev::mediaanalyzer {
namespace output_csv_html_test {

using testing::ReportWithStore;

TEST(CSVReportTest, CellDefence) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"Matroska", "Matroska"},
      {"=1+2", "'=1+2"},
      {"@x", "'@x"},
      {" =x", "' =x"},
      {"\t=x", "'\\t=x"},
      {"\xE2\x80\x8B=x", "'\xE2\x80\x8B=x"},
      {"-3 dB", "-3 dB"},
      {"-25.3 LUFS", "-25.3 LUFS"},
      {"+0.5%", "+0.5%"},
      {"-1 h 30 min", "-1 h 30 min"},
      {"-2.5", "-2.5"},
      {"--5", "--5"},
      {"-foo", "'-foo"},
      {"-3 dB 2", "'-3 dB 2"},
      {"-3 apples", "'-3 apples"},
      {"-5% 2 dB", "'-5% 2 dB"},
      {"+", "'+"},
      {"=a,b", "\"'=a,b\""},
      {"a,=b", "\"a,=b\""},
      {"a,\"=b", "\"a,\"\"=b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      // A comma or a line break alone is quoted too, so a cell never spills into the next column.
      {"a,b", "\"a,b\""},
      {"Format settings, CABAC", "\"Format settings, CABAC\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {"cr\rbreak", "\"cr\\rbreak\""},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeCSVOutputValue(c.in), c.want) << c.in;
}

TEST(CSVReportTest, SignedMeasurements) {
  for (std::string_view yes : {"-3 dB", "+12.5%", "-1 h 30 min", "-2.5", "-1e3 Hz", "+5 channels", "-1 h 30"}) {
    if (yes == "-1 h 30") {
      EXPECT_FALSE(IsSignedMeasurement(yes)) << "ends in a number";
      continue;
    }
    EXPECT_TRUE(IsSignedMeasurement(yes)) << yes;
  }
  for (std::string_view no : {"", "3 dB", "-x", "-", "-.", "-5% 2 dB", "-3 dB 2", "-3 apples", "-1e999"}) {
    EXPECT_FALSE(IsSignedMeasurement(no)) << no;
  }
}

TEST(CSVReportTest, WorkedExample) {
  const AnalysisReport report = ReportWithStore("", {
                                                        {.kind = "General", .text = {{"Format", "Matroska"}}},
                                                        {.kind = "Audio", .text = {{"Format", "AAC"}}},
                                                        {.kind = "Audio", .text = {{"Format", "AAC"}}},
                                                    });
  EXPECT_EQ(RenderCSV({report}), "General\nFormat,Matroska\n\nAudio,1\nFormat,AAC\n\nAudio,2\nFormat,AAC\n\n");
  EXPECT_EQ(RenderCSV({}), "");
}

TEST(CSVReportTest, GeneralStreamsAfterTheFirstAreNumbered) {
  const AnalysisReport report = ReportWithStore("", {{.kind = "General"}, {.kind = "General"}, {.kind = "General"}});
  EXPECT_EQ(RenderCSV({report}), "General\n\nGeneral,1\n\nGeneral,2\n\n");
}

TEST(HTMLReportTest, WorkedExample) {
  const AnalysisReport report = ReportWithStore("", {
                                                        {.kind = "General", .text = {{"Format", "Matroska"}}},
                                                        {.kind = "Audio", .text = {{"Format", "AAC"}}},
                                                        {.kind = "Audio", .text = {{"Format", "AAC"}}},
                                                    });
  const std::string row = "<tr><td>Format</td><td>AAC</td></tr>";
  EXPECT_EQ(RenderHTML({report}),
            "<html><head><meta charset=\"utf-8\"/></head><body><table>"
            "<tr><th colspan=\"2\">General</th></tr><tr><td>Format</td><td>Matroska</td></tr>"
            "<tr><th colspan=\"2\">Audio #1</th></tr>" +
                row + "<tr><th colspan=\"2\">Audio #2</th></tr>" + row + "</table></body></html>");
  EXPECT_EQ(RenderHTML({}), "<html><head><meta charset=\"utf-8\"/></head><body></body></html>");
  EXPECT_EQ(RenderHTML({ReportWithStore("", {})}),
            "<html><head><meta charset=\"utf-8\"/></head><body><table></table></body></html>");
}

TEST(HTMLReportTest, FieldsInTextOrderAndEscaped) {
  const std::string video =
      RenderHTMLFields("Video <1>", "Video", {{"Zeta", "z"}, {"Bit rate", "5 Mb/s"}, {"Format", "<AVC & 'x'>\n"}});
  EXPECT_EQ(video,
            "<tr><th colspan=\"2\">Video &lt;1&gt;</th></tr>"
            "<tr><td>Format</td><td>&lt;AVC &amp; &#39;x&#39;&gt;\\n</td></tr>"
            "<tr><td>Bit rate</td><td>5 Mb/s</td></tr>"
            "<tr><td>Zeta</td><td>z</td></tr>");
  const std::string menu = RenderHTMLFields("Menu", "Menu", {{"00:10:00.000", "b"}, {"00:00:00.000", "a"}});
  EXPECT_EQ(menu, "<tr><th colspan=\"2\">Menu</th></tr><tr><td>00:10:00.000</td><td>b</td></tr>"
                  "<tr><td>00:00:00.000</td><td>a</td></tr>");
  const AnalysisReport report = ReportWithStore("", {{.kind = "Video"}, {.kind = "General"}, {.kind = "General"}});
  const std::string html = RenderHTML({report});
  EXPECT_NE(html.find("<table><tr><th colspan=\"2\">General</th></tr><tr><th colspan=\"2\">General</th></tr>"
                      "<tr><th colspan=\"2\">General</th></tr></table>"),
            std::string::npos)
      << html;
}

}  // namespace output_csv_html_test
}  // namespace strev::mediaanalyzer
