#include "services/screenshots/service.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "base/sentinels.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "pathing/layout.h"
#include "pathing/pathing.h"
#include "redaction/redaction.h"
#include "services/db/sql.h"
#include "services/screenshots/internal.h"
#include "imageevidence/evidence.h"
#include "trackers/asset_provenance.h"

namespace strev::screenshots {
namespace {

namespace fs = std::filesystem;

std::string Redacted(const Error& err) { return redaction::RedactValue(err.message()); }

std::string NowRFC3339() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

bool IsCancelOrCorruption(const Context& ctx, const Error& err) {
  return ctx.Done() || err.Is(ErrCanceled) || err.Is(ErrDeadlineExceeded) || err.Is(errFrameCorruption);
}

// Marks the selections that stored screenshots already cover.
std::vector<bool> CoveredSelections(Context& ctx, const Service::State& st, const api::ScreenshotSubject& s,
                                    const std::string& dir, const std::vector<api::ScreenshotSelection>& selections,
                                    double fps, std::vector<api::Screenshot>& records) {
  std::vector<bool> covered(selections.size(), false);
  if (!st.media) return covered;
  auto listed = st.media->ListScreenshotsByPath(ctx, s.MediaBinding);
  if (!listed) {
    st.logger->Debugf("screenshots: failed to load existing screenshots: {}", listed.error().message());
    return covered;
  }
  records = *listed;
  std::string base = screenshotBaseName(s);
  std::vector<double> loose;
  size_t usable = 0;
  for (const auto& rec : records) {
    if (rec.DiscID != s.DiscID) continue;
    std::string path(TrimSpace(rec.ImagePath));
    struct stat stt{};
    if (path.empty() || !isAllowedImageExt(path) || !isPathWithinDir(dir, path) || ::stat(path.c_str(), &stt) != 0 ||
        S_ISDIR(stt.st_mode)) {
      continue;
    }
    ++usable;
    double ts = rec.Timestamp;
    if (rec.Processing) ts = parseScreenshotTimestamp(path, base);
    if (ts <= 0) ts = parseScreenshotTimestamp(path, base);
    if (auto index = parseScreenshotIndexStrict(path, base)) {
      for (size_t i = 0; i < selections.size(); ++i) {
        if (selections[i].Index == *index && screenshotTimestampMatchesSelection(ts, selections[i], fps)) {
          covered[i] = true;
          break;
        }
      }
    } else {
      loose.push_back(ts);
    }
  }
  st.logger->Debugf("screenshots: database inventory generation={} disc={} records={} usable_files_for_disc={}",
                    s.MediaBinding.PreparedGeneration, s.DiscID, records.size(), usable);
  std::sort(loose.begin(), loose.end());
  for (double ts : loose) {
    std::optional<size_t> nearest;
    for (size_t i = 0; i < selections.size(); ++i) {
      if (covered[i]) continue;
      if (!nearest || std::abs(selections[i].TimestampSeconds - ts) <
                          std::abs(selections[*nearest].TimestampSeconds - ts)) {
        nearest = i;
      }
    }
    if (nearest && screenshotTimestampMatchesSelection(ts, selections[*nearest], fps)) covered[*nearest] = true;
  }
  return covered;
}

std::vector<api::ScreenshotImage> loadFinalSelections(Context& ctx, const Service::State& st, const std::string& dir,
                                                      const api::ScreenshotSubject& s) {
  std::vector<api::ScreenshotImage> out;
  if (!st.media) return out;
  auto rows = st.media->ListFinalSelections(ctx, s.MediaBinding);
  if (!rows) {
    st.logger->Debugf("screenshots: failed to load final selections: {}", rows.error().message());
    return out;
  }
  for (const auto& row : *rows) {
    if (row.DiscID != s.DiscID) continue;
    std::string path(TrimSpace(row.ImagePath));
    if (path.empty() || !isAllowedImageExt(path) || !isPathWithinDir(dir, path)) continue;
    auto img = buildScreenshotImage(path, row.Order);
    if (!img) continue;
    std::string source(TrimSpace(row.Source));
    img->Purpose = api::ScreenshotPurpose(source == "menu" || source == "dvd_menu" ? "menu" : "final");
    img->DiscID = row.DiscID;
    img->DiscName = s.DiscName;
    out.push_back(std::move(*img));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Index < b.Index; });
  return out;
}

Result<api::ScreenshotPlan> planDisc(Context& ctx, const Service::State& st, const api::ScreenshotSubject& s,
                                     int64_t count) {
  api::Logger& log = *st.logger;
  auto run = [&]() -> Result<api::ScreenshotPlan> {
    if (ctx.Done()) return Wrap(*ctx.Err(), "context canceled");
    api::ScreenshotPlan plan;
    plan.MediaBinding = s.MediaBinding;
    plan.SourcePath = s.SourcePath;
    plan.DiscType = s.DiscType;
    if (count < 1) return ErrInvalidInput;
    videoInfo video = TRY(resolveVideoInfo(ctx, st.tmpRoot, log, s));
    plan.DurationSeconds = video.DurationSeconds;
    plan.FrameRate = video.FrameRate;
    plan.MetadataTimestamp = NowRFC3339();
    log.Debugf("screenshots: plan setup kind={} disc={} requested={} manual_frames={} duration_seconds={:.3f} "
               "frame_rate={:.3f} selected_path={}",
               screenshotSourceKind(s), screenshotLogField(s.DiscType), count, s.ManualFrames.size(),
               video.DurationSeconds, video.FrameRate, video.SourcePath);
    std::vector<api::ScreenshotSelection> selections;
    if (!s.ManualFrames.empty() && video.FrameRate > 0) {
      for (int64_t n : s.ManualFrames) {
        if (n <= 0) continue;
        selections.push_back(api::ScreenshotSelection{"", static_cast<int64_t>(selections.size()),
                                                      static_cast<double>(n) / video.FrameRate, n, "manual"});
      }
    }
    if (selections.empty() && video.DurationSeconds <= 0 && video.Segments.empty()) {
      auto ffmpeg = ResolveFFmpegExecutable();
      if (!ffmpeg) {
        log.Debugf("screenshots: duration fallback unavailable input={} err={}", video.SourcePath,
                   Redacted(ffmpeg.error()));
      } else if (auto d = probeVideoDuration(ctx, *st.runner, *ffmpeg, video.SourcePath)) {
        video.DurationSeconds = plan.DurationSeconds = *d;
        log.Debugf("screenshots: duration fallback resolved method=ffmpeg duration_seconds={:.3f} input={}", *d,
                   video.SourcePath);
      } else {
        if (ctx.Done()) return Wrap(*ctx.Err(), "screenshots: duration fallback canceled");
        if (d.error().Is(errFrameCorruption)) return d.error();
        log.Debugf("screenshots: duration fallback failed input={} err={}", video.SourcePath, Redacted(d.error()));
      }
    }
    if (selections.empty() && (video.DurationSeconds <= 0 || video.FrameRate <= 0)) {
      plan.RequiresManualFrames = true;
      log.Debugf("screenshots: manual frames required reason=missing_timing duration_seconds={:.3f} frame_rate={:.3f}",
                 video.DurationSeconds, video.FrameRate);
      return plan;
    }
    auto dir = layout::ReleaseTempDirFor(ctx, st.tmpRoot, s.SourcePath, layout::ReleaseNameParts(s.Release));
    if (!dir) return Wrap(dir.error(), "screenshots");
    if (selections.empty()) selections = buildScreenshotSelections(count, video.DurationSeconds, video.FrameRate, s);
    for (auto& sel : selections) sel.DiscID = s.DiscID;
    std::vector<api::Screenshot> records;
    auto covered = CoveredSelections(ctx, st, s, dir->Dir, selections, video.FrameRate, records);
    for (size_t i = 0; i < selections.size(); ++i) {
      if (!covered[i]) plan.SuggestedSelections.push_back(selections[i]);
    }
    std::string base = screenshotBaseName(s);
    plan.ExistingScreenshots =
        filterScreenshotsMatchingSelections(listExistingScreens(dir->Dir, base), selections, video.FrameRate);
    for (auto& img : plan.ExistingScreenshots) {
      img.DiscID = s.DiscID;
      img.DiscName = s.DiscName;
    }
    plan.FinalSelections =
        filterScreenshotsMatchingSelections(loadFinalSelections(ctx, st, dir->Dir, s), selections, video.FrameRate);
    restoreScreenshotTonemapping(plan.ExistingScreenshots, records);
    restoreScreenshotTonemapping(plan.FinalSelections, records);
    return plan;
  };
  auto out = run();
  if (!out) log.Warnf("screenshots: planning blocked err={}", Redacted(out.error()));
  return out;
}

// Runs a repository operation up to three times while the database is busy, sleeping 50,
// 100 and 150 ms after the failed attempts.
Result<void> retrySQLiteBusy(Context& ctx, const std::function<Result<void>()>& op) {
  std::optional<Error> last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (auto err = ctx.Err()) return Wrap(*err, "screenshots: sqlite retry canceled");
    auto r = op();
    if (r) return r;
    if (!db::IsBusyError(r.error())) return r;
    last = r.error();
    if (auto err = ctx.Err()) return Wrap(*err, "context canceled");
    // Cancellation is looked at between attempts only; the short waits run to their end.
    Context::Background().WithoutCancel().Sleep(std::chrono::milliseconds(50 * (attempt + 1))).value();
  }
  return *last;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Drops the image URL of every imported tracker record whose downloaded copy was the deleted
// file, recording the user's deletion first.
std::vector<Error> removeTrackerImageReference(Context& ctx, const Service::State& st, const std::string& dir,
                                               const std::string& target, const api::ScreenshotSubject& subject) {
  std::vector<Error> errors;
  api::Logger& log = *st.logger;
  if (!st.trackers || TrimSpace(dir).empty() || TrimSpace(target).empty()) return errors;
  std::vector<api::TrackerMetadata> records;
  if (!TrimSpace(subject.SourcePath).empty()) {
    auto listed = st.trackers->ListTrackerMetadataByPath(ctx, subject.SourcePath);
    if (!listed) {
      log.Warnf("screenshots: failed to load tracker metadata for delete err={}", Redacted(listed.error()));
      errors.push_back(Wrap(listed.error(), "load tracker metadata"));
    } else {
      records = *listed;
      if (!records.empty()) log.Tracef("screenshots: using stored tracker metadata for delete records={}", records.size());
    }
  }
  for (auto record : records) {
    if (record.ImageURLs.empty()) continue;
    log.Tracef("screenshots: scan tracker images tracker={} urls={}", record.Tracker, record.ImageURLs.size());
    std::string tdir = trackerDirName(record.Tracker);
    std::vector<std::string> kept;
    bool dropped = false;
    for (size_t i = 0; i < record.ImageURLs.size(); ++i) {
      const std::string& url = record.ImageURLs[i];
      bool match = false;
      for (const auto& candidate : trackerImageArtifactPaths(dir, tdir, url, static_cast<int64_t>(i))) {
        std::error_code ec;
        if (pathing::SamePath(fs::absolute(candidate, ec).string(), target)) {
          match = true;
          break;
        }
      }
      if (match) {
        dropped = true;
        log.Tracef("screenshots: tracker image match tracker={} file={}", record.Tracker, target);
      } else {
        kept.push_back(url);
      }
    }
    if (!dropped) continue;
    record.ImageURLs = kept;
    if (TrimSpace(record.SourcePath).empty()) record.SourcePath = subject.SourcePath;
    api::TrackerTimestamp marker{trackers::TrackerAssetProvenanceKey(record) + ":user_deleted", Time::Now().UTC()};
    auto saved = retrySQLiteBusy(ctx, [&] { return st.trackers->SaveTrackerTimestamp(ctx, marker); });
    if (!saved) {
      log.Warnf("screenshots: failed to record tracker image deletion tracker={} err={}", record.Tracker,
                Redacted(saved.error()));
      errors.push_back(Wrap(saved.error(), "record tracker image deletion"));
      continue;
    }
    auto updated = retrySQLiteBusy(ctx, [&] { return st.trackers->SaveTrackerMetadata(ctx, record); });
    if (!updated) {
      log.Warnf("screenshots: failed to update tracker metadata tracker={} err={}", record.Tracker,
                Redacted(updated.error()));
      errors.push_back(Wrap(updated.error(), "update tracker metadata"));
    } else {
      log.Tracef("screenshots: updated tracker metadata tracker={} remaining={}", record.Tracker, kept.size());
    }
  }
  return errors;
}

// Links the images known from trackers and filters the tracker images of the plan's
// inventory. Without a claimable release directory the plan stays as it is.
void addTrackerImageInventory(Context& ctx, const Service::State& st, const api::ScreenshotSubject& subject,
                              api::ScreenshotPlan& plan) {
  auto claimed = layout::ReleaseTempDirFor(ctx, st.tmpRoot, subject.SourcePath, layout::ReleaseNameParts(subject.Release));
  if (!claimed) return;
  const std::string& dir = claimed->Dir;
  const trackers::Registry* registry = st.registry.get();
  auto records = loadTrackerMetadata(ctx, st.trackers, registry, *st.logger, subject.SourcePath);
  int64_t height = imageevidence::ResolutionHeight(subject.Release.Resolution);
  bool tolerant = EqualFold(subject.DiscType, "DVD");
  auto links = buildTrackerImageLinks(records, dir, registry, height, tolerant);
  if (st.media) {
    if (auto uploaded = st.media->ListUploadedImagesByPath(ctx, subject.MediaBinding)) {
      for (auto& link : links) {
        if (link.URL.empty()) continue;
        for (const auto& u : *uploaded) {
          if (u.RawURL == link.URL || u.ImgURL == link.URL) {
            link.Tonemapping = u.Tonemapping;
            link.ContentSHA256 = u.ContentSHA256;
            break;
          }
        }
      }
    }
  }
  plan.TrackerImageLinks = links;
  plan.FinalSelections =
      filterProtectedTrackerFinalSelections(plan.FinalSelections, links, records, registry, dir, height, tolerant);
  plan.ExistingTrackerScreenshots = filterUnlinkedTrackerScreens(listTrackerScreens(dir, screenshotBaseName(subject)),
                                                                 links, records, registry, dir, height, tolerant);
  plan.FinalSelections = mergeTrackerImagesIntoFinalSelections(std::move(plan.FinalSelections), links);
}

}  // namespace

