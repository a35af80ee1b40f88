// The option parser: value kinds, the end of options, and its errors in the program's wording.
#include "flag_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_io.h"
#include "options.h"

namespace flag_parser_test {

using strev::cli::cliOptions;
using strev::cli::flagSet;

TEST(FlagParserTest, ParseErrorsReadAsTheProgramWordsThem) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"-bogus", "x"}, "parse CLI options: flag provided but not defined: -bogus"},
      {{"--bogus=1", "movie.mkv"}, "parse CLI options: flag provided but not defined: -bogus"},
      // The single-dash form of console-log-level reaches the parser as a one-letter cluster.
      {{"-console-log-level", "debug"}, "parse CLI options: flag provided but not defined: -c"},
      {{"--trackers"}, "parse CLI options: flag needs an argument: -trackers"},
      {{"movie.mkv", "-tk"}, "parse CLI options: flag needs an argument: -tk"},
      {{"--screens", "abc"},
       "parse CLI options: invalid value \"abc\" for flag -screens: strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {{"-s=9223372036854775808"},
       "parse CLI options: invalid value \"9223372036854775808\" for flag -s: strconv.ParseInt: parsing "
       "\"9223372036854775808\": value out of range"},
      {{"--debug=maybe"},
       "parse CLI options: invalid value \"maybe\" for flag -debug: strconv.ParseBool: parsing \"maybe\": invalid "
       "syntax"},
      {{"--release-features", "a\"b"},
       "parse CLI options: invalid value \"a\\\"b\" for flag -release-features: parse error on line 1, column 2: "
       "bare \" in non-quoted-field"},
      {{"---trackers", "BLU"}, "parse CLI options: bad flag syntax: ---trackers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto parsed = strev::cli::parseUploadFlags(c.args);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message(), c.want);
    // The translated error no longer carries the parser's own error.
    EXPECT_EQ(parsed.error().As<strev::cli::flagParseError>(), nullptr);
  }
}

TEST(FlagParserTest, HelpRequestsKeepTheHelpErrorInTheChain) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"-h"}, {"movie.mkv", "-help"}, {"--help=false"}, {"--h"}, {"--tk", "BLU", "--help", "--bogus"}}) {
    SCOPED_TRACE(args.front());
    auto parsed = strev::cli::parseUploadFlags(args);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_TRUE(parsed.error().Is(strev::cli::ErrHelp));
    EXPECT_EQ(parsed.error().message(), "parse CLI options: pflag: help requested");
  }
}

TEST(FlagParserTest, IntegerValuesFollowTheirPrefix) {
  struct Case {
    const char* text;
    int64_t want;
  };
  for (const Case& c : std::vector<Case>{{"0x1F", 31},
                                         {"0X1f", 31},
                                         {"0o17", 15},
                                         {"017", 15},
                                         {"0b101", 5},
                                         {"0B101", 5},
                                         {"0", 0},
                                         {"1_000", 1000},
                                         {"0x_1", 1},
                                         {"-0x10", -16},
                                         {"+5", 5},
                                         {"9223372036854775807", INT64_MAX},
                                         {"-9223372036854775808", INT64_MIN}}) {
    auto got = strev::cli::parseIntValue(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
  struct Bad {
    const char* text;
    const char* reason;
  };
  for (const Bad& c : std::vector<Bad>{{"", "invalid syntax"},
                                       {"abc", "invalid syntax"},
                                       {"08", "invalid syntax"},
                                       {"0x", "invalid syntax"},
                                       {"_1", "invalid syntax"},
                                       {"1_", "invalid syntax"},
                                       {"1__0", "invalid syntax"},
                                       {"1.5", "invalid syntax"},
                                       {"-", "invalid syntax"},
                                       {"9223372036854775808", "value out of range"},
                                       {"-9223372036854775809", "value out of range"},
                                       {"0x1_0000_0000_0000_0000", "value out of range"}}) {
    auto got = strev::cli::parseIntValue(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().message(),
              std::string("strconv.ParseInt: parsing ") + "\"" + c.text + "\": " + c.reason);
  }
}

TEST(FlagParserTest, BooleanSyntaxIsExact) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(strev::cli::parseBoolValue(yes), true);
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(strev::cli::parseBoolValue(no), false);
  for (const char* bad : {"", "yes", "TRue", "on", " true"}) {
    EXPECT_FALSE(strev::cli::parseBoolValue(bad).has_value()) << bad;
    EXPECT_FALSE(strev::cli::isBoolText(bad)) << bad;
  }
}

TEST(FlagParserTest, OptionsEndAndValuesAreTakenAsTyped) {
  struct Case {
    const char* label;
    bool interspersed;
    std::vector<std::string> args;
    std::vector<std::string> positional;
    std::string trackers;
    bool debug;
  };
  const std::vector<Case> cases = {
      {"double dash ends options", true, {"--tk", "A", "--", "--debug"}, {"--debug"}, "A", false},
      {"value may begin with a dash", true, {"--trackers", "-x"}, {}, "-x", false},
      {"value may be a double dash", true, {"--trackers", "--"}, {}, "--", false},
      {"bool never takes the next argument", true, {"--debug", "false"}, {"false"}, "", true},
      {"interspersed positionals", true, {"a", "--tk", "B", "b"}, {"a", "b"}, "B", false},
      {"first positional stops", false, {"a", "--tk", "B"}, {"a", "--tk", "B"}, "", false},
      {"single dash alone is positional", false, {"-", "--debug"}, {"-", "--debug"}, "", false},
      {"last use wins", true, {"--trackers=A", "--tk=B"}, {}, "B", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    cliOptions options;
    flagSet set("strev");
    set.SetInterspersed(c.interspersed);
    strev::cli::bindUploadFlags(set, options);
    auto parsed = set.Parse(c.args);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(set.Args(), c.positional);
    EXPECT_EQ(options.Trackers, c.trackers);
    EXPECT_EQ(options.Debug, c.debug);
  }
}

TEST(FlagParserTest, AnExplicitHelpOptionAnswersInsteadOfTheHelpError) {
  flagSet set("auth");
  bool help = false;
  strev::cli::addExplicitHelpFlag(set, &help);
  ASSERT_TRUE(set.Parse({"--help"}).has_value());
  EXPECT_TRUE(help);
  ASSERT_NE(set.Lookup("help"), nullptr);
  EXPECT_TRUE(set.Lookup("help")->hidden);
  EXPECT_EQ(set.Lookup("help")->usage, "Show help and exit");
  EXPECT_EQ(set.ChangedNames(), std::vector<std::string>{"help"});
}

TEST(FlagParserTest, AFailedValueLeavesTheOptionUngiven) {
  cliOptions options;
  flagSet set("strev");
  strev::cli::bindUploadFlags(set, options);
  ASSERT_FALSE(set.Parse({"--screens", "x"}).has_value());
  EXPECT_TRUE(set.ChangedNames().empty());
  EXPECT_EQ(options.Screens, -1);
}

}  // namespace flag_parser_test
