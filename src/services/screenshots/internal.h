// The screenshot service's internal steps, shared by its source files and its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/content_repository.h"
#include "api/images.h"
#include "api/media_artifacts.h"
#include "api/service_ports.h"
#include "api/upload_subject.h"
#include "api/logger.h"
#include "api/source_facts.h"
#include "api/stage_subjects.h"
#include "base/context.h"
#include "base/result.h"
#include "services/screenshots/runner.h"

namespace strev::screenshots {

inline const Error errNoImage = Error::Sentinel("ffmpeg produced no image");
inline const Error errBlackImage = Error::Sentinel("ffmpeg produced black image");
inline const Error errFrameCorruption = Error::Sentinel("frame corruption detected");
inline const Error errDolbyVisionMetadataUnavailable = Error::Sentinel("decoded Dolby Vision metadata unavailable");

// Everything one render needs. A plain value: each step that changes a field works on a copy.
struct frameRequest {
  api::HDRFacts HDRFacts;
  double SegmentStartSeconds = 0;
  bool ShowInfo = false;
  std::string Playlist;
  std::string InputPath;
  std::string OutputPath;  // empty: the PNG goes to standard output
  double TimestampSeconds = 0;
  double FrameRate = 0;
  std::string Resolution;
  bool UseLibplacebo = false;
  bool Tonemap = false;
  std::string TonemapAlgorithm;
  double Desat = 0;
  int64_t CompressionLevel = 0;
  bool FrameOverlay = false;
  int64_t OverlayTextSize = 0;
  std::string FrameType;
  int64_t Width = 0;
  int64_t Height = 0;
  double WidthScale = 0;
  double HeightScale = 0;
};

struct renderedFrame {
  api::ScreenshotProcessing Processing;
  double Timestamp = 0;
  std::string Payload;
};

struct videoSegment {
  std::string SourcePath;
  double StartSeconds = 0;
  double DurationSeconds = 0;
};

struct videoInfo {
  api::HDRFacts HDRFacts;
  std::string Playlist;
  std::string SourcePath;
  double DurationSeconds = 0;
  double FrameRate = 0;
  int64_t Width = 0;
  int64_t Height = 0;
  double WidthScale = 0;
  double HeightScale = 0;
  std::vector<videoSegment> Segments;
};

struct segmentCandidate {
  std::string SourcePath;
  double Timestamp = 0;
  int SegmentIndex = -1;
  int FallbackIndex = 0;
};

// ---- FFmpeg layer ----

std::vector<std::string> buildFFmpegArgs(bool libplacebo, const frameRequest& req);
std::string buildFilterChain(bool libplacebo, const frameRequest& req);
std::string buildPARScaleFilter(const frameRequest& req);
std::vector<std::string> overlayFilters(const frameRequest& req);
std::string hdrOverlaySourceLabel(const api::HDRFacts& facts);

Result<void> validateCaptureOutput(const std::string& path);
Result<void> validateImagePayload(std::string_view bytes);
Result<bool> imagePayloadIsBlack(std::string_view bytes);
std::optional<Error> ffmpegFrameCorruptionError(std::string_view stderr_text);
std::string parseShowInfo(std::string_view text);
bool hasDolbyVisionSideData(std::string_view stderr_text);

Result<double> probeVideoDuration(Context& ctx, Runner& runner, const std::string& ffmpeg,
                                  const std::string& input);
std::string ffmpegResultPreview(const CommandResult& result, const std::optional<Error>& err);
Result<void> requireBlurayProtocol(Context& ctx, Runner& runner, const std::string& ffmpeg, const videoInfo& video);

int64_t digitsOnly(std::string_view text);
double parseFloat(std::string_view text);
double parseDurationSeconds(std::string_view text);
double parseDurationTokens(std::string_view text);

// True when the error is the context's end or frame corruption: these stop a capture.
bool isFatalFrameError(const Context& ctx, const Error& err);

// ---- Renderers ----

bool softwareTonemappingCompatible(const api::HDRFacts& facts);
std::string renderFailureStage(const CommandResult& result, const Error& err);
std::string processingWarning(const api::ScreenshotProcessing& processing);

// The result is filled as far as the render got, also beside an error.
Result<void> renderFrame(Context& ctx, Runner& runner, const std::string& ffmpeg, api::Logger& log,
                         const frameRequest& req, renderedFrame& out);
Result<void> captureFrameSingle(Context& ctx, Runner& runner, const std::string& ffmpeg, api::Logger& log,
                                const frameRequest& req, renderedFrame& out);
Result<void> captureFrame(Context& ctx, Runner& runner, const std::string& ffmpeg, api::Logger& log,
                          const frameRequest& req, renderedFrame& out);
Result<void> captureFrameBytes(Context& ctx, Runner& runner, const std::string& ffmpeg, api::Logger& log,
                               const frameRequest& req, std::string& bytes, api::ScreenshotProcessing& processing);

}  // namespace strev::screenshots