std::vector<api::ScreenshotSelection> buildScreenshotSelections(int64_t count, double duration, double fps,
                                                                const api::ScreenshotSubject& s) {
  std::vector<api::ScreenshotSelection> out;
  if (count < 1 || duration <= 0 || fps <= 0) return out;
  auto total = static_cast<int64_t>(duration * fps);
  bool tv = EqualFold(s.MediaCategory, "TV");
  auto start = static_cast<int64_t>((tv ? 0.1 : 0.05) * static_cast<double>(total));
  auto end = static_cast<int64_t>(0.9 * static_cast<double>(total));
  int64_t step = count > 1 ? (end - start) / count : 0;
  for (int64_t j = 0; j < count; ++j) {
    int64_t frame = start + j * step;
    out.push_back(api::ScreenshotSelection{"", j, static_cast<double>(frame) / fps, frame, "auto"});
  }
  return out;
}

Service::Service(const config::Config& cfg, std::shared_ptr<api::Logger> logger, std::string tmp_root,
                 std::shared_ptr<Runner> runner, api::MediaAssetRepository* media,
                 api::TrackerStateRepository* trackers, std::shared_ptr<const trackers::Registry> registry) {
  state_.cfg = cfg.ScreenshotHandling;
  state_.logger = logger ? std::move(logger) : std::make_shared<api::NopLogger>();
  state_.tmpRoot = std::move(tmp_root);
  state_.runner = runner ? std::move(runner) : std::make_shared<CommandRunner>();
  state_.media = media;
  state_.trackers = trackers;
  state_.registry = std::move(registry);
}

