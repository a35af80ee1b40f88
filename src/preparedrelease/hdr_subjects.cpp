// HDR analysis subjects. Unlike the other subjects they resolve from the store's current
// generation of a source, so a generation survives a restart for HDR analysis; captured
// fields appear only while this process has published the generation, because the captures
// belong to the published envelope.
#include <mutex>

#include "api/fingerprint.h"
#include "json/record.h"
#include "api/hdr_failure.h"
#include "api/hdr_request.h"
#include "base/strings.h"
#include "mediafacts/files.h"
#include "pathing/pathing.h"
#include "preparedrelease/errors.h"
#include "preparedrelease/inspection.h"
#include "preparedrelease/module.h"
#include "preparedrelease/reuse.h"

namespace strev::preparedrelease {

namespace {

constexpr std::string_view kPlaylistPolicy = "primary_hevc_angle_zero";
constexpr std::string_view kFilePolicy = "unique_hevc";
constexpr std::string_view kPlaylistReason = "Collect native HDR evidence when selecting the Blu-ray playlists first.";
constexpr std::string_view kNoHDR10PlusReason = "No HDR10+ metadata was found in this playlist.";
constexpr std::string_view kFileReason = "DudivEdod must identify a unique HEVC video track.";

std::string lowerExtension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? "" : ToLower(base.substr(dot));
}

bool fileTargetExtension(std::string_view path) {
  const std::string ext = lowerExtension(path);
  return ext == ".mkv" || ext == ".mp4" || ext == ".ts" || ext == ".m2ts";
}

std::string parentDir(std::string_view path) {
  std::string cleaned = pathing::Clean(path);
  const size_t slash = cleaned.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : cleaned.substr(0, slash);
}

struct SelectionFingerprint {
  std::string Source;
  std::vector<std::string> Targets;
};
STREV_JSON_RECORD(SelectionFingerprint, STREV_JSON_FIELD(Source, "Source"), STREV_JSON_FIELD(Targets, "Targets"))

}  // namespace

std::string hdrTargetID(std::string_view path, std::string_view playlist) {
  return api::HDRTargetID(pathing::Clean(path), playlist);
}

std::vector<api::HDRAnalysisTargetSubject> hdrTargetSubjects(const envelope& e) {
  const auto& g = e.result.Release;
  std::vector<api::HDRAnalysisTargetSubject> out;
  if (!e.resources.discs.empty()) {
    int n = 0;
    for (const auto& disc : e.resources.discs) {
      ++n;
      if (disc.Type != "BDMV") continue;
      for (const auto& playlist : disc.SelectedPlaylists) {
        auto name = api::NormalizeHDRPlaylist(playlist.File);
        if (!name) continue;
        api::HDRAnalysisTargetSubject t;
        t.Target.ID = hdrTargetID(disc.Root, *name);
        t.Target.Label = fmt::format("Disc {} · {}", n, *name);
        t.Target.Playlist = *name;
        t.Target.SelectionPolicy = std::string(kPlaylistPolicy);
        t.Target.Reason = std::string(kPlaylistReason);
        t.DiscRoot = disc.Root;
        for (const auto& item : g.Disc.Items) {
          if (item.ID != disc.ID) continue;
          for (const auto& report : item.Reports) {
            if (report.Playlist.ID == playlist.ID && report.Playlist.File == playlist.File && report.HDR10PlusConfirmed) {
              t.Target.Supported = true;
              t.Target.Reason.clear();
            }
          }
        }
        auto it = disc.HDRCaptures.find(*name);
        if (it != disc.HDRCaptures.end() && it->second.SourceFingerprint == g.Compatibility.SourceFingerprint) {
          const auto& c = it->second;
          t.Target.Supported = !c.Path.empty() && !c.Absent && !c.Failure;
          if (t.Target.Supported) t.Target.Reason.clear();
          if (c.Absent) t.Target.Reason = std::string(kNoHDR10PlusReason);
          t.CapturedPath = c.Path;
          t.CapturedSize = c.Size;
          t.CapturedSHA256 = c.SHA256;
          t.CapturedTrackID = c.TrackID;
          t.CapturedAbsent = c.Absent;
          t.CapturedNativePath = c.NativePath;
          t.CapturedNativeSize = c.NativeSize;
          t.CapturedNativeSHA256 = c.NativeSHA256;
          if (c.Failure) {
            t.CapturedFailure = *c.Failure;
            t.Target.Reason = c.Failure->Message;
          }
          if (!c.NativePath.empty()) {
            t.Target.Supported = true;
            t.Target.Reason.clear();
          }
        }
        out.push_back(std::move(t));
      }
    }
    return out;
  }
  const std::string video_key = IsBlank(e.resources.videoPath) ? "" : CanonicalSourceKey(e.resources.videoPath);
  int k = 0;
  for (const auto& entry : g.Source.Entries) {
    const std::string key = CanonicalSourceKey(entry.Path);
    if (!video_key.empty() && key != video_key) continue;
    if (entry.Type.str() != "file" || !fileTargetExtension(entry.Path)) continue;
    api::HDRAnalysisTargetSubject t;
    t.Target.ID = hdrTargetID(entry.Path, "");
    t.Target.Label = fmt::format("Video {}", ++k);
    t.Target.SelectionPolicy = std::string(kFilePolicy);
    auto evidence = e.resources.hdrFileEvidence.find(key);
    if (evidence != e.resources.hdrFileEvidence.end()) t.Target.Evidence = evidence->second;
    auto eligible = e.resources.hdrFileEligibility.find(key);
    t.Target.Supported =
        eligible != e.resources.hdrFileEligibility.end() ? eligible->second : t.Target.Evidence.UniqueHEVC;
    t.Path = entry.Path;
    if (!t.Target.Supported) t.Target.Reason = std::string(kFileReason);
    out.push_back(std::move(t));
  }
  return out;
}

