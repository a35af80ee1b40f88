#include "mediaanalyzer/internal/matroska_track_elements.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/ebml_writer.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace matroska_track_elements_test {

using namespace testing;

constexpr uint64_t kEncodings = 0x6D80, kEncoding = 0x6240, kEncodingType = 0x5033, kCompression = 0x5034,
                   kAlgo = 0x4254, kSettings = 0x4255;
constexpr uint64_t kColour = 0x55B0, kMatrix = 0x55B1, kRange = 0x55B9, kTransfer = 0x55BA, kPrimaries = 0x55BB,
                   kMaxCLL = 0x55BC, kMaxFALL = 0x55BD, kMastering = 0x55D0, kLumMax = 0x55D9, kLumMin = 0x55DA;

TEST(MatroskaContentEncodings, FirstCompressionEncodingWins) {
  struct Case {
    const char* name;
    EbmlData payload;
    bool ok;
    uint64_t algorithm;
    std::vector<uint8_t> settings;
  };
  const EbmlData stripping = EbmlMaster(kCompression, {EbmlUint(kAlgo, 3), EbmlEl(kSettings, {0x0B, 0x77})});
  const std::vector<Case> cases = {
      {"encryption then header stripping",
       EbmlCat({EbmlMaster(kEncoding, {EbmlUint(kEncodingType, 1), stripping}),
                EbmlMaster(kEncoding, {EbmlUint(kEncodingType, 0), stripping})}),
       true, 3, {0x0B, 0x77}},
      {"no type, no algorithm: zlib", EbmlMaster(kEncoding, {EbmlMaster(kCompression, {})}), true, 0, {}},
      {"type without compression", EbmlMaster(kEncoding, {EbmlUint(kEncodingType, 0)}), false, 0, {}},
      {"encryption only", EbmlMaster(kEncoding, {EbmlUint(kEncodingType, 1), stripping}), false, 0, {}},
      {"later settings win",
       EbmlMaster(kEncoding,
                  {EbmlMaster(kCompression, {EbmlUint(kAlgo, 3), EbmlEl(kSettings, {1}), EbmlEl(kSettings, {2, 3})})}),
       true, 3, {2, 3}},
      {"truncated inside the settings",
       EbmlSized(kEncoding, 40, EbmlCat({EbmlIDBytes(kCompression), {0x90}, EbmlUint(kAlgo, 3), {0x42, 0x55, 0x88, 9}})),
       true, 3, {9}},
  };
  for (const auto& c : cases) {
    const MatroskaCompression got = ParseMatroskaTrackCompression(c.payload);
    EXPECT_EQ(got.ok, c.ok) << c.name;
    EXPECT_EQ(got.algorithm, c.algorithm) << c.name;
    EXPECT_EQ(got.settings, c.settings) << c.name;
  }
}

TEST(MatroskaVideoElement, GeometryAndOddSizes) {
  const MatroskaVideoInfo v = ParseMatroskaVideo(EbmlCat({
      EbmlUint(0xB0, 1920, 8),
      EbmlUint(0xBA, 1080),
      EbmlEl(0x54B0, {}),           // empty: no value, no presence
      EbmlEl(0x54BA, EbmlData(9, 1)),  // too long: ignored
      EbmlUint(0x53B8, 13),
      EbmlUint(0x54AA, 8),
      EbmlUint(0x54B2, 3),
  }));
  EXPECT_EQ(v.pixelWidth, 1920u);
  EXPECT_EQ(v.pixelHeight, 1080u);
  EXPECT_EQ(v.displayWidth, 0u);
  EXPECT_FALSE(v.displayWidthPresent);
  EXPECT_FALSE(v.displayHeightPresent);
  EXPECT_EQ(v.stereoMode, 13u);
  EXPECT_EQ(v.cropBottom, 8u);
  EXPECT_EQ(v.displayUnit, 3u);

  // A child of unknown size takes the rest of the payload: the crop after it is not seen.
  const MatroskaVideoInfo open =
      ParseMatroskaVideo(EbmlCat({EbmlUint(0x54B0, 1440), EbmlUnknown(0x9A, EbmlUint(0x54AA, 4))}));
  EXPECT_TRUE(open.displayWidthPresent);
  EXPECT_EQ(open.displayWidth, 1440u);
  EXPECT_EQ(open.cropBottom, 0u);
}

