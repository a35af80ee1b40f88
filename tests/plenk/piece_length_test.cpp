#include <gtest/gtest.h>

#include "plenk/internal/piece_math.h"
#include "plenk/piece_length.h"

namespace strev::plenk {
namespace piece_length_test {

constexpr int64_t kMiB = 1048576;
constexpr int64_t kGiB = 1024 * kMiB;
const std::string kHDB = "https://hdbits.org/announce.php?passkey=x";
const std::string kPTP = "https://please.passthepopcorn.me/x/announce";

Rules RulesOf(const std::string& url) { return Lookup(url).first; }

struct ChoiceCase {
  std::string what;
  int64_t size;
  CreateOptions options;
  std::string tracker;  // rules of this address; "" = none
  Result<unsigned> want;
};

CreateOptions Target(unsigned target, std::optional<unsigned> max = std::nullopt) {
  CreateOptions o;
  o.TargetPieceCount = target;
  o.MaxPieceLength = max;
  return o;
}
CreateOptions Explicit(unsigned exp, std::string url = "") {
  CreateOptions o;
  o.PieceLengthExp = exp;
  if (!url.empty()) o.TrackerURLs = {url};
  return o;
}
CreateOptions Max(unsigned max, std::string url = "") {
  CreateOptions o;
  o.MaxPieceLength = max;
  if (!url.empty()) o.TrackerURLs = {url};
  return o;
}

TEST(ChoosePieceLengthTest, Table) {
  CreateOptions both = Explicit(20);
  both.TargetPieceCount = 1000;
  const ChoiceCase cases[] = {
      {"target: 10 MiB gives 13, raised to 16", 10 * kMiB, Target(1000, 27), "", 16u},
      {"target: 10 GiB", 10 * kGiB, Target(1000, 27), "", 23u},
      {"target: the caller maximum is the upper bound", 200 * kGiB, Target(1000, 27), "", 27u},
      {"target without a maximum stops at 24", 200 * kGiB, Target(1000), "", 24u},
      {"target: 2^20 × 1000 bytes is exactly exponent 20", 1000 * kMiB, Target(1000), "", 20u},
      {"target: one byte less", 1000 * kMiB - 1, Target(1000), "", 19u},
      {"target: empty content", 0, Target(1000), "", 16u},
      {"target with PTP: upper bound 24", 200 * kGiB, Target(1000, 24), kPTP, 24u},
      {"target with PTP: the caller's lower maximum", 200 * kGiB, Target(1000, 22), kPTP, 22u},
      {"target with PTP: a maximum over PTP's", 200 * kGiB, Target(1000, 27), kPTP,
       Error::New("max piece length exponent must be between 16 (64 KiB) and 24 (16 MiB), got: 27")},
      {"maximum 0 with a target", kGiB, Target(1000, 0), "",
       Error::New("max piece length exponent must be between 16 (64 KiB) and 27 (128 MiB), got: 0")},
      {"explicit 25 with HDB", kGiB, Explicit(25, kHDB), kHDB,
       Error::New("piece length exponent must be between 16 (64 KiB) and 24 (16 MiB) for " + kHDB + ", got: 25")},
      {"explicit 14 with PTP", kGiB, Explicit(14, kPTP), kPTP, 14u},
      {"explicit 13 with PTP", kGiB, Explicit(13), kPTP,
       Error::New("piece length exponent must be between 14 (16 KiB) and 24 (16 MiB), got: 13")},
      {"explicit is not replaced by a recommendation", 100 * kGiB, Explicit(15), "", 15u},
      {"explicit 27 without rules", kGiB, Explicit(27), "", 27u},
      {"explicit 28 without rules", kGiB, Explicit(28), "",
       Error::New("piece length exponent must be between 15 (32 KiB) and 27 (128 MiB), got: 28")},
      {"both", kGiB, both, "", Error::New("cannot use both piece length and target piece count; use one or the other")},
      {"target 0", kGiB, Target(0), "", Error::New("target piece count must be greater than zero")},
      {"no rules: at a row bound", 64 * kMiB, CreateOptions{}, "", 15u},
      {"no rules: one byte more", 64 * kMiB + 1, CreateOptions{}, "", 16u},
      {"no rules: 0 bytes count as 1", 0, CreateOptions{}, "", 15u},
      {"no rules: 100 GiB lowered to 24", 100 * kGiB, CreateOptions{}, "", 24u},
      {"no rules: the caller maximum", 100 * kGiB, Max(26), "", 26u},
      {"HDB: default table raised to 16", 10 * kMiB, CreateOptions{}, kHDB, 16u},
      {"HDB: 10 GiB", 10 * kGiB, CreateOptions{}, kHDB, 23u},
      {"HDB: the caller maximum", 10 * kGiB, Max(20), kHDB, 20u},
      {"PTP: own table", kGiB, CreateOptions{}, kPTP, 21u},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Rules rules = c.tracker.empty() ? Rules{} : RulesOf(c.tracker);
    auto got = choosePieceLength(c.size, c.options, rules);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error().message(), c.want.error().message());
    }
  }
}

