#include "mediaanalyzer/internal/matroska_codec_private.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/ebml_writer.h"
#include "mediaanalyzer/internal/ebml.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace matroska_codec_private_test {

using namespace testing;

TEST(MatroskaAACProfile, SignallingRoutes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> asc;
    std::string profile;
    int objectType;
    std::string sbr, ps;
    int64_t frequency;
  };
  const std::vector<Case> cases = {
      {"LC 44.1 kHz stereo", {0x12, 0x10}, "LC", 2, "", "", 44100},
      {"sync extension, SBR absent", {0x12, 0x10, 0x56, 0xE5, 0x00}, "LC", 2, "No (Explicit)", "", 44100},
      {"sync extension, SBR present", {0x12, 0x10, 0x56, 0xE5, 0x80}, "LC", 2, "Yes (Explicit)", "", 44100},
      // type 5, index 6 (24 kHz core), stereo, extension index 3, core type 2, GASpecificConfig
      {"hierarchical SBR", {0x2B, 0x11, 0x88, 0x00}, "LC", 5, "Yes (NBC)", "", 24000},
      // type 29, index 6, stereo (PS carries one channel coded as stereo), extension index 3, core 2
      {"hierarchical PS", {0xEB, 0x11, 0x88, 0x00}, "LC", 29, "Yes (NBC)", "Yes (NBC)", 24000},
      {"escaped object type", {0xFF, 0xE8, 0x40}, "", 95, "", "", 44100},
      {"explicit frequency", {0x17, 0x80, 0x5D, 0xC0, 0x10}, "LC", 2, "", "", 48000},
      {"no channel configuration", {0x12, 0x00, 0x56, 0xE5, 0x80}, "LC", 2, "", "", 44100},
      {"one byte", {0x12}, "", 0, "", "", 0},
      {"empty", {}, "", 0, "", "", 0},
  };
  for (const auto& c : cases) {
    const MatroskaAACProfile got = ParseMatroskaAACProfile(c.asc);
    EXPECT_EQ(got.profile, c.profile) << c.name;
    EXPECT_EQ(got.objectType, c.objectType) << c.name;
    EXPECT_EQ(got.sbr, c.sbr) << c.name;
    EXPECT_EQ(got.ps, c.ps) << c.name;
    EXPECT_EQ(got.coreSamplingFrequency, c.frequency) << c.name;
  }
  EXPECT_TRUE(ParseAACProfileFromASC(std::vector<uint8_t>{0x12, 0x10, 0x56, 0xE5, 0x00}).sbrExplicitlyAbsent);
  EXPECT_FALSE(ParseAACProfileFromASC(std::vector<uint8_t>{0x12, 0x10, 0x56, 0xE5, 0x80}).sbrExplicitlyAbsent);
  EXPECT_TRUE(ParseAACAudioSpecificConfig(std::vector<uint8_t>{0x12, 0x00}).ok);
}

std::vector<uint8_t> LE32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

std::vector<uint8_t> Comment(std::string_view vendor, const std::vector<std::string>& comments) {
  std::vector<uint8_t> p = {3, 'v', 'o', 'r', 'b', 'i', 's'};
  auto add = [&](const std::vector<uint8_t>& b) { p.insert(p.end(), b.begin(), b.end()); };
  add(LE32(vendor.size()));
  add(std::vector<uint8_t>(vendor.begin(), vendor.end()));
  add(LE32(comments.size()));
  for (const auto& c : comments) {
    add(LE32(c.size()));
    add(std::vector<uint8_t>(c.begin(), c.end()));
  }
  p.push_back(1);  // framing bit
  return p;
}

std::vector<uint8_t> Identification(int32_t maximum, int32_t nominal, int32_t minimum) {
  std::vector<uint8_t> p = {1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 2, 0x80, 0xBB, 0, 0};
  for (const int32_t v : {maximum, nominal, minimum}) {
    const auto b = LE32(static_cast<uint32_t>(v));
    p.insert(p.end(), b.begin(), b.end());
  }
  p.insert(p.end(), {0xB8, 1});
  return p;
}

std::vector<uint8_t> Private(const std::vector<uint8_t>& id, const std::vector<uint8_t>& comment) {
  std::vector<uint8_t> out = {2};
  for (size_t n : {id.size(), comment.size()}) {
    for (; n >= 255; n -= 255) out.push_back(255);
    out.push_back(static_cast<uint8_t>(n));
  }
  out.insert(out.end(), id.begin(), id.end());
  out.insert(out.end(), comment.begin(), comment.end());
  out.insert(out.end(), {5, 'v', 'o', 'r', 'b', 'i', 's'});  // setup header, not read
  return out;
}