TEST(MatroskaColourElement, CodesMasteringAndMerging) {
  const EbmlData hdrPayload = EbmlCat({
      EbmlUint(kPrimaries, 9), EbmlUint(kPrimaries, 2),  // an unlisted code clears the text
      EbmlUint(kRange, 2), EbmlUint(kRange, 0),          // other ranges change nothing
      EbmlUint(kTransfer, 16), EbmlUint(kMatrix, 9),
      EbmlUint(kMaxCLL, 1000), EbmlUint(kMaxFALL, 400),
      EbmlMaster(kMastering, {EbmlFloat8(0x55D1, 0.708), EbmlFloat8(0x55D2, 0.292), EbmlFloat8(0x55D3, 0.170),
                              EbmlFloat8(0x55D4, 0.797), EbmlFloat8(0x55D5, 0.131), EbmlFloat8(0x55D6, 0.046),
                              EbmlFloat8(0x55D7, 0.3127), EbmlFloat8(0x55D8, 0.329), EbmlFloat4(kLumMin, 0.005f),
                              EbmlUint(kLumMax, 1000, 2)}),
  });
  const EbmlData hdr = EbmlEl(kColour, hdrPayload);
  const MatroskaColourInfo c = ParseMatroskaColour(hdrPayload);
  EXPECT_EQ(c.primaries, "");
  EXPECT_EQ(c.range, "Full");
  EXPECT_EQ(c.transfer, "PQ");
  EXPECT_EQ(c.matrix, "BT.2020 non-constant");
  EXPECT_EQ(c.masteringPrimaries,
            "R: x=0.708000 y=0.292000, G: x=0.170000 y=0.797000, B: x=0.131000 y=0.046000, White point: x=0.312700 "
            "y=0.329000");
  EXPECT_EQ(FormatMasteringLuminance(c.masteringLuminanceMin, c.masteringLuminanceMax),
            "min: 0.0050 cd/m2, max: 1000 cd/m2");

  // Only luminances: present, and the primaries' name stands in for the chromaticities; one
  // zero chromaticity leaves them incomplete the same way.
  const EbmlData lumOnly = EbmlCat({EbmlUint(kPrimaries, 9), EbmlMaster(kMastering, {EbmlFloat8(kLumMax, 4000)})});
  const MatroskaColourInfo l = ParseMatroskaColour(lumOnly);
  EXPECT_TRUE(l.masteringPresent);
  EXPECT_EQ(l.masteringPrimaries, "BT.2020");
  const MatroskaMasteringInfo partial = ParseMatroskaMasteringMetadata(EbmlCat(
      {EbmlFloat8(0x55D1, 0.7), EbmlFloat8(0x55D2, 0.3), EbmlFloat8(0x55D3, 0.1), EbmlFloat8(0x55D4, 0.8),
       EbmlFloat8(0x55D5, 0.1), EbmlFloat8(0x55D6, 0.0), EbmlFloat8(0x55D7, 0.3), EbmlFloat8(0x55D8, 0.3)}));
  EXPECT_TRUE(partial.present);
  EXPECT_FALSE(partial.complete);

  // Two Colour elements in one Video: texts from the first stay unless the second gives
  // one; a later zero MaxCLL does not clear the first.
  const MatroskaVideoInfo v = ParseMatroskaVideo(
      EbmlCat({hdr, EbmlMaster(kColour, {EbmlUint(kMaxCLL, 0), EbmlUint(kPrimaries, 1), EbmlUint(kTransfer, 99)})}));
  EXPECT_EQ(v.colourPrimaries, "BT.709");
  EXPECT_EQ(v.colourPrimariesSource, "Container");
  EXPECT_EQ(v.transfer, "PQ");
  EXPECT_EQ(v.maxCLL, 1000u);
  EXPECT_EQ(v.maxFALL, 400u);
  EXPECT_TRUE(v.masteringPresent);
  EXPECT_TRUE(MatroskaHasContainerColor(v));
  EXPECT_FALSE(MatroskaHasStreamColor(v));
  MatroskaVideoInfo both = v;
  both.matrixSource = "Container / Stream";
  EXPECT_TRUE(MatroskaHasStreamColor(both));
}

