#include <gtest/gtest.h>

#include "mediaanalyzer/internal/mpeg_ts_canonical.h"
#include "mediaanalyzer/internal/ts_stream.h"
#include "seed_lookup.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_canonical_test {

using testing::SeedDecimals;
using testing::SeedText;
using testing::SeedValue;

TEST(TSCanonicalFacts, SetKeepsOneEntryPerNameAndDurationsInMilliseconds) {
  MPEGTSStructuredFacts f;
  f.Set("Duration", "12.345");
  f.Set("MenuID", "1");
  f.Set("Duration", "2.000000000");
  f.Set("Delay", "");
  f.Set("Duration_End", "soon");
  const auto& v = f.facts().values();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].name, "Duration");
  EXPECT_EQ(v[0].canonical, "2000");
  EXPECT_EQ(v[0].projection, "2.000000000");
  EXPECT_EQ(v[1].name, "MenuID");
  EXPECT_EQ(v[2].canonical, "soon") << "a text that is no number stays as it is";

  EXPECT_EQ(SplitMPEGTSProfileLevel("4:2:2@Main"), (std::pair<std::string, std::string>{"4:2:2", "Main"}));
  EXPECT_EQ(SplitMPEGTSProfileLevel("Main@L3"), (std::pair<std::string, std::string>{"Main", "3"}));
  EXPECT_EQ(SplitMPEGTSProfileLevel("Simple"), (std::pair<std::string, std::string>{"Simple", ""}));
}

TEST(TSCanonicalFacts, TextLinesMeetTheirFacts) {
  TSStream s;
  s.pid = 0x100;
  s.kind = "Video";
  s.format = "AVC";
  s.streamType = 0x1B;
  s.width = 1920;
  s.height = 1080;
  MPEGTSStructuredFacts f;
  f.Set("ID", "256");
  f.Set("Delay", "1.400000000");
  f.Set("Duration", "10.010");
  f.Set("Format", "Given");
  f.Set("Source_Duration", "3.123456789");
  const std::vector<Field> fields = {{"ID", "256 (0x100)"}, {"Format", "AVC"}, {"Duration", "10 s 10 ms"},
                                     {"Odd line", "kept"}, {"Empty", ""}};
  const Stream out = BuildCanonicalMPEGTSStream("Video", &s, fields, f, std::nullopt, false);
  const auto& seed = out.canonicalSeed;
  EXPECT_EQ(SeedValue(seed, "ID"), "256");
  EXPECT_EQ(SeedText(seed, "ID"), "256 (0x100)");
  EXPECT_EQ(SeedValue(seed, "Format"), "Given") << "the caller's fact wins over the record";
  EXPECT_EQ(SeedValue(seed, "Duration"), "10010");
  EXPECT_EQ(SeedText(seed, "Duration"), "10 s 10 ms");
  EXPECT_EQ(SeedValue(seed, "Width"), "1920");
  EXPECT_EQ(SeedValue(seed, "DisplayAspectRatio"), "1.778");
  EXPECT_EQ(SeedValue(seed, "CodecID"), "27");
  EXPECT_EQ(SeedValue(seed, "Delay"), "1.400000000") << "a delay keeps its nine decimals";
  EXPECT_EQ(SeedDecimals(seed, "Duration"), 0) << "three decimals are the default";
  EXPECT_EQ(SeedDecimals(seed, "Source_Duration"), 9) << "a nine-decimal duration keeps its precision";
  EXPECT_EQ(SeedText(seed, "Odd line"), "kept");
  EXPECT_EQ(SeedText(seed, "Empty"), std::nullopt);
  int formats = 0;
  for (const FieldEntry& e : seed) formats += e.Options.ShowText && e.Label() == "Format" ? 1 : 0;
  EXPECT_EQ(formats, 1) << "a line a fact carries is not added again";
}

TEST(TSCanonicalFacts, StreamsWithoutARecordTakeOnlyGivenAndTextFacts) {
  MPEGTSStructuredFacts f;
  f.Set("StreamOrder", "0");
  const Stream out =
      BuildCanonicalMPEGTSStream("Menu", nullptr, {{"ID", "4096 (0x1000)"}, {"Service name", "One"}}, f, std::nullopt, false);
  EXPECT_EQ(SeedValue(out.canonicalSeed, "ServiceName"), "One");
  EXPECT_EQ(SeedValue(out.canonicalSeed, "Width"), std::nullopt);
}

