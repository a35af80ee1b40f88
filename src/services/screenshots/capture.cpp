// Capture of chosen frames (concurrent workers per disc) and in-memory previews.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "base/sentinels.h"
#include "base/strings.h"
#include "imageevidence/evidence.h"
#include "logging/logger.h"
#include "pathing/layout.h"
#include "redaction/redaction.h"
#include "services/screenshots/internal.h"
#include "services/screenshots/service.h"

namespace strev::screenshots {
namespace {

namespace fs = std::filesystem;

struct captureJob {
  api::ScreenshotSelection selection;
  double timestamp = 0;
};

// An unbuffered hand-over: Send blocks until a receiver takes the value or the channel's
// context ends; Receive returns nothing once the channel is closed.
class JobQueue {
 public:
  bool Send(const Context& ctx, const captureJob* job) {
    std::unique_lock lock(mu_);
    slot_ = job;
    cv_.notify_all();
    std::stop_callback wake(ctx.StopToken(), [this] {
      std::lock_guard l(mu_);
      cv_.notify_all();
    });
    cv_.wait(lock, [&] { return slot_ == nullptr || ctx.Done(); });
    if (slot_ != nullptr) {
      slot_ = nullptr;
      return false;
    }
    return true;
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  const captureJob* Receive() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return slot_ != nullptr || closed_; });
    if (slot_ == nullptr) return nullptr;
    const captureJob* job = slot_;
    slot_ = nullptr;
    cv_.notify_all();
    return job;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  const captureJob* slot_ = nullptr;
  bool closed_ = false;
};

bool HasAny(const std::string& upper, std::initializer_list<const char*> marks) {
  return std::any_of(marks.begin(), marks.end(), [&](const char* m) { return upper.find(m) != std::string::npos; });
}

std::string RedactedText(const Error& err) { return redaction::RedactValue(err.message()); }

frameRequest FillRequest(const Service::State& st, const api::ScreenshotSubject& subject, const videoInfo& video,
                         const segmentCandidate& c, bool tonemap) {
  frameRequest r;
  r.HDRFacts = video.HDRFacts;
  r.SegmentStartSeconds = c.SegmentIndex >= 0 ? video.Segments[c.SegmentIndex].StartSeconds : 0;
  r.Playlist = video.Playlist;
  r.InputPath = c.SourcePath;
  r.TimestampSeconds = c.Timestamp;
  r.FrameRate = video.FrameRate;
  r.Resolution = subject.Release.Resolution;
  r.UseLibplacebo = st.cfg.UseLibplacebo;
  r.Tonemap = tonemap;
  r.TonemapAlgorithm = st.cfg.TonemapAlgorithm;
  r.Desat = st.cfg.Desat;
  r.CompressionLevel = st.cfg.FFmpegCompression;
  r.FrameOverlay = st.cfg.FrameOverlay;
  r.OverlayTextSize = st.cfg.OverlayTextSize;
  r.Width = video.Width;
  r.Height = video.Height;
  r.WidthScale = video.WidthScale;
  r.HeightScale = video.HeightScale;
  return r;
}

double RenderedTime(const videoInfo& video, const segmentCandidate& c, double t) {
  return c.SegmentIndex >= 0 ? t + video.Segments[c.SegmentIndex].StartSeconds : t;
}

struct Prepared {
  videoInfo video;
  std::string ffmpeg;
};

Result<Prepared> PrepareSource(Context& ctx, const Service::State& st, const api::ScreenshotSubject& subject) {
  Prepared p;
  p.video = TRY(resolveVideoInfo(ctx, st.tmpRoot, *st.logger, subject));
  p.ffmpeg = TRY(ResolveFFmpegExecutable());
  TRY(requireBlurayProtocol(ctx, *st.runner, p.ffmpeg, p.video));
  TRY(resolveDVDVideoSegmentTimings(ctx, *st.runner, p.ffmpeg, p.video.Segments, p.video.DurationSeconds, *st.logger));
  return p;
}

bool IsPlainFatal(const Context& ctx, const Error& err) {
  return ctx.Done() || err.Is(ErrCanceled) || err.Is(ErrDeadlineExceeded) || err.Is(errFrameCorruption);
}

Result<api::ScreenshotResult> captureDisc(Context& ctx, const Service::State& st,
                                          const std::vector<api::ScreenshotSelection>& selections,
                                          const api::ScreenshotPurpose& purpose, const api::ScreenshotSubject& subject) {
  api::Logger& log = *st.logger;
  auto run = [&]() -> Result<api::ScreenshotResult> {
    if (ctx.Done()) return Wrap(*ctx.Err(), "context canceled");
    if (selections.empty()) return ErrInvalidInput;
    auto prepared = TRY(PrepareSource(ctx, st, subject));
    const videoInfo& video = prepared.video;
    auto dir = layout::ReleaseTempDirFor(ctx, st.tmpRoot, subject.SourcePath, layout::ReleaseNameParts(subject.Release));
    if (!dir) return Wrap(dir.error(), "screenshots");
    api::ScreenshotResult result;
    result.SourcePath = subject.SourcePath;
    result.Purpose = purpose;
    std::string base = screenshotBaseName(subject);
    bool tonemap = shouldTonemap(subject, video.HDRFacts, st.cfg);

    std::vector<captureJob> jobs;
    for (const auto& sel : selections) {
      double t = sel.TimestampSeconds;
      if (t <= 0 && sel.Frame > 0 && video.FrameRate > 0) t = static_cast<double>(sel.Frame) / video.FrameRate;
      if (t <= 0) {
        result.Errors.push_back(api::ScreenshotError{subject.DiscID, sel.Index, "invalid timestamp"});
        continue;
      }
      jobs.push_back(captureJob{sel, t});
    }
    if (jobs.empty()) return result;

    Context child = ctx.WithCancel();
    size_t workers = captureConcurrency(st.cfg, jobs.size());
    log.Debugf(
        "screenshots: capture setup kind={} disc={} purpose={} selections={} jobs={} invalid={} concurrency={} "
        "frame_overlay={} tonemap={} libplacebo_requested={} ffmpeg={}",
        screenshotSourceKind(subject), screenshotLogField(subject.DiscType), purpose.str(), selections.size(),
        jobs.size(), result.Errors.size(), workers, st.cfg.FrameOverlay, tonemap, st.cfg.UseLibplacebo,
        prepared.ffmpeg);

    std::mutex mu;
    std::optional<Error> fatal;
    std::atomic<bool> used_libplacebo{false};
    JobQueue queue;
    auto worker = [&] {
      while (const captureJob* job = queue.Receive()) {
        if (child.Done()) return;
        const auto& sel = job->selection;
        std::string out = (fs::path(dir->Dir) / buildScreenshotFilename(base, sel.Index, purpose.str(), job->timestamp))
                              .string();
        std::optional<Error> failure;
        renderedFrame frame;
        double rendered_time = 0;
        bool ok = false;
        for (const auto& c : resolveSegmentCandidates(job->timestamp, video)) {
          log.Tracef(
              "screenshots: capture queued index={} timestamp_seconds={:.3f} input_timestamp_seconds={:.3f} "
              "segment={} fallback={} input={} output={}",
              sel.Index, job->timestamp, c.Timestamp, c.SegmentIndex, c.FallbackIndex, c.SourcePath, out);
          frameRequest req = FillRequest(st, subject, video, c, tonemap);
          req.OutputPath = out;
          auto r = captureFrame(child, *st.runner, prepared.ffmpeg, log, req, frame);
          if (r) {
            rendered_time = RenderedTime(video, c, frame.Timestamp);
            if (rendered_time != job->timestamp) {
              log.Warnf("screenshots: frame recovery index={} requested_timestamp_seconds={:.3f} "
                        "resolved_timestamp_seconds={:.3f}",
                        sel.Index, job->timestamp, rendered_time);
            }
            ok = true;
            break;
          }
          failure = r.error();
          if (IsPlainFatal(child, r.error())) {
            std::lock_guard lock(mu);
            if (!fatal) fatal = r.error();
            child.Cancel();
            break;
          }
          log.Debugf("screenshots: capture segment failed index={} segment={} fallback={} err={}", sel.Index,
                     c.SegmentIndex, c.FallbackIndex, RedactedText(r.error()));
        }
        if (!ok) {
          if (child.Done() && !ctx.Done()) continue;
          Error err = failure.value_or(Error::New("no candidate"));
          log.Warnf("screenshots: capture frame failed index={} err={}", sel.Index, RedactedText(err));
          std::lock_guard lock(mu);
          result.Errors.push_back(api::ScreenshotError{subject.DiscID, sel.Index, RedactedText(err)});
          continue;
        }
        bool placebo = frame.Processing.Renderer == "libplacebo";
        if (placebo) used_libplacebo = true;
        api::ScreenshotImage img;
        img.Processing = frame.Processing;
        img.DiscID = subject.DiscID;
        img.DiscName = subject.DiscName;
        img.Index = sel.Index;
        img.TimestampSeconds = rendered_time;
        img.Path = out;
        img.Purpose = purpose;
        if (auto digest = imageevidence::Digest(out)) {
          img.ContentSHA256 = *digest;
          img.Tonemapping = frame.Processing.Tonemapped ? api::ScreenshotTonemappingTonemapped
                                                        : api::ScreenshotTonemappingNotTonemapped;
        }
        std::error_code ec;
        if (auto size = fs::file_size(out, ec); !ec) img.SizeBytes = static_cast<int64_t>(size);
        std::ifstream in(out, std::ios::binary);
        std::string head(65536, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<size_t>(in.gcount()));
        if (auto config = imageevidence::DecodeConfig(head)) {
          img.Format = config->Format;
          img.Width = config->Width;
          img.Height = config->Height;
        }
        {
          std::lock_guard lock(mu);
          result.Images.push_back(img);
        }
        log.Tracef("screenshots: capture completed index={} timestamp_seconds={:.3f} bytes={} width={} height={} "
                   "libplacebo={}",
                   sel.Index, job->timestamp, img.SizeBytes, img.Width, img.Height, placebo);
      }
    };
    {
      std::vector<std::jthread> pool;
      for (size_t i = 0; i < workers; ++i) pool.emplace_back(worker);
      std::jthread feeder([&] {
        for (const auto& job : jobs) {
          if (child.Done() || !queue.Send(child, &job)) break;
        }
        queue.Close();
      });
    }
    child.Cancel();
    if (ctx.Done()) return Wrap(*ctx.Err(), "screenshots: generate canceled");
    if (fatal) return *fatal;
    std::stable_sort(result.Images.begin(), result.Images.end(),
                     [](const auto& a, const auto& b) { return a.Index < b.Index; });
    std::stable_sort(result.Errors.begin(), result.Errors.end(),
                     [](const auto& a, const auto& b) { return a.Index < b.Index; });
    result.UsedLibplacebo = used_libplacebo;
    result.Tonemapped = !result.Images.empty() && std::all_of(result.Images.begin(), result.Images.end(), [](const auto& i) {
      return i.Tonemapping == api::ScreenshotTonemappingTonemapped;
    });
    log.Debugf("screenshots: capture result images={} errors={} libplacebo_used={}", result.Images.size(),
               result.Errors.size(), result.UsedLibplacebo);
    if (st.media && !result.Images.empty() && purpose != "preview") {
      for (const auto& img : result.Images) {
        api::Screenshot rec;
        rec.Processing = img.Processing;
        rec.Tonemapping = img.Tonemapping;
        rec.ContentSHA256 = img.ContentSHA256;
        rec.DiscID = subject.DiscID;
        rec.ImagePath = img.Path;
        rec.Timestamp = img.TimestampSeconds;
        rec.FrameNumber = static_cast<int64_t>(img.TimestampSeconds * video.FrameRate);
        rec.Width = img.Width;
        rec.Height = img.Height;
        rec.Purpose = purpose;
        rec.CapturedAt = Time::Now().UTC();
        if (auto r = st.media->SaveScreenshot(ctx, subject.MediaBinding, rec); !r) {
          log.Debugf("screenshots: failed to persist screenshot: {}", r.error().message());
        }
      }
    }
    return result;
  };
  auto out = run();
  if (!out) log.Warnf("screenshots: capture blocked err={}", RedactedText(out.error()));
  return out;
}

}  // namespace

