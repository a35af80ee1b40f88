// Renderer choice for one frame: libplacebo, then software tonemapping, then none, every
// skipped or failed attempt recorded; black frames retried at shifted timestamps.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/strings.h"
#include "services/screenshots/internal.h"

namespace strev::screenshots {
namespace {

namespace fs = std::filesystem;

constexpr double kBlackFrameRetryOffsets[] = {0, 2, 4, 8, 16, 32, 64, -2, -4, -8, -16, -32, -64};

std::string MajorProfile(const std::string& profile) { return profile.substr(0, profile.find('.')); }

bool HasFormat(const std::vector<api::HDRFormat>& list, std::string_view f) {
  return std::any_of(list.begin(), list.end(), [&](const api::HDRFormat& x) { return x == f; });
}

// Removes the file when the scope ends.
struct RemoveOnExit {
  std::string path;
  ~RemoveOnExit() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

Result<void> renderAttempt(Context& ctx, Runner& runner, const std::string& ffmpeg, frameRequest req,
                           std::string& bytes, CommandResult& result) {
  bool need_dv = req.UseLibplacebo && MajorProfile(req.HDRFacts.DolbyVisionProfile) == "5";
  if (need_dv) req.ShowInfo = true;

  RemoveOnExit check_file;
  if (req.FrameOverlay) {
    frameRequest check = req;
    if (!req.OutputPath.empty()) {
      std::string pattern = (fs::path(req.OutputPath).parent_path() / ".strev-overlay-check-XXXXXX.png").string();
      int fd = ::mkstemps(pattern.data(), 4);
      if (fd < 0) return Wrap(Error::New(std::strerror(errno)), "screenshots: create overlay check");
      check_file.path = pattern;
      if (::close(fd) != 0) return Wrap(Error::New(std::strerror(errno)), "screenshots: close overlay check");
      check.OutputPath = pattern;
    }
    check.FrameOverlay = false;
    check.ShowInfo = true;
    std::string check_bytes;
    if (auto r = renderAttempt(ctx, runner, ffmpeg, check, check_bytes, result); !r) return r;
    if (auto type = parseShowInfo(result.Stderr); !type.empty()) req.FrameType = type;
  }
  if (ctx.Done()) return Wrap(*ctx.Err(), "screenshots: rendering canceled");
  if (!req.OutputPath.empty()) {
    if (::unlink(req.OutputPath.c_str()) != 0 && errno != ENOENT) {
      return Wrap(Error::New(std::strerror(errno)), "screenshots: clear prior capture");
    }
  }
  CommandResult partial;
  auto run = runner.Run(ctx, ffmpeg, buildFFmpegArgs(req.UseLibplacebo, req), "", &partial);
  result = run ? *run : partial;

  auto outcome = [&]() -> Result<void> {
    if (ctx.Done()) return *ctx.Err();
    if (auto corrupt = ffmpegFrameCorruptionError(result.Stderr)) return *corrupt;
    if (!run) return run.error();
    if (result.ExitCode != 0) return Error::New("screenshots: FFmpeg rendering failed");
    if (need_dv && !hasDolbyVisionSideData(result.Stderr)) return errDolbyVisionMetadataUnavailable;
    if (!req.OutputPath.empty()) return validateCaptureOutput(req.OutputPath);
    return validateImagePayload(result.Stdout);
  }();
  if (!outcome) {
    if (!req.OutputPath.empty()) ::unlink(req.OutputPath.c_str());
    return outcome;
  }
  bytes = result.Stdout;
  return Ok();
}

}  // namespace

bool softwareTonemappingCompatible(const api::HDRFacts& facts) {
  const std::string& profile = facts.DolbyVisionProfile;
  if (MajorProfile(profile) == "5") return false;
  if (profile.empty() && !HasFormat(facts.Formats, "dolby_vision")) return true;
  for (const char* f : {"hdr10", "hdr10_plus", "hlg", "pq10"}) {
    if (HasFormat(facts.Formats, f) || HasFormat(facts.FallbackFormats, f)) return true;
  }
  return profile == "8.1";
}

std::string renderFailureStage(const CommandResult& result, const Error& err) {
  if (err.Is(errDolbyVisionMetadataUnavailable)) return "dolby_vision_metadata";
  if (err.Is(errNoImage) || err.Is(errBlackImage) || result.ExitCode == 0) return "image_validation";
  std::string lower = ToLower(result.Stderr);
  auto any = [&](std::initializer_list<const char*> words) {
    for (const char* w : words) {
      if (lower.find(w) != std::string::npos) return true;
    }
    return false;
  };
  if (any({"no such filter", "option not found", "error applying option", "unsupported", "not supported",
           "incompatible_driver"})) {
    return "capability";
  }
  if (any({"device lost", "device creation failed", "failed to create vulkan", "instance creation failure",
           "out of device memory"})) {
    return "device";
  }
  return "rendering";
}

std::string processingWarning(const api::ScreenshotProcessing& p) {
  std::vector<std::string> steps;
  if (p.Steps) {
    for (const auto& s : *p.Steps) steps.push_back(s.Renderer + " " + s.Stage + " " + s.Reason);
  }
  std::string w = fmt::format("Requested {}; {}. Using {}; tonemapping applied: {}.", p.RequestedRenderer,
                              Join(steps, "; "), p.Renderer, p.Tonemapped);
  if (p.Degraded) w += " Non-tonemapped output; colours may be inaccurate.";
  return w;
}

Result<void> renderFrame(Context& ctx, Runner& runner, const std::string& ffmpeg, api::Logger& log,
                         const frameRequest& req, renderedFrame& out) {
  if (TrimSpace(req.InputPath).empty() || req.TimestampSeconds < 0) {
    return Error::New("screenshots: valid input path and timestamp required");
  }
  std::vector<std::string> renderers;
  if (req.Tonemap && req.UseLibplacebo) renderers = {"libplacebo", "software", "none"};
  else if (req.Tonemap) renderers = {"software", "none"};
  else renderers = {"none"};
  out = renderedFrame{};
  out.Processing.RequestedRenderer = renderers.front();
  out.Timestamp = req.TimestampSeconds;
  auto add_step = [&](const std::string& renderer, std::string stage, std::string reason) {
    if (!out.Processing.Steps) out.Processing.Steps.emplace();
    out.Processing.Steps->push_back({renderer, std::move(stage), std::move(reason)});
  };
  std::optional<Error> last;
  for (const auto& renderer : renderers) {
    if (ctx.Done()) return Wrap(*ctx.Err(), "screenshots: rendering canceled");
    if (renderer == "software" && !softwareTonemappingCompatible(req.HDRFacts)) {
      add_step(renderer, "compatibility", "skipped: Dolby Vision base layer is not known to support software tonemapping");
      continue;
    }
    frameRequest attempt = req;
    attempt.Tonemap = renderer != "none";
    attempt.UseLibplacebo = renderer == "libplacebo";
    for (int round = 0; round < 2; ++round) {
      std::string bytes;
      CommandResult result;
      auto r = renderAttempt(ctx, runner, ffmpeg, attempt, bytes, result);
      if (r) {
        out.Payload = std::move(bytes);
        out.Processing.Renderer = renderer;
        out.Processing.Tonemapped = renderer != "none";
        out.Processing.Degraded = req.Tonemap && renderer == "none";
        if (out.Processing.Steps && !out.Processing.Steps->empty()) {
          out.Processing.Warning = processingWarning(out.Processing);
          log.Warnf("screenshots: timestamp_seconds={:.3f} {}", req.TimestampSeconds, out.Processing.Warning);
        } else {
          log.Infof("screenshots: timestamp_seconds={:.3f} renderer={} tonemapped={}", req.TimestampSeconds, renderer,
                    out.Processing.Tonemapped);
        }
        return Ok();
      }
      const Error& err = r.error();
      if (ctx.Done() || err.Is(ErrCanceled) || err.Is(ErrDeadlineExceeded)) return err;
      if (err.Is(errFrameCorruption)) return err;
      std::string stage = renderFailureStage(result, err);
      add_step(renderer, stage, "failed");
      last = err;
      if (!(renderer == "libplacebo" && round == 0 && stage == "device")) break;
    }
  }
  return Wrap(last.value_or(Error::New("no renderer")), "screenshots: all applicable renderers failed");
}

Result<void> captureFrameSingle(Context& ctx, Runner& runner, const std::string& ffmpeg, api::Logger& log,
                                const frameRequest& req, renderedFrame& out) {
  if (TrimSpace(req.OutputPath).empty()) return Error::New("screenshots: output path required");
  return renderFrame(ctx, runner, ffmpeg, log, req, out);
}

Result<void> captureFrame(Context& ctx, Runner& runner, const std::string& ffmpeg, api::Logger& log,
                          const frameRequest& req, renderedFrame& out) {
  bool seen_black = false;
  Result<void> last = Ok();
  for (double offset : kBlackFrameRetryOffsets) {
    double candidate = req.TimestampSeconds + offset;
    if (candidate < 0) continue;
    frameRequest copy = req;
    copy.TimestampSeconds = candidate;
    last = captureFrameSingle(ctx, runner, ffmpeg, log, copy, out);
    if (last) {
      if (offset != 0) {
        log.Debugf("screenshots: black image recovered with timestamp offset original={:.3f} offset={:.3f} new={:.3f}",
                   req.TimestampSeconds, offset, candidate);
      }
      return last;
    }
    const Error& err = last.error();
    bool retry = false;
    if (err.Is(errBlackImage)) {
      seen_black = true;
      retry = true;
    } else if (err.Is(errNoImage) && seen_black) {
      retry = true;
    }
    if (!retry) return last;
    log.Debugf("screenshots: ffmpeg capture produced unusable image at timestamp={:.3f}, retrying timestamp offset",
               candidate);
  }
  return last;
}

Result<void> captureFrameBytes(Context& ctx, Runner& runner, const std::string& ffmpeg, api::Logger& log,
                               const frameRequest& req, std::string& bytes, api::ScreenshotProcessing& processing) {
  frameRequest copy = req;
  copy.OutputPath.clear();
  renderedFrame out;
  auto r = renderFrame(ctx, runner, ffmpeg, log, copy, out);
  bytes = std::move(out.Payload);
  processing = std::move(out.Processing);
  return r;
}

}  // namespace strev::screenshots
