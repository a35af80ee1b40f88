// What a screenshot subject resolves to: the file or ISO playlist to read, its timing,
// geometry and HDR evidence, and for a DVD title its VOB files and their timings.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "base/strings.h"
#include "mediafacts/dudivedod.h"
#include "metadata/discparse/discparse.h"
#include "pathing/layout.h"
#include "redaction/redaction.h"
#include "services/screenshots/internal.h"

namespace strev::screenshots {
namespace {

namespace fs = std::filesystem;

constexpr double kDefaultFrameRate = 24;
constexpr double kDVDSegmentTolerance = 5;

using Track = mediafacts::DudivEdodTrack;

std::string trackString(const Track& track, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    auto it = track.find(name);
    if (it == track.end() || it->second.is_null()) continue;
    std::string v;
    if (it->second.is_string()) v = std::string(TrimSpace(it->second.as_string()));
    else if (it->second.is_number()) v = std::string(TrimSpace(it->second.number_literal()));
    else if (it->second.is_bool()) v = it->second.as_bool() ? "true" : "false";
    if (!v.empty()) return v;
  }
  return "";
}

std::string trackType(const Track& t) { return ToLower(trackString(t, {"@type"})); }

double parseDurationValue(std::string_view text) {
  std::string_view t = TrimSpace(text);
  if (t.empty()) return 0;
  if (t.find(':') != std::string_view::npos) return parseDurationSeconds(t);
  if (double v = parseDurationTokens(t); v > 0) return v;
  if (double v = parseFloat(t); v > 0) return v;
  return 0;
}

double dudivEdodDurationSeconds(const std::vector<Track>& tracks) {
  for (const auto& t : tracks) {
    std::string type = trackType(t);
    if (type != "general" && type != "video") continue;
    if (double v = parseDurationValue(trackString(t, {"Duration"})); v > 0) return v;
    if (double v = parseDurationValue(trackString(t, {"Duration/String3", "Duration/String2", "Duration/String"}));
        v > 0) {
      return v;
    }
  }
  return 0;
}

double dudivEdodFrameRate(const std::vector<Track>& tracks) {
  for (const auto& t : tracks) {
    if (trackType(t) != "video") continue;
    if (double v = parseFloat(trackString(t, {"FrameRate", "FrameRate_Original", "FrameRate_Num"})); v > 0) return v;
  }
  return 0;
}

double parseAspectFloat(std::string_view text) {
  std::string_view t = TrimSpace(text);
  if (t.empty()) return 0;
  size_t colon = t.find(':');
  if (colon == std::string_view::npos) return parseFloat(t);
  double a = parseFloat(t.substr(0, colon)), b = parseFloat(t.substr(colon + 1));
  return a > 0 && b > 0 ? a / b : 0;
}

void dudivEdodVideoGeometry(const std::vector<Track>& tracks, videoInfo& v) {
  v.WidthScale = v.HeightScale = 1;
  auto it = std::find_if(tracks.begin(), tracks.end(), [](const Track& t) { return trackType(t) == "video"; });
  if (it == tracks.end()) return;
  v.Width = digitsOnly(trackString(*it, {"Width"}));
  v.Height = digitsOnly(trackString(*it, {"Height"}));
  if (v.Width <= 0 || v.Height <= 0) return;
  double par = parseAspectFloat(trackString(*it, {"PixelAspectRatio"}));
  if (par <= 0) par = 1;
  double dar = parseAspectFloat(trackString(*it, {"DisplayAspectRatio"}));
  if (dar <= 0) dar = 16.0 / 9.0;
  if (par == 1) return;
  if (par > 1) {
    v.WidthScale = par;
    return;
  }
  double product = dar * static_cast<double>(v.Height);
  if (product > 0) v.HeightScale = static_cast<double>(v.Width) / product;
}

Result<std::vector<Track>> loadDudivEdodDoc(std::string_view path) {
  if (TrimSpace(path).empty()) return std::vector<Track>{};
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) return Wrap(Error::New(std::strerror(errno)), "screenshots: read dudivedod document");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = mediafacts::ParseDudivEdodDocument(text);
  if (!doc) return Wrap(doc.error(), "screenshots: unmarshal dudivedod document");
  return std::move(doc->Media.Track);
}

