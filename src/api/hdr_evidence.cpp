#include "api/hdr_evidence.h"

#include <algorithm>
#include <set>

#include "api/failure.h"
#include "api/hdr_artifacts.h"
#include "api/hdr_request.h"
#include "api/media_assets.h"
#include "api/media_binding.h"
#include "base/strings.h"
#include "json/record.h"
#include "api/internal/lists.h"

namespace strev::api {

STREV_JSON_RECORD(HDRDescriptionPlot,
                  STREV_JSON_FIELD(GenerationComplete, "GenerationComplete"),
                  STREV_JSON_FIELD(AudioTrackID, "AudioTrackID"),
                  STREV_JSON_FIELD(MeasurementFingerprint, "MeasurementFingerprint"),
                  STREV_JSON_FIELD(RenderFingerprint, "RenderFingerprint"),
                  STREV_JSON_FIELD(ArtifactID, "ArtifactID"),
                  STREV_JSON_FIELD(Format, "Format"),
                  STREV_JSON_FIELD(Kind, "Kind"),
                  STREV_JSON_FIELD(TargetID, "TargetID"),
                  STREV_JSON_FIELD(Label, "Label"),
                  STREV_JSON_FIELD(Image, "Image"))

STREV_JSON_RECORD(HDRDescriptionStats,
                  STREV_JSON_FIELD(AudioTrackID, "AudioTrackID"),
                  STREV_JSON_FIELD(MeasurementFingerprint, "MeasurementFingerprint"),
                  STREV_JSON_FIELD(RenderFingerprint, "RenderFingerprint"),
                  STREV_JSON_FIELD(ArtifactID, "ArtifactID"),
                  STREV_JSON_FIELD(TargetID, "TargetID"),
                  STREV_JSON_FIELD(Label, "Label"),
                  STREV_JSON_FIELD(Text, "Text"))

STREV_JSON_RECORD(HDRArtifactEvidence,
                  STREV_JSON_FIELD(GenerationComplete, "generationComplete"),
                  STREV_JSON_FIELD(Analysis, "analysis"),
                  STREV_JSON_FIELD(ArtifactID, "artifactId"),
                  STREV_JSON_FIELD(Kind, "kind"),
                  STREV_JSON_FIELD(TargetID, "targetId"),
                  STREV_JSON_FIELD(MeasurementFingerprint, "measurementFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(RenderFingerprint, "renderFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(ImageURLs, "imageUrls", json::kOmitEmpty))

namespace {

constexpr size_t kMaxTrackIDBytes = 128;
constexpr size_t kMaxStatsTextBytes = 65536;

bool MeasuredSuccessfully(const HDRDecodedState& state) {
  return state == HDRDecodedComplete || state == HDRDecodedInconclusive;
}

// The native format a plot of `kind` belongs to; empty for kinds without one.
HDRNativeFormat PlotNativeFormat(const HDRArtifactKind& kind) {
  if (kind == HDRArtifactHDR10PlusPlot || kind == HDRArtifactBoundaryHDR10PlusSceneSheet) return HDRNativeHDR10Plus;
  if (kind == HDRArtifactDolbyVisionL1Plot || kind == HDRArtifactBoundaryDolbyVisionSceneSheet) {
    return HDRNativeDolbyVision;
  }
  return HDRNativeFormat();
}

std::string JoinKey(std::initializer_list<std::string_view> parts) {
  std::string key;
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) key.push_back('\0');
    key.append(part);
    first = false;
  }
  return key;
}


// The ordinal of the first audio-track result naming the artifact's track; 0 when none.
int64_t AudioOrdinal(const HDRAnalysisTargetResult& target, const HDRTypedArtifact& artifact) {
  if (artifact.AudioTrackID.empty()) return 0;
  for (const HDRDecodedResult& outcome : target.Decoded) {
    for (const HDRAudioTrackResult& track : internal::Items(outcome.AudioTracks)) {
      if (track.TrackID == artifact.AudioTrackID) return track.Ordinal;
    }
  }
  return 0;
}

void SortByAudioOrdinal(const HDRAnalysisTargetResult& target, std::vector<HDRTypedArtifact>& artifacts) {
  std::stable_sort(artifacts.begin(), artifacts.end(), [&](const HDRTypedArtifact& a, const HDRTypedArtifact& b) {
    return AudioOrdinal(target, a) < AudioOrdinal(target, b);
  });
}

bool HasCompleteFormat(const HDRAnalysisTargetResult& target, const HDRNativeFormat& format) {
  return std::any_of(target.Formats.begin(), target.Formats.end(), [&](const HDRFormatResult& f) {
    return f.Format == format && f.State == HDRExtractionComplete;
  });
}

// The hosted URL of `plot` among `uploads` for one usage scope: the first matching upload
// ends the search, and gives its raw URL, else its image URL, when one is not blank.
std::string FindHostedURL(const std::vector<UploadedImageLink>& uploads, const HDRDescriptionPlot& plot,
                          std::string_view host, std::string_view scope) {
  for (const UploadedImageLink& upload : uploads) {
    std::string_view usage = TrimSpace(upload.UsageScope);
    if (usage.empty()) usage = "global";
    if (upload.ImagePath != plot.Image.Path || !EqualFold(upload.Host, host) || !EqualFold(usage, scope) ||
        upload.Purpose != ScreenshotPurposeHDRAnalysis) {
      continue;
    }
    std::string_view url = TrimSpace(upload.RawURL);
    if (url.empty()) url = TrimSpace(upload.ImgURL);
    return std::string(url);
  }
  return "";
}

}  // namespace