TEST(TSCanonicalFacts, AudioIdentityAndChannels) {
  struct Row {
    const char* name;
    TSStream s;
    bool bdav;
    std::vector<Field> fields;
    const char* format;
    const char* codecID;
    std::optional<std::string> channels;
    std::optional<std::string> positions;
  };
  auto audio = [](const char* format, uint8_t type, auto&& edit) {
    TSStream s;
    s.kind = "Audio";
    s.format = format;
    s.streamType = type;
    edit(s);
    return s;
  };
  const std::vector<Row> rows = {
      {"ADTS AAC LC", audio("AAC", 0x0F, [](TSStream& s) {
         s.audioProfile = "LC";
         s.audioObject = 2;
         s.audioMPEGVersion = 4;
         s.audioChannels = 2;
       }),
       false, {{"Channel layout", "L R"}}, "AAC", "15-2", "2", "Front: L R"},
      {"LATM without an object type", audio("AAC", 0x11, [](TSStream&) {}), false, {}, "AAC", "17-2", std::nullopt,
       std::nullopt},
      {"Blu-ray TrueHD with a 5.1 channel map over a stereo core", audio("AC-3", 0x83, [](TSStream& s) {
         s.hasTrueHD = true;
         s.hasTrueHDInfo = true;
         s.trueHDInfo.channelMap = 0x0F;
         s.audioChannels = 2;
       }),
       true, {}, "MLP FBA", "131", "6", std::nullopt},
      {"Blu-ray TrueHD without a map keeps the counted core", audio("AC-3", 0x83, [](TSStream& s) {
         s.hasTrueHD = true;
         s.audioChannels = 6;
       }),
       true, {}, "MLP FBA", "131", "6", std::nullopt},
      {"Blu-ray TrueHD without a map or a core has no count", audio("AC-3", 0x83, [](TSStream& s) { s.hasTrueHD = true; }),
       true, {}, "MLP FBA", "131", std::nullopt, std::nullopt},
      {"Blu-ray DTS-HD 7.1 without DTS:X keeps eight", audio("DTS", 0x86, [](TSStream& s) {
         s.dtsHD = true;
         s.audioChannels = 8;
       }),
       true, {}, "DTS", "134", "8", std::nullopt},
      {"DTS in a transport stream", audio("DTS", 0x82, [](TSStream& s) { s.audioChannels = 6; }), false,
       {{"Channel layout", "C L R Ls Rs LFE"}}, "DTS", "130", "6", "Front: L C R, Side: L R, LFE"},
      {"four channels have no positions", audio("AC-3", 0x81, [](TSStream& s) { s.audioChannels = 4; }), false,
       {{"Channel layout", "L R Ls Rs"}}, "AC-3", "129", "4", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Stream out = BuildCanonicalMPEGTSStream("Audio", &row.s, row.fields, {}, std::nullopt, row.bdav);
    EXPECT_EQ(SeedValue(out.canonicalSeed, "Format"), row.format);
    EXPECT_EQ(SeedValue(out.canonicalSeed, "CodecID"), row.codecID);
    EXPECT_EQ(SeedValue(out.canonicalSeed, "Channels"), row.channels);
    EXPECT_EQ(SeedValue(out.canonicalSeed, "ChannelPositions"), row.positions);
  }
}

TEST(TSCanonicalFacts, ReplacingABuiltField) {
  Stream out = BuildCanonicalMPEGTSStream("Video", nullptr, {{"Bit rate", "1 000 kb/s"}}, {}, std::nullopt, false);
  ReplaceMPEGTSCanonicalSnapshotField(&out, "BitRate", "7152133", "Bit rate", "7 152 kb/s");
  EXPECT_EQ(SeedValue(out.canonicalSeed, "BitRate"), "7152133");
  EXPECT_EQ(SeedText(out.canonicalSeed, "Bit rate"), "7 152 kb/s");
  ReplaceMPEGTSCanonicalSnapshotField(nullptr, "BitRate", "1", "", "");  // no stream: nothing
}

}  // namespace mpeg_ts_canonical_test
}  // namespace strev::mediaanalyzer
