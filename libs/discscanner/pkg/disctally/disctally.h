// The disc scanner's public entry points: DefaultSettings, Run (the full scan with the
// DiscTally-format report) and DiscoverPlaylists (clip information and playlists only), with
// the records they take and give and the playlist timelines.
//
// Run opens a folder holding a BDMV tree or a UDF image, scans it, renders the report and
// returns what it learned; it writes no file. Both calls report their progress as events to an
// optional callback, which the scanner's worker threads may call (never two at a time), so it
// must return quickly. Nothing lives between calls: each opens and closes its own disc handle,
// and the Result owns copies of everything it holds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "discscanner/pkg/disctally/video/video.h"

namespace strev::disctally {

// The scan and report settings (defaults: DefaultSettings).
struct Settings {
  bool GenerateStreamDiagnostics = false;
  bool ExtendedStreamDiagnostics = false;  // carried along; nothing depends on it
  bool EnableSSIF = false;
  bool BigPlaylistOnly = false;
  bool FilterLoopingPlaylists = false;
  bool FilterShortPlaylists = false;
  int FilterShortPlaylistsVal = 0;  // seconds
  bool KeepStreamOrder = false;
  bool GenerateTextSummary = false;
  std::string ReportFileName;  // "{0}" stands for the disc's volume label
  bool IncludeVersionAndNotes = false;
  bool GroupByTime = false;
  bool ForumsOnly = false;
  std::string PlaylistOnly;  // exact playlist file name, letter case included
  bool MainPlaylistOnly = false;
  bool SummaryOnly = false;
  bool operator==(const Settings&) const = default;
};

using Stage = std::string;
inline const Stage kStageStarting = "starting";
inline const Stage kStageDiscovered = "discovered";
inline const Stage kStageScanning = "scanning";
inline const Stage kStageClipInfo = "clipinfo";
inline const Stage kStagePlaylist = "playlist";
inline const Stage kStageStream = "stream";
inline const Stage kStageInitialize = "initialize";
inline const Stage kStageScanComplete = "scan_complete";
inline const Stage kStageRenderingReport = "rendering_report";
inline const Stage kStageDone = "done";

struct ProgressEvent {
  disctally::Stage Stage;
  std::string Path;
  int64_t Playlists = 0;
  int64_t ClipInfos = 0;
  int64_t Streams = 0;
  int64_t Completed = 0;
  int64_t Total = 0;
  uint64_t TotalBytes = 0;
  uint64_t ProcessedBytes = 0;
  Duration Elapsed{0};
  Time OccurredAt;
};

struct Options {
  video::Factory VideoConsumer;  // may be empty
  bool IncludeTimeline = false;
  std::string Path;
  std::string ReportPath;
  disctally::Settings Settings;
  std::function<void(const ProgressEvent&)> OnProgress;  // may be empty
};

struct Angle {
  int Index = 0;
  video::Source Source;
  uint8_t STCID = 0;
  bool DifferentAudio = false;
  bool Seamless = false;
  std::vector<video::Mapping> Video;
  std::optional<video::STCSequence> STC;
  std::optional<Error> Err;
};

struct PlayItem {
  int Index = 0;
  uint32_t In45 = 0;
  uint32_t Out45 = 0;
  uint64_t Offset45 = 0;
  uint64_t Duration45 = 0;
  uint8_t ConnectionCondition = 0;
  std::vector<Angle> Angles;
  std::optional<Error> Err;  // the connection condition's
};

struct PlaylistTimeline {
  std::string Name;
  std::vector<PlayItem> Items;
  uint64_t Duration45 = 0;
  bool Complete = false;  // captured and no error attached
  bool Scanned = false;   // built after the stream files were read
  std::optional<Error> Err;
};

struct DiscInfo {
  std::string Path;
  std::string Title;
  std::string Label;
  uint64_t SizeBytes = 0;
  bool IsBDPlus = false, IsBDJava = false, IsDBOX = false, IsPSP = false, Is3D = false, Is50Hz = false,
       IsUHD = false;
};

struct PlaylistInfo {
  std::string Name;
  double LengthSeconds = 0;
  uint64_t SizeBytes = 0;
  uint64_t TotalBitrateBps = 0;
  bool HasHiddenTracks = false;
  bool IsValid = false;
};

struct ScanInfo {
  std::string ScanError;
  std::map<std::string, std::string> FileErrors;
};

struct Result {
  std::vector<PlaylistTimeline> Timelines;
  std::vector<video::StreamResult> Collection;
  DiscInfo Disc;
  std::vector<PlaylistInfo> Playlists;
  ScanInfo Scan;
  std::string Report;
  std::string QuickSummary;
  std::string ForumsBlock;
  std::string ReportPath;
};

inline const Error ErrPathRequired = Error::Sentinel("path is required");

// The defaults; ReportFileName is `directory` joined with "DiscTally_{0}". No file access.
Settings DefaultSettings(std::string_view directory);

// The full scan with the report. On any error the Result is the zero record.
strev::Result<disctally::Result> Run(const Context& ctx, Options options);
// Clip information and playlists only: no stream file is read and no report rendered.
strev::Result<disctally::Result> DiscoverPlaylists(const Context& ctx, Options options);

}  // namespace strev::disctally
