#include <gtest/gtest.h>

#include "json/value.h"

namespace strev::json {
namespace {

TEST(ParseTest, ReadsEveryKind) {
  auto v = Parse(R"( {"a":[1,-2.5e3,true,false,null],"b":"x\u00e9\ud83c\udfac\n","a":{}} )");
  ASSERT_TRUE(v) << v.error().message();
  ASSERT_TRUE(v->is_object());
  EXPECT_EQ(v->as_object().size(), 3u) << "duplicates are kept";
  EXPECT_TRUE(v->Find("a")->is_object()) << "lookups take the last duplicate";
  EXPECT_EQ(v->Find("b")->as_string(), "xé🎬\n");
  EXPECT_EQ(v->as_object()[0].value.as_array()[1].number_literal(), "-2.5e3");
}

TEST(ParseTest, ReportsErrorsLikeTheWireFormatExpects) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"1 2", "invalid character '2' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.e", "invalid character 'e' after decimal point in numeric literal"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
      {"tru", "unexpected end of JSON input"},
      {"nul!", "invalid character '!' in literal null (expecting 'l')"},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.in);
    ASSERT_FALSE(v) << c.in;
    EXPECT_EQ(v.error().message(), c.want) << c.in;
  }
}

TEST(ParseTest, InvalidTextBecomesReplacementCharacters) {
  EXPECT_EQ(Parse("\"a\xffz\"")->as_string(), "a\uFFFDz");
  EXPECT_EQ(Parse(R"("\ud800x")")->as_string(), "\uFFFDx") << "a lone surrogate";
  EXPECT_EQ(Parse(R"("\udc00")")->as_string(), "\uFFFD");
}

TEST(ParseTest, DepthIsLimited) {
  std::string deep(50, '[');
  deep += std::string(50, ']');
  EXPECT_TRUE(Parse(deep, {.max_depth = 50}));
  auto v = Parse(deep, {.max_depth = 49});
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "exceeded max depth");
}

}  // namespace
}  // namespace strev::json