TEST(MatroskaVorbisPrivate, HeadersAndEncoderTags) {
  const auto id = Identification(-1, 128000, 0);
  const std::string longVendor(300, 'v');  // a comment packet longer than 255: two lacing bytes
  const auto p = ParseMatroskaVorbisPrivate(Private(
      id, Comment(longVendor, {"ENCODER=", " encoder = Lavc58 ", "ENCODER=second", "no separator", "encoded_by=x"})));
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.maximumBitRate, -1);
  EXPECT_EQ(p.nominalBitRate, 128000);
  EXPECT_EQ(p.minimumBitRate, 0);
  EXPECT_EQ(p.vendor, longVendor);
  EXPECT_EQ(p.encoder, "Lavc58");
  EXPECT_EQ(p.encoderURL, "");

  const auto besweet = ParseMatroskaVorbisPrivate(Private(id, Comment("v", {"ENCODED-USING=BeSweet v1.5b31"})));
  EXPECT_EQ(besweet.encoder, "BeSweet v1.5b31");
  EXPECT_FALSE(besweet.encoderURL.empty());
  const auto withURL = ParseMatroskaVorbisPrivate(
      Private(id, Comment("v", {"ENCODER=BeSweet v1.5b31", "ENCODER_URL=http://example.invalid/"})));
  EXPECT_EQ(withURL.encoderURL, "http://example.invalid/");

  // A comment packet that is no comment header still gives the bit rates.
  const auto noComment = ParseMatroskaVorbisPrivate(Private(id, {3, 'v'}));
  EXPECT_TRUE(noComment.ok);
  EXPECT_EQ(noComment.nominalBitRate, 128000);
  EXPECT_EQ(noComment.vendor, "");

  auto wrongCount = Private(id, Comment("v", {}));
  wrongCount[0] = 1;
  EXPECT_FALSE(ParseMatroskaVorbisPrivate(wrongCount).ok);
  EXPECT_FALSE(ParseMatroskaVorbisPrivate(Private(std::vector<uint8_t>(id.begin(), id.begin() + 29), {})).ok);
  EXPECT_FALSE(ParseMatroskaVorbisPrivate(std::vector<uint8_t>{2, 255, 255}).ok);  // lacing runs out
  auto truncated = Private(id, Comment("vendor", {}));
  truncated.resize(3 + id.size() + 5);
  EXPECT_FALSE(ParseMatroskaVorbisPrivate(truncated).ok);
}

TEST(MatroskaVorbisLibrary, VendorSplit) {
  struct Case {
    std::string vendor, name, version, date;
  };
  const std::vector<Case> cases = {
      {"Xiph.Org libVorbis I 20200704 (Reducing Environment)", "libVorbis", "(Reducing Environment)",
       "20200704 (Reducing Environment)"},
      {"Xiph.Org libVorbis I 20020717", "libVorbis", "1.0", "2002-07-17"},
      {"Xiph.Org libVorbis I 20090709", "libVorbis", "20090709", "2009-07-09"},
      {"aoTuV b6.03 [20110424] (based on Xiph.Org's libVorbis)", "aoTuV", "b6.03 ", "2011-04-24"},
      {"AoTuV [20110424]", "aoTuV", "20110424", "2011-04-24"},
      {"Lavf58.29.100", "", "", ""},
      {"libvorbis x120090709", "libVorbis", "", ""},
  };
  for (const auto& c : cases) {
    const MatroskaVorbisLibrary got = SplitMatroskaVorbisLibrary(c.vendor);
    EXPECT_EQ(got.name, c.name) << c.vendor;
    EXPECT_EQ(got.version, c.version) << c.vendor;
    EXPECT_EQ(got.date, c.date) << c.vendor;
  }
}

// The CodecPrivate of the first track of a Matroska file.
std::vector<uint8_t> FirstCodecPrivate(std::span<const uint8_t> file) {
  std::vector<uint8_t> out;
  WalkEbml(file, [&](const EbmlElement& segment) {
    if (segment.id != 0x18538067) return;
    WalkEbml(segment.data, [&](const EbmlElement& tracks) {
      if (tracks.id != 0x1654AE6B || !out.empty()) return;
      WalkEbml(tracks.data, [&](const EbmlElement& entry) {
        if (entry.id != 0xAE || !out.empty()) return;
        WalkEbml(entry.data, [&](const EbmlElement& e) {
          if (e.id == 0x63A2) out.assign(e.data.begin(), e.data.end());
        });
      });
    });
  });
  return out;
}

TEST(MatroskaCodecPrivateFiles, FFmpegAACAndVorbis) {
  const auto aac = FFmpegAudio(2, "stereo", 48000, 1, {"-c:a", "aac", "-b:a", "128k"}, "mkv");
  const MatroskaAACProfile profile = ParseMatroskaAACProfile(FirstCodecPrivate(aac));
  EXPECT_EQ(profile.profile, "LC");
  EXPECT_EQ(profile.coreSamplingFrequency, 48000);

  const auto vorbis = FFmpegAudio(2, "stereo", 44100, 1, {"-c:a", "libvorbis", "-b:a", "128k"}, "mkv");
  const MatroskaVorbisPrivate p = ParseMatroskaVorbisPrivate(FirstCodecPrivate(vorbis));
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.nominalBitRate, 128000);
  EXPECT_EQ(SplitMatroskaVorbisLibrary(p.vendor).name, "libVorbis");
}

}  // namespace matroska_codec_private_test
}  // namespace strev::mediaanalyzer