TEST(RecommendedPieceLengthTest, Table) {
  struct Row {
    std::string address;
    uint64_t size;
    unsigned want;
  } rows[] = {
      {"https://tracker.example/announce", 10 * kGiB, 0},
      {kHDB, 10 * kGiB, 23},
      {kHDB, 20 * kGiB, 24},
      {kHDB, 100 * kMiB, 16},
      {kHDB, 10 * kMiB, 16},
      {kHDB, UINT64_MAX, 24},
      {kPTP, kGiB, 21},
      {kPTP, 50 * kMiB, 16},
      {kPTP, 58 * kMiB, 16},
      {kPTP, 58 * kMiB + 1, 17},
      {kPTP, 20 * kGiB, 24},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(GetRecommendedPieceLengthExp(row.address, row.size), row.want) << row.address << " " << row.size;
  }
}

TEST(LookupTest, FirstMatchingRow) {
  auto [hdb, found] = Lookup(kHDB);
  EXPECT_TRUE(found);
  EXPECT_TRUE(hdb.UseDefaultRanges);
  EXPECT_EQ(hdb.MaxPieceLength, 24u);
  auto [none, missing] = Lookup("https://example.org/");
  EXPECT_FALSE(missing);
  EXPECT_TRUE(none.URLs.empty());
  EXPECT_TRUE(none.ApplicableRanges().empty());
  EXPECT_FALSE(Lookup("HTTPS://HDBITS.ORG/").second);  // patterns are case-sensitive
}

TEST(DefaultRangesTest, RowsAscendAndEndWithAnySize) {
  const auto& table = defaultPieceSizeRanges();
  ASSERT_EQ(table.size(), 13u);
  EXPECT_EQ(table.front().MaxSize, 67108864u);
  EXPECT_EQ(table.back().MaxSize, UINT64_MAX);
  EXPECT_EQ(table.back().PieceExp, 27u);
  for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].MaxSize, table[i].MaxSize);
}

TEST(PieceArithmeticTest, CountsAndTotals) {
  EXPECT_EQ(*pieceCountForSize(0, 16), 0);
  EXPECT_EQ(*pieceCountForSize(16, 16), 1);
  EXPECT_EQ(*pieceCountForSize(17, 16), 2);
  EXPECT_EQ(pieceCountForSize(-1, 16).error().message(), "content size must not be negative");
  EXPECT_EQ(pieceCountForSize(1, 0).error().message(), "piece length must be positive");
  EXPECT_EQ(*pieceCountForSize(kMaxPieceCount, 1), kMaxPieceCount);
  EXPECT_EQ(pieceCountForSize(kMaxPieceCount + 1, 1).error().message(),
            "torrent requires too many pieces: 461168601842738791");

  EXPECT_EQ(*addTorrentFileSize(5, 7), 12);
  EXPECT_EQ(addTorrentFileSize(5, -1).error().message(), "file size must not be negative");
  EXPECT_EQ(*addTorrentFileSize(kMaxContentTotal - 1, 1), kMaxContentTotal);
  EXPECT_EQ(addTorrentFileSize(kMaxContentTotal, 1).error().message(),
            "total content size exceeds 9223372036854775807 bytes");
}

TEST(PieceArithmeticTest, FormatPieceSize) {
  struct Row {
    unsigned exp;
    std::string want;
  } rows[] = {{9, "0 KiB"}, {10, "1 KiB"}, {15, "32 KiB"}, {19, "512 KiB"}, {20, "1 MiB"}, {24, "16 MiB"}, {27, "128 MiB"}};
  for (const Row& row : rows) EXPECT_EQ(formatPieceSize(row.exp), row.want) << row.exp;
}

}  // namespace piece_length_test
}  // namespace strev::plenk
