// Encoder texts, settings and languages from Matroska tags attributed to streams, the FLAC
// written by Lavc, and the checks that say whether the tags read so far are enough.
#include <gtest/gtest.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_encoders.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/seed_lookup.h"

namespace strev::mediaanalyzer {
namespace matroska_encoders_test {

using namespace testing;

// A stream of the kind with track UID `uid` (none for 0), the text lines given, and the same
// lines in its seed.
Stream Track(const char* kind, uint64_t uid, std::initializer_list<std::pair<const char*, const char*>> lines) {
  Stream s;
  s.Kind = kind;
  ReplaceCanonicalSeedFill(&s, "ID", "1", "ID", "1");
  if (uid != 0) ReplaceCanonicalSeedFill(&s, "UniqueID", std::to_string(uid), "", "");
  for (const auto& [label, value] : lines) {
    s.Fields.push_back({label, value});
    ReplaceCanonicalSeedText(&s, label, value);
  }
  return s;
}

std::string Value(const Stream& s, std::string_view key) { return MatroskaStreamScalar(key, s); }
std::string Line(const Stream& s, std::string_view label) { return FieldText(s.Fields, label); }

TEST(MatroskaEncoders, VideoTakesARecognisedEncoder) {
  std::vector<Stream> streams = {
      Track("Video", 1, {{"Format", "AVC"}}),
      Track("Video", 2, {{"Format", "AV1"}}),
      Track("Video", 3, {{"Format", "AVC"}, {"Writing library", "x264 core 148"}}),
      Track("Video", 4, {{"Format", "AVC"}, {"Writing library", ""}}),
  };
  ApplyMatroskaEncoders(streams, {{0, "x264 core 157"}, {2, "Lavf58.29.100"}, {4, "x264 core 160"}},
                        {{2, "cpu-used=8"}});
  EXPECT_EQ(Line(streams[0], "Writing library"), "x264 core 157");
  EXPECT_EQ(Value(streams[0], "Encoded_Library"), "x264 - core 157");
  // Lavf is no video encoder; the AV1 settings come anyway.
  EXPECT_EQ(Line(streams[1], "Writing library"), "<absent>");
  EXPECT_EQ(Value(streams[1], "Encoded_Library"), "");
  EXPECT_EQ(Line(streams[1], "Encoding settings"), "cpu-used=8");
  EXPECT_EQ(Value(streams[1], "Encoded_Library_Settings"), "cpu-used=8");
  EXPECT_EQ(Line(streams[2], "Writing library"), "x264 core 148");
  // An existing empty line stays empty; the seed takes the encoder.
  EXPECT_EQ(Line(streams[3], "Writing library"), "");
  EXPECT_EQ(Value(streams[3], "Encoded_Library"), "x264 - core 160");
}

TEST(MatroskaEncoders, AudioAndTextRules) {
  std::vector<Stream> streams = {
      Track("Audio", 1, {{"Format", "AC-3"}}),
      Track("Audio", 2, {{"Format", "E-AC-3"}}),
      Track("Audio", 3, {{"Format", "FLAC"}, {"Channel(s)", "2 channels"}}),
      Track("Audio", 4, {{"Format", "FLAC"}, {"Channel(s)", "4 channels"}}),
      Track("Audio", 5, {{"Format", "FLAC"}}),
      Track("Audio", 6, {{"Format", "Opus"}, {"Writing library", "libopus 1.3"}}),
      Track("Text", 7, {{"Format", "UTF-8"}}),
      Track("Text", 8, {{"Format", "UTF-8"}}),
      Track("Audio", 9, {{"Format", "AAC LC"}}),
  };
  for (Stream* s : {&streams[2], &streams[3]}) {
    ReplaceCanonicalSeedFill(s, "BitDepth_Detected", "16", "", "");
    s->matroskaDeferredFacts.emplace();
    s->matroskaDeferredFacts->Set("BitDepth_Detected", "16");
    s->matroskaDeferredFacts->Set("Duration", "1");
  }
  ApplyMatroskaEncoders(streams,
                        {{1, "Lavc58.54.100 ac3_fixed"}, {2, "Lavc58.54.100 ac3_fixed"}, {3, "Lavc58.54.100 flac"},
                         {4, "Lavc58.54.100 flac"}, {5, "libFLAC 1.3.2 20170101"}, {6, "libopus 1.4"},
                         {7, "Lavf58.29.100"}, {8, "SubtitleEdit 3.6"}, {10, "Lavc58 libfdk_aac"}},
                        {{6, "complexity=10"}});
  EXPECT_EQ(Value(streams[0], "Encoded_Library"), "Lavc58.54.100 ac3_fixed");
  EXPECT_EQ(SeedText(streams[0].canonicalSeed, "Writing library"), "Lavc58.54.100 ac3_fixed");
  EXPECT_EQ(Line(streams[0], "Writing library"), "<absent>");  // the text view is not touched
  EXPECT_EQ(Value(streams[0], "BitDepth"), "16");
  EXPECT_EQ(Value(streams[1], "BitDepth"), "");
  EXPECT_EQ(Value(streams[2], "BitDepth_Detected"), "");
  ASSERT_EQ(streams[2].matroskaDeferredFacts->values.size(), 1u);
  EXPECT_EQ(Value(streams[2], "ChannelLayout"), "L R");
  EXPECT_EQ(Value(streams[2], "ChannelPositions"), "Front: L R");
  EXPECT_EQ(SeedShownInXML(streams[2].canonicalSeed, "ChannelPositions"), true);
  EXPECT_EQ(Value(streams[3], "BitDepth_Detected"), "");
  EXPECT_EQ(Value(streams[3], "ChannelLayout"), "");
  EXPECT_EQ(Value(streams[4], "Encoded_Library_Name"), "libFLAC");
  EXPECT_EQ(Value(streams[4], "Encoded_Library_Version"), "1.3.2");
  EXPECT_EQ(Value(streams[4], "Encoded_Library_Date"), "2017-01-01");
  EXPECT_EQ(Line(streams[5], "Writing library"), "libopus 1.4");  // replaced
  EXPECT_EQ(Line(streams[5], "Encoding settings"), "complexity=10");
  EXPECT_EQ(Value(streams[6], "Encoded_Library"), "");
  EXPECT_EQ(Line(streams[7], "Writing library"), "SubtitleEdit 3.6");
  // An audio stream without a writing library takes an encoder text that names AAC; the AC-3
  // and FLAC streams keep the encoders of their own tags.
  EXPECT_EQ(Line(streams[8], "Writing library"), "Lavc58 libfdk_aac");
  EXPECT_EQ(Value(streams[8], "Encoded_Library"), "Lavc58 libfdk_aac");
}

TEST(MatroskaEncoders, SelectEncoder) {
  EXPECT_EQ(SelectEncoder({"x264", "Lavc libFDK_AAC", "aac2"}, "AAC"), "Lavc libFDK_AAC");
  EXPECT_EQ(SelectEncoder({"x264"}, "aac"), "");
}

TEST(MatroskaEncoders, TagLanguages) {
  std::vector<Stream> streams = {Track("Audio", 1, {}), Track("Video", 2, {}), Track("Text", 3, {}),
                                 Track("Audio", 4, {}), Track("Audio", 0, {})};
  ReplaceCanonicalSeedFill(&streams[3], "Language", "en", "Language", "English");
  ApplyMatroskaTagLanguages(streams, {{1, " ger "}, {2, "ger"}, {3, "ger"}, {4, "ger"}, {0, "ger"}});
  EXPECT_EQ(Value(streams[0], "Language"), "de");
  EXPECT_EQ(SeedText(streams[0].canonicalSeed, "Language"), "German");
  EXPECT_EQ(Value(streams[1], "Language"), "");
  EXPECT_EQ(Value(streams[2], "Language"), "");
  EXPECT_EQ(Value(streams[3], "Language"), "en");
  EXPECT_EQ(Value(streams[4], "Language"), "");
}

TEST(MatroskaEncoders, CompletenessChecks) {
  const std::vector<Stream> streams = {Track("Video", 1, {{"Format", "AVC"}}), Track("Audio", 2, {{"Format", "AC-3"}}),
                                       Track("Audio", 3, {{"Format", "AAC LC"}})};
  EXPECT_FALSE(MatroskaHasCompleteTagEncoders(streams, {{1, "x264"}}, {{1, "crf=18"}}));
  EXPECT_FALSE(MatroskaHasCompleteTagEncoders(streams, {{1, "x264"}, {2, "Lavc"}}, {}));
  EXPECT_TRUE(MatroskaHasCompleteTagEncoders(streams, {{1, "x264"}, {2, "Lavc"}}, {{1, "crf=18"}}));

  EXPECT_FALSE(MatroskaHasCompleteTagLanguages(streams, {{2, "eng"}}));
  EXPECT_TRUE(MatroskaHasCompleteTagLanguages(streams, {{2, "eng"}, {3, "ger"}}));
  std::vector<Stream> noUID = {Track("Audio", 0, {})};
  EXPECT_FALSE(MatroskaHasCompleteTagLanguages(noUID, {{0, "eng"}}));
  ReplaceCanonicalSeedFill(&noUID[0], "Language", "en", "", "");
  EXPECT_TRUE(MatroskaHasCompleteTagLanguages(noUID, {}));
}

}  // namespace matroska_encoders_test
}  // namespace strev::mediaanalyzer
