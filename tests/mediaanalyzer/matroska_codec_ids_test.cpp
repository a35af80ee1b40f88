#include "mediaanalyzer/internal/matroska_codec_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace strev::mediaanalyzer {
namespace matroska_codec_ids_test {

TEST(MatroskaCodecID, ExactMatchThenTrackType) {
  struct Case {
    std::string codecID;
    uint64_t trackType;
    std::string kind, format;
  };
  const std::vector<Case> cases = {
      {"A_AAC", 1, "Audio", "AAC"},  // the codec ID wins over the type
      {"A_AAC-2", 2, "Audio", "AAC"},
      {"A_AAC/MPEG4/LC", 2, "Audio", "Audio"},  // no prefix matching
      {"a_aac", 2, "Audio", "Audio"},
      {"A_MPEG/L1", 2, "Audio", "Audio"},
      {"A_MPEG/L1", 0, "", ""},
      {"A_MPEG/L3", 2, "Audio", "MPEG Audio"},
      {"V_MPEG4/ISO/AVC", 1, "Video", "AVC"},
      {"V_MPEG4/ISO/ASP", 1, "Video", "Video"},
      {"V_MPEGH/ISO/HEVC", 0, "Video", "HEVC"},
      {"V_MS/VFW/FOURCC", 1, "Video", "Video"},
      {"A_PCM/FLOAT/IEEE", 2, "Audio", "PCM"},
      {"S_TEXT/WEBVTT", 17, "Text", "S_TEXT/WEBVTT"},
      {"D_WEBVTT/SUBTITLES", 0, "Text", "D_WEBVTT/SUBTITLES"},
      {"S_HDMV/PGS", 17, "Text", "PGS"},
      {"S_DVBSUB", 17, "Text", "DVB Subtitle"},
      {"S_TEXT/UTF8 ", 17, "Text", "Text"},  // no trimming
      {"", 17, "Text", "Text"},
      {"", 3, "", ""},
      {"", 18, "", ""},
      {"", 0, "", ""},
  };
  for (const auto& c : cases) {
    const MatroskaCodecKind got = MapMatroskaCodecID(c.codecID, c.trackType);
    EXPECT_EQ(got.kind, c.kind) << c.codecID << " / " << c.trackType;
    EXPECT_EQ(got.format, c.format) << c.codecID << " / " << c.trackType;
  }
}

TEST(MatroskaCodecID, FormatInfo) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DTS XLL", "Digital Theater Systems"},
      {"E-AC-3 JOC", "Enhanced AC-3 with Joint Object Coding"},
      {"VC-1", "SMPTE VC-1"},
      {"MPEG Video", "MPEG Video"},
      {"AAC LC", ""},
      {"MPEG-4 Visual", ""},
      {"UTF-8", ""},
      {"Video", ""},
      {"", ""},
      {"hevc", ""},
  };
  for (const auto& [format, want] : cases) EXPECT_EQ(MapMatroskaFormatInfo(format), want) << format;
}

}  // namespace matroska_codec_ids_test
}  // namespace strev::mediaanalyzer
