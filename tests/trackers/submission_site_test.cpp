#include "trackers/submission_site.h"

#include <gtest/gtest.h>

namespace strev::trackers {
namespace submission_site_test {

TEST(SubmissionSiteTest, OneKeyForEverySpellingOfASite) {
  struct Case {
    std::string name, site, want;
  } cases[] = {
      {" blu ", "https://Blutopia.CC", "BLU|https://blutopia.cc/"},
      {"BLU", "HTTPS://blutopia.cc:443/", "BLU|https://blutopia.cc/"},
      {"BLU", "https://blutopia.cc///", "BLU|https://blutopia.cc/"},
      {"ptp", "http://Site.Example:80/tracker/", "PTP|http://site.example/tracker"},
      // Only the scheme's own default port goes.
      {"X", "https://site.example:80", "X|https://site.example:80/"},
      {"X", "http://site.example:8080/a", "X|http://site.example:8080/a"},
      // The path keeps its case and is written with the usual escaping.
      {"X", "https://site.example/Up%2Fload/", "X|https://site.example/Up/load"},
      {"X", "  https://site.example/a b  ", "X|https://site.example/a%20b"},
  };
  for (const auto& c : cases) {
    auto got = CanonicalSubmissionTrackerSite(c.name, c.site);
    ASSERT_TRUE(got) << c.site << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.site;
  }
}

TEST(SubmissionSiteTest, AddressesThatCannotNameASiteAreRefused) {
  for (std::string_view site : {"", "site.example", "/path/only", "https://", "https://user:pw@site.example",
                                "https://site.example/?page=1", "https://site.example/?", "https://site.example/#top",
                                "https://site.example/%zz"}) {
    auto got = CanonicalSubmissionTrackerSite(" blu ", site);
    ASSERT_FALSE(got) << site;
    EXPECT_EQ(got.error().message(), "registered tracker site is invalid for \"BLU\"") << site;
  }
}

}  // namespace submission_site_test
}  // namespace strev::trackers
