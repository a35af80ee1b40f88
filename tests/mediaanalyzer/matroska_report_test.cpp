#include <gtest/gtest.h>

#include "mediaanalyzer/ebml_writer.h"
#include "mediaanalyzer/internal/analyze.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_report.h"
#include "mediaanalyzer/seed_lookup.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace matroska_report_test {

using namespace testing;

EbmlData BE32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

EbmlData SmallPNG() {
  EbmlData out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  out = EbmlCat({out, BE32(8), BE32(6), EbmlData{8, 2, 0, 0, 0, 0, 0, 0, 0}});
  out.resize(64, 0);
  return out;
}

EbmlData SmallJPEG() {
  return {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0, 6, 0, 8, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, 0xFF, 0xDA, 0, 2};
}

EbmlData AttachedFile(std::string_view name, std::string_view mime, const EbmlData& data, uint64_t uid) {
  return EbmlMaster(0x61A7, {EbmlStr(0x466E, name), EbmlStr(0x4660, mime), EbmlEl(0x465C, data), EbmlUint(0x46AE, uid)});
}

EbmlData SimpleTag(std::string_view name, std::string_view value) {
  return EbmlMaster(0x67C8, {EbmlStr(0x45A3, name), EbmlStr(0x4487, value)});
}

// A file written the way a muxer would, with the facts the branch turns into General facts.
EbmlData CraftedFile(std::string_view subtitleCodec, double durationMs) {
  const EbmlData uid = {0x46, 0x76, 0x3D, 0x7F, 0x7A, 0x62, 0x19, 0x35, 0x60, 0xDB, 0x0B, 0xB9, 0xBE, 0xAE, 0x04, 0xED};
  const EbmlData info = EbmlMaster(0x1549A966, {EbmlUint(0x2AD7B1, 1000000), EbmlFloat8(0x4489, durationMs),
                                               EbmlEl(0x73A4, uid), EbmlStr(0x4D80, "libebml v1.4.4 + libmatroska v1.7.1"),
                                               EbmlStr(0x5741, "mkvmerge v80.0 ('Roundabout') 64-bit"),
                                               EbmlStr(0x7BA9, "Crafted Title")});
  const EbmlData tracks = EbmlMaster(
      0x1654AE6B,
      {EbmlMaster(0xAE, {EbmlUint(0xD7, 1), EbmlUint(0x73C5, 11), EbmlUint(0x83, 2), EbmlStr(0x86, "A_AC3")}),
       EbmlMaster(0xAE, {EbmlUint(0xD7, 2), EbmlUint(0x73C5, 12), EbmlUint(0x83, 0x11), EbmlStr(0x86, subtitleCodec)})});
  const EbmlData attachments =
      EbmlMaster(0x1941A469, {AttachedFile("cover.jpg", "", SmallJPEG(), 1), AttachedFile("back.png", "", SmallPNG(), 2),
                              AttachedFile("notes.txt", "text/plain", EbmlData{'h', 'i'}, 3)});
  const EbmlData tags = EbmlMaster(0x1254C367, {EbmlMaster(0x7373, {EbmlMaster(0x63C0, {}),
                                                                    SimpleTag("ENCODER", "Lavf60.3.100")})});
  return EbmlCat({EbmlMaster(0x1A45DFA3, {EbmlStr(0x4282, "matroska"), EbmlUint(0x4287, 4)}),
                  EbmlMaster(0x18538067, {info, tracks, attachments, tags})});
}

AnalysisReport Analyze(const EbmlData& file) {
  MatroskaMemorySource source(file);
  return AnalyzeOpenedFile("crafted.mkv", static_cast<int64_t>(file.size()), source, NormalizeAnalyzeOptions({}))
      .value();
}

std::optional<std::string> G(const AnalysisReport& r, std::string_view key) {
  return SeedValue(r.General.canonicalSeed, key);
}

