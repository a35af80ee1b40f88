// The audio-analysis subject: the audio tracks of one media resource of a published
// generation, after checking that the track mapping is authoritative and the requested
// selection fits it.
#include <map>

#include "api/audio_analysis.h"
#include "base/strings.h"
#include "preparedrelease/errors.h"
#include "preparedrelease/module.h"

namespace strev::preparedrelease {

namespace {

// An audio analysis error for `code`/`message` whose cause is an IncompatiblePreparationError.
Error refuse(const api::PreparedRelease& g, std::string_view prefix, std::string_view code, std::string_view message,
             std::string reason) {
  return Wrap(api::NewAudioAnalysisError(api::AudioAnalysisFailureCode(std::string(code)), std::string(message),
                                         NewIncompatiblePreparationError(g.Source.SourcePath, std::move(reason))),
              prefix);
}

}  // namespace

Result<void> validateAudioAnalysisSelection(const std::vector<api::MediaTrackFacts>& tracks,
                                            std::string_view primary_track_id,
                                            const api::AudioAnalysisInstructions& instructions) {
  std::map<std::string, size_t> position;
  for (size_t i = 0; i < tracks.size(); ++i) position.emplace(tracks[i].ID, i);
  std::optional<size_t> previous;
  for (const auto& id : instructions.TrackIDs) {
    auto it = position.find(id);
    if (it == position.end()) return Error::New("audio analysis selection contains an unknown track");
    if (previous && it->second <= *previous) return Error::New("audio analysis tracks must use prepared source order");
    previous = it->second;
  }
  const std::string& mode = instructions.Selection.str();
  if (mode == "all") {
    if (instructions.TrackIDs.size() != tracks.size()) return Error::New("all audio tracks must be selected");
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (instructions.TrackIDs[i] != tracks[i].ID) return Error::New("all audio tracks must use prepared source order");
    }
  } else if (mode == "primary") {
    if (IsBlank(primary_track_id) || instructions.TrackIDs.size() != 1 || instructions.TrackIDs[0] != primary_track_id) {
      return Error::New("primary audio track is ambiguous");
    }
  }
  return Ok();
}

Result<api::AudioAnalysisSubject> Module::ResolveAudioAnalysisSubject(const Context& ctx,
                                                                      const api::AudioAnalysisInstructions& raw) {
  auto instructions = raw.Normalize();
  if (!instructions) return Wrap(instructions.error(), "prepared release: audio analysis instructions");
  auto e = resolveEnvelope(ctx, instructions->Release.SourcePath, instructions->Release.Generation);
  if (!e) {
    if (e.error().As<StalePreparationError>()) {
      return Wrap(api::NewAudioAnalysisError(api::AudioAnalysisFailureCode("stale_source"),
                                             "the prepared audio source changed and must be refreshed", e.error()),
                  "resolve audio-analysis source");
    }
    return e.error();
  }
  const auto& g = e->result.Release;
  if (!g.Media.TrackCoverageComplete) {
    return refuse(g, "resolve audio-analysis subject", "ambiguous_binding",
                  "prepared audio stream mapping is not authoritative",
                  "audio stream mapping is not authoritative for this source");
  }
  api::AudioAnalysisSubject s;
  for (const auto& track : g.Media.Tracks) {
    if (track.Kind.str() != "audio" || track.ResourceID != instructions->ResourceID) continue;
    if (s.ManifestFingerprint.empty()) {
      s.ManifestFingerprint = track.ManifestFingerprint;
    } else if (track.ManifestFingerprint != s.ManifestFingerprint) {
      return refuse(g, "resolve audio-analysis manifest", "stale_source",
                    "prepared audio facts no longer match one source manifest", "audio track manifest is inconsistent");
    }
    s.Tracks.push_back(track);
  }
  if (s.Tracks.empty()) {
    return refuse(g, "resolve audio-analysis tracks", "no_audio", "the prepared resource has no audio tracks",
                  "prepared resource has no audio tracks");
  }
  if (auto valid = validateAudioAnalysisSelection(s.Tracks, g.Media.PrimaryAudioTrackID, *instructions); !valid) {
    return refuse(g, "validate audio-analysis selection", "invalid_selection",
                  "the requested audio-track selection is invalid", valid.error().message());
  }
  const std::string video(TrimSpace(e->resources.videoPath));
  if (video.empty()) {
    return refuse(g, "resolve audio-analysis media path", "unsupported_source",
                  "the prepared resource has no decodable media path", "prepared resource has no decodable media path");
  }
  auto binding = g.MediaBinding();
  if (!binding) return Wrap(binding.error(), "prepared release: audio media binding");
  s.MediaBinding = *binding;
  s.Release = instructions->Release;
  s.ResourceID = instructions->ResourceID;
  s.SourcePath = g.Source.SourcePath;
  s.VideoPath = video;
  s.SourceFingerprint = g.Compatibility.SourceFingerprint;
  s.PrimaryTrackID = g.Media.PrimaryAudioTrackID;
  return s;
}

}  // namespace strev::preparedrelease