bool IsDir(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Walks a tree in lexical order; `visit` returns true to stop. Context ends the walk.
Result<std::optional<std::string>> WalkFirst(Context& ctx, const fs::path& root,
                                             const std::function<bool(const fs::directory_entry&)>& visit) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (const auto& e : fs::directory_iterator(root, ec)) entries.push_back(e);
  if (ec) return Error::New(ec.message());
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& e : entries) {
    if (ctx.Done()) return Wrap(*ctx.Err(), "context canceled");
    if (visit(e)) return std::optional<std::string>(e.path().string());
    std::error_code e2;
    if (e.is_directory(e2) && !e.is_symlink(e2)) {
      auto sub = TRY(WalkFirst(ctx, e.path(), visit));
      if (sub) return sub;
    }
  }
  return std::optional<std::string>();
}

std::string NormalizedPlaylist(const api::ScreenshotSubject& s) {
  return s.SelectedBDMVPlaylists.empty() ? "" : discparse::NormalizePlaylistName(s.SelectedBDMVPlaylists[0].File);
}

Result<std::optional<discparse::DiscTally>> loadDiscTally(Context& ctx, const std::string& tmp_root,
                                                          const api::ScreenshotSubject& s) {
  std::string root = screenshotCaptureRoot(s);
  if (s.BluRayISO) {
    if (TrimSpace(s.DiscTallySummary).empty()) {
      return Error::New("screenshots: prepared ISO playlist summary is unavailable");
    }
    return std::optional(discparse::ParseDiscTallySummary(s.DiscTallySummary, "", root));
  }
  std::string_view type = TrimSpace(s.DiscType);
  if (!(EqualFold(type, "BDMV") || EqualFold(type, "DVD")) || TrimSpace(tmp_root).empty()) {
    return std::optional<discparse::DiscTally>();
  }
  auto dir = layout::ReleaseTempDirFor(ctx, tmp_root, s.SourcePath, layout::ReleaseNameParts(s.Release));
  if (!dir) return Wrap(dir.error(), "screenshots");
  std::string d = dir->Dir;
  if (!TrimSpace(s.DiscID).empty()) {
    auto disc = layout::DiscTempDir(d, TrimSpace(s.DiscID));
    if (!disc) return Wrap(disc.error(), "screenshots");
    d = *disc;
  }
  std::string path = layout::BDMVSummaryPath(d, NormalizedPlaylist(s));
  if (path.empty()) return std::optional<discparse::DiscTally>();
  std::ifstream in(path, std::ios::binary);
  if (!in) return Wrap(Error::New(std::strerror(errno)), "screenshots: read BDMV summary");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parts = discparse::SplitDiscTallyReport(text);
  return std::optional(discparse::ParseDiscTallySummary(parts.Summary, parts.Files, root));
}

double parseFPS(const std::optional<discparse::DiscTally>& report) {
  if (!report || report->Video.empty()) return 0;
  std::string fps(TrimSpace(report->Video[0].FPS));
  if (fps.size() >= 3 && fps.ends_with("fps")) fps.resize(fps.size() - 3);
  return parseFloat(fps);
}

Result<std::string> selectBDMVFile(Context& ctx, const std::string& root, const discparse::DiscTally* report) {
  if (!report || report->Files.empty()) return Error::New("screenshots: disctally files missing");
  const discparse::BDFile* best = &report->Files[0];
  double best_len = parseDurationSeconds(best->Length);
  for (const auto& f : report->Files) {
    double len = parseDurationSeconds(f.Length);
    if (len > best_len) {
      best = &f;
      best_len = len;
    }
  }
  if (best->File.empty()) return Error::New("screenshots: no disctally file selected");
  return findBDMVFile(ctx, root, best->File);
}

