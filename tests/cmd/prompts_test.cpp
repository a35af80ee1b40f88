// Questions on a plain console, typed argument lines and path labels.
#include "prompts.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace strev::cli {
namespace prompts_test {

TEST(PromptsTest, YesNoAnswers) {
  struct answerCase {
    std::string input;
    bool defaultYes;
    bool want;
  };
  const std::vector<answerCase> cases = {
      {" Y \n", false, true}, {"yes\n", false, true}, {"no\n", true, false}, {"n\n", true, false},
      {"ok\n", true, false},  {"\n", true, true},     {"\n", false, false},  {"y", false, true},
  };
  for (const answerCase& tc : cases) {
    SCOPED_TRACE(tc.input);
    std::istringstream in(tc.input);
    std::ostringstream out;
    auto got = promptYesNo(in, out, "Continue? [y/N] ", tc.defaultYes);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, tc.want);
    EXPECT_EQ(out.str(), "Continue? [y/N] ");
  }
}

TEST(PromptsTest, EndOfInputIsAnErrorNotTheDefault) {
  std::istringstream in("");
  std::ostringstream out;
  auto got = promptYesNo(in, out, "Continue? ", true);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().message().starts_with("read prompt line: ")) << got.error().message();
}

TEST(PromptsTest, TypedArgumentLinesSplitAtSpacesWithQuotesOnlyWhereAnArgumentOpens) {
  struct splitCase {
    std::string line;
    std::vector<std::string> want;
  };
  const std::vector<splitCase> cases = {
      {"--tag=\"Group Name\"", {"--tag=Group Name"}},
      {"'a b' c", {"a b", "c"}},
      {"it's", {"it's"}},
      {"\"a\"'b'", {"a'b'"}},
      {" \t ", {}},
      {"\"\"", {""}},
      {"one\u3000two", {"one", "two"}},
  };
  for (const splitCase& tc : cases) {
    SCOPED_TRACE(tc.line);
    auto got = splitInteractiveCLIArgs(tc.line);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, tc.want);
  }
  auto open = splitInteractiveCLIArgs("say \"hello");
  ASSERT_FALSE(open.has_value());
  EXPECT_EQ(open.error().message(), "unterminated \" quote");
}

TEST(PromptsTest, PathLabelsNeverShowPathsOutsideTheDataDirectory) {
  EXPECT_EQ(formatPathLabel("  "), "(none)");
  EXPECT_EQ(formatPathLabel("/home/u/.strev/tmp/run/a.png"), ".strev/tmp/run/a.png");
  EXPECT_EQ(formatPathLabel("/home/u/Movies/a.mkv"), "[local path]");
}

}  // namespace prompts_test
}  // namespace strev::cli
