#include "mediaanalyzer/internal/matroska_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mediaanalyzer/ebml_writer.h"
#include "mediaanalyzer/internal/structured_node.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace matroska_info_test {

using namespace testing;

constexpr uint64_t kInfo = 0x1549A966, kScale = 0x2AD7B1, kDuration = 0x4489, kDate = 0x4461, kMuxing = 0x4D80,
                   kWriting = 0x5741, kUID = 0x73A4, kTitle = 0x7BA9, kErrorDetection = 0x6BAA;
constexpr uint64_t kChapters = 0x1043A770, kEdition = 0x45B9, kAtom = 0xB6, kStart = 0x91, kDisplay = 0x80,
                   kString = 0x85, kLanguage = 0x437C, kLanguageBCP47 = 0x437D;

TEST(MatroskaInfo, DurationPrecisionFollowsTheFloatWidth) {
  const MatroskaInfo four = ParseMatroskaInfo(EbmlCat({EbmlUint(kScale, 1'000'000), EbmlFloat4(kDuration, 5408160.0f)}));
  ASSERT_TRUE(four.ok);
  EXPECT_DOUBLE_EQ(four.durationSeconds, 5408.16);
  EXPECT_EQ(four.durationPrecision, 3);
  EXPECT_EQ(four.timecodeScale, 1'000'000u);

  const MatroskaInfo eight = ParseMatroskaInfo(EbmlCat({EbmlFloat8(kDuration, 5408160.0)}));
  ASSERT_TRUE(eight.ok);
  EXPECT_EQ(eight.durationPrecision, 9);
  EXPECT_EQ(eight.timecodeScale, 1'000'000u);  // absent scale

  // A scale in microsecond ticks, then a Duration of a width that is no value: the last
  // readable Duration stands.
  const MatroskaInfo scaled =
      ParseMatroskaInfo(EbmlCat({EbmlUint(kScale, 1000), EbmlFloat8(kDuration, 2'500'000.0), EbmlEl(kDuration, {1, 2})}));
  EXPECT_DOUBLE_EQ(scaled.durationSeconds, 2.5);
  EXPECT_EQ(scaled.durationPrecision, 9);
}

TEST(MatroskaInfo, WithoutAPositiveDurationNothingIsGiven) {
  const EbmlData facts = EbmlCat({EbmlStr(kTitle, "Film"), EbmlStr(kWriting, "app")});
  const std::vector<std::pair<const char*, EbmlData>> cases = {
      {"no duration", facts},
      {"zero duration", EbmlCat({facts, EbmlFloat8(kDuration, 0)})},
      {"negative duration", EbmlCat({facts, EbmlFloat8(kDuration, -5)})},
      {"zero scale", EbmlCat({facts, EbmlUint(kScale, 0), EbmlFloat8(kDuration, 5)})},
  };
  for (const auto& [name, payload] : cases) {
    const MatroskaInfo info = ParseMatroskaInfo(payload);
    EXPECT_FALSE(info.ok) << name;
    EXPECT_TRUE(info.fields.empty()) << name;
    EXPECT_EQ(info.timecodeScale, 0u) << name;
  }
}