struct Selected {
  std::string path;
  bool selected = false;
};

Result<Selected> selectBDMVFileFromMetadata(Context& ctx, const api::ScreenshotSubject& s) {
  const api::PlaylistItem* best = nullptr;
  for (const auto& pl : s.SelectedBDMVPlaylists) {
    for (const auto& item : pl.Items) {
      if (TrimSpace(item.File).empty()) continue;
      if (!best || item.Size > best->Size) best = &item;
    }
  }
  std::string video(TrimSpace(s.VideoPath));
  if (best && best->Size > 0) {
    std::string name(TrimSpace(best->File));
    if (!video.empty() && EqualFold(fs::path(video).filename().string(), name)) return Selected{video, true};
    auto found = TRY(findBDMVFile(ctx, screenshotCaptureRoot(s), name));
    return Selected{found, true};
  }
  if (!video.empty()) return Selected{video, true};
  return Selected{};
}

Result<videoInfo> resolveISOVideoInfo(Context& ctx, const std::string& tmp_root, const api::ScreenshotSubject& s) {
  std::string root = screenshotCaptureRoot(s);
  std::string name = root.substr(root.find_last_of("/\\") == std::string::npos ? 0 : root.find_last_of("/\\") + 1);
  size_t dot = name.rfind('.');
  if (s.DiscType != "BDMV" || dot == std::string::npos || !EqualFold(name.substr(dot), ".iso")) {
    return Error::New("screenshots: invalid 3D Blu-ray ISO source");
  }
  std::string playlist = NormalizedPlaylist(s);
  std::string digits = ToUpper(playlist);
  if (digits.ends_with(".MPLS")) digits.resize(digits.size() - 5);
  if (digits.size() != 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Error::New("screenshots: 3D Blu-ray ISO requires a valid explicit playlist");
  }
  double duration = 0;
  bool found = false;
  for (const auto& pl : s.SelectedBDMVPlaylists) {
    if (EqualFold(pl.File, playlist)) {
      duration = pl.Duration;
      found = true;
      break;
    }
  }
  if (!found || !(duration > 0) || std::isinf(duration)) {
    return Error::New("screenshots: selected ISO playlist has no usable duration");
  }
  auto report = TRY(loadDiscTally(ctx, tmp_root, s));
  if (!report || !EqualFold(discparse::NormalizePlaylistName(report->Playlist), playlist)) {
    return Error::New("screenshots: selected ISO playlist report is unavailable or stale");
  }
  double fps = parseFPS(report);
  if (!(fps > 0)) return Error::New("screenshots: selected ISO playlist report has no usable frame rate");
  videoInfo v;
  v.HDRFacts = s.HDRFacts;
  v.Playlist = std::to_string(std::stoi(digits));
  v.SourcePath = root;
  v.DurationSeconds = duration;
  v.FrameRate = fps;
  return v;
}

std::optional<std::pair<std::string, int>> parseDVDVOBName(std::string_view name) {
  std::string n = ToUpper(TrimSpace(name));
  if (n.starts_with("VTS_")) n = n.substr(4);
  if (n.ends_with(".VOB")) n.resize(n.size() - 4);
  auto parts = Split(n, "_");
  if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) return std::nullopt;
  if (!std::all_of(parts[1].begin(), parts[1].end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::pair(std::string(parts[0]), std::stoi(std::string(parts[1])));
}

Result<std::string> findVideoTS(Context& ctx, std::string_view root_text) {
  std::string root(root_text);
  struct stat st{};
  if (::stat(root.c_str(), &st) != 0) {
    return Wrap(Error::New(std::strerror(errno)), "screenshots: stat DVD root");
  }
  if (S_ISDIR(st.st_mode)) {
    if (EqualFold(fs::path(root).filename().string(), "VIDEO_TS")) return root;
    std::string child = (fs::path(root) / "VIDEO_TS").string();
    if (IsDir(child)) return child;
  }
  auto found = WalkFirst(ctx, root, [](const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_directory(ec) && EqualFold(e.path().filename().string(), "VIDEO_TS");
  });
  if (!found) {
    if (found.error().Is(ErrCanceled)) return found.error();
    return Wrap(found.error(), "screenshots: scan VIDEO_TS");
  }
  if (!*found) return Error::New("screenshots: VIDEO_TS not found");
  return **found;
}

}  // namespace

