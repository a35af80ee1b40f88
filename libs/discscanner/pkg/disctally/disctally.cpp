#include "discscanner/pkg/disctally/disctally.h"

#include <chrono>
#include <set>

#include "discscanner/internal/report/report.h"
#include "discscanner/pkg/disctally/entry.h"

namespace strev::disctally {
namespace {

namespace bdrom = discscanner::bdrom;

// Delivers the events of one call; the start time is the base of every Elapsed.
struct eventSink {
  const Options& options;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  Duration elapsed() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start);
  }
  void emit(ProgressEvent event) const {
    if (!options.OnProgress) return;
    event.Path = options.Path;
    event.OccurredAt = Time::Now();
    options.OnProgress(event);
  }
  void stage(const Stage& stage) const { emit(ProgressEvent{.Stage = stage}); }
  void timed(const Stage& stage) const { emit(ProgressEvent{.Stage = stage, .Elapsed = elapsed()}); }
};

// Passes the scanner's phase reports on as events; its closing "complete" is dropped.
bdrom::ScanProgressFunc progressAdapter(const eventSink& sink) {
  if (!sink.options.OnProgress) return nullptr;
  return [&sink](const bdrom::ScanProgress& p) {
    if (p.Stage != kStageInitialize && p.Stage != kStageClipInfo && p.Stage != kStagePlaylist &&
        p.Stage != kStageStream) {
      return;
    }
    sink.emit(ProgressEvent{.Stage = p.Stage,
                            .Completed = p.Completed,
                            .Total = p.Total,
                            .TotalBytes = p.TotalBytes,
                            .ProcessedBytes = p.ProcessedBytes});
  };
}

DiscInfo discInfo(const bdrom::BDROM& disc) {
  return DiscInfo{.Path = disc.Path,
                  .Title = disc.DiscTitle,
                  .Label = disc.VolumeLabel,
                  .SizeBytes = disc.Size,
                  .IsBDPlus = disc.IsBDPlus,
                  .IsBDJava = disc.IsBDJava,
                  .IsDBOX = disc.IsDBOX,
                  .IsPSP = disc.IsPSP,
                  .Is3D = disc.Is3D,
                  .Is50Hz = disc.Is50Hz,
                  .IsUHD = disc.IsUHD};
}

// Closes the disc on every way out.
struct discCloser {
  bdrom::BDROM* disc;
  ~discCloser() {
    if (disc != nullptr) disc->Close();
  }
};

strev::Result<Result> scan(const Context& ctx, const Options& options, bool full) {
  if (options.Path.empty()) return std::unexpected(ErrPathRequired);
  if (auto err = ctx.Err()) return std::unexpected(*err);
  const eventSink sink{options};
  sink.stage(kStageStarting);

  const discscanner::settings::Settings settings = toScannerSettings(options.Settings);
  auto opened = bdrom::New(options.Path, settings);
  if (!opened) return std::unexpected(opened.error());
  std::unique_ptr<bdrom::BDROM> disc = std::move(*opened);
  discCloser closer{disc.get()};

  disc->CaptureTimeline = options.IncludeTimeline || static_cast<bool>(options.VideoConsumer);
  if (full) disc->VideoConsumer = options.VideoConsumer;

  if (!settings.PlaylistOnly.empty()) {
    auto it = disc->PlaylistFiles.find(settings.PlaylistOnly);
    if (it == disc->PlaylistFiles.end()) return std::unexpected(Error::New("playlist not found: " + settings.PlaylistOnly));
    bdrom::PlaylistFileTable only{{it->first, it->second}};
    disc->PlaylistFiles = std::move(only);
    disc->PlaylistOrder = {settings.PlaylistOnly};
  }
  sink.emit(ProgressEvent{.Stage = kStageDiscovered,
                          .Playlists = static_cast<int64_t>(disc->PlaylistFiles.size()),
                          .ClipInfos = static_cast<int64_t>(disc->StreamClipFiles.size()),
                          .Streams = static_cast<int64_t>(disc->StreamFiles.size())});
  if (auto err = ctx.Err()) return std::unexpected(*err);
  sink.stage(kStageScanning);

  bdrom::ScanResult scanned = disc->scanWithProgress(ctx, progressAdapter(sink), full);
  if (auto err = ctx.Err()) return std::unexpected(*err);
  sink.timed(kStageScanComplete);

  std::vector<std::shared_ptr<bdrom::PlaylistFile>> ordered;
  if (disc->PlaylistOrder.empty()) {
    for (const auto& [name, p] : disc->PlaylistFiles) ordered.push_back(p);
  } else {
    for (const std::string& name : disc->PlaylistOrder) {
      auto it = disc->PlaylistFiles.find(name);
      if (it != disc->PlaylistFiles.end()) ordered.push_back(it->second);
    }
  }

  Result result;
  if (full) {
    sink.stage(kStageRenderingReport);
    auto rendered =
        discscanner::report::RenderReport(options.ReportPath, *disc, ordered, scanned.ScanError, scanned.FileErrors, settings);
    result.Report = std::move(rendered.report.Report);
    result.QuickSummary = std::move(rendered.report.QuickSummary);
    result.ForumsBlock = std::move(rendered.report.ForumsBlock);
    result.ReportPath = std::move(rendered.path);
    if (disc->CaptureTimeline) result.Timelines = buildTimelines(rendered.report.ReportedPlaylists, disc->StreamFiles, true);
    if (options.VideoConsumer) {
      for (const auto& [name, file] : disc->StreamFiles) {
        if (file) result.Collection.insert(result.Collection.end(), file->Collection.begin(), file->Collection.end());
      }
    }
  } else if (disc->CaptureTimeline) {
    result.Timelines = buildTimelines(ordered, disc->StreamFiles, false);
  }
  result.Disc = discInfo(*disc);
  for (const auto& p : ordered) {
    if (p) result.Playlists.push_back(buildPlaylistInfo(*p, !full));
  }
  result.Scan = buildScanInfo(scanned.ScanError, scanned.FileErrors);
  sink.timed(kStageDone);
  return result;
}

}  // namespace