TEST(MatroskaAudioElement, NumbersOfAnyWidth) {
  const MatroskaAudioInfo a = ParseMatroskaAudio(EbmlCat({EbmlUint(0xB5, 48000, 2), EbmlFloat4(0x78B5, 96000.5f),
                                                          EbmlUint(0x9F, 6), EbmlUint(0x6264, 24),
                                                          EbmlEl(0x9F, {})}));
  EXPECT_EQ(a.samplingFrequency, 48000.0);
  EXPECT_EQ(a.outputSamplingFrequency, 96000.5);
  EXPECT_EQ(a.channels, 6u);
  EXPECT_EQ(a.bitDepth, 24u);
  EXPECT_EQ(ReadMatroskaNumber(EbmlData(8, 0xFF)).has_value(), true);  // a NaN double, still a number
  EXPECT_EQ(ReadMatroskaNumber(EbmlData{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 72057594037927935.0);
  EXPECT_EQ(ReadMatroskaNumber(EbmlData{}), std::nullopt);
}

TEST(MatroskaLuminance, Texts) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1000, "1000"}, {100, "100"}, {50, "50.0"}, {10, "10.0"}, {1.5, "1.50"}, {0.005, "0.0050"}, {0, "0.0000"}};
  for (const auto& [v, want] : cases) EXPECT_EQ(FormatHDRLuminance(v), want) << v;
  EXPECT_EQ(FormatHDRLuminanceMaximum(0), "0");
  EXPECT_EQ(FormatMasteringLuminance(0.0001, 0), "min: 0.0001 cd/m2, max: 0 cd/m2");
}

TEST(MatroskaRetainedJSON, NeverOverwritesAValue) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New("Video");
  b.DirectStructured("BitRate_Maximum", "25000000");
  Stream s = b.Snapshot(false, false, false, false);
  FillMatroskaRetainedJSON(&s, "BitRate_Maximum", "1");
  FillMatroskaRetainedJSON(&s, "BufferSize", "30000000");
  FillMatroskaRetainedJSON(&s, "BitRate_Nominal", "");
  EXPECT_EQ(ProjectedCanonicalSeedValue("BitRate_Maximum", &s), "25000000");
  EXPECT_EQ(CanonicalSeedJSONOnlyValue("BufferSize", &s), "30000000");
  EXPECT_EQ(ProjectedCanonicalSeedValue("BitRate_Nominal", &s), std::nullopt);
  FillMatroskaRetainedJSON(nullptr, "BufferSize", "1");
}

// The payload of the first element of each ID along the path, from the file's top level.
std::span<const uint8_t> ElementAt(std::span<const uint8_t> data, std::initializer_list<uint64_t> path) {
  for (const uint64_t id : path) {
    std::span<const uint8_t> next;
    bool found = false;
    WalkEbml(data, [&](const EbmlElement& e) {
      if (!found && e.id == id) next = e.data, found = true;
    });
    if (!found) return {};
    data = next;
  }
  return data;
}

TEST(MatroskaVideoElement, FFmpegColourOptions) {
  const auto file = FFmpegStream("320x240", 2,
                                 {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error",
                                  "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc",
                                  "-color_range", "tv"},
                                 "mkv");
  ASSERT_FALSE(file.empty());
  const auto video = ElementAt(file, {0x18538067, 0x1654AE6B, 0xAE, 0xE0});
  ASSERT_FALSE(video.empty());
  const MatroskaVideoInfo v = ParseMatroskaVideo(video);
  EXPECT_EQ(v.pixelWidth, 320u);
  EXPECT_EQ(v.pixelHeight, 240u);
  EXPECT_EQ(v.colourPrimaries, "BT.2020");
  EXPECT_EQ(v.transfer, "PQ");
  EXPECT_EQ(v.matrix, "BT.2020 non-constant");
  EXPECT_EQ(v.colourRange, "Limited");
  EXPECT_EQ(v.matrixSource, "Container");
  EXPECT_FALSE(v.masteringPresent);
}

}  // namespace matroska_track_elements_test
}  // namespace strev::mediaanalyzer