Result<api::PreparedRelease> Module::hdrGeneration(const Context& ctx, std::string_view source_path,
                                                   api::PreparedGeneration generation) {
  if (!store_) return Error::New("prepared HDR generation is unavailable");
  auto current = TRY(loadCurrent(ctx, source_path));
  if (current && generation != 0 && current->Generation == generation) return std::move(*current);
  return Wrap(api::NewHDRAnalysisError(
                  api::HDRAnalysisFailureCode("stale_source"), "the prepared HDR generation is no longer current",
                  NewStalePreparationError(std::string(source_path), generation, StaleReasonGeneration)),
              "resolve retained HDR generation");
}

namespace {

std::optional<api::AudioAnalysisSubject> hdrTargetAudioSubject(const api::ReleaseRef& release,
                                                               const api::PreparedRelease& g,
                                                               const api::PreparedMediaBinding& binding,
                                                               const api::HDRAnalysisTargetSubject& target) {
  if (target.Path.empty() || !target.DiscRoot.empty() || !g.Media.TrackCoverageComplete) return std::nullopt;
  api::AudioAnalysisSubject s;
  s.ResourceID = mediafacts::TrackResourceID(target.Path);
  s.Release = release;
  s.MediaBinding = binding;
  s.SourcePath = g.Source.SourcePath;
  s.VideoPath = target.Path;
  s.SourceFingerprint = g.Compatibility.SourceFingerprint;
  std::set<std::string> ids;
  for (const auto& track : g.Media.Tracks) {
    if (track.Kind.str() != "audio" || track.ResourceID != s.ResourceID) continue;
    const bool sound = track.DiscID.empty() && track.PlaylistID.empty() && !track.ID.empty() &&
                       !track.ManifestFingerprint.empty() &&
                       track.Ordinal == static_cast<int64_t>(s.Tracks.size()) + 1 &&
                       (s.Tracks.empty() || track.ManifestFingerprint == s.ManifestFingerprint) &&
                       !ids.contains(track.ID);
    if (!sound) return std::nullopt;
    if (s.Tracks.empty()) s.ManifestFingerprint = track.ManifestFingerprint;
    ids.insert(track.ID);
    s.Tracks.push_back(track);
    if (track.ID == g.Media.PrimaryAudioTrackID) s.PrimaryTrackID = track.ID;
  }
  if (!s.Tracks.empty()) return s;
  if (!g.Media.AudioAbsent) return std::nullopt;
  api::PrepareInput seed_input;
  seed_input.SourcePath = g.Source.SourcePath;
  const auto targets = hdrTargetSubjects(envelopeFromPersisted(g, seed_input));
  if (targets.size() == 1 && CanonicalSourceKey(targets[0].Path) == CanonicalSourceKey(target.Path)) return s;
  return std::nullopt;
}

Result<api::HDRAnalysisSubject> resolveHDRSelection(std::vector<api::HDRAnalysisTargetSubject> targets,
                                                    const api::HDRAnalysisInstructions& instructions,
                                                    const api::PreparedRelease& g) {
  auto binding = g.MediaBinding();
  if (!binding) return Wrap(binding.error(), "resolve HDR media binding");
  api::HDRAnalysisSubject s;
  s.Release = instructions.Release;
  s.SourceFingerprint = g.Compatibility.SourceFingerprint;
  s.MediaBinding = *binding;
  s.Title = g.Naming.ReleaseName;
  const std::string& profile = instructions.ProfileVersion;
  std::optional<size_t> previous;
  for (const auto& id : instructions.TargetIDs) {
    std::optional<size_t> found;
    for (size_t i = 0; i < targets.size(); ++i) {
      if (targets[i].Target.ID == id) {
        found = i;
        break;
      }
    }
    if (!found || (previous && *found <= *previous)) {
      return Wrap(api::NewHDRAnalysisError(api::HDRAnalysisFailureCode("invalid_selection"),
                                           "HDR targets must belong to the prepared source and use source order"),
                  "hdr_subject");
    }
    previous = found;
    auto& t = targets[*found];
    if ((profile == "hdr-analysis-v2" || profile == "hdr-analysis-v3") && !t.Target.Supported &&
        t.Target.Evidence.UniqueHEVC) {
      t.Target.Supported = true;
      t.Target.Reason.clear();
    }
    if (profile == "hdr-analysis-v1" && !t.Path.empty() &&
        (lowerExtension(t.Path) != ".mkv" || (t.Target.Evidence.UniqueHEVC && !t.Target.Evidence.HDR10Plus))) {
      return Wrap(api::NewHDRAnalysisError(api::HDRAnalysisFailureCode("unsupported_input"),
                                           "HDR analysis v1 requires advertised HDR10+."),
                  "legacy HDR eligibility");
    }
    if (profile == "hdr-analysis-v1" && !t.DiscRoot.empty() && (t.CapturedAbsent || t.CapturedFailure)) {
      return Wrap(api::NewHDRAnalysisError(api::HDRAnalysisFailureCode("unsupported_input"),
                                           "HDR analysis v1 requires complete HDR10+ metadata."),
                  "legacy HDR disc eligibility");
    }
    if (!t.Target.Supported) {
      if (t.CapturedFailure) {
        return Wrap(api::NewHDRAnalysisError(t.CapturedFailure->Code, t.CapturedFailure->Message), "resolve HDR target");
      }
      return Wrap(api::NewHDRAnalysisError(api::HDRAnalysisFailureCode("unsupported_input"), t.Target.Reason),
                  "resolve HDR target");
    }
    api::HDRAnalysisTargetSubject chosen = t;
    chosen.Audio = hdrTargetAudioSubject(instructions.Release, g, *binding, t);
    s.Targets.push_back(std::move(chosen));
  }
  SelectionFingerprint fp{s.SourceFingerprint, {}};
  for (const auto& t : s.Targets) fp.Targets.push_back(t.Target.ID);
  auto manifest = api::CanonicalWorkflowFingerprint(fp);
  if (!manifest) return Wrap(manifest.error(), "fingerprint HDR subject");
  s.ManifestFingerprint = manifest->str();
  return s;
}

}  // namespace

