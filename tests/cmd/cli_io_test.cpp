// The shared I/O record, exit-status errors and the common option-error handling.
#include "cli_io.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "flag_parser.h"

namespace cli_io_test {

using strev::Error;
using strev::cli::cliIO;

TEST(CliIOTest, AbsentStreamsReadNothingAndDiscardWrites) {
  cliIO io;
  io.dashboard = true;
  const cliIO normal = strev::cli::normalizedCLIIO(io);
  ASSERT_NE(normal.out, nullptr);
  ASSERT_NE(normal.errOut, nullptr);
  ASSERT_NE(normal.in, nullptr);
  *normal.out << "discarded";
  *normal.errOut << "discarded";
  EXPECT_TRUE(normal.out->good());
  std::string line;
  EXPECT_FALSE(std::getline(*normal.in, line));
  EXPECT_TRUE(normal.dashboard);

  std::ostringstream out;
  io.out = &out;
  EXPECT_EQ(strev::cli::normalizedCLIIO(io).out, &out);
}

TEST(CliIOTest, ExitCodesComeFromTheFirstExitErrorInTheChain) {
  const Error sentinel = Error::Sentinel("boom");
  struct Case {
    const char* label;
    Error err;
    int code;
  };
  const std::vector<Case> cases = {
      {"plain error", sentinel, 1},
      {"direct", strev::cli::newCLIExitError(2, sentinel), 2},
      {"wrapped", strev::Wrap(strev::cli::newCLIExitError(2, sentinel), "run"), 2},
      {"outermost wins", strev::cli::newCLIExitError(1, strev::Wrap(strev::cli::newCLIExitError(2, sentinel), "x")), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(strev::cli::cliExitCode(c.err), c.code);
    EXPECT_TRUE(c.err.Is(sentinel));
  }
  EXPECT_EQ(strev::cli::newCLIExitError(2, strev::Wrap(sentinel, "ctx")).message(), "ctx: boom");
}

TEST(CliIOTest, TranslationLeavesOtherErrorsAlone) {
  const Error other = Error::New("not a parser error");
  EXPECT_TRUE(strev::cli::translatePFlagError(other).SameAs(other));
}

TEST(CliIOTest, InvalidValuesKeepTheValueTypesErrorAsCause) {
  strev::cli::flagSet set("strev");
  int64_t screens = 0;
  set.IntVar(&screens, "screens", -1, "n");
  auto parsed = set.Parse({"--screens=x"});
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().message(),
            "invalid argument \"x\" for \"--screens\" flag: strconv.ParseInt: parsing \"x\": invalid syntax");
  const Error translated = strev::cli::translatePFlagError(strev::Wrap(parsed.error(), "deeper"));
  EXPECT_EQ(translated.message(),
            "invalid value \"x\" for flag -screens: strconv.ParseInt: parsing \"x\": invalid syntax");
  ASSERT_EQ(translated.causes().size(), 1u);
  EXPECT_EQ(translated.causes()[0].message(), "strconv.ParseInt: parsing \"x\": invalid syntax");
}

TEST(CliIOTest, CommandConventionsShapeOptionErrorsHelpAndUsage) {
  std::ostringstream out;
  cliIO io;
  io.out = &out;
  const auto serve = strev::cli::configureCommand(1, "parse serve options", [] { return std::string("usage\n"); }, io);
  strev::cli::flagSet set("serve");
  auto parsed = set.Parse({"--bogus"});
  ASSERT_FALSE(parsed.has_value());
  const Error err = serve.OptionError(parsed.error());
  EXPECT_EQ(err.message(), "parse serve options: flag provided but not defined: -bogus");
  EXPECT_EQ(strev::cli::cliExitCode(err), 1);

  serve.WriteHelp();
  ASSERT_TRUE(serve.WriteUsage().has_value());
  EXPECT_EQ(out.str(), "usage\nusage\n");

  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  io.out = &broken;
  const auto failing = strev::cli::configureCommand(2, "parse CLI options", [] { return std::string("u"); }, io);
  failing.WriteHelp();  // a failed help write is ignored
  auto usage = failing.WriteUsage();
  ASSERT_FALSE(usage.has_value());
  EXPECT_TRUE(usage.error().message().starts_with("write command usage: ")) << usage.error().message();

  io.out = nullptr;
  EXPECT_TRUE(strev::cli::configureCommand(2, "c", [] { return std::string("u"); }, io).WriteUsage().has_value());
}

}  // namespace cli_io_test