std::unique_ptr<Service> NewServiceWithRepo(const config::Config& cfg, std::shared_ptr<api::Logger> logger,
                                            std::string tmp_root, api::MediaAssetRepository* media,
                                            api::TrackerStateRepository* trackers,
                                            std::shared_ptr<const trackers::Registry> registry) {
  return std::make_unique<Service>(cfg, std::move(logger), std::move(tmp_root), std::make_shared<CommandRunner>(),
                                   media, trackers, std::move(registry));
}

Result<std::vector<api::ScreenshotLinkedImage>> Service::ReusableTrackerImageLinks(Context& ctx,
                                                                                  std::string_view source_path,
                                                                                  std::string_view disc_type,
                                                                                  const api::ReleaseInfo& release) {
  std::shared_ptr<api::Logger> log = logging::FromContext(ctx, state_.logger);
  auto claimed = layout::ReleaseTempDirFor(ctx, state_.tmpRoot, source_path, layout::ReleaseNameParts(release));
  if (!claimed) return Wrap(claimed.error(), "screenshots: reusable tracker images");
  auto records = loadTrackerMetadata(ctx, state_.trackers, state_.registry.get(), *log, source_path);
  return buildTrackerImageLinks(records, claimed->Dir, state_.registry.get(),
                                imageevidence::ResolutionHeight(release.Resolution), EqualFold(disc_type, "DVD"));
}

