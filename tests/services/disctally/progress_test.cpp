// Progress of a disc scan: the five-percent log lines and the reporter's messages.
#include <gtest/gtest.h>

#include <mutex>

#include "services/disctally/disctally.h"

namespace strev::disctallysvc {
namespace progress_test {

class LineLogger : public api::Logger {
 public:
  void Log(api::LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu);
    lines.emplace_back(std::string(api::LogLevelName(level)) + " " + std::string(message));
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

std::vector<std::string> Percents(LineLogger& log, const std::string& stage) {
  std::vector<std::string> out;
  const std::string prefix = "debug disctally: progress stage=" + stage + " percent=";
  for (const auto& line : log.lines) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size(), line.find('%') - prefix.size()));
  }
  return out;
}

scan::ProgressEvent Bytes(const std::string& stage, uint64_t done, uint64_t total) {
  return scan::ProgressEvent{.Stage = stage, .Completed = 1, .Total = 2, .TotalBytes = total, .ProcessedBytes = done};
}

TEST(DiscScanProgress, FivePercentSteps) {
  auto log = std::make_shared<LineLogger>();
  scanProgress p(log, "/discs/MOVIE", "00800.MPLS");
  p.emit(Bytes("stream", 37, 100));
  EXPECT_EQ(Percents(*log, "stream"), (std::vector<std::string>{"5", "10", "15", "20", "25", "30", "35"}));
  EXPECT_EQ(log->lines[0], "debug disctally: progress stage=stream percent=5% bdmvPath=/discs/MOVIE playlist=00800.MPLS");
  log->lines.clear();
  p.emit(Bytes("stream", 39, 100));
  EXPECT_TRUE(log->lines.empty());
  p.emit(Bytes("stream", 100, 100));
  EXPECT_EQ(Percents(*log, "stream"),
            (std::vector<std::string>{"40", "45", "50", "55", "60", "65", "70", "75", "80", "85", "90", "95"}));
}

TEST(DiscScanProgress, StagesStartOverAndCountsWithoutBytes) {
  auto log = std::make_shared<LineLogger>();
  scanProgress p(log, "/d", "");
  p.emit({.Stage = "clipinfo", .Completed = 4, .Total = 4});
  p.emit({.Stage = "playlist", .Completed = 1, .Total = 10});
  p.emit({.Stage = "initialize", .Completed = 3, .Total = 20});
  p.emit({.Stage = "clipinfo", .Completed = 0, .Total = 0});  // nothing to measure
  p.emit({.Stage = "done"});
  p.emit({.Stage = "playlist", .Completed = 1, .Total = 10});  // a new stage run starts from zero
  EXPECT_EQ(Percents(*log, "clipinfo").size(), 19u);
  EXPECT_EQ(Percents(*log, "playlist"), (std::vector<std::string>{"5", "10", "5", "10"}));
  EXPECT_EQ(Percents(*log, "initialize"), (std::vector<std::string>{"5", "10", "15"}));
  EXPECT_TRUE(Percents(*log, "done").empty());
}

TEST(DiscScanProgress, ReporterMessages) {
  struct Case {
    scan::ProgressEvent event;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {{.Stage = "starting", .Path = " /discs/M "}, "Scanning:  /discs/M "},
      {{.Stage = "scanning", .Path = "/discs/M"}, "Scanning: /discs/M"},
      {{.Stage = "starting", .Path = "   "}, std::nullopt},
      {{.Stage = "discovered", .Playlists = 12, .ClipInfos = 30, .Streams = 31}, "Found 12 playlists, 30 clip infos, 31 streams"},
      {{.Stage = "clipinfo", .Completed = 0, .Total = 0}, "CLIPINFO"},
      {{.Stage = "playlist", .Completed = 3, .Total = 12}, "PLAYLIST: 3/12"},
      {{.Stage = "stream", .Completed = 2, .Total = 5, .TotalBytes = 4000, .ProcessedBytes = 1000}, "STREAM: 2/5 (25.0%)"},
      {{.Stage = "initialize", .Completed = 2, .Total = 5}, std::nullopt},
      {{.Stage = "scan_complete"}, "Scan phase complete"},
      {{.Stage = "rendering_report"}, "Rendering report"},
      {{.Stage = "done"}, "Scan complete"},
      {{.Stage = "done", .Elapsed = Duration(62'345'400'000)}, "Scan complete in 1m2.345s"},
      {{.Stage = "complete"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(progressMessage(c.event), c.want) << c.event.Stage;
}

TEST(DiscScanProgress, ElapsedNotation) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {62'345'400'000, "1m2.345s"}, {12'500'000'000, "12.5s"},      {350'000'000, "350ms"},
      {349'500'000, "350ms"},       {120'000'000'000, "2m0s"},      {3'723'000'000'000, "1h2m3s"},
      {400'000, "0s"},              {1'000'000'000, "1s"},          {59'999'600'000, "1m0s"},
  };
  for (const auto& [ns, want] : cases) EXPECT_EQ(formatElapsed(Duration(ns)), want) << ns;
}

TEST(DiscScanProgress, ReporterTravelsInTheContext) {
  Context ctx = Context::Background();
  EXPECT_FALSE(progressReporterFromContext(ctx));
  EXPECT_FALSE(progressReporterFromContext(WithProgressReporter(ctx, nullptr)));
  std::string got;
  auto with = WithProgressReporter(ctx, [&](const std::string& m) { got = m; });
  auto reporter = progressReporterFromContext(with);
  ASSERT_TRUE(reporter);
  reporter("x");
  EXPECT_EQ(got, "x");
}

}  // namespace progress_test
}  // namespace strev::disctallysvc