discscanner::settings::Settings toScannerSettings(const Settings& s) {
  return discscanner::settings::Settings{
      .GenerateStreamDiagnostics = s.GenerateStreamDiagnostics,
      .ExtendedStreamDiagnostics = s.ExtendedStreamDiagnostics,
      .EnableSSIF = s.EnableSSIF,
      .BigPlaylistOnly = s.BigPlaylistOnly,
      .FilterLoopingPlaylists = s.FilterLoopingPlaylists,
      .FilterShortPlaylists = s.FilterShortPlaylists,
      .FilterShortPlaylistsVal = s.FilterShortPlaylistsVal,
      .KeepStreamOrder = s.KeepStreamOrder,
      .GenerateTextSummary = s.GenerateTextSummary,
      .ReportFileName = s.ReportFileName,
      .IncludeVersionAndNotes = s.IncludeVersionAndNotes,
      .GroupByTime = s.GroupByTime,
      .ForumsOnly = s.ForumsOnly,
      .PlaylistOnly = s.PlaylistOnly,
      .MainPlaylistOnly = s.MainPlaylistOnly,
      .SummaryOnly = s.SummaryOnly,
  };
}

Settings fromScannerSettings(const discscanner::settings::Settings& s) {
  return Settings{
      .GenerateStreamDiagnostics = s.GenerateStreamDiagnostics,
      .ExtendedStreamDiagnostics = s.ExtendedStreamDiagnostics,
      .EnableSSIF = s.EnableSSIF,
      .BigPlaylistOnly = s.BigPlaylistOnly,
      .FilterLoopingPlaylists = s.FilterLoopingPlaylists,
      .FilterShortPlaylists = s.FilterShortPlaylists,
      .FilterShortPlaylistsVal = s.FilterShortPlaylistsVal,
      .KeepStreamOrder = s.KeepStreamOrder,
      .GenerateTextSummary = s.GenerateTextSummary,
      .ReportFileName = s.ReportFileName,
      .IncludeVersionAndNotes = s.IncludeVersionAndNotes,
      .GroupByTime = s.GroupByTime,
      .ForumsOnly = s.ForumsOnly,
      .PlaylistOnly = s.PlaylistOnly,
      .MainPlaylistOnly = s.MainPlaylistOnly,
      .SummaryOnly = s.SummaryOnly,
  };
}

Settings DefaultSettings(std::string_view directory) {
  return fromScannerSettings(discscanner::settings::Default(directory));
}

PlaylistInfo buildPlaylistInfo(const bdrom::PlaylistFile& playlist, bool size_fallback) {
  PlaylistInfo info;
  info.Name = playlist.Name;
  info.SizeBytes = playlist.TotalSize();
  if (info.SizeBytes == 0 && size_fallback) {
    std::set<std::string> names;
    for (const auto& clip : playlist.StreamClips) {
      if (clip && clip->AngleIndex == 0 && names.insert(clip->Name).second) info.SizeBytes += clip->FileSize;
    }
  }
  for (const auto& clip : playlist.StreamClips) {
    if (clip && clip->AngleIndex == 0) info.LengthSeconds += clip->Length;
  }
  if (info.LengthSeconds > 0) {
    const double rate = static_cast<double>(info.SizeBytes) * 8 / info.LengthSeconds;
    info.TotalBitrateBps = rate >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(rate);
  }
  info.HasHiddenTracks = playlist.HasHiddenTracks;
  const auto& s = playlist.Settings;
  info.IsValid = playlist.IsInitialized &&
                 !(s.FilterShortPlaylists && info.LengthSeconds < static_cast<double>(s.FilterShortPlaylistsVal)) &&
                 !(playlist.HasLoops && s.FilterLoopingPlaylists);
  return info;
}

ScanInfo buildScanInfo(const std::optional<Error>& scan_error, const std::map<std::string, Error>& file_errors) {
  ScanInfo info;
  if (scan_error) info.ScanError = scan_error->message();
  for (const auto& [name, err] : file_errors) info.FileErrors[name] = err.message();
  return info;
}

strev::Result<Result> Run(const Context& ctx, Options options) { return scan(ctx, options, true); }

strev::Result<Result> DiscoverPlaylists(const Context& ctx, Options options) { return scan(ctx, options, false); }

}  // namespace strev::disctally