Result<api::ScreenshotPlan> Service::Plan(Context& ctx, const api::ScreenshotSubject& subject, int64_t count) {
  State st = state_;
  st.logger = logging::FromContext(ctx, state_.logger);
  auto run = [&]() -> Result<api::ScreenshotPlan> {
    if (st.media && !subject.MediaBinding.Valid()) return ErrInvalidInput;
    auto discs = screenshotDiscs(subject);
    int64_t n = count > 0 ? count : subject.DefaultCount > 0 ? subject.DefaultCount : st.cfg.Screens;
    if (n <= 0) return ErrInvalidInput;
    auto disc_count = static_cast<int64_t>(discs.size());
    int64_t total = std::max(n, disc_count);
    api::ScreenshotPlan plan;
    plan.MediaBinding = subject.MediaBinding;
    plan.SourcePath = subject.SourcePath;
    plan.DiscType = subject.DiscType;
    plan.MetadataTimestamp = NowRFC3339();
    bool first = true;
    for (int64_t i = 0; i < disc_count; ++i) {
      int64_t share = total / disc_count + (i < total % disc_count ? 1 : 0);
      auto disc_subject = screenshotSubjectForDisc(subject, discs[i]);
      auto r = planDisc(ctx, st, disc_subject, share);
      if (!r) {
        if (disc_count == 1 || IsCancelOrCorruption(ctx, r.error())) return r.error();
        plan.Discs.push_back(api::ScreenshotDiscPlan{discs[i].ID, discs[i].Name, 0, 0, {}});
        continue;
      }
      if (first) {
        plan.DurationSeconds = r->DurationSeconds;
        plan.FrameRate = r->FrameRate;
        first = false;
      }
      for (auto& x : r->SuggestedSelections) plan.SuggestedSelections.push_back(x);
      for (auto& x : r->ExistingScreenshots) plan.ExistingScreenshots.push_back(x);
      for (auto& x : r->FinalSelections) plan.FinalSelections.push_back(x);
      for (auto& x : r->PreviewImages) plan.PreviewImages.push_back(x);
      plan.RequiresManualFrames = plan.RequiresManualFrames || r->RequiresManualFrames;
      plan.Discs.push_back(api::ScreenshotDiscPlan{discs[i].ID, discs[i].Name, r->DurationSeconds, r->FrameRate,
                                                   r->SuggestedSelections});
    }
    addTrackerImageInventory(ctx, st, subject, plan);
    plan.FinalSelections = orderScreenshotImagesByDisc(plan.FinalSelections, discs);
    st.logger->Tracef(
        "screenshots: capture plan inventory suggested_frames={} matching_disk_images={} tracker_links={} "
        "unlinked_tracker_images={} planned_final_images={}",
        plan.SuggestedSelections.size(), plan.ExistingScreenshots.size(), plan.TrackerImageLinks.size(),
        plan.ExistingTrackerScreenshots.size(), plan.FinalSelections.size());
    return plan;
  };
  auto out = run();
  if (!out) st.logger->Warnf("screenshots: planning blocked err={}", Redacted(out.error()));
  return out;
}