Result<void> validateHDRDescriptionIdentity(bool audio, std::string_view audioTrackID,
                                            std::string_view measurementFingerprint,
                                            std::string_view renderFingerprint) {
  if (audioTrackID.empty() && measurementFingerprint.empty() && renderFingerprint.empty()) return Ok();
  const bool track_ok =
      audio ? !IsBlank(audioTrackID) && audioTrackID.size() <= kMaxTrackIDBytes : audioTrackID.empty();
  if (!track_ok || measurementFingerprint.size() != 64 || renderFingerprint.size() != 64) {
    return Error::New("exact HDR artifact lacks complete track or rendering authority");
  }
  std::string bytes;
  if (!HexDecode(measurementFingerprint, bytes) || !HexDecode(renderFingerprint, bytes)) {
    return Error::New("exact HDR artifact fingerprint is invalid");
  }
  return Ok();
}

bool sameHDRArtifactSelection(const std::vector<HDRArtifactEvidence>& derived,
                              const std::vector<HDRArtifactEvidence>& stored) {
  if (derived.empty() || derived.size() != stored.size()) return false;
  for (size_t i = 0; i < derived.size(); ++i) {
    const HDRArtifactEvidence& a = derived[i];
    const HDRArtifactEvidence& b = stored[i];
    if (a.Analysis != b.Analysis || a.ArtifactID != b.ArtifactID || a.Kind != b.Kind || a.TargetID != b.TargetID ||
        a.MeasurementFingerprint != b.MeasurementFingerprint || a.RenderFingerprint != b.RenderFingerprint ||
        a.GenerationComplete != b.GenerationComplete) {
      return false;
    }
  }
  return true;
}

bool HDRAnalysisTargetResult::ArtifactGenerationComplete(const HDRTypedArtifact& artifact) const {
  if (Artifact) {
    return Status == StageStatusCompleted && artifact.ID == Artifact->ID && artifact.Kind == HDRArtifactHDR10PlusPlot;
  }
  if (std::find(Artifacts.begin(), Artifacts.end(), artifact) == Artifacts.end()) return false;
  const HDRDecodedMode mode = DecodedMode(artifact.Kind);
  if (mode.empty()) return HasCompleteFormat(*this, artifact.Format);
  const bool v3_audio = artifact.Profile == kHDRAnalysisProfileV3 && mode == HDRDecodedAudio;
  return std::any_of(Decoded.begin(), Decoded.end(), [&](const HDRDecodedResult& outcome) {
    if (outcome.Mode != mode || outcome.State != HDRDecodedComplete || outcome.Measured < 1 ||
        !internal::Lists(outcome.Artifacts, artifact.ID)) {
      return false;
    }
    if (!v3_audio) return true;
    const auto& tracks = internal::Items(outcome.AudioTracks);
    return std::any_of(tracks.begin(), tracks.end(), [&](const HDRAudioTrackResult& track) {
      return track.TrackID == artifact.AudioTrackID && track.State == HDRDecodedComplete && track.PCMMeasured &&
             internal::Lists(track.Artifacts, artifact.ID);
    });
  });
}

