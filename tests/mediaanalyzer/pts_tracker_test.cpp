#include <gtest/gtest.h>

#include <vector>

#include "mediaanalyzer/internal/pts_tracker.h"
#include "mediaanalyzer/internal/stream_stats.h"

namespace strev::mediaanalyzer {
namespace pts_tracker_test {

TEST(ParsePTS, FieldDecoding) {
  struct Row {
    std::vector<uint8_t> bytes;
    uint64_t value;
    bool ok;
  };
  const std::vector<Row> rows = {
      {{0x21, 0x00, 0x01, 0x00, 0x01}, 0, true},
      {{0x3F, 0xFF, 0xFF, 0xFF, 0xFF}, 8589934591, true},  // all 33 bits, '0011' (PTS of a PTS+DTS pair)
      {{0x21, 0x00, 0x03, 0x00, 0x01}, 32768, true},       // bit 15 sits in the top of byte 2
      {{0x21, 0x00, 0x01, 0x01, 0x01}, 128, true},
      {{0x21, 0x00, 0x01, 0x00, 0x03}, 1, true},
      {{0x23, 0x00, 0x01, 0x00, 0x01}, uint64_t{1} << 30, true},
      {{0x11, 0x00, 0x01, 0x00, 0x01}, 0, false},  // DTS-only prefix
      {{0x20, 0x00, 0x01, 0x00, 0x01}, 0, false},  // first marker cleared
      {{0x21, 0x00, 0x00, 0x00, 0x01}, 0, false},  // second marker cleared
      {{0x21, 0x00, 0x01, 0x00, 0x00}, 0, false},  // third marker cleared
      {{0x21, 0x00, 0x01, 0x00}, 0, false},        // four bytes
      {{}, 0, false},
  };
  for (const Row& row : rows) {
    const PTSParse got = ParsePTS(row.bytes);
    EXPECT_EQ(got.ok, row.ok) << ::testing::PrintToString(row.bytes);
    EXPECT_EQ(got.value, row.value) << ::testing::PrintToString(row.bytes);
  }
}

enum class Feed { kAdd, kText, kBreak };

struct TrackerRow {
  const char* name;
  std::vector<std::pair<Feed, uint64_t>> feed;
  uint64_t ticks;
  uint64_t last;
  int64_t resets;
  uint64_t lastNonZero;
  uint64_t min, max;
};

TEST(PTSTracker, SegmentsAndDuration) {
  constexpr uint64_t kNearWrap = 8589900000;
  const std::vector<TrackerRow> rows = {
      {"steady run", {{Feed::kAdd, 1000}, {Feed::kAdd, 91000}, {Feed::kAdd, 181000}}, 180000, 181000, 0, 0, 1000,
       181000},
      {"short step back keeps last",
       {{Feed::kAdd, 1000}, {Feed::kAdd, 500000}, {Feed::kAdd, 400000}},
       499000, 500000, 0, 0, 1000, 500000},
      {"text step back moves last",
       {{Feed::kText, 1000}, {Feed::kText, 500000}, {Feed::kText, 400000}},
       399000, 400000, 0, 0, 1000, 500000},
      {"exactly two seconds back is still a reorder",
       {{Feed::kAdd, 1000}, {Feed::kAdd, 181000}, {Feed::kAdd, 1000}},
       180000, 181000, 0, 0, 1000, 181000},
      {"long step back closes a segment",
       {{Feed::kAdd, 1000}, {Feed::kAdd, 500000}, {Feed::kAdd, 100000}, {Feed::kAdd, 190000}},
       589000, 190000, 1, 499000, 1000, 500000},
      {"text long step back closes a segment",
       {{Feed::kText, 1000}, {Feed::kText, 500000}, {Feed::kText, 100000}, {Feed::kText, 190000}},
       589000, 190000, 1, 499000, 1000, 500000},
      {"wrap starts a new empty-closed segment",
       {{Feed::kAdd, kNearWrap}, {Feed::kAdd, 40000}},
       0, 40000, 1, 0, 40000, kNearWrap},
      {"wrap after a run keeps the run",
       {{Feed::kAdd, kNearWrap - 90000}, {Feed::kAdd, kNearWrap}, {Feed::kAdd, 40000}, {Feed::kAdd, 130000}},
       180000, 130000, 1, 90000, 40000, kNearWrap},
      {"break closes unconditionally",
       {{Feed::kAdd, 1000}, {Feed::kAdd, 91000}, {Feed::kBreak, 5000000}, {Feed::kAdd, 5090000}},
       180000, 5090000, 1, 90000, 1000, 5090000},
      {"break on an empty tracker is an add", {{Feed::kBreak, 7000}, {Feed::kAdd, 97000}}, 90000, 97000, 0, 0, 7000,
       97000},
      {"nothing recorded", {}, 0, 0, 0, 0, 0, 0},
  };
  for (const TrackerRow& row : rows) {
    SCOPED_TRACE(row.name);
    PTSTracker t;
    for (const auto& [feed, value] : row.feed) {
      switch (feed) {
        case Feed::kAdd: t.Add(value); break;
        case Feed::kText: t.AddTextPTS(value); break;
        case Feed::kBreak: t.BreakSegment(value); break;
      }
    }
    EXPECT_EQ(t.ok, !row.feed.empty());
    EXPECT_EQ(t.DurationTotalTicks(), row.ticks);
    EXPECT_DOUBLE_EQ(t.DurationTotal(), static_cast<double>(row.ticks) / 90000.0);
    EXPECT_EQ(t.last, row.last);
    EXPECT_EQ(t.resets, row.resets);
    EXPECT_EQ(t.lastNonZero, row.lastNonZero);
    EXPECT_EQ(t.min, row.min);
    EXPECT_EQ(t.max, row.max);
    if (!row.feed.empty()) {
      EXPECT_EQ(t.first, row.feed.front().second);
    }
  }
}

TEST(OverallBitRatePrecisionExtra, MembersInOrder) {
  const StructuredNode node = OverallBitRatePrecisionExtra(24997500, 25002500);
  ASSERT_EQ(node.Object.size(), 2u);
  EXPECT_EQ(node.Object[0].Key, "OverallBitRate_Precision_Min");
  EXPECT_EQ(node.Object[0].Value, StructuredNode::String("24997500"));
  EXPECT_EQ(node.Object[1].Key, "OverallBitRate_Precision_Max");
  EXPECT_EQ(node.Object[1].Value, StructuredNode::String("25002500"));
}

}  // namespace pts_tracker_test
}  // namespace strev::mediaanalyzer
