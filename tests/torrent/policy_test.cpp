#include "torrent/internal/policy.h"

#include <gtest/gtest.h>

#include "torrent/support.h"

namespace strev::torrent {
namespace policy_test {

using testing::kMiB;
constexpr int64_t kGiB = 1024 * kMiB;

api::TorrentSubject Subject(std::vector<std::string> trackers, int64_t size, std::optional<int64_t> max_mib = {}) {
  api::TorrentSubject s;
  s.Trackers = std::move(trackers);
  s.SourceSize = size;
  s.TorrentOverrides.MaxPieceSizeMiB = max_mib;
  return s;
}

metainfo::Info InfoWith(int64_t piece_length, int64_t pieces, int64_t total) {
  metainfo::Info info;
  info.Name = "x";
  info.PieceLength = piece_length;
  info.Length = total;
  info.Pieces.assign(static_cast<size_t>(pieces * 20), 0);
  return info;
}

TEST(PolicyTest, MergesDeclaredPoliciesAndTheOverride) {
  auto registry = testing::Registry();
  struct Case {
    std::string what;
    api::TorrentSubject subject;
    bool present;
    std::string name;
    unsigned max_exp;
    int64_t max_bytes;
    bool hdb, ptp;
    unsigned create_max;                  // createOptions' maximum
    std::optional<unsigned> create_exp;   // createOptions' exponent
  } cases[] = {
      {"ptp and hdb in the subject's order", Subject({" ptp", "HDB"}, 0), true, "PTP+HDB", 24, 0, true, true, 24,
       std::nullopt},
      {"hdb alone, large source", Subject({"HDB"}, 20 * kGiB), true, "HDB", 25, 0, true, false, 24, 24u},
      {"hdb alone, 2 GiB: its table", Subject({"HDB"}, 2 * kGiB), true, "HDB", 25, 0, true, false, 24, 20u},
      {"ptp alone, 1 GiB: its table", Subject({"PTP"}, 1 * kGiB), true, "PTP", 24, 0, false, true, 24, 21u},
      {"ant: size limit, no profile", Subject({"ant"}, 1 * kGiB), true, "ANT", 27, 256000, false, false, 27,
       std::nullopt},
      {"override 1 MiB lowers ptp", Subject({"PTP"}, 10 * kGiB, 1), true, "PTP", 20, 0, false, true, 20, 20u},
      {"override alone", Subject({"OTHER"}, 0, 8), true, "", 23, 0, false, false, 23, std::nullopt},
      {"override not a power of two", Subject({}, 0, 3), false, "", 0, 0, false, false, 27, std::nullopt},
      {"no declaring tracker", Subject({"OTHER"}, 5 * kGiB), false, "", 0, 0, false, false, 27, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto policy = resolveTrackerPolicy(registry.get(), c.subject);
    ASSERT_EQ(policy.has_value(), c.present);
    if (policy) {
      EXPECT_EQ(policy->name, c.name);
      EXPECT_EQ(policy->maxPieceExp, c.max_exp);
      EXPECT_EQ(policy->maxTorrentBytes, c.max_bytes);
      EXPECT_EQ(policy->hdb, c.hdb);
      EXPECT_EQ(policy->ptp, c.ptp);
    }
    const plenkPieceOptions options = createOptions(policy ? &*policy : nullptr, c.subject);
    EXPECT_EQ(options.maxPieceExp, c.create_max);
    EXPECT_EQ(options.pieceExp, c.create_exp);
  }
}

TEST(PolicyTest, AmongProfilesTheSmallestRecommendationWins) {
  auto registry = testing::Registry();
  // 1 GiB: PTP's table gives 21, HDB's (the default table) 19.
  auto policy = resolveTrackerPolicy(registry.get(), Subject({"PTP", "HDB"}, 1 * kGiB));
  ASSERT_TRUE(policy);
  EXPECT_EQ(policy->pieceSizeProfileURL, testing::kHDBSite);
  EXPECT_EQ(policy->profileMaxPieceExp, 19u);
}

TEST(PolicyTest, PTPRanges) {
  struct Case {
    int64_t size;
    unsigned lo, hi;
  } cases[] = {
      {1 * kGiB, 19, 22},   {4 * kGiB, 21, 24},     {100 * kGiB, 22, 24}, {200 * kGiB, 23, 24},
      {300 * kGiB, 24, 24}, {131072000 - 1, 15, 18}, {0, 15, 18},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ptpPieceExpRange(c.size), std::make_pair(c.lo, c.hi)) << c.size;
  }
}

TEST(PolicyTest, CreateOptionConflictsWithPTP) {
  auto registry = testing::Registry();
  const api::TorrentSubject subject = Subject({"PTP"}, 10 * kGiB, 1);
  auto policy = resolveTrackerPolicy(registry.get(), subject);
  const plenkPieceOptions o = createOptions(&*policy, subject);
  auto err = validateCreateOptions(&*policy, o.maxPieceExp, o.pieceExp, o.profileURL, subject);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(), "PTP piece-size policies conflict: max exponent 20 is below PTP minimum 22");