bool shouldTonemap(const api::ScreenshotSubject& subject, const api::HDRFacts& facts,
                   const config::ScreenshotHandlingConfig& cfg) {
  if (!cfg.ToneMap) return false;
  // Structured evidence decides when there is any; the free-text label only without it.
  if (!facts.Formats.empty()) {
    for (const auto& f : facts.Formats) {
      for (const char* hdr : {"dolby_vision", "hdr10", "hdr10_plus", "hlg", "pq10", "hdr_vivid"}) {
        if (f == hdr) return true;
      }
    }
    return false;
  }
  return HasAny(ToUpper(subject.HDR), {"HDR", "DV", "HLG", "PQ10"});
}

size_t captureConcurrency(const config::ScreenshotHandlingConfig& cfg, size_t jobs) {
  size_t limit = 0;
  if (cfg.FFmpegLimit) {
    limit = static_cast<size_t>(std::max<int64_t>(1, cfg.ProcessLimit));
  } else {
    // One FFmpeg per frame would exhaust memory on large selections: never more than the
    // machine's hardware threads.
    limit = std::max(1u, std::thread::hardware_concurrency());
  }
  return std::min(limit, jobs);
}

std::optional<api::ScreenshotDiscSubject> selectScreenshotDisc(const std::vector<api::ScreenshotDiscSubject>& discs,
                                                               std::string_view disc_id) {
  std::string_view id = TrimSpace(disc_id);
  if (!id.empty()) {
    for (const auto& d : discs) {
      if (d.ID == id) return d;
    }
    return std::nullopt;
  }
  if (discs.size() == 1) return discs[0];
  return std::nullopt;
}