Result<void> Service::Delete(Context& ctx, const api::ScreenshotSubject& subject, std::string_view path) {
  State st = state_;
  st.logger = logging::FromContext(ctx, state_.logger);
  api::Logger& log = *st.logger;
  if (ctx.Done()) return Wrap(*ctx.Err(), "context canceled");
  std::string trimmed(TrimSpace(path));
  if ((st.media && !subject.MediaBinding.Valid()) || trimmed.empty()) return ErrInvalidInput;
  log.Tracef("screenshots: delete requested path={}", trimmed);
  auto dir = layout::ReleaseTempDirFor(ctx, st.tmpRoot, subject.SourcePath, layout::ReleaseNameParts(subject.Release));
  if (!dir) return Wrap(dir.error(), "screenshots");
  std::error_code ec;
  fs::path abs_target = fs::absolute(trimmed, ec);
  if (ec) return Wrap(Error::New(ec.message()), "screenshots: resolve delete target path");
  fs::path abs_dir = fs::absolute(dir->Dir, ec);
  if (ec) return Wrap(Error::New(ec.message()), "screenshots: resolve temp path");
  std::string target = abs_target.lexically_normal().string();
  if (!isPathWithinDir(abs_dir.string(), target)) return ErrInvalidInput;
  log.Tracef("screenshots: delete resolved abs_target={} tmp_dir={}", target, abs_dir.string());
  if (!isAllowedImageExt(target)) return ErrInvalidInput;

  std::vector<Error> cleanup;
  std::vector<std::string> targets = {target};
  if (st.media) {
    struct stat target_stat{};
    bool target_ok = ::stat(target.c_str(), &target_stat) == 0;
    auto offer = [&](const std::string& candidate_raw) {
      std::string candidate(TrimSpace(candidate_raw));
      if (candidate.empty() || std::find(targets.begin(), targets.end(), candidate) != targets.end()) return;
      struct stat cs{};
      bool alias = pathing::SamePath(candidate, target) ||
                   (target_ok && ::stat(candidate.c_str(), &cs) == 0 && SameFile(cs, target_stat));
      if (!alias) return;
      targets.push_back(candidate);
      log.Tracef("screenshots: delete alias resolved stored={} requested={}", candidate, target);
    };
    std::vector<api::Screenshot> shots;
    auto r1 = retrySQLiteBusy(ctx, [&]() -> Result<void> {
      auto l = st.media->ListScreenshotsByPath(ctx, subject.MediaBinding);
      if (!l) return Wrap(l.error(), "load screenshot records");
      shots = *l;
      return Ok();
    });
    if (!r1) {
      log.Warnf("screenshots: failed to load screenshot records for delete err={}", Redacted(r1.error()));
      cleanup.push_back(r1.error());
    }
    for (const auto& s : shots) offer(s.ImagePath);
    std::vector<api::ScreenshotFinalSelection> finals;
    auto r2 = retrySQLiteBusy(ctx, [&]() -> Result<void> {
      auto l = st.media->ListFinalSelections(ctx, subject.MediaBinding);
      if (!l) return Wrap(l.error(), "load final selections");
      finals = *l;
      return Ok();
    });
    if (!r2) {
      log.Warnf("screenshots: failed to load final selections for delete err={}", Redacted(r2.error()));
      cleanup.push_back(r2.error());
    }
    for (const auto& f : finals) offer(f.ImagePath);
  }

  if (::unlink(target.c_str()) != 0) {
    if (errno != ENOENT) return Wrap(Error::New(std::strerror(errno)), "screenshots: remove captured image");
    log.Debugf("screenshots: image already missing: {}", target);
  } else {
    log.Tracef("screenshots: image deleted from disk: {}", target);
  }
  std::vector<std::string> kept = {target};
  for (size_t i = 1; i < targets.size(); ++i) {
    struct stat s{};
    if (::stat(targets[i].c_str(), &s) == 0) continue;  // another name of data that still exists
    if (errno == ENOENT) {
      kept.push_back(targets[i]);
    } else {
      cleanup.push_back(Wrap(Error::New(std::strerror(errno)), "inspect stored delete target"));
    }
  }
  if (st.media) {
    for (const auto& t : kept) {
      log.Tracef("screenshots: deleting db records for {}", t);
      auto r = retrySQLiteBusy(ctx, [&] { return st.media->DeleteScreenshot(ctx, subject.MediaBinding, t); });
      if (!r) {
        log.Warnf("screenshots: failed to delete screenshot record target={} err={}", t, Redacted(r.error()));
        cleanup.push_back(Wrap(r.error(), "delete screenshot record"));
      } else {
        log.Tracef("screenshots: deleted screenshot record for {}", t);
      }
      auto f = retrySQLiteBusy(ctx, [&] { return st.media->DeleteFinalSelection(ctx, subject.MediaBinding, t); });
      if (!f) {
        log.Warnf("screenshots: failed to delete final selection target={} err={}", t, Redacted(f.error()));
        cleanup.push_back(Wrap(f.error(), "delete final selection"));
      } else {
        log.Tracef("screenshots: deleted final selection for {}", t);
      }
    }
  }
  for (auto& e : removeTrackerImageReference(ctx, st, abs_dir.string(), target, subject)) cleanup.push_back(e);
  if (!cleanup.empty()) return Wrap(Join(cleanup), "screenshots: delete cleanup incomplete");
  return Ok();
}

}  // namespace strev::screenshots
