// Runs the built executable the way a user does and checks what it prints and returns.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct Outcome {
  int status;
  std::string out;  // standard output and standard error together
};

Outcome RunStrev(const std::string& args) {
  const std::string command = std::string(STREV_BINARY) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  const int raw = pclose(pipe);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

TEST(CliTest, VersionPrintsVersionAndBuild) {
  Outcome r = RunStrev("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("strev ")) << r.out;
  EXPECT_NE(r.out.find("\nBuild: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nPlatform: linux/"), std::string::npos) << r.out;
}

TEST(CliTest, HelpBeginsWithTheUsageLine) {
  Outcome r = RunStrev("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("strev [options] <input path>...\n")) << r.out;
}

TEST(CliTest, UnknownFlagsAreUsageErrors) {
  for (const char* args : {"--no-such-flag", "--no-such-flag=1 /tmp/x", "-z"}) {
    Outcome r = RunStrev(args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.out;
    EXPECT_NE(r.out.find("error: parse CLI options: unknown"), std::string::npos) << r.out;
  }
}

}  // namespace