Result<api::HDRAnalysisSubject> Module::ResolveRetainedHDRAnalysisSubject(
    const Context& ctx, const api::HDRAnalysisInstructions& raw, const std::vector<api::HDRAnalysisTarget>& retained) {
  auto instructions = raw.Normalize();
  if (!instructions) return Wrap(instructions.error(), "normalize retained HDR selection");
  auto g = TRY(hdrGeneration(ctx, instructions->Release.SourcePath, instructions->Release.Generation));
  std::vector<api::HDRAnalysisTargetSubject> targets;
  bool published = false;
  {
    std::shared_lock lock(mu_);
    auto it = envelopes_.find(CanonicalSourceKey(g.Source.SourcePath));
    if (it != envelopes_.end() && it->second.result.Release.Generation == g.Generation) {
      targets = hdrTargetSubjects(it->second);
      published = true;
    }
  }
  if (!published) {
    for (const auto& given : retained) {
      for (const auto& entry : g.Source.Entries) {
        api::HDRAnalysisTargetSubject t;
        if (given.Playlist.empty()) {
          if (entry.Type.str() != "file" || hdrTargetID(entry.Path, "") != given.ID) continue;
          t.Path = entry.Path;
        } else {
          if (entry.Disc != "BDMV" || entry.Type.str() != "playlist" || !EqualFold(entry.Playlist, given.Playlist)) {
            continue;
          }
          const std::string root = parentDir(parentDir(entry.Path));
          if (hdrTargetID(root, given.Playlist) != given.ID) continue;
          t.DiscRoot = root;
        }
        t.Target = given;
        targets.push_back(std::move(t));
        break;
      }
    }
  }
  return resolveHDRSelection(std::move(targets), *instructions, g);
}

Result<void> Module::ValidateHDRAnalysisSource(const Context& ctx, const api::ReleaseRef& release) {
  auto g = TRY(hdrGeneration(ctx, release.SourcePath, release.Generation));
  api::PrepareInput seed_input;
  seed_input.SourcePath = release.SourcePath;
  return validateSeedSource(ctx, envelopeFromPersisted(g, seed_input));
}

}  // namespace strev::preparedrelease
