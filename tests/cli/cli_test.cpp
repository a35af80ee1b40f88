// Runs the built executable the way a user does and checks what it prints and returns.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int status;
  std::string out;  // standard output, or both streams when merged
};

// `args` follow the binary, or form the whole command line when `raw`.
Outcome RunStrev(const std::string& args, bool merge = true, bool raw = false) {
  const std::string command =
      (raw ? args : std::string(STREV_BINARY) + " " + args) + (merge ? " 2>&1" : " 2>/dev/null");
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  const int wait_status = pclose(pipe);
  return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, out};
}

TEST(CliTest, VersionPrintsOnlyTheReportEvenBesideRefusedOptions) {
  for (const char* args : {"--version", "--version --export-config a.yaml --import-config b.yaml",
                           "--cleanup -dtmp --version x", "--nohash --rehash --version x"}) {
    SCOPED_TRACE(args);
    Outcome r = RunStrev(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("strev ")) << r.out;
    EXPECT_NE(r.out.find("\nBuild: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error:"), std::string::npos) << r.out;
  }
}

// The report names what the installed FFmpeg can do for DVD menus: Debian's FFmpeg 5.1 has no
// dvdvideo demuxer options, and without any FFmpeg on PATH the check cannot run at all.
TEST(CliTest, VersionReportsTheFFmpegMenuCapabilityOfThePath) {
  struct Case {
    std::string env;
    std::string status;
  };
  const Case cases[] = {
      {"PATH=/usr/bin:/bin", "FFmpeg dvdvideo menu support: incompatible\n"},
      {"PATH=/nonexistent", "FFmpeg dvdvideo menu support: unavailable\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    Outcome r = RunStrev("env " + c.env + " " + std::string(STREV_BINARY) + " --version", true, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.status), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DVD menu engine: phase0a-1\nDVD metadata schema: 1\n"), std::string::npos) << r.out;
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
  struct refusedCase {
    std::string args;
    std::string want;
  };
  const std::vector<refusedCase> cases = {
      {"--nohash --rehash x", "\nerror: nohash and rehash cannot be used together\n"},
      {"", "\nerror: at least one input path is required\n"},
      {"--cleanup -dtmp x", "\nerror: --cleanup and -dtmp cannot be used together\n"},
      {"--export-config a.yaml --import-config b.yaml",
       "\nerror: --export-config and --import-config cannot be used together\n"},
  };
  for (const refusedCase& tc : cases) {
    SCOPED_TRACE(tc.args);
    Outcome r = RunStrev(tc.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.starts_with("strev ")) << r.out;
    EXPECT_TRUE(r.out.ends_with(tc.want)) << r.out;
  }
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

// A home directory of its own, so runs use a fresh database beside it.
class CliRunTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "strev-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  Outcome Run(const std::string& args) {
    return RunStrev("HOME=" + home_ + " XDG_CONFIG_HOME=" + home_ + "/.config " + STREV_BINARY + " " + args, true,
                    /*raw=*/true);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  static void Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }

  std::string home_;
};

TEST_F(CliRunTest, AConfigFileIsStoredOnceAndAChangedTrackerSettingIsRefusedAtActivation) {
  // The embedded default, exported from an empty database, made runnable: its database here
  // and a client address on loopback that nothing answers.
  Outcome exported = Run("--export-config " + home_ + "/default.yaml");
  ASSERT_EQ(exported.status, 0) << exported.out;
  EXPECT_NE(exported.out.find("exported config to [local path]\n"), std::string::npos) << exported.out;
  std::string config = Read(home_ + "/default.yaml");
  Replace(config, "  db_path: \"\"", "  db_path: \"" + home_ + "/.strev/strev.db\"");
  Replace(config, "  qbittorrent:\n", "  qbittorrent:\n    url: \"http://127.0.0.1:9\"\n");
  Write(home_ + "/run.yaml", config);
  Write(home_ + "/a.mkv", std::string(4096, 'x'));

  // The first run stores the file and starts the item's upload, which stops where this build
  // has no metadata service.
  Outcome first = Run("--config " + home_ + "/run.yaml " + home_ + "/a.mkv");
  EXPECT_EQ(first.status, 1) << first.out;
  EXPECT_NE(first.out.find("Uploading [local path]\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("[source_inspection] "), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("\nerror: "), std::string::npos) << first.out;
  EXPECT_TRUE(std::filesystem::exists(home_ + "/.strev/strev.db"));

  // A tracker setting that counts for workflows changes: the stored generation refuses it.
  std::string changed = config;
  Replace(changed, "  AITHER:\n    link_dir_name: \"\"\n    api_key: \"\"\n    anon: false",
          "  AITHER:\n    link_dir_name: \"\"\n    api_key: \"\"\n    anon: true");
  Write(home_ + "/changed.yaml", changed);
  Outcome second = Run("--config " + home_ + "/changed.yaml " + home_ + "/a.mkv");
  EXPECT_EQ(second.status, 1) << second.out;
  EXPECT_NE(second.out.find("error: initialize CLI config activation: config activation: generation changed"),
            std::string::npos)
      << second.out;
  EXPECT_EQ(second.out.find("Uploading"), std::string::npos) << second.out;
}

}  // namespace
