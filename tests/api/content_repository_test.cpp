#include "api/content_repository.h"

#include <gtest/gtest.h>

namespace strev::api {
namespace content_repository_test {

TEST(CategoryTest, Normalize) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"Film", "MOVIE"},         {"  tv-show  ", "TV"},    {"movie", "MOVIE"},
      {"TV Movie", "MOVIE"},     {"Miniseries", "TV"},     {"Anime", "Anime"},
      {"  Episode ", "TV"},      {"", ""},                 {"   ", ""},
      {"documentary", "documentary"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeCategory(c.in).str(), c.want) << c.in;
  EXPECT_TRUE(CategoryIsValid(Category("series")));
  EXPECT_FALSE(CategoryIsValid(Category("Anime")));
  EXPECT_EQ(CategoryValue(Category("series")), "TV");
  EXPECT_EQ(CategoryValue(Category(" Anime ")), "Anime");
}

TEST(CategoryTest, Scan) {
  Category got(std::string("stale"));
  ASSERT_TRUE(ScanCategory(&got, std::string(" series ")));
  EXPECT_EQ(got.str(), "series");
  ASSERT_TRUE(ScanCategory(&got, std::vector<unsigned char>{'T', 'V', ' '}));
  EXPECT_EQ(got.str(), "TV");
  ASSERT_TRUE(ScanCategory(&got, nullptr));
  EXPECT_TRUE(got.empty());
  auto wrong = ScanCategory(&got, int64_t{3});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "api: scan category: unsupported type int64");
  auto nil = ScanCategory(nullptr, std::string("TV"));
  ASSERT_FALSE(nil);
  EXPECT_EQ(nil.error().message(), "api: scan category: nil destination");
}

TEST(RuleFailureCountTest, OnlyBlockingOnesCount) {
  std::vector<TrackerRuleFailure> failures(5);
  failures[0].Disposition = RuleDisposition("strict");
  failures[1].Disposition = RuleDisposition("waivable");
  failures[2].Disposition = RuleDisposition("waivable");
  failures[2].Authorized = true;
  failures[3].Disposition = RuleDisposition("advisory");
  failures[4].Disposition = RuleDisposition("advisory");
  failures[4].Authorized = false;
  EXPECT_EQ(CountBlockingRuleFailures(failures), 2);
}

TEST(MetadataEvidenceTest, OutcomeRules) {
  MetadataEvidence e{" /data/Movie ", "fp", "tmdb", " movie:1 ", MetadataEvidenceSuccess, ""};
  EXPECT_FALSE(NormalizeMetadataEvidence(e));
  e.Payload = "{\"id\":1}";
  auto ok = NormalizeMetadataEvidence(e);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->SourcePath, "/data/Movie");
  EXPECT_EQ(ok->Key, "movie:1");

  MetadataEvidence failed{"/p", "fp", "tmdb", "k", MetadataEvidenceFailed, ""};
  EXPECT_TRUE(NormalizeMetadataEvidence(failed));
  failed.Payload = "{not json";
  EXPECT_FALSE(NormalizeMetadataEvidence(failed));

  MetadataEvidence empty{"/p", "fp", "tmdb", "k", MetadataEvidenceEmpty, "[]"};
  EXPECT_TRUE(NormalizeMetadataEvidence(empty));
  empty.Domain = "  ";
  EXPECT_FALSE(NormalizeMetadataEvidence(empty));

  MetadataEvidence unknown{"/p", "fp", "tmdb", "k", MetadataEvidenceOutcome("maybe"), "{}"};
  EXPECT_FALSE(NormalizeMetadataEvidence(unknown));

  MetadataEvidence huge{"/p", "fp", "tmdb", "k", MetadataEvidenceSuccess,
                        "\"" + std::string(kMaxMetadataEvidencePayloadBytes, 'x') + "\""};
  EXPECT_FALSE(NormalizeMetadataEvidence(huge));
}

}  // namespace content_repository_test
}  // namespace strev::api