std::string screenshotCaptureRoot(const api::ScreenshotSubject& s) {
  std::string_view root = TrimSpace(s.DiscRoot);
  return std::string(root.empty() ? TrimSpace(s.SourcePath) : root);
}

Result<std::string> findBDMVFile(Context& ctx, std::string_view root, std::string_view name) {
  std::string_view r = TrimSpace(root), n = TrimSpace(name);
  if (r.empty()) return Error::New("screenshots: BDMV root required");
  if (n.empty()) return Error::New("screenshots: BDMV file required");
  auto found = WalkFirst(ctx, fs::path(r), [&](const fs::directory_entry& e) {
    std::error_code ec;
    return !e.is_directory(ec) && EqualFold(e.path().filename().string(), n);
  });
  if (!found) {
    if (found.error().Is(ErrCanceled)) return Error::New("screenshots: BDMV file not found");
    return Wrap(found.error(), "screenshots: scan BDMV files");
  }
  if (!*found) return Error::New("screenshots: BDMV file not found");
  return **found;
}

Result<std::vector<std::string>> selectDVDVOBs(Context& ctx, std::string_view root) {
  std::string video_ts = TRY(findVideoTS(ctx, root));
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (const auto& e : fs::directory_iterator(video_ts, ec)) entries.push_back(e);
  if (ec) return Wrap(Error::New(ec.message()), "screenshots: read VIDEO_TS directory");
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  struct VOB {
    std::string path;
    int index;
    int64_t size;
  };
  std::map<std::string, std::pair<int64_t, std::vector<VOB>>> sets;
  for (const auto& e : entries) {
    if (ctx.Done()) return Wrap(*ctx.Err(), "context canceled");
    std::string upper = ToUpper(e.path().filename().string());
    if (!upper.starts_with("VTS_") || !upper.ends_with(".VOB")) continue;
    auto parsed = parseDVDVOBName(upper);
    if (!parsed || parsed->second <= 0) continue;
    std::error_code e2;
    auto size = e.file_size(e2);
    if (e2) continue;
    auto& set = sets[parsed->first];
    set.first += static_cast<int64_t>(size);
    set.second.push_back({e.path().string(), parsed->second, static_cast<int64_t>(size)});
  }
  const std::vector<VOB>* chosen = nullptr;
  int64_t best = 0;
  for (auto& [name, set] : sets) {
    if (set.first > best) {
      best = set.first;
      chosen = &set.second;
    }
  }
  if (!chosen) return Error::New("screenshots: no dvd vob found");
  std::vector<VOB> vobs = *chosen;
  std::sort(vobs.begin(), vobs.end(), [](const VOB& a, const VOB& b) {
    if (a.index != b.index) return a.index < b.index;
    if (a.size != b.size) return a.size > b.size;
    return a.path < b.path;
  });
  std::vector<std::string> out;
  for (const auto& v : vobs) out.push_back(v.path);
  return out;
}

