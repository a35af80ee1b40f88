#include <gtest/gtest.h>

#include "base/error.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/mp4_probe.h"
#include "mp4_writer.h"
#include "seed_lookup.h"

namespace mp4_probe_test {

using namespace strev::mediaanalyzer;
using namespace strev::mediaanalyzer::testing;

// Fails every read that reaches `failAt`.
class BrokenSource : public MatroskaSource {
 public:
  BrokenSource(const Bytes& bytes, int64_t failAt) : inner_(bytes), failAt_(failAt) {}
  strev::Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override {
    if (offset + static_cast<int64_t>(out.size()) > failAt_) return strev::Errorf("medium error");
    return inner_.ReadAt(offset, out);
  }

 private:
  MatroskaMemorySource inner_;
  int64_t failAt_;
};

Bytes TextSample(std::string_view title) {
  Bytes sample;
  BE16(sample, title.size());
  AppendText(sample, title);
  return sample;
}

// Three chapter samples in one chunk at offset 100 of a 90000-tick track.
struct ChapterFile {
  Bytes bytes;
  MP4Track track;
};

ChapterFile MakeChapterFile(std::initializer_list<Bytes> samples) {
  ChapterFile f;
  f.bytes.assign(100, 0);
  f.track.ID = 3;
  f.track.Kind = "Menu";
  f.track.sampleEntryType = "text";
  f.track.Timescale = 90000;
  f.track.DurationSeconds = 12.5;
  f.track.menuForTrackID = 1;
  f.track.chunkOffsetsHead = {100};
  f.track.sampleToChunk = {{1, static_cast<uint32_t>(samples.size())}};
  uint64_t start = 0;
  for (const Bytes& sample : samples) {
    Append(f.bytes, sample);
    f.track.SampleSizeHead.push_back(static_cast<uint32_t>(sample.size()));
    f.track.sampleStartsHead.push_back(start);
    start = start == 0 ? 90000 : 540000;
  }
  return f;
}

std::string ExtraMember(const Stream& stream, std::string_view key) {
  const StructuredNode* extra = CanonicalSeedStructuredNode(&stream, "extra");
  if (extra == nullptr) return "<none>";
  for (const StructuredMember& member : extra->Object) {
    if (member.Key == key) return member.Value.Text;
  }
  return "";
}

TEST(MP4SampleHead, ChunksRunsAndBudget) {
  MP4Track track;
  track.SampleSizeHead = {2, 0, 3, 1};
  track.chunkOffsetsHead = {0, 10};
  track.sampleToChunk = {{1, 2}, {2, 2}};
  const Bytes bytes{1, 2, 9, 9, 9, 9, 9, 9, 9, 9, 3, 4, 5, 6};
  MatroskaMemorySource source(bytes);
  const auto samples = ReadMP4SampleHead(source, 10, track);
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(*samples, (std::vector<std::vector<uint8_t>>{{1, 2}, {3, 4, 5}, {6}}))
      << "an empty sample reads nothing and does not move";
  EXPECT_EQ(ReadMP4SampleHead(source, 1, track)->size(), 1u);
  EXPECT_EQ(MP4SamplesPerChunk(track, 0), 2u);
  EXPECT_EQ(MP4SamplesPerChunk(track, 5), 2u);
  MP4Track noRuns = track;
  noRuns.sampleToChunk.clear();
  EXPECT_EQ(ReadMP4SampleHead(source, 10, noRuns)->size(), 3u) << "the first chunk takes the whole limit";

  MP4Track huge;
  huge.SampleSizeHead = {static_cast<uint32_t>(kMP4SampleBudget) + 1};
  huge.chunkOffsetsHead = {0};
  EXPECT_TRUE(ReadMP4SampleHead(source, 1, huge)->empty()) << "over the budget nothing is read";
}

TEST(MP4SampleHead, EndOfFileKeepsWhatWasReadButAReadErrorIsReturned) {
  const ChapterFile f = MakeChapterFile({TextSample("Intro"), TextSample("Scene 2"), TextSample("Credits")});
  Bytes cut = f.bytes;
  cut.resize(cut.size() - 3);
  MatroskaMemorySource shortSource(cut);
  const auto shortRead = ReadMP4SampleHead(shortSource, 3, f.track);
  ASSERT_TRUE(shortRead.has_value());
  ASSERT_EQ(shortRead->size(), 3u);
  EXPECT_EQ(shortRead->back().size(), 6u) << "the bytes that came back are kept";

  BrokenSource broken(f.bytes, static_cast<int64_t>(f.bytes.size()) - 3);
  const auto failed = ReadMP4SampleHead(broken, 3, f.track);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message().find("medium error"), std::string::npos);
  EXPECT_FALSE(BuildMP4ChapterMenu(broken, f.track).has_value());
}

TEST(MP4ChapterMenu, ChaptersKeyedByStart) {
  ChapterFile f = MakeChapterFile({TextSample("Intro"), TextSample("Scene 2"), TextSample("Credits")});
  f.track.CreationTime = 2082844800ull + 1682944200;
  MatroskaMemorySource source(f.bytes);
  const auto menu = BuildMP4ChapterMenu(source, f.track);
  ASSERT_TRUE(menu.has_value());
  const auto& seed = menu->canonicalSeed;
  EXPECT_EQ(SeedValue(seed, "ID").value_or(""), "3");
  EXPECT_EQ(SeedValue(seed, "Format").value_or(""), "Timed Text");
  EXPECT_EQ(SeedValue(seed, "CodecID").value_or(""), "text");
  EXPECT_EQ(SeedValue(seed, "Duration").value_or(""), "12500");
  EXPECT_EQ(SeedText(seed, "00:00:00.000").value_or(""), "Intro");
  EXPECT_EQ(SeedText(seed, "00:00:01.000").value_or(""), "Scene 2");
  EXPECT_EQ(SeedText(seed, "00:00:06.000").value_or(""), "Credits");
  EXPECT_EQ(SeedText(seed, "Menu For").value_or(""), "1");
  EXPECT_EQ(ExtraMember(*menu, "_00_00_06_000"), "Credits");
  EXPECT_EQ(ExtraMember(*menu, "Menu_For"), "1");
  EXPECT_EQ(ExtraMember(*menu, "Encoded_Date"), "2023-05-01 12:30:00 UTC");
  EXPECT_EQ(ExtraMember(*menu, "Tagged_Date"), "") << "no modification time";
}

TEST(MP4ChapterMenu, BadSamplesAndMissingStarts) {
  Bytes oversized;
  BE16(oversized, 50);
  AppendText(oversized, "Oops");
  ChapterFile f = MakeChapterFile({TextSample("Intro"), oversized, TextSample("Credits")});
  MatroskaMemorySource source(f.bytes);
  const auto menu = BuildMP4ChapterMenu(source, f.track);
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(ExtraMember(*menu, "_00_00_01_000"), "") << "a text longer than its sample is skipped";
  EXPECT_EQ(ExtraMember(*menu, "_00_00_06_000"), "Credits") << "the next sample is still read";

  f.track.sampleStartsHead.clear();
  const auto bare = BuildMP4ChapterMenu(source, f.track);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(SeedValue(bare->canonicalSeed, "Format").value_or(""), "Timed Text");
  EXPECT_EQ(ExtraMember(*bare, "Menu_For"), "1") << "the extra object is still written";
  EXPECT_EQ(ExtraMember(*bare, "_00_00_00_000"), "");
}

}  // namespace mp4_probe_test
