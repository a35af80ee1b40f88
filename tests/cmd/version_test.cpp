#include "version.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace version_test {

using namespace strev;
using strev::cli::cliApplicationVersion;

api::ApplicationInfo Build(std::string version, std::string id, std::string time) {
  api::ApplicationInfo info;
  info.Version = std::move(version);
  info.BuildIdentifier = std::move(id);
  info.BuildTime = std::move(time);
  return info;
}

TEST(CliApplicationVersion, ReleaseVersionOrBuildIdentifier) {
  struct Case {
    std::string version, id, time, want;
  };
  const Case cases[] = {
      {"(devel)", "abc", "2024-05-06T07:08:09+02:00", "abc (2024-05-06 05:08:09 UTC)"},
      {"dev", "abc", "2024-05-06T23:30:00-01:00", "abc (2024-05-07 00:30:00 UTC)"},
      {"", "abc", "yesterday", "abc"},
      {"1.4.0", "abc", "2024-05-06T07:08:09Z", "1.4.0"},
      {"", "", "", "dev"},
      {"(devel)", "", "2024-05-06T07:08:09Z", "(devel)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cliApplicationVersion(Build(c.version, c.id, c.time)), c.want)
        << c.version << "|" << c.id << "|" << c.time;
  }
}

api::ApplicationInfo Full() {
  api::ApplicationInfo info = Build("(devel)", "abc", "2024-05-06T07:08:09+02:00");
  info.ToolchainVersion = "GNU 12.2.0";
  info.OperatingSystem = "linux";
  info.Architecture = "amd64";
  info.Dependencies = {{"corvane/strev/libs/plenk", "v0.3.1"}, {"corvane/strev/libs/hevc", "v0.1.0"}};
  info.DVDMenuEngine = {.EngineVersion = "phase0a-1",
                        .SchemaVersion = 1,
                        .SupportedFeatures = {"ifo_inventory", "vm_navigation"},
                        .FFmpegVersion = "ffmpeg version 7.1 (libbluray: available)",
                        .FFmpegDVDVideo = true};
  info.DVDMenuCapabilityStatus = "available";
  info.DVDMenuCapabilityMessage = "Compatible FFmpeg dvdvideo menu support detected.";
  return info;
}

std::string Print(const api::ApplicationInfo& info) {
  std::ostringstream out;
  cli::printCLIVersion(out, info);
  return out.str();
}

TEST(PrintCLIVersion, TheReportInOrder) {
  EXPECT_EQ(Print(Full()),
            "strev abc (2024-05-06 05:08:09 UTC)\n"
            "Build: abc (2024-05-06 05:08:09 UTC)\n"
            "Toolchain: GNU 12.2.0\n"
            "Platform: linux/amd64\n"
            "\n"
            "Corvane dependencies:\n"
            "  corvane/strev/libs/plenk v0.3.1\n"
            "  corvane/strev/libs/hevc v0.1.0\n"
            "\n"
            "FFmpeg: ffmpeg version 7.1 (libbluray: available)\n"
            "DVD menu engine: phase0a-1\n"
            "DVD metadata schema: 1\n"
            "DVD engine features: ifo_inventory, vm_navigation\n"
            "FFmpeg dvdvideo menu support: available\n"
            "  Compatible FFmpeg dvdvideo menu support detected.\n");
}

TEST(PrintCLIVersion, MissingFactsShowAsPlaceholders) {
  struct Case {
    std::string name;
    std::function<void(api::ApplicationInfo&)> change;
    std::string want_line;
  };
  const Case cases[] = {
      {"no identifier", [](auto& i) { i = Build("", "", ""); }, "Build: unknown\n"},
      {"no version or identifier", [](auto& i) { i = Build("", "", ""); }, "strev dev\n"},
      {"time not RFC 3339", [](auto& i) { i.BuildTime = "2024-05-06 07:08"; }, "\nBuild: abc\n"},
      {"release version keeps the build time", [](auto& i) { i.Version = "1.4.0"; },
       "strev 1.4.0\nBuild: abc (2024-05-06 05:08:09 UTC)\n"},
      {"no modules", [](auto& i) { i.Dependencies.clear(); },
       "Corvane dependencies:\n  unavailable (module build information not embedded)\n\nFFmpeg: "},
      {"no FFmpeg", [](auto& i) { i.DVDMenuEngine.FFmpegVersion.clear(); }, "\nFFmpeg: unavailable\n"},
      {"secrets in FFmpeg texts",
       [](auto& i) {
         i.DVDMenuEngine.FFmpegVersion = "ffmpeg version 7.1 token=hunter2hunter2";
         i.DVDMenuCapabilityMessage = "FFmpeg failed password=hunter2hunter2";
       },
       "token=[REDACTED]"},
  };
  for (const auto& c : cases) {
    api::ApplicationInfo info = Full();
    c.change(info);
    const std::string out = Print(info);
    EXPECT_NE(out.find(c.want_line), std::string::npos) << c.name << ":\n" << out;
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << c.name << ":\n" << out;
    // Whatever is missing, the report ends with the capability status and message.
    EXPECT_NE(out.find("FFmpeg dvdvideo menu support: "), std::string::npos) << c.name;
  }
}

// Runs the whole report with PATH pointing at a directory that holds `ffmpeg` or not.
class ShowCLIVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* p = std::getenv("PATH")) saved_path_ = p;
    dir_ = std::filesystem::temp_directory_path() / ("strev-version-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  std::string Show() {
    Context ctx = Context::Background();
    std::ostringstream out;
    cli::showCLIVersion(ctx, out);
    return out.str();
  }
  std::string Tail(const std::string& out) { return out.substr(out.find("\nFFmpeg: ")); }

  std::string saved_path_;
  std::filesystem::path dir_;
};

TEST_F(ShowCLIVersion, WithoutFFmpegTheCapabilityIsUnavailable) {
  EXPECT_EQ(Tail(Show()),
            "\nFFmpeg: unavailable\n"
            "DVD menu engine: phase0a-1\n"
            "DVD metadata schema: 1\n"
            "DVD engine features: ifo_inventory, vm_navigation, nav_buttons, spu_composition, default_highlight\n"
            "FFmpeg dvdvideo menu support: unavailable\n"
            "  FFmpeg was not found or its dvdvideo menu capability could not be inspected.\n");
}

// Debian's FFmpeg 5.1 has no dvdvideo demuxer.
TEST_F(ShowCLIVersion, FFmpegWithoutTheDvdvideoDemuxerIsIncompatible) {
  std::filesystem::create_symlink("/usr/bin/ffmpeg", dir_ / "ffmpeg");
  const std::string tail = Tail(Show());
  EXPECT_TRUE(tail.starts_with("\nFFmpeg: ffmpeg version ")) << tail;
  EXPECT_TRUE(tail.ends_with("DVD menu engine: phase0a-1\n"
                             "DVD metadata schema: 1\n"
                             "DVD engine features: ifo_inventory, vm_navigation, nav_buttons, spu_composition, "
                             "default_highlight\n"
                             "FFmpeg dvdvideo menu support: incompatible\n"
                             "  FFmpeg lacks required dvdvideo menu options: -menu, -menu_lu, -menu_vts, -pgc, -pg\n"))
      << tail;
}

TEST(WriteCLIBanner, EveryCommandButVersion) {
  std::ostringstream err;
  cli::writeCLIBanner(true, err);
  EXPECT_EQ(err.str(), "");
  cli::writeCLIBanner(false, err);
  EXPECT_EQ(err.str(), "strev " + cliApplicationVersion(api::CurrentApplicationInfo()) + "\n");
}

}  // namespace version_test