Result<api::ScreenshotResult> Service::Capture(Context& ctx, const api::ScreenshotSubject& subject,
                                               const std::vector<api::ScreenshotSelection>& selections,
                                               const api::ScreenshotPurpose& purpose) {
  State st = state_;
  st.logger = logging::FromContext(ctx, state_.logger);
  if (selections.empty()) return ErrInvalidInput;
  if (st.media && purpose != "preview" && !subject.MediaBinding.Valid()) return ErrInvalidInput;
  auto discs = screenshotDiscs(subject);
  std::vector<std::vector<api::ScreenshotSelection>> groups(discs.size());
  for (const auto& sel : selections) {
    auto disc = selectScreenshotDisc(discs, sel.DiscID);
    if (!disc) return ErrInvalidInput;
    size_t pos = 0;
    while (discs[pos].ID != disc->ID) ++pos;
    api::ScreenshotSelection s = sel;
    s.DiscID = disc->ID;
    groups[pos].push_back(s);
  }
  api::ScreenshotResult result;
  result.SourcePath = subject.SourcePath;
  result.Purpose = purpose;
  for (size_t i = 0; i < discs.size(); ++i) {
    if (groups[i].empty()) continue;
    auto disc_subject = screenshotSubjectForDisc(subject, discs[i]);
    auto r = captureDisc(ctx, st, groups[i], purpose, disc_subject);
    if (r) {
      for (auto& img : r->Images) result.Images.push_back(std::move(img));
      for (auto& e : r->Errors) result.Errors.push_back(std::move(e));
      result.UsedLibplacebo = result.UsedLibplacebo || r->UsedLibplacebo;
      continue;
    }
    if (IsPlainFatal(ctx, r.error())) return r.error();
    for (const auto& sel : groups[i]) {
      result.Errors.push_back(api::ScreenshotError{discs[i].ID, sel.Index, RedactedText(r.error())});
    }
  }
  result.Tonemapped = !result.Images.empty() && std::all_of(result.Images.begin(), result.Images.end(), [](const auto& i) {
    return i.Tonemapping == api::ScreenshotTonemappingTonemapped;
  });
  return result;
}

