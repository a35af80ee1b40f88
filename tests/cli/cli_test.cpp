// Runs the built executable the way a user does and checks what it prints and returns.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int status;
  std::string out;  // standard output, or both streams when merged
};

Outcome RunStrev(const std::string& args, bool merge = true) {
  const std::string command = std::string(STREV_BINARY) + " " + args + (merge ? " 2>&1" : " 2>/dev/null");
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  const int raw = pclose(pipe);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

TEST(CliTest, VersionPrintsOnlyTheReportEvenBesideRefusedOptions) {
  for (const char* args : {"--version", "--version --export-config a.yaml --import-config b.yaml",
                           "--cleanup -dtmp --version x"}) {
    SCOPED_TRACE(args);
    Outcome r = RunStrev(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("strev ")) << r.out;
    EXPECT_NE(r.out.find("\nBuild: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error:"), std::string::npos) << r.out;
  }
}

TEST(CliTest, HelpPrintsTheUsageOnStandardOutputWithoutTheBanner) {
  for (const char* args : {"--help", "-h movie.mkv", "movie.mkv --help"}) {
    SCOPED_TRACE(args);
    Outcome r = RunStrev(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Usage: strev [options] <input path>...\n")) << r.out;
  }
}

TEST(CliTest, UnknownOptionsAreUsageErrors) {
  Outcome r = RunStrev("-bogus x");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "error: parse CLI options: flag provided but not defined: -bogus\n");
}

TEST(CliTest, RefusedCombinationsAreUsageErrorsAfterTheBanner) {
  Outcome r = RunStrev("--export-config a.yaml --import-config b.yaml");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.starts_with("strev ")) << r.out;
  EXPECT_NE(r.out.find("\nerror: --export-config and --import-config cannot be used together\n"), std::string::npos)
      << r.out;
}

TEST(CliTest, CommandsAndModesNotBuiltYetSaySoAndFail) {
  struct notBuiltCase {
    std::string args;
    std::string want;
  };
  const std::vector<notBuiltCase> cases = {
      {"serve", "error: the serve command is not built yet\n"},
      {"auth password", "error: the auth command is not built yet\n"},
      {"api-token list", "error: the api-token command is not built yet\n"},
      {"live-test init", "error: the live-test command is not built yet\n"},
      {"recover", "error: the recover command is not built yet\n"},
      {"--create-auth", "error: --create-auth is not built yet\n"},
      {"--live-test x", "error: --live-test is not built yet\n"},
      {"--queue saved /media", "error: --queue is not built yet\n"},
  };
  for (const notBuiltCase& tc : cases) {
    SCOPED_TRACE(tc.args);
    Outcome r = RunStrev(tc.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with("strev ")) << r.out;
    EXPECT_TRUE(r.out.ends_with(tc.want)) << r.out;
  }
}

TEST(CliTest, TheWordServeElsewhereIsAnInputPath) {
  Outcome r = RunStrev("Serve --queue q");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("error: --queue is not built yet\n")) << r.out;
}

}  // namespace
