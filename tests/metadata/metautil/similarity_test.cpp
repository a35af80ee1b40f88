#include "metadata/metautil/similarity.h"

#include <gtest/gtest.h>

#include <string>

namespace strev::metautil {
namespace similarity_test {

TEST(SimilarityRatioTest, Vectors) {
  struct Case {
    std::string a, b;
    double want;
  } cases[] = {
      {"abcd", "abcd", 1.0},
      {"", "abc", 0.0},
      {"abc", "", 0.0},
      {"", "", 0.0},
      {"abc", "xyz", 0.0},
      {"abcd", "bcde", 0.75},
      {"Movie", "movie", 0.8},
      // "ab" and "cd" tie; "ab" ends earlier in the first text and leaves nothing to match.
      {"abXcd", "cdYab", 0.4},
      {"café", "cafe", 0.75},
      {"a\xff" "b", "a\xef\xbf\xbd" "b", 1.0},
      {"the matrix", "matrix", 0.75},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(SimilarityRatio(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(SimilarityRatioTest, IsSymmetricOnTheseTitles) {
  EXPECT_DOUBLE_EQ(SimilarityRatio("the lord of the rings", "lord of the rings the"),
                   SimilarityRatio("lord of the rings the", "the lord of the rings"));
}

// A provider may send a title of any length: comparing two of a million characters must not
// need a table of a million squared counters or recurse once per character. Only the first
// characters count.
TEST(SimilarityRatioTest, LongTextsAreComparedByTheirHead) {
  const std::string head(kMaxSimilarityCharacters, 'a');
  const std::string a = head + std::string(1000000, 'b');
  const std::string b = head + std::string(1000000, 'c');
  EXPECT_DOUBLE_EQ(SimilarityRatio(a, b), 1.0);

  // Worst case for the recursion: every block is one character long.
  std::string forward, backward;
  for (size_t i = 0; i < 200000; ++i) forward += static_cast<char>('!' + i % 90);
  backward.assign(forward.rbegin(), forward.rend());
  const double score = SimilarityRatio(forward, backward);
  EXPECT_GT(score, 0.0);
  EXPECT_LE(score, 1.0);
}

}  // namespace similarity_test
}  // namespace strev::metautil
