#include "webserver/application_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace application_info_test {

using namespace strev;

class Scripted : public api::DVDMenuCapabilityProvider {
 public:
  Result<api::DVDMenuEngineInfo> answer = api::DVDMenuEngineInfo{};
  std::optional<Context::SteadyTime> deadline;
  Result<api::DVDMenuEngineInfo> DVDMenuCapability(Context& ctx) override {
    deadline = ctx.Deadline();
    return answer;
  }
};

api::DVDMenuEngineInfo Engine(bool dvdvideo, std::vector<std::string> missing = {}) {
  return {.EngineVersion = "phase0a-1",
          .SchemaVersion = 1,
          .FFmpegVersion = "ffmpeg version 7.1 (libbluray: available)",
          .FFmpegDVDVideo = dvdvideo,
          .MissingFFmpegOptions = std::move(missing)};
}

Error FailedWith(const api::DVDMenuEngineInfo& engine) {
  return Error::Typed(engine, "DVD menus: FFmpeg capability: probe failed");
}

TEST(CurrentApplicationInfo, StatusAndMessageFollowTheCheck) {
  struct Case {
    std::string name;
    Result<api::DVDMenuEngineInfo> answer;
    std::string status, message;
    api::DVDMenuEngineInfo engine;
  };
  const Case cases[] = {
      {"supported", Engine(true), "available", "Compatible FFmpeg dvdvideo menu support detected.", Engine(true)},
      {"checked, not supported", Engine(false), "incompatible", "FFmpeg lacks required dvdvideo menu support.",
       Engine(false)},
      {"failed naming options", FailedWith(Engine(false, {"-menu_lu", "-pg"})), "incompatible",
       "FFmpeg lacks required dvdvideo menu options: -menu_lu, -pg", Engine(false, {"-menu_lu", "-pg"})},
      {"failed naming none", FailedWith(Engine(false)), "unavailable",
       "FFmpeg was not found or its dvdvideo menu capability could not be inspected.", Engine(false)},
      {"failed without engine information", Error::New("DVD menus: resolve FFmpeg: screenshots: ffmpeg not found"),
       "unavailable", "FFmpeg was not found or its dvdvideo menu capability could not be inspected.", {}},
      // The engine information survives further wrapping of the failure.
      {"failure wrapped again", Wrap(FailedWith(Engine(false, {"-pgc"})), "core"), "incompatible",
       "FFmpeg lacks required dvdvideo menu options: -pgc", Engine(false, {"-pgc"})},
  };
  for (const auto& c : cases) {
    Scripted provider;
    provider.answer = c.answer;
    Context ctx = Context::Background();
    const auto before = std::chrono::steady_clock::now();
    api::ApplicationInfo info = webserver::CurrentApplicationInfo(&ctx, &provider);
    const auto after = std::chrono::steady_clock::now();
    EXPECT_EQ(info.DVDMenuCapabilityStatus, c.status) << c.name;
    EXPECT_EQ(info.DVDMenuCapabilityMessage, c.message) << c.name;
    EXPECT_EQ(info.DVDMenuEngine, c.engine) << c.name;
    ASSERT_TRUE(provider.deadline.has_value()) << c.name;
    // The check runs under a 10-second deadline set when it started.
    EXPECT_GE(*provider.deadline, before + std::chrono::seconds(10)) << c.name;
    EXPECT_LE(*provider.deadline, after + std::chrono::seconds(10)) << c.name;
    EXPECT_FALSE(info.Version.empty()) << c.name;  // the build's facts are kept
  }
}

TEST(CurrentApplicationInfo, WithoutProviderOrContextNothingIsChecked) {
  Scripted provider;
  Context ctx = Context::Background();
  for (auto [c, p] : {std::pair<Context*, api::DVDMenuCapabilityProvider*>{&ctx, nullptr}, {nullptr, &provider}}) {
    api::ApplicationInfo info = webserver::CurrentApplicationInfo(c, p);
    EXPECT_EQ(info.DVDMenuCapabilityStatus, "unavailable");
    EXPECT_EQ(info.DVDMenuCapabilityMessage, "DVD menu capture capability could not be checked.");
  }
  EXPECT_FALSE(provider.deadline.has_value());
}

}  // namespace application_info_test