Result<videoInfo> resolveVideoInfo(Context& ctx, const std::string& tmp_root, api::Logger& log,
                                   const api::ScreenshotSubject& s) {
  if (s.BluRayISO) return resolveISOVideoInfo(ctx, tmp_root, s);
  std::string base(TrimSpace(s.VideoPath));
  if (base.empty()) base = screenshotCaptureRoot(s);
  if (base.empty()) return Error::New("screenshots: source path required");
  std::string kind = screenshotSourceKind(s), disc = screenshotLogField(s.DiscType);
  log.Tracef(
      "screenshots: video info input kind={} disc={} source_path={} video_path={} dudivedod_present={} "
      "selected_playlists={} tvpack={}",
      kind, disc, s.SourcePath, s.VideoPath, !TrimSpace(s.DudivEdodJSONPath).empty(), s.SelectedBDMVPlaylists.size(),
      s.TVPack);
  std::vector<Track> tracks;
  if (auto doc = loadDudivEdodDoc(s.DudivEdodJSONPath)) {
    tracks = std::move(*doc);
  } else {
    log.Debugf("screenshots: dudivedod timing unavailable err={}", redaction::RedactValue(doc.error().message()));
  }
  videoInfo v;
  v.DurationSeconds = dudivEdodDurationSeconds(tracks);
  v.FrameRate = dudivEdodFrameRate(tracks);
  dudivEdodVideoGeometry(tracks, v);
  api::HDRFacts doc_hdr = mediafacts::HDRFromDudivEdodDocument(tracks);
  v.HDRFacts = doc_hdr.Status == "complete" ? doc_hdr : s.HDRFacts;
  bool doc_fps = v.FrameRate > 0;
  bool doc_duration = v.DurationSeconds > 0;
  if (!doc_fps) v.FrameRate = kDefaultFrameRate;
  log.Tracef(
      "screenshots: dudivedod timing duration_seconds={:.3f} frame_rate={:.3f} width={} height={} width_scale={:.3f} "
      "height_scale={:.3f}",
      v.DurationSeconds, v.FrameRate, v.Width, v.Height, v.WidthScale, v.HeightScale);
  std::string type(TrimSpace(s.DiscType));
  if (EqualFold(type, "BDMV")) {
    auto sel = TRY(selectBDMVFileFromMetadata(ctx, s));
    if (sel.selected) {
      v.SourcePath = sel.path;
      log.Tracef("screenshots: BDMV source selected method=metadata path={}", sel.path);
    }
    log.Tracef("screenshots: BDMV summary lookup tmp_root_present={} playlist={}", !TrimSpace(tmp_root).empty(),
               NormalizedPlaylist(s));
    auto report = TRY(loadDiscTally(ctx, tmp_root, s));
    if (!report) {
      log.Tracef("screenshots: BDMV summary not available");
    } else {
      if (!doc_duration) v.DurationSeconds = parseDurationSeconds(report->Length);
      if (!doc_fps && parseFPS(report) > 0) v.FrameRate = parseFPS(report);
      if (v.SourcePath.empty()) {
        auto chosen = selectBDMVFile(ctx, screenshotCaptureRoot(s), &*report);
        if (!chosen) {
          log.Debugf("screenshots: BDMV source selection unavailable err={}",
                     redaction::RedactValue(chosen.error().message()));
        } else {
          v.SourcePath = *chosen;
          log.Tracef("screenshots: BDMV source selected method=disctally path={}", *chosen);
        }
      }
      log.Tracef("screenshots: BDMV summary applied duration_seconds={:.3f} frame_rate={:.3f} files={}",
                 v.DurationSeconds, v.FrameRate, report->Files.size());
    }
  }
  if (EqualFold(type, "DVD")) {
    std::string root = screenshotCaptureRoot(s);
    log.Tracef("screenshots: DVD source selection root={}", root);
    auto vobs = TRY(selectDVDVOBs(ctx, root));
    v.SourcePath = vobs[0];
    if (vobs.size() >= 2) {
      for (const auto& p : vobs) v.Segments.push_back(videoSegment{p, 0, 0});
    }
    log.Tracef("screenshots: DVD source selected path={} segments={}", v.SourcePath, v.Segments.size());
  }
  if (v.SourcePath.empty()) {
    v.SourcePath = base;
    log.Tracef("screenshots: video source selected method=base path={}", base);
  }
  log.Debugf("screenshots: video info resolved kind={} disc={} duration_seconds={:.3f} frame_rate={:.3f} selected_path={}",
             kind, disc, v.DurationSeconds, v.FrameRate, v.SourcePath);
  return v;
}

