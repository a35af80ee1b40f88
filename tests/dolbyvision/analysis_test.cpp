// The Analysis envelope: preflight's checks and estimate, and deep copies.
#include <gtest/gtest.h>

#include "dolbyvision/analysis.h"
#include "dolbyvision/errors.h"
#include "dolbyvision/rpu_writer.h"

namespace analysis_test {

using namespace strev::dolbyvision;

RPU record(uint64_t id = 0) {
  auto rpu = ParseRPU(dvtest::writeRPU(dvtest::profile8(id)), 0, 0);
  EXPECT_TRUE(rpu.has_value());
  return *rpu;
}

// The estimate of one profile8() record: 256, then 64 per block, 256 for the DM and 8 per
// value (L1 has 3, L6 4).
constexpr int64_t kRecordCost = 256 + 2 * 64 + 256 + 7 * 8;

Analysis sequence() {
  Analysis a;
  a.SchemaVersion = 1;
  a.Timeline = std::string(kRPUSequence);
  a.Complete = true;
  a.Records = {record()};
  a.ObservedRPUs = 1;
  return a;
}

Picture picture(bool rpu, uint32_t index) {
  Picture p;
  p.Stream.TrackID = 7;
  p.POCKnown = true;
  p.PTS = {.Value = 1001, .Timescale = 24000, .Valid = true};
  p.HasRPU = rpu;
  p.RPUIndex = index;
  return p;
}

// Three pictures, the first and the last with a record.
Analysis frames() {
  Analysis a;
  a.SchemaVersion = 1;
  a.Timeline = std::string(kPresentationFrames);
  a.Complete = true;
  a.TrackID = 7;
  a.Records = {record(1), record(2)};
  a.Pictures = {picture(true, 0), picture(false, 0), picture(true, 1)};
  a.ObservedRPUs = 3;
  a.SuppressedRPUs = 1;
  return a;
}

std::string outcome(const strev::Result<int64_t>& r) { return r.has_value() ? "ok" : r.error().message(); }

TEST(Preflight, Estimate) {
  const auto one = sequence().preflight(0, 0);
  ASSERT_TRUE(one.has_value()) << one.error().message();
  EXPECT_EQ(*one, 512 + kRecordCost);
  EXPECT_EQ(*frames().preflight(0, 0), 512 + 2 * kRecordCost + 3 * 128);
  // The estimate is the ceiling that passes.
  EXPECT_TRUE(sequence().preflight(0, 512 + kRecordCost).has_value());
  EXPECT_TRUE(sequence().preflight(0, 512 + kRecordCost - 1).error().SameAs(ErrResourceLimit));
  Analysis empty = sequence();
  empty.Records.clear();
  EXPECT_TRUE(empty.preflight(0, 511).error().SameAs(ErrResourceLimit));
  EXPECT_EQ(outcome(frames().preflight(1, 0)), "records limit 1: resource limit exceeded");
  EXPECT_TRUE(frames().preflight(-1, 0).error().SameAs(ErrInvalidOptions));
}

struct Case {
  const char* name;
  Analysis (*make)();
  void (*edit)(Analysis&);
  const char* want;
};

TEST(Preflight, Labels) {
  const Case cases[] = {
      {"incomplete", sequence, [](Analysis& a) { a.Complete = false; }, "schema/completion"},
      {"schema 3", sequence, [](Analysis& a) { a.SchemaVersion = 3; }, "schema/completion"},
      {"playlist of schema 1", frames, [](Analysis& a) { a.Timeline = std::string(kPlaylistFrames); },
       "schema/completion"},
      {"schema 2 of a file", frames, [](Analysis& a) { a.SchemaVersion = 2; }, "schema/completion"},
      {"sequence with a track", sequence, [](Analysis& a) { a.TrackID = 5; }, "RPU sequence"},
      {"sequence with suppressed", sequence, [](Analysis& a) { a.ObservedRPUs = 2; a.SuppressedRPUs = 1; },
       "RPU sequence"},
      {"swapped indices", frames, [](Analysis& a) { std::swap(a.Pictures[0].RPUIndex, a.Pictures[2].RPUIndex); },
       "RPU association"},
      {"orphan", frames,
       [](Analysis& a) {
         a.Records.push_back(record(3));
         a.SuppressedRPUs = 0;
       },
       "orphan RPU"},
      {"index without RPU", frames, [](Analysis& a) { a.Pictures[1].RPUIndex = 3; }, "missing RPU index"},
      {"DM presence", sequence, [](Analysis& a) { a.Records[0].DM.reset(); }, "DM presence"},
      {"level 8 without CM v4.0", sequence,
       [](Analysis& a) { a.Records[0].DM->Blocks.push_back(Block{.Level = 8, .Length = 10, .Values = {1, 2, 3, 4, 5, 6, 7}}); },
       "record fields"},
      {"L1 copy differs", sequence, [](Analysis& a) { a.Records[0].DM->L1->AvgPQ = 5; }, "record fields"},
      {"profile 6", sequence, [](Analysis& a) { a.Records[0].Profile = 6; }, "profile"},
      {"enhancement", sequence, [](Analysis& a) { a.Records[0].EnhancementLayer = "BL"; }, "enhancement evidence"},
      {"compressed with base", sequence, [](Analysis& a) { a.Records[0].DM->Compressed = true; }, "DM base/container"},
      {"header depth", sequence,
       [](Analysis& a) {
         a.Records[0].DM.reset();
         a.Records[0].Header.DMPresent = false;
         a.Records[0].Header.BLBitDepth = 8;
       },
       "header"},
      {"source counts", frames, [](Analysis& a) { a.ObservedRPUs = 10; }, "source counts"},
      {"no pictures", frames, [](Analysis& a) { a.Pictures.clear(); }, "empty video timeline"},
      {"other track", frames, [](Analysis& a) { a.Pictures[1].Stream.TrackID = 8; }, "picture timing/track"},
      {"clip in a file", frames, [](Analysis& a) { a.Pictures[1].Stream.ClipID = "00001.m2ts"; }, "picture timing/track"},
      {"timescale 0", frames, [](Analysis& a) { a.Pictures[1].PTS.Timescale = 0; }, "picture timing/track"},
      {"playlist without identity", frames,
       [](Analysis& a) {
         a.Timeline = std::string(kPlaylistFrames);
         a.SchemaVersion = 2;
         a.TrackID = 0;
       },
       "playlist identity"},
      {"unknown timeline", frames, [](Analysis& a) { a.Timeline = "frames"; }, "timeline"},
  };
  for (const Case& c : cases) {
    Analysis a = c.make();
    c.edit(a);
    EXPECT_EQ(outcome(a.preflight(0, 0)), std::string(c.want) + ": invalid caller metadata") << c.name;
    if (const auto r = a.preflight(0, 0); !r.has_value()) {
      EXPECT_TRUE(r.error().Is(ErrInvalidCallerMetadata)) << c.name;
    }
  }
}

TEST(Preflight, Playlist) {
  Analysis a = frames();
  a.Timeline = std::string(kPlaylistFrames);
  a.SchemaVersion = 2;
  a.TrackID = 0;
  for (Picture& p : a.Pictures) {
    p.Stream = {.SourceID = "/discs/film", .ClipID = "00001.m2ts", .TrackID = 0x1011};
    p.OccurrenceOrdinal = 1;
  }
  const auto estimate = a.preflight(0, 0);
  ASSERT_TRUE(estimate.has_value()) << estimate.error().message();
  EXPECT_EQ(*estimate, *frames().preflight(0, 0) + 3 * (11 + 10));
}

TEST(Clone, SharesNothing) {
  const Analysis source = frames();
  auto copy = source.Clone(0, 0);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->Records, source.Records);
  copy->Records[0].DM->Blocks[0].Values[0] = 4000;
  copy->Records[0].Remaining.push_back(1);
  EXPECT_EQ(source.Records[0].DM->Blocks[0].Values[0], 100);
  EXPECT_TRUE(source.Records[0].Remaining.empty());
  Analysis broken = source;
  broken.Complete = false;
  EXPECT_FALSE(broken.Clone(0, 0).has_value());
}

