// The name normaliser and its collapser.
#include "releasename/normalizer.h"

#include <gtest/gtest.h>

namespace strev::releasename {
namespace normalizer_test {

TEST(Normalizer, Folds) {
  struct Row {
    std::string in, want;
  };
  for (const Row& row : std::vector<Row>{
           {"Café Society", "cafe society"},
           {"Mon$ter", "monster"},
           {"Well-Known", "well-known"},
           {"A - B", "a b"},
           {"$100", "100"},
           {"The.Movie_Name", "the movie name"},
           {"Trailing.", "trailing"},
           {"  ..The  Title__ ", "the title"},
           {"(!?*)", ""},
           // Only removable and space characters are trimmed in front: the dropped "£" lets
           // the space after it through.
           {"£ sign", " sign"},
           {"Be£ed", "beled"},
           {"Ærøskøbing Straße", "ærøskøbing straße"},
           {"ÉCOLE", "ecole"},
           {"Don't", "dont"},
           {"", ""},
       }) {
    EXPECT_EQ(MustNormalize(row.in), row.want) << row.in;
  }
}

TEST(Normalizer, StopsAtInvalidText) {
  EXPECT_EQ(MustNormalize("abc\xff"
                          "def"),
            "abc");
  EXPECT_EQ(MustNormalize("abc \xEF\xBF\xBD def"), "abc");
}

TEST(Collapser, WithoutTrimOrLower) {
  Collapser c;
  c.Spc = U'_';
  c.Space = {U' ', U'.'};
  c.Remove = {U'!'};
  EXPECT_EQ(c.Transform(" A!.. b "), "_A_b_");
  c.Transformer = [](char32_t r, char32_t, char32_t) { return r == U'b' ? static_cast<char32_t>(-1) : r; };
  EXPECT_EQ(c.Transform("abc"), "ac");
  c.Reset();
  EXPECT_EQ(c.Transform("abc"), "ac");
}

}  // namespace normalizer_test
}  // namespace strev::releasename