TEST(MatroskaReport, GeneralFacts) {
  const AnalysisReport r = Analyze(CraftedFile("S_TEXT/UTF8", 1000.5));
  EXPECT_EQ(G(r, "Format"), "Matroska");
  EXPECT_EQ(G(r, "UniqueID"), "93659898061089447799244852580099949805");
  EXPECT_EQ(FieldText(r.General.Fields, "Unique ID"),
            "93659898061089447799244852580099949805 (0x46763D7F7A62193560DB0BB9BEAE04ED)");
  EXPECT_EQ(G(r, "Duration"), "1001");  // 1.0005 s lifted to 1.001 before rounding
  EXPECT_EQ(ProjectedCanonicalSeedValue("Duration", &r.General), "1.001");
  EXPECT_EQ(G(r, "Title"), "Crafted Title");
  EXPECT_EQ(G(r, "Movie"), "Crafted Title");
  EXPECT_EQ(FieldText(r.General.Fields, "Movie name"), "Crafted Title");
  EXPECT_EQ(FieldText(r.General.Fields, "Title"), "<absent>");
  EXPECT_EQ(G(r, "Encoded_Application"), "mkvmerge v80.0 ('Roundabout') 64-bit");
  EXPECT_EQ(G(r, "Encoded_Application_Name"), "mkvmerge");
  EXPECT_EQ(G(r, "Encoded_Application_Version"), "80.0 ('Roundabout') 64-bit");
  // A Lavf ENCODER tag joins a library that does not name it.
  EXPECT_EQ(FieldText(r.General.Fields, "Writing library"), "libebml v1.4.4 + libmatroska v1.7.1 / Lavf60.3.100");
  EXPECT_EQ(G(r, "Encoded_Library"), "libebml v1.4.4 + libmatroska v1.7.1 / Lavf60.3.100");
  EXPECT_EQ(G(r, "IsStreamable"), "Yes");

  EXPECT_EQ(CanonicalSeedJSONOnlyValue("Cover", &r.General), "Yes / Yes");
  EXPECT_EQ(CanonicalSeedJSONOnlyValue("Cover_Type", &r.General), "Cover / Cover_Back");
  EXPECT_EQ(CanonicalSeedJSONOnlyValue("Cover_Mime", &r.General), "image/jpeg / image/png");
  EXPECT_EQ(FieldText(r.General.Fields, "Attachments"), "cover.jpg / back.png / notes.txt");
  int images = 0;
  for (const Stream& s : r.Streams) images += s.Kind == "Image" ? 1 : 0;
  EXPECT_EQ(images, 2);
}

TEST(MatroskaReport, WebVTTIsNotStreamable) {
  const AnalysisReport r = Analyze(CraftedFile("D_WEBVTT/SUBTITLES", 2000));
  EXPECT_EQ(G(r, "IsStreamable"), "No");
  EXPECT_EQ(G(r, "Duration"), "2000");
}

TEST(MatroskaReport, ReaderFailureLeavesTheBaseFields) {
  EbmlData broken = {0x1A, 0x45, 0xDF, 0xA3, 0x80, 0x18, 0x53, 0x80, 0x67, 0x80};
  const AnalysisReport r = Analyze(broken);
  EXPECT_TRUE(r.Streams.empty());
  EXPECT_EQ(r.General.Fields, (std::vector<Field>{{"Complete name", "crafted.mkv"}, {"Format", "Matroska"},
                                                  {"File size", "10 Bytes"}}));
}

TEST(MatroskaReport, SmallOperations) {
  std::vector<Stream> s = {SeededStream("Video", {}), SeededStream("Audio", {})};
  ReplaceCanonicalSeedText(&s[0], "Bit rate mode", "cbr");
  EXPECT_EQ(MatroskaTextBitRateModeForKind(s, "Video"), "Constant");
  ReplaceCanonicalSeedText(&s[1], "Bit rate mode", "VBR");
  EXPECT_EQ(MatroskaTextBitRateModeForKind(s, "Audio"), "Variable");
  EXPECT_EQ(MatroskaTextBitRateModeForKind(s, "Text"), "");

  EXPECT_FALSE(MatroskaPayloadStreamSizesKnown(s));
  EXPECT_TRUE(MatroskaPayloadStreamSizesKnown({SeededStream("Text", {}), SeededStream("Menu", {})}));
  EXPECT_TRUE(MatroskaPayloadStreamSizesKnown({}));

  Stream general = SeededStream("General", {});
  std::vector<Stream> vbr = {SeededStream("Video", {{"BitRate_Mode", "VBR"}, {"StreamSize", "10"}})};
  RestoreMatroskaRetainedFields(&general, vbr, "90", false, false);
  EXPECT_EQ(CanonicalSeedJSONOnlyValue("StreamSize", &general), "90");
  EXPECT_EQ(CanonicalSeedJSONOnlyValue("OverallBitRate_Mode", &general), "VBR");
  Stream kept = SeededStream("General", {});
  RestoreMatroskaRetainedFields(&kept, vbr, "", true, true);
  EXPECT_EQ(SeedValue(kept.canonicalSeed, "StreamSize"), std::nullopt);
  EXPECT_EQ(SeedValue(kept.canonicalSeed, "OverallBitRate_Mode"), std::nullopt);
  RestoreMatroskaRetainedFields(nullptr, vbr, "1", false, false);
}

}  // namespace matroska_report_test
}  // namespace strev::mediaanalyzer