TEST(MatroskaInfo, FieldsInElementOrder) {
  const MatroskaInfo info = ParseMatroskaInfo(EbmlCat({
      EbmlStr(kTitle, std::string("  My Film \0\0\0", 13)),
      EbmlStr(kMuxing, "mux 1.0 "),
      EbmlUint(kDate, 304'068'183'000'000'000),
      EbmlEl(kDate, EbmlData(9, 1)),  // not a value: skipped
      EbmlEl(kUID, {0x01, 0x02}),
      EbmlUint(kErrorDetection, 2),
      EbmlEl(kErrorDetection, {}),
      EbmlStr(kWriting, ""),
      EbmlStr(kTitle, std::string("\0\0", 2)),
      EbmlFloat4(kDuration, 1000),
  }));
  ASSERT_TRUE(info.ok);
  const std::vector<Field> want = {
      {"Title", "My Film"},
      {"Writing library", "mux 1.0 "},
      {"Encoded date", "2010-08-21 07:23:03 UTC"},
      {"Unique ID", "258 (0x102)"},
      {"ErrorDetectionType", "Per level 2"},
      {"Title", ""},
  };
  EXPECT_EQ(info.fields, want);
}

// DateUTC is signed: dates before 2001 are valid and the far future does not wrap in 2106.
TEST(MatroskaInfo, DateUTCIsSignedNanosecondsFrom2001) {
  const std::vector<std::pair<EbmlData, std::string>> cases = {
      {EbmlUint(kDate, 0), "2001-01-01 00:00:00 UTC"},
      {EbmlUint(kDate, 304'068'183'000'000'000), "2010-08-21 07:23:03 UTC"},
      {EbmlUint(kDate, 0xFFFF'FFFF'FFFF'FFFF, 8), "2000-12-31 23:59:59 UTC"},  // -1 ns
      {EbmlUint(kDate, 0xFF, 1), "2000-12-31 23:59:59 UTC"},                   // -1 ns in one byte
      {EbmlUint(kDate, static_cast<uint64_t>(-978'307'200'000'000'000), 8), "1970-01-01 00:00:00 UTC"},
      {EbmlUint(kDate, 4'000'000'000'000'000'000, 8), "2127-10-04 07:06:40 UTC"},
  };
  for (const auto& [element, want] : cases) {
    const MatroskaInfo info = ParseMatroskaInfo(EbmlCat({element, EbmlFloat4(kDuration, 1)}));
    ASSERT_EQ(info.fields.size(), 1u) << want;
    EXPECT_EQ(info.fields[0].Value, want);
  }
}

TEST(MatroskaInfo, SegmentUIDOfAnyLength) {
  const std::vector<std::pair<EbmlData, std::string>> cases = {
      {{0x01, 0x02}, "258 (0x102)"},
      {{0x00, 0x00, 0x0F}, "15 (0xF)"},
      {{0x00}, "0 (0x0)"},
      {EbmlData(16, 0xFF), "340282366920938463463374607431768211455 (0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF)"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0, 0}, "18446744073709551616 (0x10000000000000000)"},
      {{}, ""},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(FormatSegmentUID(bytes), want);
}

EbmlData Atom(std::optional<uint64_t> startNs, std::initializer_list<EbmlData> displays) {
  EbmlData payload = startNs ? EbmlUint(kStart, *startNs) : EbmlData{};
  for (const auto& d : displays) payload = EbmlCat({payload, EbmlEl(kDisplay, d)});
  return EbmlEl(kAtom, payload);
}

TEST(MatroskaChapters, EditionsChaptersAndLanguages) {
  const EbmlData chapters = EbmlCat({
      EbmlMaster(kEdition, {
                               Atom(0, {EbmlCat({EbmlStr(kString, std::string("Prolog \0", 8)),
                                                 EbmlStr(kLanguage, " ger ")})}),
                               Atom(1'500'000'000, {}),
                               Atom(std::nullopt, {EbmlStr(kString, "no start")}),  // dropped
                               Atom(3'600'000'999'999, {EbmlCat({EbmlStr(kString, "x"),
                                                                 EbmlStr(kLanguageBCP47, "und"),
                                                                 EbmlStr(kLanguage, "eng")}),
                                                        EbmlStr(kString, "later name")}),
                           }),
      EbmlMaster(kEdition, {EbmlUint(0x45BC, 7)}),  // no chapters: not kept
      EbmlMaster(kEdition, {Atom(2'000'000, {EbmlCat({EbmlStr(kString, "One"), EbmlStr(kLanguageBCP47, "pt-BR\0"),
                                                       EbmlStr(kLanguage, "fre")})}),
                            EbmlMaster(kAtom, {EbmlUint(kStart, 5), Atom(9, {EbmlStr(kString, "nested")})})}),
  });
  const auto editions = ParseMatroskaChapterEditions(chapters, 1'000'000);
  ASSERT_EQ(editions.size(), 2u);
  ASSERT_EQ(editions[0].size(), 3u);
  EXPECT_EQ(editions[0][0].name, "Prolog ");
  EXPECT_EQ(editions[0][0].lang, "de");
  EXPECT_EQ(editions[0][1].startMs, 1500);
  EXPECT_EQ(editions[0][1].name, "");
  EXPECT_EQ(editions[0][2].startMs, 3'600'000);
  EXPECT_EQ(editions[0][2].name, "later name");
  EXPECT_EQ(editions[0][2].lang, "");  // BCP 47 "und" wins over "eng", then clears
  ASSERT_EQ(editions[1].size(), 2u);
  EXPECT_EQ(editions[1][0].lang, "pt-BR");
  EXPECT_EQ(editions[1][1].name, "");  // atoms nested in atoms are not read
}

TEST(MatroskaChapters, TimeLabels) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "00:00:00.000"},          {-5, "00:00:00.000"},          {83'456, "00:01:23.456"},
      {36'000'000, "10:00:00.000"}, {360'000'000, "100:00:00.000"},
  };
  for (const auto& [ms, want] : cases) EXPECT_EQ(FormatMatroskaChapterTimeMs(ms), want);
}

std::vector<Field> TextLines(const Stream& s) { return s.Fields; }

TEST(MatroskaChapters, MenuStreamPerEdition) {
  const std::vector<MatroskaEdition> editions = {
      {{0, "", "en"}, {83'456, "Prolog", "de"}, {83'456, "", ""}},
      {{1000, "", ""}},
  };
  std::vector<Stream> streams;
  AppendMatroskaChapterMenus(streams, editions);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].Kind, "Menu");
  const std::vector<Field> want = {
      {"00:00:00.000", "en:Chapter 1"}, {"00:01:23.456", "de:Prolog"}, {"00:01:23.456", "Chapter 3"}};
  EXPECT_EQ(streams[0].Fields, want);
  EXPECT_EQ(RenderStructuredNode(MatroskaMenuExtraNode(editions[0])),
            R"({"_00_00_00_000":"en:Chapter 1","_00_01_23_456":"de:Prolog","_00_01_23_456":"Chapter 3"})");
  EXPECT_EQ(streams[1].Fields, (std::vector<Field>{{"00:00:01.000", "Chapter 1"}}));
  EXPECT_EQ(streams[0].JSONRaw.count("extra"), 1u);
}

// The first element of the ID directly inside the file's Segment.
std::span<const uint8_t> SegmentChild(std::span<const uint8_t> file, uint64_t id) {
  std::span<const uint8_t> found;
  WalkEbml(file, [&](const EbmlElement& top) {
    if (top.id != 0x18538067) return;
    WalkEbml(top.data, [&](const EbmlElement& e) {
      if (e.id == id && found.empty()) found = e.data;
    });
  });
  return found;
}

TEST(MatroskaInfo, FFmpegFileWithChaptersAndMetadata) {
  const std::filesystem::path dir = MEDIAANALYZER_FIXTURE_DIR;
  std::filesystem::create_directories(dir);
  const std::filesystem::path meta = dir / "matroska_info_chapters_v1.ffmeta";
  std::ofstream(meta) << ";FFMETADATA1\ntitle=Test Film\n"
                         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Opening\n"
                         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Finale\n";
  const auto file = FFmpegOutput({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-f",
                                  "ffmetadata", "-i", meta.string(), "-map", "0", "-map_metadata", "1",
                                  "-map_chapters", "1", "-metadata", "creation_time=2010-08-21T07:23:03Z", "-c:a",
                                  "pcm_s16le"},
                                 "mkv");
  ASSERT_FALSE(file.empty());
  const MatroskaInfo info = ParseMatroskaInfo(SegmentChild(file, kInfo));
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.timecodeScale, 1'000'000u);
  EXPECT_NEAR(info.durationSeconds, 3.0, 0.05);
  auto value = [&](std::string_view name) {
    for (const auto& f : info.fields) {
      if (f.Name == name) return f.Value;
    }
    return std::string("<none>");
  };
  EXPECT_EQ(value("Title"), "Test Film");
  EXPECT_EQ(value("Encoded date"), "2010-08-21 07:23:03 UTC");

  const auto editions = ParseMatroskaChapterEditions(SegmentChild(file, kChapters), info.timecodeScale);
  ASSERT_EQ(editions.size(), 1u);
  std::vector<Stream> streams;
  AppendMatroskaChapterMenus(streams, editions);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].Fields, (std::vector<Field>{{"00:00:00.000", "Opening"}, {"00:00:01.500", "Finale"}}));
}

}  // namespace matroska_info_test
}  // namespace strev::mediaanalyzer