Result<api::ScreenshotPreview> Service::PreviewFrame(Context& ctx, const api::ScreenshotSubject& subject,
                                                     std::string_view disc_id, double seconds) {
  const State& st = state_;
  auto discs = screenshotDiscs(subject);
  auto disc = selectScreenshotDisc(discs, disc_id);
  if (!disc) return ErrInvalidInput;
  auto s = screenshotSubjectForDisc(subject, *disc);
  api::Logger& log = *st.logger;
  auto run = [&]() -> Result<api::ScreenshotPreview> {
    if (ctx.Done()) return Wrap(*ctx.Err(), "context canceled");
    if (seconds < 0) return ErrInvalidInput;
    auto prepared = TRY(PrepareSource(ctx, st, s));
    const videoInfo& video = prepared.video;
    auto candidates = resolveSegmentCandidates(seconds, video);
    log.Debugf("screenshots: preview setup kind={} disc={} timestamp_seconds={:.3f} candidates={} selected_path={} "
               "ffmpeg={}",
               screenshotSourceKind(s), screenshotLogField(s.DiscType), seconds, candidates.size(),
               candidates[0].SourcePath, prepared.ffmpeg);
    bool tonemap = shouldTonemap(s, video.HDRFacts, st.cfg);
    std::optional<Error> last;
    for (const auto& c : candidates) {
      log.Tracef("screenshots: preview queued timestamp_seconds={:.3f} input_timestamp_seconds={:.3f} segment={} "
                 "fallback={} input={}",
                 seconds, c.Timestamp, c.SegmentIndex, c.FallbackIndex, c.SourcePath);
      frameRequest req = FillRequest(st, s, video, c, tonemap);
      req.CompressionLevel = 0;
      std::string bytes;
      api::ScreenshotProcessing processing;
      auto r = captureFrameBytes(ctx, *st.runner, prepared.ffmpeg, log, req, bytes, processing);
      if (r) {
        double rendered = RenderedTime(video, c, c.Timestamp);
        if (rendered != seconds) {
          log.Warnf("screenshots: preview frame recovery requested_timestamp_seconds={:.3f} "
                    "resolved_timestamp_seconds={:.3f}",
                    seconds, rendered);
        }
        api::ScreenshotPreview p;
        p.Processing = processing;
        p.DiscID = s.DiscID;
        p.DiscName = s.DiscName;
        p.TimestampSeconds = rendered;
        p.SizeBytes = static_cast<int64_t>(bytes.size());
        if (auto config = imageevidence::DecodeConfig(bytes)) {
          p.Width = config->Width;
          p.Height = config->Height;
        }
        p.ImageBytes = std::move(bytes);
        return p;
      }
      if (IsPlainFatal(ctx, r.error())) return r.error();
      log.Debugf("screenshots: preview segment failed segment={} fallback={} err={}", c.SegmentIndex,
                 c.FallbackIndex, RedactedText(r.error()));
      last = r.error();
    }
    return *last;
  };
  auto out = run();
  if (!out) log.Warnf("screenshots: preview blocked err={}", RedactedText(out.error()));
  return out;
}

}  // namespace strev::screenshots