  auto exp_err = validateCreateOptions(&*policy, 0, 21u, "", subject);
  ASSERT_FALSE(exp_err);
  EXPECT_EQ(exp_err.error().message(), "PTP piece-size profile exponent 21 is below PTP minimum 22");
  // Without PTP, or without a size, nothing is checked.
  EXPECT_TRUE(validateCreateOptions(&*policy, 20, 20u, "", Subject({"PTP"}, 0)));
  EXPECT_TRUE(validateCreateOptions(nullptr, 15, 15u, "", subject));
}

TEST(PolicyTest, TorrentInfoChecks) {
  auto registry = testing::Registry();
  const auto hdb = *resolveTrackerPolicy(registry.get(), Subject({"HDB"}, 0));
  const auto ptp1g = *resolveTrackerPolicy(registry.get(), Subject({"PTP"}, 1 * kGiB));
  trackerTorrentPolicy unnamed;
  unnamed.maxPieceExp = 24;
  struct Case {
    std::string what;
    const trackerTorrentPolicy& policy;
    metainfo::Info info;
    api::TorrentSubject subject;
    std::string want;  // empty: accepted
  } cases[] = {
      {"hdb 1 MiB x 4000", hdb, InfoWith(kMiB, 4000, 4000 * kMiB), {}, ""},
      {"hdb 1 MiB x 4001", hdb, InfoWith(kMiB, 4001, 4001 * kMiB), {}, "HDB piece size 1048576 allows at most 4000 pieces, got 4001"},
      {"hdb 8 MiB x 30001", hdb, InfoWith(8 * kMiB, 30001, 30001 * 8 * kMiB), {},
       "HDB piece size 8388608 allows at most 30000 pieces, got 30001"},
      {"hdb 16 MiB has no count rule", hdb, InfoWith(16 * kMiB, 90000, 90000 * 16 * kMiB), {}, ""},
      {"hdb 32 MiB on 1 TiB exactly", hdb, InfoWith(32 * kMiB, 32768, 1024 * kGiB), {},
       "HDB 32 MiB pieces require torrent content over 1 TiB, got 1099511627776 bytes"},
      {"hdb 64 MiB above its maximum", hdb, InfoWith(64 * kMiB, 10, 640 * kMiB), {},
       "HDB piece size 67108864 exceeds max 33554432"},
      {"ptp 2 MiB on 1 GiB", ptp1g, InfoWith(2 * kMiB, 512, kGiB), Subject({"PTP"}, kGiB), ""},
      {"ptp 8 MiB on 1 GiB", ptp1g, InfoWith(8 * kMiB, 128, kGiB), Subject({"PTP"}, kGiB),
       "PTP piece size 8388608 is outside PTP range 524288-4194304"},
      {"ptp size from the files", ptp1g, InfoWith(256 * 1024, 4096, kGiB), {},
       "PTP piece size 262144 is outside PTP range 524288-4194304"},
      {"unnamed policy", unnamed, InfoWith(32 * kMiB, 1, 32 * kMiB), {}, " piece size 33554432 exceeds max 16777216"},
  };
  for (const Case& c : cases) {
    auto got = validateTorrentInfo(c.policy, c.info, c.subject);
    EXPECT_EQ(got ? "" : got.error().message(), c.want) << c.what;
  }
}

TEST(PolicyTest, ReusablePieceCount) {
  auto registry = testing::Registry();
  const api::TorrentSubject hdb_subject = Subject({"HDB"}, 0);
  const auto hdb = *resolveTrackerPolicy(registry.get(), hdb_subject);
  EXPECT_TRUE(validateReusablePieceCount(InfoWith(16 * kMiB, 12000, 0), &hdb, hdb_subject));
  auto small = validateReusablePieceCount(InfoWith(8 * kMiB, 12000, 0), &hdb, hdb_subject);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().message(), "torrent has 12000 pieces, exceeding 10000 without an unavoidable piece-size limit");
  EXPECT_TRUE(validateReusablePieceCount(InfoWith(kMiB, 10000, 0), nullptr, {}));
  EXPECT_FALSE(validateReusablePieceCount(InfoWith(kMiB, 10001, 0), nullptr, {}));
}

TEST(PolicyTest, TorrentFileSizeLimit) {
  testing::TempDir dir;
  testing::WriteFile(dir / "at.torrent", std::string(256000, 'x'));
  testing::WriteFile(dir / "over.torrent", std::string(256001, 'x'));
  auto registry = testing::Registry();
  const auto ant = *resolveTrackerPolicy(registry.get(), Subject({"ANT"}, 0));
  EXPECT_TRUE(validateTorrentFileSize(dir / "at.torrent", &ant));
  auto over = validateTorrentFileSize(dir / "over.torrent", &ant);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "ANT torrent file size 256001 exceeds max 256000");
  // The whole check runs the size limit before loading: the over-large file is never parsed.
  auto whole = validateTorrent(&ant, dir / "over.torrent", {});
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().message(), over.error().message());
  auto missing = validateTorrent(&ant, dir / "missing.torrent", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message().rfind("stat torrent \"" + dir / "missing.torrent" + "\": ", 0), 0u);
}

}  // namespace policy_test
}  // namespace strev::torrent