bool HDRAnalysisTargetResult::successfulDecodedArtifact(const HDRTypedArtifact& artifact) const {
  const HDRDecodedMode mode = DecodedMode(artifact.Kind);
  if (mode.empty()) return false;
  const bool v3_audio = artifact.Profile == kHDRAnalysisProfileV3 && mode == HDRDecodedAudio;
  return std::any_of(Decoded.begin(), Decoded.end(), [&](const HDRDecodedResult& outcome) {
    if (outcome.Mode != mode || outcome.Measured < 1 || !MeasuredSuccessfully(outcome.State) ||
        !internal::Lists(outcome.Artifacts, artifact.ID)) {
      return false;
    }
    if (!v3_audio) return true;
    const auto& tracks = internal::Items(outcome.AudioTracks);
    return std::any_of(tracks.begin(), tracks.end(), [&](const HDRAudioTrackResult& track) {
      return track.TrackID == artifact.AudioTrackID && track.PCMMeasured && MeasuredSuccessfully(track.State) &&
             internal::Lists(track.Artifacts, artifact.ID);
    });
  });
}

std::vector<HDRTypedArtifact> HDRAnalysisTargetResult::DescriptionImages() const {
  std::vector<HDRTypedArtifact> images;
  if (Artifact) {
    if (Status != StageStatusCompleted) return images;
    HDRTypedArtifact plot;
    plot.ID = Artifact->ID;
    plot.Width = Artifact->Width;
    plot.Height = Artifact->Height;
    plot.Kind = HDRArtifactHDR10PlusPlot;
    plot.Format = HDRNativeHDR10Plus;
    plot.MIME = std::string(kMIMEPNG);
    plot.Profile = std::string(kHDRAnalysisProfileV1);
    images.push_back(std::move(plot));
    return images;
  }
  for (const HDRTypedArtifact& artifact : Artifacts) {
    if (artifact.MIME != kMIMEPNG) continue;
    const HDRDecodedMode mode = DecodedMode(artifact.Kind);
    if (mode == HDRDecodedAudio ? successfulDecodedArtifact(artifact)
                                : mode.empty() && HasCompleteFormat(*this, artifact.Format)) {
      images.push_back(artifact);
    }
  }
  SortByAudioOrdinal(*this, images);
  return images;
}

std::vector<HDRTypedArtifact> HDRAnalysisTargetResult::SelectableImages() const {
  std::vector<HDRTypedArtifact> images = DescriptionImages();
  for (const HDRTypedArtifact& artifact : Artifacts) {
    const HDRDecodedMode mode = DecodedMode(artifact.Kind);
    if (!mode.empty() && mode != HDRDecodedAudio && artifact.MIME == kMIMEPNG &&
        successfulDecodedArtifact(artifact)) {
      images.push_back(artifact);
    }
  }
  return images;
}

std::vector<HDRTypedArtifact> HDRAnalysisTargetResult::AudioStatisticsEntries() const {
  std::vector<HDRTypedArtifact> entries;
  for (const HDRTypedArtifact& artifact : Artifacts) {
    if (artifact.Kind == HDRArtifactAudioStats && artifact.MIME == kMIMEText && successfulDecodedArtifact(artifact)) {
      entries.push_back(artifact);
    }
  }
  SortByAudioOrdinal(*this, entries);
  return entries;
}