namespace strev::screenshots {

// ---- Names and inventory ----

std::string sanitizeFilename(std::string_view text);
std::string screenshotLogField(std::string_view text);
std::string screenshotSourceKind(const api::ScreenshotSubject& subject);
std::vector<api::ScreenshotDiscSubject> screenshotDiscs(const api::ScreenshotSubject& subject);
api::ScreenshotSubject screenshotSubjectForDisc(const api::ScreenshotSubject& subject,
                                                const api::ScreenshotDiscSubject& disc);
std::vector<api::ScreenshotImage> orderScreenshotImagesByDisc(std::vector<api::ScreenshotImage> images,
                                                              const std::vector<api::ScreenshotDiscSubject>& discs);

std::string screenshotBaseName(const api::ScreenshotSubject& subject);
std::string buildScreenshotFilename(std::string_view base, int64_t index, std::string_view purpose, double seconds);
int64_t parseScreenshotIndex(std::string_view path, std::string_view base);
std::optional<int64_t> parseScreenshotIndexStrict(std::string_view path, std::string_view base);
double parseScreenshotTimestamp(std::string_view path, std::string_view base);
std::string screenshotBaseFromFilename(std::string_view path);
bool isAllowedImageExt(std::string_view path);
bool isPathWithinDir(std::string_view dir, std::string_view path);
std::optional<api::ScreenshotImage> buildScreenshotImage(const std::string& path, int64_t index);
std::vector<api::ScreenshotImage> listExistingScreens(const std::string& dir, std::string_view base);
std::vector<api::ScreenshotImage> listTrackerScreens(const std::string& dir, std::string_view base);
bool screenshotTimestampMatchesSelection(double timestamp, const api::ScreenshotSelection& selection, double fps);
std::vector<api::ScreenshotImage> filterScreenshotsMatchingSelections(
    const std::vector<api::ScreenshotImage>& images, const std::vector<api::ScreenshotSelection>& selections,
    double fps);
void restoreScreenshotTonemapping(std::vector<api::ScreenshotImage>& images,
                                  const std::vector<api::Screenshot>& screenshots);

}  // namespace strev::screenshots

namespace strev::screenshots {

// ---- Video sources ----

std::string screenshotCaptureRoot(const api::ScreenshotSubject& subject);
Result<videoInfo> resolveVideoInfo(Context& ctx, const std::string& tmp_root, api::Logger& log,
                                   const api::ScreenshotSubject& subject);
std::vector<segmentCandidate> resolveSegmentCandidates(double timestamp, const videoInfo& video);
Result<void> resolveDVDVideoSegmentTimings(Context& ctx, Runner& runner, const std::string& ffmpeg,
                                           std::vector<videoSegment>& segments, double title_seconds,
                                           api::Logger& log);
Result<std::string> findBDMVFile(Context& ctx, std::string_view root, std::string_view name);
Result<std::vector<std::string>> selectDVDVOBs(Context& ctx, std::string_view root);

}  // namespace strev::screenshots

namespace strev::config {
struct ScreenshotHandlingConfig;
}

namespace strev::trackers {
class Registry;
}

