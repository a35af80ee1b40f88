// The lexer framework: pattern building, the TagLexer contract, the named-capture step and
// the default lexer list.
#include <gtest/gtest.h>

#include "lexer_support.h"
#include "releasename/reutil/reutil.h"

namespace strev::releasename {
namespace lexer_test {

using testing_support::LexAt;

TEST(Reutil, Build) {
  EXPECT_EQ(reutil::Build("^ib", {"a", "b"}), R"((?i)^(a|b)\b)");
  EXPECT_EQ(reutil::Build("q", {"a.b"}), R"((\Qa.b\E))");
  EXPECT_EQ(reutil::Build("", {}), "()");
  EXPECT_EQ(reutil::Build("b$a^i", {"x"}), R"((?i)^\b(x)\b$)");
  EXPECT_EQ(reutil::Join(false, {"a", "b"}), "a|b");
  EXPECT_EQ(reutil::Join(true, {"a", "b"}), R"(\Qa\E|\Qb\E)");
}

TEST(Reutil, TaginfoQuotesRowsWithoutAPattern) {
  const taginfo::Entries entries = {*taginfo::New({"DTS", "", "", "", "", ""}),
                                    *taginfo::New({"DD", "", "dd|ac3", "", "", ""})};
  EXPECT_EQ(reutil::Taginfo("^b", entries), R"(^(\QDTS\E|dd|ac3)\b)");
}

TEST(TagLexer, InitializeWithoutInit) {
  TagLexer lexer;
  lexer.Once = true;
  lexer.Lex = [](std::string_view, std::string_view, TagList&, TagList&, std::size_t& i, std::size_t&) {
    ++i;
    return true;
  };
  auto result = LexAt(std::make_unique<TagLexer>(std::move(lexer)), "abc");
  EXPECT_TRUE(result.matched);
  EXPECT_EQ(result.i, 1u);
}

TEST(TagLexer, InitializeCallsInitFirst) {
  auto lexer = std::make_unique<TagLexer>();
  int inits = 0;
  lexer->Init = [&](const taginfo::Dictionary& infos, const re2::RE2&, const ShortSet&) {
    ++inits;
    EXPECT_TRUE(infos.contains("audio"));
  };
  lexer->NotFirst = true;
  Initialized init = lexer->Initialize(testing_support::Table(), re2::RE2("x"), {});
  EXPECT_EQ(inits, 1);
  EXPECT_FALSE(init.once);
  EXPECT_TRUE(init.notFirst);
  EXPECT_FALSE(init.lex);
}

TEST(NamedCapture, FirstMatchingExpressionWithNamedValues) {
  NamedCaptureFunc step = NamedCaptureLexer({
      R"(^(\d+))",                // no named group: dropped
      R"(^(?P<a>x)?(?P<b>y?)z)",  // named groups that all match empty: not a match
      R"(^(?P<a>ab)(c)(?P<b>d)?)",
      R"(^(?P<a>abcd))",  // would match longer, but comes later
  });
  NamedMatch out;
  std::size_t i = 2;
  ASSERT_TRUE(step("..ABcd!", "..abcd!", i, 7, out));
  EXPECT_EQ(out.text, "ABcd");  // source text, match length
  EXPECT_EQ(i, 6u);
  EXPECT_EQ(out.pairs, (std::vector<std::string_view>{"a", "ab", "b", "d"}));  // work-buffer values

  i = 0;
  EXPECT_FALSE(step("123", "123", i, 3, out));
  EXPECT_EQ(i, 0u);
  i = 0;
  EXPECT_FALSE(step("z", "z", i, 1, out));

  NamedCaptureFunc none = NamedCaptureLexer({});
  i = 0;
  EXPECT_FALSE(none("abc", "abc", i, 3, out));
}

TEST(NamedCapture, SeesOnlyTheRangeFromThePosition) {
  // "^" and "\b" see the range [i, n): the expression anchored at i matches there, and a word
  // boundary at n is one even when the name goes on.
  NamedCaptureFunc step = NamedCaptureLexer({R"(^(?P<y>\d{4})\b)"});
  NamedMatch out;
  std::size_t i = 4;
  EXPECT_TRUE(step("abcd2019xyz", "abcd2019xyz", i, 8, out));
  EXPECT_EQ(out.text, "2019");
}

TEST(Lexers, BadConstructionStopsTheProgram) {
  EXPECT_DEATH(NewMetaLexer({"a", "b", "c", "d", "e", "f", "g"}), "must be divisible by 4");
  EXPECT_DEATH(NewMetaLexer({"k", "[", "]", "x"}), "must have exactly 1 or 2 capture groups");
  EXPECT_DEATH(NewMetaLexer({"k", "[", "]", "(a)(b)(c)"}), "must have exactly 1 or 2 capture groups");
  EXPECT_DEATH(NamedCaptureLexer({"(?P<a>"}), "invalid expression");
  EXPECT_DEATH(LexAt(NewDateLexer({R"(^(?P<era>\d+))"}), "12"), R"(unknown capture group "era")");
  EXPECT_DEATH(LexAt(NewSeriesLexer({R"(^(?P<q>\d+))"}), "12"), R"(unknown capture group "q")");
  EXPECT_DEATH(LexAt(NewDiscLexer({R"(^(?P<c>\d)(?P<t>q))"}), "2q"), R"(unknown type "Q")");
}

TEST(DefaultLexers, OrderAndFlags) {
  std::vector<LexerPtr> lexers = DefaultLexers();
  ASSERT_EQ(lexers.size(), 29u);
  for (std::size_t k = 0; k < lexers.size(); ++k) {
    auto* lexer = dynamic_cast<TagLexer*>(lexers[k].get());
    ASSERT_NE(lexer, nullptr) << k;
    EXPECT_EQ(lexer->Once, k <= 3) << k;
    EXPECT_EQ(lexer->NotFirst, k == 14) << k;
  }
  // Every call builds new instances.
  std::vector<LexerPtr> again = DefaultLexers();
  EXPECT_NE(again[0].get(), lexers[0].get());
}

}  // namespace lexer_test
}  // namespace strev::releasename