TEST(ValidBlock, Table) {
  const struct {
    uint8_t level;
    uint16_t length;
    std::vector<int64_t> values;
    bool valid;
  } rows[] = {
      {1, 5, {0, 4095, 10}, true},
      {1, 5, {0, 4096, 10}, false},
      {2, 11, {1, 2, 3, 4, 5, 6, -1}, true},
      {2, 11, {1, 2, 3, 4, 5, 6, -2}, false},
      {5, 7, {8191, 0, 0, 0}, true},
      {5, 7, {8192, 0, 0, 0}, false},
      {8, 12, {255, 1, 2, 3, 4, 5, 6, 7}, true},
      {8, 12, {255, 1, 2, 3, 4, 5, 6}, false},
      {8, 19, {1, 1, 1, 1, 1, 1, 1, 1, 4095, 256, 1, 1, 1, 1, 1}, false},
      {9, 1, {3}, true},
      {9, 17, {255, 1, 2, 3, 4, 5, 6, 7, 8}, true},
      {9, 17, {255, 1, 2, 3, 4, 5, 6, 7, 0}, false},
      {10, 5, {16, 1, 1, 0}, false},
      {10, 5, {2, 4095, 1, 0}, true},
      {11, 4, {15, 255, 0, 0}, true},
      {11, 4, {15, 255, 0, 1}, false},
      {253, 66, {}, true},
      {253, 67, {}, false},
      {7, 1, {1}, false},
      {6, 8, {-1, 0, 0, 0}, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(validBlock(row.level, row.length, row.values), row.valid)
        << int(row.level) << " length " << row.length;
  }
}

}  // namespace analysis_test