Result<void> ExactMediaAssets::validateHDRAssets() const {
  const auto& plots = internal::Items(HDRPlots);
  const auto& stats = internal::Items(HDRStats);
  const auto& uploads = internal::Items(HDRUploads);
  const bool any_hdr = !plots.empty() || !stats.empty() || !uploads.empty() || (HDRUploadHosts && !HDRUploadHosts->empty());
  if (!HDRAnalysis) {
    if (any_hdr) return Error::New("exact HDR assets require analysis authority");
  } else if (HDRAnalysis->ID.empty() || HDRAnalysis->Revision == 0) {
    return Error::New("exact HDR analysis reference is invalid");
  }

  std::set<PublicResourceID> artifact_ids;
  std::set<std::string> plot_keys;
  std::vector<std::string> plot_paths;
  for (const HDRDescriptionPlot& plot : plots) {
    HDRArtifactKind kind = plot.Kind;
    if (!plot.ArtifactID.empty()) {
      const HDRNativeFormat native = PlotNativeFormat(plot.Kind);
      if (artifact_ids.contains(plot.ArtifactID) || plot.Format != native ||
          (native.empty() && DecodedMode(plot.Kind).empty())) {
        return Error::New("exact HDR image format or identity is invalid");
      }
      artifact_ids.insert(plot.ArtifactID);
    } else {
      if (!plot.Format.empty() || !plot.Kind.empty()) return Error::New("exact HDR image identity is incomplete");
      kind = HDRArtifactHDR10PlusPlot;
    }
    TRY(validateHDRDescriptionIdentity(DecodedMode(kind) == HDRDecodedAudio, plot.AudioTrackID,
                                       plot.MeasurementFingerprint, plot.RenderFingerprint));
    std::string key = JoinKey({plot.TargetID, kind.str(), plot.Format.str(), plot.AudioTrackID});
    int64_t width = 0;
    int64_t height = 0;
    if (kind == HDRArtifactAudioWaveform || kind == HDRArtifactAudioSpectrogram) {
      width = plot.Image.Width;
      height = plot.Image.Height;
      if (width < 1 || width > kMaxHDRAudioImageSide || height < 1 || height > kMaxHDRAudioImageSide) {
        return Error::New("exact audio image dimensions are invalid");
      }
    } else {
      std::tie(width, height) = ImageDimensions(kind);
    }
    if (!ValidHDRTargetID(plot.TargetID) || plot_keys.contains(key) ||
        plot.Image.Purpose != ScreenshotPurposeHDRAnalysis || IsBlank(plot.Image.Path) || plot.Image.Width != width ||
        plot.Image.Height != height) {
      return Error::New("exact HDR plot has invalid target, purpose, path or dimensions");
    }
    plot_keys.insert(std::move(key));
    plot_paths.emplace_back(TrimSpace(plot.Image.Path));
  }

  std::set<std::string> stats_pairs;
  for (const HDRDescriptionStats& entry : stats) {
    TRY(validateHDRDescriptionIdentity(true, entry.AudioTrackID, entry.MeasurementFingerprint,
                                       entry.RenderFingerprint));
    std::string pair = JoinKey({entry.TargetID, entry.AudioTrackID});
    if (entry.ArtifactID.empty() || artifact_ids.contains(entry.ArtifactID) || !ValidHDRTargetID(entry.TargetID) ||
        stats_pairs.contains(pair) || IsBlank(entry.Text) || entry.Text.size() > kMaxStatsTextBytes) {
      return Error::New("exact HDR audio statistics have invalid identity or text");
    }
    artifact_ids.insert(entry.ArtifactID);
    stats_pairs.insert(std::move(pair));
  }

  for (const UploadedImageLink& upload : uploads) {
    if (upload.Purpose != ScreenshotPurposeHDRAnalysis) return Error::New("exact HDR upload has invalid purpose");
  }
  if (HDRUploadHosts) {
    for (const auto& [tracker, host] : *HDRUploadHosts) {
      if (IsBlank(tracker) || IsBlank(host)) return Error::New("exact HDR upload host mapping is invalid");
    }
  }
  return validateExactMediaUploads("HDR analysis", uploads, plot_paths);
}

std::vector<HDRArtifactEvidence> validationHDRArtifacts(const std::optional<ExactMediaAssets>& assets,
                                                        std::string_view tracker) {
  std::vector<HDRArtifactEvidence> evidence;
  if (!assets || !assets->HDRAnalysis || assets->HDRAnalysis->ID.empty() || assets->HDRAnalysis->Revision == 0 ||
      !assets->validateHDRAssets()) {
    return evidence;
  }
  std::string host;
  if (assets->HDRUploadHosts) {
    const auto found = assets->HDRUploadHosts->find(std::string(tracker));
    if (found != assets->HDRUploadHosts->end()) host = std::string(TrimSpace(found->second));
  }
  const std::string tracker_scope = "tracker:" + std::string(tracker);
  for (const HDRDescriptionPlot& plot : internal::Items(assets->HDRPlots)) {
    if (plot.ArtifactID.empty() || plot.TargetID.empty() || plot.Image.Purpose != ScreenshotPurposeHDRAnalysis) {
      continue;
    }
    HDRArtifactEvidence entry;
    entry.GenerationComplete = plot.GenerationComplete;
    entry.Analysis = *assets->HDRAnalysis;
    entry.ArtifactID = plot.ArtifactID;
    entry.Kind = plot.Kind;
    entry.TargetID = plot.TargetID;
    entry.MeasurementFingerprint = plot.MeasurementFingerprint;
    entry.RenderFingerprint = plot.RenderFingerprint;
    if (!host.empty()) {
      std::string url = FindHostedURL(internal::Items(assets->HDRUploads), plot, host, tracker_scope);
      if (url.empty()) url = FindHostedURL(internal::Items(assets->HDRUploads), plot, host, "global");
      if (!url.empty()) entry.ImageURLs.push_back(std::move(url));
    }
    evidence.push_back(std::move(entry));
  }
  return evidence;
}

}  // namespace strev::api
