// The disc-scan service: writes a DiscTally-format report of one playlist or of a whole disc
// to a file, checks scans of disc images for read errors in the content asked for, reads the
// key facts of a written report back, and, when the request asks for it and an HDR analysis
// service is attached, lets that service capture HDR metadata during the very same disc read.
//
// Every message of the service begins with "disctally: ". The service holds no mutable state
// and may serve several calls at once; progress callbacks run on the disc scanner's worker
// threads.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "base/context.h"
#include "base/result.h"
#include "discscanner/pkg/disctally/disctally.h"

namespace strev::disctallysvc {

namespace scan = strev::disctally;

// ---- the HDR analysis service, as this service uses it -------------------------------------

// What one combined disc read produced. `Outcome.Report` carries the disc scan's result; the
// rest belongs to the HDR analysis service and is released by Release.
struct NativeDiscOutcome {
  struct DiscOutcome {
    std::optional<scan::Result> Report;
  };
  DiscOutcome Outcome;
  std::string Formats;
  std::any DolbyVision;  // per-playlist results, the HDR analysis service's own records
  bool OmittedDVPlaylists = false;
  std::function<void()> release;  // frees the extractions the outcome holds

  // Releases what the outcome holds and clears it.
  void Release();
};

// ScanNativeDisc's answer: an outcome, an error, or both (a failed scan still reports).
struct NativeDiscScan {
  std::shared_ptr<NativeDiscOutcome> outcome;
  std::optional<Error> err;
};

// One admitted run of the HDR analysis service.
class HDRSession {
 public:
  virtual ~HDRSession() = default;
  // Runs one disc scan (`options`, without a video consumer) with the HDR consumers attached.
  virtual NativeDiscScan ScanNativeDisc(const Context& ctx, std::string_view formats, uint64_t retained_bytes,
                                        const std::vector<std::string>& playlists, scan::Options options) = 0;
};

class HDRAnalysis {
 public:
  virtual ~HDRAnalysis() = default;
  // Waits for the process-wide HDR admission slot, runs `operation` with a new session,
  // releases the slot and returns the operation's error.
  virtual Result<void> WithSession(const Context& ctx, const std::function<Result<void>(HDRSession&)>& operation) = 0;
};

// ---- requests --------------------------------------------------------------------------------

// Receives the HDR outcome of a combined scan; must copy what it keeps (the outcome is
// released as soon as it returns).
using HDRCapture = std::function<Result<void>(NativeDiscOutcome&)>;

// A context asking for HDR capture of `playlists` during the scan.
Context WithHDRCapture(const Context& ctx, HDRCapture capture, const std::vector<std::string>& playlists);

// Receives short readable progress messages ("PLAYLIST: 3/12", "Scan complete in 1m2.345s").
using ProgressReporter = std::function<void(const std::string&)>;

// A context carrying `reporter`; an empty reporter leaves the context unchanged.
Context WithProgressReporter(const Context& ctx, ProgressReporter reporter);

// What the service hands to its runner.
struct RunnerRequest {
  std::string discPath;
  std::string playlistName;  // "" for the whole disc
  std::string outputPath;
  std::function<void(const scan::ProgressEvent&)> progress;
  bool summaryOnly = false;
  bool image = false;  // the source is a disc image file
};

using Runner = std::function<Result<scan::Result>(const Context&, const RunnerRequest&)>;

// The in-process runner: one disc scan with the service's settings.
Result<scan::Result> RunInProcess(const Context& ctx, const RunnerRequest& request);

struct FullScan {
  std::string outputPath;
  std::string report;
};

class Service {
 public:
  // A null logger is replaced by one that discards everything.
  explicit Service(std::shared_ptr<api::Logger> logger);

  void SetHDRService(std::shared_ptr<HDRAnalysis> hdr) { hdr_ = std::move(hdr); }
  // Replaces the in-process runner (tests).
  void SetRunner(Runner runner) { runner_ = std::move(runner); }

  // Scans the one playlist the selector names (normalised: "800" is 800.MPLS) and writes its
  // report to `output_path`; returns the path actually written.
  Result<std::string> ExecuteForPlaylist(const Context& ctx, const std::string& disc_path, const std::string& selector,
                                         const std::string& output_path, bool summary_only);
  // Scans the whole disc into "BD_FULL.txt" inside `output_dir`. `playlists` serve only the
  // image check and the HDR capture.
  Result<FullScan> ExecuteFullScan(const Context& ctx, const std::string& disc_path, const std::string& output_dir,
                                   const std::vector<std::string>& playlists);
  // The disc title, label, size, length and quick summary of a written report, by key.
  Result<std::map<std::string, std::string>> ParseOutput(const Context& ctx, const std::string& path);

 private:
  Result<FullScan> execute(const Context& ctx, const std::string& disc_path, const std::string& playlist_name,
                           const std::string& output_path, bool summary_only,
                           const std::vector<std::string>& playlists);
  Result<scan::Result> combinedScan(const Context& ctx, const RunnerRequest& request,
                                    const std::vector<std::string>& playlists, const HDRCapture& capture,
                                    api::Logger& logger);

  std::shared_ptr<api::Logger> logger_;
  std::shared_ptr<HDRAnalysis> hdr_;
  Runner runner_;
};

// ---- internals, open to the tests ------------------------------------------------------------

// Trimmed, backslashes as slashes, the last element, upper case, ".MPLS" appended when missing.
std::string normalizePlaylistSelector(std::string_view selector);

// The scan settings of the service for an output path.
scan::Settings serviceSettings(const RunnerRequest& request);

// Fails when an image scan's errors touch the requested content or cannot be tied to it.
Result<void> validateISOScan(const std::vector<std::string>& requested, const scan::Result& result);

// The log state of one scan: a debug line at every five percent of each phase.
class scanProgress {
 public:
  scanProgress(std::shared_ptr<api::Logger> logger, std::string bdmv_path, std::string playlist_name)
      : logger_(std::move(logger)), bdmvPath_(std::move(bdmv_path)), playlistName_(std::move(playlist_name)) {}
  void emit(const scan::ProgressEvent& event);

 private:
  std::shared_ptr<api::Logger> logger_;
  std::string bdmvPath_, playlistName_;
  std::mutex mu_;
  std::string stage_;
  int lastPercent_ = 0;
};

// The reporter the context carries, or an empty one.
ProgressReporter progressReporterFromContext(const Context& ctx);

// The reporter's message for an event; none for stages that send nothing.
std::optional<std::string> progressMessage(const scan::ProgressEvent& event);

// A duration rounded to the millisecond in the usual short notation: "1m2.345s", "350ms".
std::string formatElapsed(Duration d);

}  // namespace strev::disctallysvc
