#include "base/strings.h"

#include <gtest/gtest.h>

namespace strev {
namespace strings_test {

TEST(StringsTest, TrimSpaceUsesUnicodeWhiteSpace) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  bhd \t\n", "bhd"},
      {"\u00a0x\u3000", "x"},
      {"\u2028x\u2029", "x"},
      {"   ", ""},
      {"a b", "a b"},
      {"\xff ", "\xff"},  // an invalid byte is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << Quote(c.in);
  EXPECT_TRUE(IsBlank(" \u00a0"));
  EXPECT_FALSE(IsBlank(" x"));
}

TEST(StringsTest, CaseMapping) {
  EXPECT_EQ(ToUpper("bhd"), "BHD");
  EXPECT_EQ(ToUpper("écu"), "ÉCU");
  EXPECT_EQ(ToLower("ÀB"), "àb");
  EXPECT_TRUE(EqualFold("uploadReleaseName", "UPLOADRELEASENAME"));
  EXPECT_TRUE(EqualFold("Écu", "éCU"));
  EXPECT_FALSE(EqualFold("abc", "abd"));
  EXPECT_FALSE(EqualFold("abc", "ab"));
  EXPECT_TRUE(EqualFold("k", "\u212a")) << "the Kelvin sign folds onto an ASCII letter";
}

TEST(StringsTest, QuoteMatchesTheMessageVerb) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nbreak\ttab", R"("line\nbreak\ttab")"},
      {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {"\xff", R"("\xff")"},
      {"é ✓ 🎬", "\"é ✓ 🎬\""},
      {"\u2028", R"("\u2028")"},
      {"\u00a0", R"("\u00a0")"},
      {"\u200b", R"("\u200b")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want);
}

TEST(StringsTest, Utf8Validity) {
  EXPECT_TRUE(IsValidUTF8("abc é 🎬"));
  EXPECT_FALSE(IsValidUTF8("\xc3"));
  EXPECT_FALSE(IsValidUTF8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(IsValidUTF8("\xc0\xaf"));      // overlong
  EXPECT_EQ(ToValidUTF8("a\xffz"), "a\uFFFDz");
}

TEST(StringsTest, HexRoundTrip) {
  EXPECT_EQ(HexEncode(std::string("\x00\xab\xff", 3)), "00abff");
  std::string out;
  EXPECT_TRUE(HexDecode("00ABff", out));
  EXPECT_EQ(out, std::string("\x00\xab\xff", 3));
  EXPECT_FALSE(HexDecode("abc", out));
  EXPECT_FALSE(HexDecode("zz", out));
}

TEST(StringsTest, FieldsAndSplit) {
  auto f = Fields("  a\u00a0 b\tc  ");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], "a");
  EXPECT_EQ(f[2], "c");
  auto s = Split("a,,b", ",");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1], "");
}

}  // namespace strings_test
}  // namespace strev
