// The screenshot service's internal steps, shared by its source files and its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/images.h"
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