namespace strev::screenshots {

// ---- Capture ----

// Tonemapping is wanted when it is configured and the structured HDR formats name an HDR
// format; only without any formats does the free-text label decide ("HDR", "DV", "HLG",
// "PQ10" anywhere, ignoring case).
bool shouldTonemap(const api::ScreenshotSubject& subject, const api::HDRFacts& facts,
                   const config::ScreenshotHandlingConfig& cfg);
// Workers for `jobs` frames: process_limit (at least 1) with ffmpeg_limit on, else the
// number of hardware threads; never more than the jobs.
size_t captureConcurrency(const config::ScreenshotHandlingConfig& cfg, size_t jobs);
std::optional<api::ScreenshotDiscSubject> selectScreenshotDisc(const std::vector<api::ScreenshotDiscSubject>& discs,
                                                               std::string_view disc_id);

}  // namespace strev::screenshots

namespace strev::screenshots {
// Automatic frames: `count` frames from 5 % (10 % for TV) to before 90 % of the video.
std::vector<api::ScreenshotSelection> buildScreenshotSelections(int64_t count, double duration, double fps,
                                                                const api::ScreenshotSubject& subject);
}  // namespace strev::screenshots

namespace strev::screenshots {

// ---- Tracker images ----

std::string legacyTrackerImageFilename(std::string_view url, int64_t position);
std::string buildTrackerImageFilename(std::string_view url, int64_t position);
// The prefix and suffix that the hashed names of every position of one URL share.
std::pair<std::string, std::string> hashedTrackerImageNameParts(std::string_view url);
bool matchesHashedTrackerImageName(std::string_view url, std::string_view name);
// Where a tracker image may lie, most preferred first; none for an image-proxy URL without
// a usable source.
std::vector<std::string> trackerImageArtifactPaths(const std::string& dir, const std::string& tracker_dir,
                                                   std::string_view url, int64_t position);
bool validTrackerImageArtifact(const std::string& path, int64_t expected_height, bool tolerant);
// The directory name of a tracker's downloaded images.
std::string trackerDirName(std::string_view tracker);

// The stored tracker records of a source with the images of unproved records withheld; none
// without a repository, for a blank path or when the store fails (logged at debug level).
std::vector<api::TrackerMetadata> loadTrackerMetadata(Context& ctx, api::TrackerStateRepository* repo,
                                                      const trackers::Registry* registry, api::Logger& log,
                                                      std::string_view source_path);
// One link per reusable image URL of the records whose downloaded file decodes and fits the
// expected height; record order, then URL order.
std::vector<api::ScreenshotLinkedImage> buildTrackerImageLinks(const std::vector<api::TrackerMetadata>& records,
                                                               const std::string& dir,
                                                               const trackers::Registry* registry,
                                                               int64_t expected_height, bool tolerant);
// Whether the file lies directly in the tracker's image directory of the release directory.
bool isTrackerArtifactPath(std::string_view path, const std::string& dir, std::string_view tracker);
// Whether the file lies directly in the image directory of a record's tracker whose imported
// images need provenance.
bool isProtectedTrackerArtifactPath(std::string_view path, const std::vector<api::TrackerMetadata>& records,
                                    const trackers::Registry* registry, const std::string& dir);
// The tracker images of the release directory that fit the resolution, are not linked and
// are not protected tracker artifacts.
std::vector<api::ScreenshotImage> filterUnlinkedTrackerScreens(const std::vector<api::ScreenshotImage>& images,
                                                               const std::vector<api::ScreenshotLinkedImage>& links,
                                                               const std::vector<api::TrackerMetadata>& records,
                                                               const trackers::Registry* registry,
                                                               const std::string& dir, int64_t expected_height,
                                                               bool tolerant);
// Final selections without tracker images of the wrong size and without protected tracker
// artifacts that no link points at.
std::vector<api::ScreenshotImage> filterProtectedTrackerFinalSelections(
    const std::vector<api::ScreenshotImage>& finals, const std::vector<api::ScreenshotLinkedImage>& links,
    const std::vector<api::TrackerMetadata>& records, const trackers::Registry* registry, const std::string& dir,
    int64_t expected_height, bool tolerant);
// The final selections followed by every linked file not among them yet, indexed from 0.
std::vector<api::ScreenshotImage> mergeTrackerImagesIntoFinalSelections(
    std::vector<api::ScreenshotImage> finals, const std::vector<api::ScreenshotLinkedImage>& links);

}  // namespace strev::screenshots
