// The help text: usage line, command list, sections, aliases beside their option, "Other" last.
#include "help.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/result.h"
#include "flag_parser.h"
#include "options.h"

namespace help_test {

using strev::cli::cliOptions;
using strev::cli::flagSet;

std::string UploadHelp() { return strev::cli::uploadHelpText(); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Lines that open a block: "Commands:", "Options:" and the section titles.
std::vector<std::string> Titles(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(text)) {
    if (!line.empty() && line[0] != ' ' && line.ends_with(":")) out.push_back(line);
  }
  return out;
}

TEST(HelpTest, UploadHelpOpensWithUsageAndTheCommandList) {
  const std::string help = UploadHelp();
  EXPECT_TRUE(help.starts_with("Usage: strev [options] <input path>...\n"
                               "\n"
                               "Commands:\n"
                               "  serve [options]\n"
                               "      Start the embedded web UI server\n"
                               "      Options: --addr, --host, --port, --base-url, --persist-web-config, --dev-no-auth\n"
                               "  api-token <list|revoke> [options]\n"
                               "      List and revoke persistent API bearer tokens\n"
                               "  auth <password|browse-roots> [options]\n"
                               "      Manage the WebUI password and browse policy locally\n"
                               "  live-test <init|cleanup> [options]\n"
                               "      Create an isolated profile or clean up its owned hosted images\n"
                               "  recover [options]\n"
                               "      Reconcile interrupted external effects without activating configuration\n"
                               "\n"
                               "Options:\n"
                               "\n"
                               "Config:\n"
                               "  -config, --config string\n"
                               "      Path to config file\n"))
      << help;
  EXPECT_EQ(Titles(help), (std::vector<std::string>{"Commands:", "Options:", "Config:", "Application:", "Execution:",
                                                    "Tracker Selection:", "Tracker IDs:", "Release Overrides:",
                                                    "Input Corrections:", "Metadata IDs:", "Tracker Overrides:",
                                                    "Screenshots and Images:", "Client and Torrent:", "Other:"}));
}

TEST(HelpTest, OptionsShowTheirAliasesAndTypeWords) {
  const std::string help = UploadHelp();
  for (const char* block : {
           "  -delete-tmp, --delete-tmp, -dtmp\n      Delete stored database content for each input path before upload\n",
           "  --console-log-level, -cll string\n",
           "  -trackers, --trackers, -tk string\n      Upload to these trackers (comma-separated)\n",
           "  -debug, --debug\n      Prepare and preview without tracker submission;",
           "  -episode-title, --episode-title, -manual-episode-title, -met string\n      Override episode title\n",
           "  -screens, --screens, -s int\n      Number of screenshots to take\n",
           "  -release-features, --release-features strings\n",
           "  -reset-input, --reset-input stringArray\n",
           "  -edition, --edition, -repack string\n",
       }) {
    EXPECT_NE(help.find(block), std::string::npos) << block;
  }
  // Aliases are never listed on their own, and the help option is hidden.
  for (const char* absent : {"\n  -dtmp", "\n  -tk,", "\n  -met", "-help", "Show help and exit"}) {
    EXPECT_EQ(help.find(absent), std::string::npos) << absent;
  }
}

TEST(HelpTest, OptionsOutsideTheSectionsComeLastInNameOrder) {
  const std::string help = UploadHelp();
  const size_t other = help.find("\nOther:\n");
  ASSERT_NE(other, std::string::npos);
  std::vector<std::string> names;
  for (const std::string& line : Lines(help.substr(other + 8))) {
    if (line.starts_with("  -")) names.push_back(line.substr(3, line.find(',') - 3));
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "3d", "hdr-active-area", "hdr-all-audio-tracks", "hdr-audio-only", "hdr-boundary-audio",
                       "hdr-boundary-sync", "hdr-colour", "hdr-compare-crop", "hdr-compare-offset",
                       "hdr-compare-source", "hdr-decoder-threads", "hdr-full-frames", "hdr-grade", "hdr-image-ids",
                       "hdr-pictures", "hdr-resume-workflow", "hdr-retry-attempt", "hdr-retry-modes",
                       "hdr-scene-sync", "ui", "ui-keep-open"}));
}

TEST(HelpTest, ServeHelpHasItsThreeSectionsAndNoCommandList) {
  flagSet set("serve");
  std::string text;
  bool flagValue = false;
  int64_t number = 0;
  set.StringVar(&text, "config", "", "Path to config file");
  set.StringVar(&text, "addr", "", "Listen address");
  set.StringVar(&text, "host", "", "Listen host");
  set.CustomVar("port", "int", "0", "Listen port", [](std::string_view) { return strev::Ok(); });
  set.StringVar(&text, "base-url", "", "Base URL");
  set.BoolVar(&flagValue, "persist-listen", false, "Persist listen");
  set.BoolVar(&flagValue, "persist-web-config", false, "Persist web config");
  set.BoolVar(&flagValue, "dev-no-auth", false, "No auth");
  set.BoolVar(&flagValue, "live-test", false, "Live test");
  set.IntVar(&number, "live-test-max-images", 0, "Max images");
  bool help = false;
  strev::cli::addExplicitHelpFlag(set, &help);
  const std::string out = strev::cli::formatFlagUsage(set, "strev serve [options]");
  EXPECT_TRUE(out.starts_with("Usage: strev serve [options]\n\nOptions:\n\nConfig:\n")) << out;
  EXPECT_EQ(Titles(out), (std::vector<std::string>{"Options:", "Config:", "Server:", "Development:"}));
  EXPECT_NE(out.find("  -port, --port int\n      Listen port\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Server:\n  -addr, --addr string\n      Listen address\n  -host, --host string\n"),
            std::string::npos)
      << out;
}

TEST(HelpTest, ACommandWithOnlyUnsectionedOptionsListsThemUnderOther) {
  flagSet set("auth");
  std::string db;
  bool yes = false;
  set.StringVar(&db, "web-auth", "", "Credential file");
  set.BoolVar(&yes, "yes", false, "Skip confirmation");
  bool help = false;
  strev::cli::addExplicitHelpFlag(set, &help);
  EXPECT_EQ(strev::cli::formatFlagUsage(set, "strev auth password [options]"),
            "Usage: strev auth password [options]\n"
            "\n"
            "Options:\n"
            "\n"
            "Other:\n"
            "  -web-auth, --web-auth string\n"
            "      Credential file\n"
            "  -yes, --yes\n"
            "      Skip confirmation\n");
}

}  // namespace help_test
