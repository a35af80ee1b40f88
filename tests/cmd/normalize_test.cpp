// Legacy argument forms rewritten into what the option parser accepts.
#include "normalize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flag_parser.h"
#include "options.h"

namespace normalize_test {

using Args = std::vector<std::string>;
using strev::cli::cliOptions;
using strev::cli::flagSet;

TEST(NormalizeTest, OneArgument) {
  struct Case {
    const char* arg;
    const char* name;
    const char* rewritten;
    bool isOption;
  };
  for (const Case& c : std::vector<Case>{{"", "", "", false},
                                         {"movie.mkv", "", "movie.mkv", false},
                                         {"-", "", "-", false},
                                         {"--", "", "--", false},
                                         {"---", "", "---", false},
                                         {"--=x", "", "--=x", false},
                                         {"-=x", "", "-=x", false},
                                         {"-tk", "tk", "--tk", true},
                                         {"-tk=BLU", "tk", "--tk=BLU", true},
                                         {"--tk=a=b", "tk", "--tk=a=b", true},
                                         {"---tk", "tk", "---tk", true},
                                         {"-console-log-level", "console-log-level", "-console-log-level", true},
                                         {"-console-log-level=debug", "console-log-level",
                                          "-console-log-level=debug", true},
                                         {"--console-log-level", "console-log-level", "--console-log-level", true}}) {
    SCOPED_TRACE(c.arg);
    const auto got = strev::cli::normalizeLegacyFlag(c.arg);
    EXPECT_EQ(got.name, c.name);
    EXPECT_EQ(got.rewritten, c.rewritten);
    EXPECT_EQ(got.isOption, c.isOption);
  }
}

TEST(NormalizeTest, HelpRequests) {
  for (const char* yes : {"-h", "--h", "-help", "--help", "--help=false", "-h=1"}) {
    EXPECT_TRUE(strev::cli::isHelpRequest(yes)) << yes;
  }
  for (const char* no : {"---help", "---h", "--helpme", "help", "-hc"}) EXPECT_FALSE(strev::cli::isHelpRequest(no)) << no;
}

TEST(NormalizeTest, UploadArgumentsSplitIntoOptionsAndPaths) {
  struct Case {
    Args args;
    Args options;
    Args paths;
  };
  const std::vector<Case> cases = {
      {{"-tk", "BLU", "-s", "4", "movie.mkv"}, {"--tk", "BLU", "--s", "4"}, {"movie.mkv"}},
      {{"movie.mkv", "-tk", "BLU", "other.mkv"}, {"--tk", "BLU"}, {"movie.mkv", "other.mkv"}},
      {{"-console-log-level", "debug"}, {"-console-log-level", "debug"}, {}},
      {{"--console-log-level", "debug"}, {"--console-log-level", "debug"}, {}},
      {{"-cll", "debug"}, {"--cll", "debug"}, {}},
      {{"--trackers", "-x"}, {"--trackers", "-x"}, {}},
      {{"--trackers", "--", "a"}, {"--trackers", "--"}, {"a"}},
      {{"--screens=4", "a"}, {"--screens=4"}, {"a"}},
      {{"--debug", "a"}, {"--debug"}, {"a"}},
      {{"-bogus", "x"}, {"--bogus"}, {"x"}},
      {{"--", "-file.mkv", "--tk"}, {}, {"-file.mkv", "--tk"}},
      {{"-", "--=x"}, {}, {"-", "--=x"}},
      {{"movie.mkv", "--help", "other.mkv", "--tk", "A"}, {"--help"}, {"movie.mkv"}},
      {{"-tk", "A", "-h", "x"}, {"--tk", "A", "--help"}, {}},
      {{"--tk"}, {"--tk"}, {}},
      // The legacy hardcoded-subtitles form.
      {{"-hc", "en", "movie.mkv"}, {"--hc", "--hardcoded-subtitle-languages=en"}, {"movie.mkv"}},
      {{"-hc", "en", "(Forced)", "movie.mkv"}, {"--hc", "--hardcoded-subtitle-languages=en Forced"}, {"movie.mkv"}},
      {{"-hc", "en,fr", "Full"}, {"--hc", "--hardcoded-subtitle-languages=en,fr Full"}, {}},
      {{"-hc", "en", "(forced"}, {"--hc", "--hardcoded-subtitle-languages=en forced"}, {}},
      {{"-hc", "en", "Partial"}, {"--hc", "--hardcoded-subtitle-languages=en"}, {"Partial"}},
      {{"-hc", "movie.mkv"}, {"--hc"}, {"movie.mkv"}},
      {{"-hc", "false", "a"}, {"--hc=false"}, {"a"}},
      {{"--hc", "T"}, {"--hc=true"}, {}},
      {{"-hc=fr", "a"}, {"--hc", "--hardcoded-subtitle-languages=fr"}, {"a"}},
      {{"-hc=true"}, {"--hc=true"}, {}},
      {{"-hc", ""}, {"--hc", "--hardcoded-subtitle-languages="}, {}},
      {{"-hc", "", "Full"}, {"--hc", "--hardcoded-subtitle-languages="}, {"Full"}},
      {{"-hc", "-tk", "A"}, {"--hc", "--tk", "A"}, {}},
      {{"-hc"}, {"--hc"}, {}},
      {{"---hc", "en"}, {"---hc"}, {"en"}},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    cliOptions options;
    flagSet set("strev");
    strev::cli::bindUploadFlags(set, options);
    const auto got = strev::cli::partitionUploadArgs(set, c.args);
    EXPECT_EQ(got.optionArgs, c.options);
    EXPECT_EQ(got.inputPaths, c.paths);
  }
}

TEST(NormalizeTest, SubcommandArgumentsStopAtTheFirstPositional) {
  std::string host;
  int64_t port = 0;
  bool dev = false;
  flagSet set("serve");
  set.StringVar(&host, "host", "", "Host");
  set.IntVar(&port, "port", 0, "Port");
  set.BoolVar(&dev, "dev-no-auth", false, "Dev");
  struct Case {
    Args args;
    Args want;
  };
  const std::vector<Case> cases = {
      {{"--port", "8080", "extra"}, {"--port", "8080", "extra"}},
      {{"-port", "8080", "-host", "x"}, {"--port", "8080", "--host", "x"}},
      {{"-dev-no-auth", "x", "-port", "1"}, {"--dev-no-auth", "x", "-port", "1"}},
      {{"x", "-port", "1"}, {"x", "-port", "1"}},
      {{"--", "-port"}, {"--", "-port"}},
      {{"-port", "1", "-h", "x"}, {"--port", "1", "--help"}},
      {{"-bogus", "v"}, {"--bogus", "v"}},
      {{"-host"}, {"--host"}},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    EXPECT_EQ(strev::cli::normalizeNonInterspersedArgs(set, c.args), c.want);
  }
}

}  // namespace normalize_test
