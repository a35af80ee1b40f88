// The disc scan driver: opens a Blu-ray disc given as a folder or an ISO image, finds its BDMV
// directory, decides the disc flags, reads the title and lists every playlist, clip
// information, stream and interleaved file; then scans them in fixed phases (clip information,
// playlists, stream files, playlist initialisation), each on a bounded number of tasks, with
// progress reports, per-file errors and cancellation.
//
// A disc is used by one caller at a time: New, then optionally CaptureTimeline, VideoConsumer
// and a narrowed playlist table, then one scan, then the records, then Close. The scan's own
// tasks write each record from exactly one task; per-file errors merge under one lock,
// progress reports under another, so the progress callback is never entered twice at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "discscanner/internal/bdrom/playlist.h"
#include "discscanner/internal/bdrom/streamfile.h"
#include "discscanner/internal/fs/fs.h"
#include "discscanner/internal/settings/settings.h"
#include "discscanner/pkg/disctally/video/video.h"

namespace strev::discscanner::bdrom {

// Fails New when no BDMV directory with CLIPINF and PLAYLIST is found.
inline const Error ErrNoBDStructure = Error::Sentinel("unable to locate BD structure");

using PlaylistFileTable = std::map<std::string, std::shared_ptr<PlaylistFile>>;
using InterleavedFileTable = std::map<std::string, std::shared_ptr<InterleavedFile>>;

// The outcome of a scan: the context's error when it was cut short, and the error of every
// file whose own processing failed, by the file's upper-case name. A directory whose listing
// failed when the disc was opened is there too, under its upper-case name ("STREAM").
struct ScanResult {
  std::optional<Error> ScanError;
  std::map<std::string, Error> FileErrors;
};

using ScanProgressStage = std::string;
inline const ScanProgressStage kStageClipInfo = "clipinfo";
inline const ScanProgressStage kStagePlaylist = "playlist";
inline const ScanProgressStage kStageStream = "stream";
inline const ScanProgressStage kStageInitialize = "initialize";
inline const ScanProgressStage kStageComplete = "complete";

struct ScanProgress {
  ScanProgressStage Stage;
  int64_t Completed = 0;
  int64_t Total = 0;
  uint64_t ProcessedBytes = 0;
  uint64_t TotalBytes = 0;
  bool operator==(const ScanProgress&) const = default;
};

using ScanProgressFunc = std::function<void(const ScanProgress&)>;

struct BDROM {
  bool CaptureTimeline = false;
  disctally::video::Factory VideoConsumer;
  std::string Path;
  settings::Settings Settings;

  std::string DirectoryRoot, DirectoryBDMV, DirectoryBDJO, DirectoryCLIPINF, DirectoryPLAYLIST, DirectorySNP,
      DirectorySSIF, DirectorySTREAM, DirectoryMeta;
  std::string VolumeLabel;
  std::string DiscTitle;
  uint64_t Size = 0;
  bool IsBDPlus = false, IsBDJava = false, IsDBOX = false, IsPSP = false, Is3D = false, Is50Hz = false,
       IsUHD = false;

  PlaylistFileTable PlaylistFiles;
  std::vector<std::string> PlaylistOrder;
  StreamClipFileTable StreamClipFiles;
  StreamFileTable StreamFiles;
  InterleavedFileTable InterleavedFiles;
  // Listings that failed when the disc was opened, by directory name in upper case.
  std::map<std::string, Error> ListErrors;

  ~BDROM();
  // Releases the disc (unmounts an ISO image). Safe to call more than once.
  void Close();

  // The full scan, stream files included, and the scan of clip information and playlists only.
  ScanResult ScanWithProgress(const Context& ctx, const ScanProgressFunc& progress);
  ScanResult ScanMetadataWithProgress(const Context& ctx, const ScanProgressFunc& progress);

  // Internals, open to the tests.
  std::shared_ptr<fs::FileSystem> fileSystem;
  fs::DirectoryInfoPtr rootDirectory, bdmvDirectory, clipinfDirectory, playlistDirectory, streamDirectory,
      ssifDirectory, metaDirectory, bdjoDirectory, snpDirectory;
  std::function<void()> cleanup;

  ScanResult scanWithProgress(const Context& ctx, const ScanProgressFunc& progress, bool scan_stream_files);
};

// Opens the disc at `path`: an ISO image when the path names a file ending in ".iso" (any
// case), else a folder. The caller owns the result and must Close it.
Result<std::unique_ptr<BDROM>> New(const std::string& path, const settings::Settings& settings);

// ---- internals, open to the tests -------------------------------------------------------------

// The number of tasks for a phase of `items` items and `total_bytes` bytes to read.
int scanWorkerLimit(int64_t items, uint64_t total_bytes);
// The same with the CPU count and the DISCTALLY_WORKERS value given.
int scanWorkerLimitFor(int64_t items, uint64_t total_bytes, int cpus, const char* workers_env);

// Runs work(i) for the items 0 … count-1 on at most `limit` tasks, taking them in list order
// and starting none once the context has ended. done(i) follows a success, merge(i, error) a
// failure unless the context has ended by then; either may be empty. Returns when every
// started item is finished.
void runParallel(const Context& ctx, size_t count, int limit, const std::function<Result<void>(size_t)>& work,
                 const std::function<void(size_t)>& done, const std::function<void(size_t, const Error&)>& merge);

std::vector<std::shared_ptr<PlaylistFile>> orderedPlaylists(const PlaylistFileTable& table,
                                                            const std::vector<std::string>& order);
std::vector<std::shared_ptr<StreamFile>> orderedStreamFiles(const StreamFileTable& table);
std::vector<std::shared_ptr<StreamClipFile>> orderedStreamClipFiles(const StreamClipFileTable& table);
std::map<StreamFile*, std::vector<PlaylistFile*>> buildStreamPlaylistIndex(
    const std::vector<std::shared_ptr<PlaylistFile>>& playlists);
uint64_t streamFilesTotalSize(const std::vector<std::shared_ptr<StreamFile>>& files,
                              const std::map<StreamFile*, std::vector<PlaylistFile*>>& index);

Result<fs::DirectoryInfoPtr> findBDMVDirectory(const fs::DirectoryInfoPtr& root);
uint64_t getDirectorySizeFS(const fs::DirectoryInfoPtr& dir);
Result<std::vector<uint8_t>> readFileHeader(const fs::FileInfoPtr& file, int64_t n);
std::string readDiscTitleFS(const fs::DirectoryInfoPtr& meta);
// The title of a disc metadata XML document.
std::string discTitleFromXML(std::string_view xml);
fs::FileInfoPtr findFileCaseInsensitive(const fs::DirectoryInfoPtr& dir, std::string_view name);

}  // namespace strev::discscanner::bdrom
