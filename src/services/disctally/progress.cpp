// Progress of a disc scan: debug lines at every five percent of each phase, and short messages
// for the reporter that the request context may carry.
#include <fmt/format.h>

#include <chrono>

#include "base/strings.h"
#include "services/disctally/disctally.h"

namespace strev::disctallysvc {
namespace {

const ContextKey<ProgressReporter> progressReporterKey("disctally.progress_reporter");

bool isPhase(const std::string& stage) {
  return stage == scan::kStageStream || stage == scan::kStageInitialize || stage == scan::kStageClipInfo ||
         stage == scan::kStagePlaylist;
}

std::string detailedMessage(const scan::ProgressEvent& e) {
  const std::string label = ToUpper(e.Stage);
  if (e.Total <= 0) return label;
  if (e.TotalBytes > 0) {
    return fmt::format("{}: {}/{} ({:.1f}%)", label, e.Completed, e.Total,
                       static_cast<double>(e.ProcessedBytes) / static_cast<double>(e.TotalBytes) * 100);
  }
  return fmt::format("{}: {}/{}", label, e.Completed, e.Total);
}

}  // namespace

Context WithProgressReporter(const Context& ctx, ProgressReporter reporter) {
  if (!reporter) return ctx;
  return ctx.WithValue(progressReporterKey, std::make_shared<const ProgressReporter>(std::move(reporter)));
}

ProgressReporter progressReporterFromContext(const Context& ctx) {
  auto reporter = ctx.Value(progressReporterKey);
  return reporter ? *reporter : ProgressReporter{};
}

void scanProgress::emit(const scan::ProgressEvent& event) {
  std::lock_guard lock(mu_);
  if (event.Stage != stage_) {
    stage_ = event.Stage;
    lastPercent_ = 0;
  }
  if (!isPhase(event.Stage)) return;
  double percent = 0;
  if (event.TotalBytes > 0) {
    percent = static_cast<double>(event.ProcessedBytes) / static_cast<double>(event.TotalBytes) * 100;
  } else if (event.Total > 0) {
    percent = static_cast<double>(event.Completed) / static_cast<double>(event.Total) * 100;
  } else {
    return;
  }
  for (int p = lastPercent_ + 5; p <= 95 && static_cast<double>(p) <= percent; p += 5) {
    logger_->Debugf("disctally: progress stage={} percent={}% bdmvPath={} playlist={}", event.Stage, p, bdmvPath_,
                    playlistName_);
    lastPercent_ = p;
  }
}

std::string formatElapsed(Duration d) {
  const int64_t ns = d.count();
  // Rounded to the millisecond, halves away from zero.
  int64_t ms = (ns >= 0 ? ns + 500'000 : ns - 500'000) / 1'000'000;
  if (ms == 0) return "0s";
  std::string sign;
  if (ms < 0) {
    sign = "-";
    ms = -ms;
  }
  if (ms < 1000) return fmt::format("{}{}ms", sign, ms);
  const int64_t hours = ms / 3'600'000;
  const int64_t minutes = ms / 60'000 % 60;
  const int64_t seconds = ms / 1000 % 60;
  const int64_t millis = ms % 1000;
  std::string secs = fmt::format("{}", seconds);
  if (millis > 0) {
    std::string frac = fmt::format("{:03}", millis);
    while (frac.back() == '0') frac.pop_back();
    secs += "." + frac;
  }
  if (hours > 0) return fmt::format("{}{}h{}m{}s", sign, hours, minutes, secs);
  if (minutes > 0) return fmt::format("{}{}m{}s", sign, minutes, secs);
  return fmt::format("{}{}s", sign, secs);
}

std::optional<std::string> progressMessage(const scan::ProgressEvent& e) {
  if (e.Stage == scan::kStageStarting || e.Stage == scan::kStageScanning) {
    if (TrimSpace(e.Path).empty()) return std::nullopt;
    return "Scanning: " + e.Path;
  }
  if (e.Stage == scan::kStageDiscovered) {
    return fmt::format("Found {} playlists, {} clip infos, {} streams", e.Playlists, e.ClipInfos, e.Streams);
  }
  if (e.Stage == scan::kStageClipInfo || e.Stage == scan::kStagePlaylist || e.Stage == scan::kStageStream) {
    return detailedMessage(e);
  }
  if (e.Stage == scan::kStageScanComplete) return "Scan phase complete";
  if (e.Stage == scan::kStageRenderingReport) return "Rendering report";
  if (e.Stage == scan::kStageDone) {
    if (e.Elapsed.count() <= 0) return "Scan complete";
    return "Scan complete in " + formatElapsed(e.Elapsed);
  }
  return std::nullopt;
}

}  // namespace strev::disctallysvc