Result<void> resolveDVDVideoSegmentTimings(Context& ctx, Runner& runner, const std::string& ffmpeg,
                                           std::vector<videoSegment>& segments, double title, api::Logger& log) {
  if (segments.empty()) return Ok();
  double start = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    size_t n = i + 1;
    auto probed = probeVideoDuration(ctx, runner, ffmpeg, segments[i].SourcePath);
    if (!probed) return Wrap(probed.error(), fmt::format("screenshots: probe DVD segment {} duration", n));
    double d = *probed;
    if (std::isnan(d) || std::isinf(d) || d <= 0) return Errorf("screenshots: DVD segment {} has invalid duration", n);
    if (title > 0) {
      double remaining = title - start;
      if (remaining <= 0) return Errorf("screenshots: DVD segment {} exceeds title duration", n);
      bool last = i + 1 == segments.size();
      if (!last && d >= remaining) return Errorf("screenshots: DVD segment {} consumes remaining title duration", n);
      if (last && d - remaining > kDVDSegmentTolerance) {
        log.Debugf(
            "screenshots: DVD segment timing reconciled segment={} decision=use_title_remainder start_seconds={:.3f} "
            "probed_seconds={:.3f} remaining_seconds={:.3f} difference_seconds={:.3f} title_seconds={:.3f}",
            n, start, d, remaining, d - remaining, title);
        d = remaining;
      }
    }
    segments[i].StartSeconds = start;
    segments[i].DurationSeconds = d;
    log.Tracef("screenshots: DVD segment timing measured segment={} start_seconds={:.3f} duration_seconds={:.3f} input={}",
               i, start, d, segments[i].SourcePath);
    start += d;
  }
  if (title > 0 && std::abs(start - title) > kDVDSegmentTolerance) {
    return Error::New("screenshots: DVD segment durations contradict title duration");
  }
  return Ok();
}

std::vector<segmentCandidate> resolveSegmentCandidates(double t, const videoInfo& v) {
  const auto& segs = v.Segments;
  if (segs.empty()) return {segmentCandidate{v.SourcePath, t, -1, 0}};
  auto usable = [&](size_t i) { return !segs[i].SourcePath.empty() && segs[i].DurationSeconds > 0; };
  size_t a = 0;
  double b = t;
  bool chosen = false;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (!usable(i)) continue;
    if (t <= 0) {
      a = i;
      b = 0;
      chosen = true;
      break;
    }
    if (t < segs[i].StartSeconds + segs[i].DurationSeconds) {
      a = i;
      b = std::max(0.0, t - segs[i].StartSeconds);
      chosen = true;
      break;
    }
    a = i + 1;
  }
  if (!chosen && a >= segs.size()) {
    a = segs.size() - 1;
    double d = segs[a].DurationSeconds;
    b = d > 0.5 ? d - 0.5 : d;
  }
  b = std::max(0.0, b);
  std::vector<segmentCandidate> out;
  for (size_t i = a; i < segs.size(); ++i) {
    if (segs[i].SourcePath.empty()) continue;
    double ts = b;
    if (!out.empty()) {
      double d = segs[i].DurationSeconds;
      ts = d > 0 && d <= 1 ? d / 2 : 0.5;
    }
    out.push_back(segmentCandidate{segs[i].SourcePath, ts, static_cast<int>(i), static_cast<int>(out.size())});
  }
  if (out.empty()) return {segmentCandidate{v.SourcePath, t, -1, 0}};
  return out;
}

}  // namespace strev::screenshots
