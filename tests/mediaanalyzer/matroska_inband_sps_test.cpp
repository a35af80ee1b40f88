// Parameter sets found inside Matroska frames applied over the header's facts: H.264 scan type
// and field-rate correction, HEVC profile, level, tier, chroma position and colour.
#include <gtest/gtest.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_inband_sps.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/seed_lookup.h"

namespace strev::mediaanalyzer {
namespace matroska_inband_sps_test {

using namespace testing;

Stream Video(std::initializer_list<std::tuple<const char*, const char*, const char*>> values) {
  Stream s;
  s.Kind = "Video";
  ReplaceCanonicalSeedFill(&s, "ID", "1", "ID", "1");
  for (const auto& [k, v, label] : values) ReplaceCanonicalSeedFill(&s, k, v, label, label[0] ? v : "");
  return s;
}

std::string Value(const Stream& s, std::string_view key) { return MatroskaStreamScalar(key, s); }
std::string Text(const Stream& s, std::string_view label) { return MatroskaStreamDisplay(label, s); }

// A stream timed by the container: duration, frame count and rate, with their deferred facts.
Stream TimedStream() {
  Stream s = Video({{"Duration", "4000", "Duration"},
                    {"FrameCount", "100", ""},
                    {"FrameRate", "25.000", "Frame rate"},
                    {"FrameRate_Mode_Original", "CFR", ""}});
  s.matroskaDeferredFacts.emplace();
  for (const char* name : {"Duration", "Language", "FrameCount", "FrameRate", "FrameRate_Mode_Original"}) {
    s.matroskaDeferredFacts->Set(name, "1");
  }
  return s;
}

H264SPSInfo MBAFF(bool fixedRate) {
  H264SPSInfo sps;
  sps.HasScanType = true;
  sps.MBAFF = true;
  sps.FrameRate = 25;
  sps.HasFixedFrameRate = true;
  sps.FixedFrameRate = fixedRate;
  return sps;
}

TEST(MatroskaInBandH264SPS, ScanTypeAndFieldRateCorrection) {
  struct Case {
    const char* name;
    bool fixedRate;
    bool mismatch;
    bool corrected;
  };
  for (const Case& c : {Case{"fixed rate, header agrees", true, false, false},
                        Case{"variable rate", false, false, true},
                        Case{"fixed rate, header MBAFF differs", true, true, true}}) {
    SCOPED_TRACE(c.name);
    Stream s = TimedStream();
    ApplyMatroskaInBandH264SPS(&s, c.mismatch, MBAFF(c.fixedRate));
    EXPECT_EQ(Value(s, "ScanType"), "MBAFF");
    EXPECT_EQ(Text(s, "Scan type"), "MBAFF");
    EXPECT_EQ(Value(s, "ScanOrder"), "TFF");
    if (c.corrected) {
      EXPECT_EQ(Value(s, "Duration"), "");
      EXPECT_EQ(Text(s, "Duration"), "");
      EXPECT_EQ(Value(s, "FrameCount"), "");
      EXPECT_EQ(Value(s, "FrameRate"), "");
      EXPECT_EQ(Text(s, "Frame rate"), "");
      EXPECT_EQ(Value(s, "FrameRate_Mode_Original"), "");
      EXPECT_EQ(Value(s, "FrameRate_Mode"), "VFR");
      EXPECT_EQ(Text(s, "Frame rate mode"), "Variable");
      EXPECT_EQ(Value(s, "FrameRate_Original"), "25.000");
      ASSERT_EQ(s.matroskaDeferredFacts->values.size(), 1u);
      EXPECT_EQ(s.matroskaDeferredFacts->values[0].name, "Language");
    } else {
      EXPECT_EQ(Value(s, "Duration"), "4000");
      EXPECT_EQ(Value(s, "FrameRate"), "25.000");
      EXPECT_EQ(Value(s, "FrameRate_Mode"), "");
      EXPECT_EQ(s.matroskaDeferredFacts->values.size(), 5u);
    }
  }
}

TEST(MatroskaInBandH264SPS, ScanTypesAndTheMissingScanType) {
  H264SPSInfo progressive;
  progressive.HasScanType = progressive.Progressive = true;
  Stream s = Video({});
  ApplyMatroskaInBandH264SPS(&s, false, progressive);
  EXPECT_EQ(Value(s, "ScanType"), "Progressive");
  EXPECT_EQ(Value(s, "ScanOrder"), "");

  H264SPSInfo interlaced;
  interlaced.HasScanType = true;
  ApplyMatroskaInBandH264SPS(&s, false, interlaced);
  EXPECT_EQ(Value(s, "ScanType"), "Interlaced");

  Stream untouched = Video({});
  const auto before = untouched.canonicalSeed;
  ApplyMatroskaInBandH264SPS(&untouched, true, H264SPSInfo{});
  EXPECT_EQ(untouched.canonicalSeed, before);
}

H264SPSInfo HEVC(uint8_t profile, uint8_t level, const char* tier) {
  H264SPSInfo sps;
  sps.ProfileID = profile;
  sps.LevelID = level;
  sps.HEVCTier = tier;
  sps.Width = 3840;
  sps.Height = 2160;
  return sps;
}

TEST(MatroskaInBandHEVCSPS, ProfileLevelAndTier) {
  {
    SCOPED_TRACE("the header had all three");
    Stream s = Video({{"Format_Profile", "Main 10", "Format profile"}, {"Format_Level", "5.1", ""},
                      {"Format_Tier", "High", "Format tier"}});
    ApplyMatroskaInBandHEVCSPS(&s, HEVC(1, 120, "Main"));
    EXPECT_EQ(Value(s, "Format_Profile"), "Main 10");
    EXPECT_EQ(Value(s, "Format_Level"), "5.1");
    EXPECT_EQ(Value(s, "Format_Tier"), "High");
    EXPECT_EQ(Text(s, "Format profile"), "Main 10");
    EXPECT_EQ(Text(s, "Format tier"), "High");
  }
  {
    SCOPED_TRACE("bare Main tier, the SPS says High");
    Stream s = Video({{"Format_Tier", "Main", "Format tier"}});
    ApplyMatroskaInBandHEVCSPS(&s, HEVC(2, 153, "High"));
    EXPECT_EQ(Value(s, "Format_Profile"), "Main 10");
    EXPECT_EQ(Value(s, "Format_Level"), "5.1");
    EXPECT_EQ(Value(s, "Format_Tier"), "High");
    EXPECT_EQ(Text(s, "Format profile"), "Main 10@L5.1@High");
    EXPECT_FALSE(SeedText(s.canonicalSeed, "Format tier"));
  }
  {
    SCOPED_TRACE("a profile outside the table");
    Stream s = Video({});
    ApplyMatroskaInBandHEVCSPS(&s, HEVC(9, 93, "Main"));
    EXPECT_EQ(Value(s, "Format_Profile"), "");
    EXPECT_EQ(Value(s, "Format_Level"), "3.1");
    EXPECT_EQ(Text(s, "Format tier"), "Main");
    EXPECT_EQ(Text(s, "Format profile"), "");
  }
}

TEST(MatroskaInBandHEVCSPS, ChromaPosition) {
  H264SPSInfo sps = HEVC(0, 0, "");
  sps.HasChromaLoc = true;
  sps.ChromaSampleLoc = 0;
  Stream bare = Video({});
  ApplyMatroskaInBandHEVCSPS(&bare, sps);
  EXPECT_EQ(Value(bare, "ChromaSubsampling_Position"), "Type 0");
  EXPECT_EQ(Value(bare, "ChromaSubsampling"), "");

  sps.ChromaSampleLoc = 2;
  Stream known = Video({{"ChromaSubsampling", "4:2:0", "Chroma subsampling"}});
  ApplyMatroskaInBandHEVCSPS(&known, sps);
  EXPECT_EQ(Value(known, "ChromaSubsampling"), "4:2:0");
  EXPECT_EQ(Text(known, "Chroma subsampling"), "4:2:0 (Type 2)");
}

// The structured value keeps the container's colour; the text lines show the SPS's.
TEST(MatroskaInBandHEVCSPS, ColourLinesFollowTheSPS) {
  H264SPSInfo sps = HEVC(2, 153, "Main");
  sps.HasColorDescription = true;
  sps.ColorRange = "Limited";
  sps.ColorPrimaries = "BT.2020";
  sps.TransferCharacteristics = "PQ";
  sps.MatrixCoefficients = "BT.2020 non-constant";
  Stream s = Video({{"colour_primaries", "BT.709", "Color primaries"}, {"colour_primaries_Source", "Container", ""}});
  ApplyMatroskaInBandHEVCSPS(&s, sps);
  EXPECT_EQ(Value(s, "colour_primaries"), "BT.709");
  EXPECT_EQ(Value(s, "colour_primaries_Source"), "Container");
  EXPECT_EQ(Text(s, "Color primaries"), "BT.2020");
  EXPECT_EQ(Value(s, "transfer_characteristics"), "PQ");
  EXPECT_EQ(Value(s, "transfer_characteristics_Source"), "Stream");
  EXPECT_EQ(Value(s, "matrix_coefficients_Source"), "Container / Stream");
  EXPECT_EQ(Value(s, "colour_description_present_Source"), "Container / Stream");
}

}  // namespace matroska_inband_sps_test
}  // namespace strev::mediaanalyzer
