#include "hdr_options.h"

#include <array>
#include <set>

#include "base/error.h"
#include "base/strings.h"
#include "value_parsers.h"

namespace strev::cli {
namespace {

// What a resumed HDR request may still be given: presentation, configuration and logging.
constexpr std::array<std::string_view, 13> kHDROptionsResumeAllowed = {
    "ua", "ui", "uac", "config", "log-level", "unattended", "ui-keep-open", "hdr-image-ids", "hdr-retry-modes",
    "console-log-level", "hdr-retry-attempt", "unattended_confirm", "hdr-resume-workflow",
};

// Options that only mean something inside an HDR analysis, in the order they are reported.
constexpr std::array<std::string_view, 20> kHDROptionsNeedingAnalysis = {
    "hdr-targets",        "hdr-playlist",        "hdr-peak-source",      "hdr-output-dir",
    "hdr-formats",        "hdr-metadata-only",   "hdr-audio-only",       "hdr-pictures",
    "hdr-full-frames",    "hdr-scene-sync",      "hdr-active-area",      "hdr-compare-source",
    "hdr-compare-offset", "hdr-compare-crop",    "hdr-grade",            "hdr-colour",
    "hdr-boundary-sync",  "hdr-boundary-audio",  "hdr-all-audio-tracks", "hdr-decoder-threads",
};

// What the standalone analysis may be given; it reads no configuration.
constexpr std::array<std::string_view, 26> kHDROptionsStandaloneAllowed = {
    "ua",
    "ui",
    "uac",
    "unattended",
    "unattended_confirm",
    "ui-keep-open",
    "hdr-analysis-only",
    "hdr-output-dir",
    "hdr-playlist",
    "hdr-formats",
    "hdr-peak-source",
    "hdr-metadata-only",
    "hdr-audio-only",
    "hdr-pictures",
    "hdr-full-frames",
    "hdr-scene-sync",
    "hdr-active-area",
    "hdr-compare-source",
    "hdr-compare-offset",
    "hdr-compare-crop",
    "hdr-grade",
    "hdr-colour",
    "hdr-boundary-sync",
    "hdr-boundary-audio",
    "hdr-decoder-threads",
    "hdr-all-audio-tracks",
};

template <size_t N>
bool hdrOptionsListed(const std::array<std::string_view, N>& list, std::string_view name) {
  for (std::string_view entry : list) {
    if (entry == name) return true;
  }
  return false;
}

bool hdrOptionsComparison(const cliOptions& o) {
  return !o.HDRCompareSource.empty() || !o.HDRCompareOffset.empty() || !o.HDRCompareCrop.empty() || o.HDRGrade ||
         o.HDRColour;
}

}  // namespace

Result<std::optional<api::HDRDecodedOptions>> cliHDRDecoded(std::string_view comparisonSourceID,
                                                            const cliOptions& o) {
  const bool analysis = o.HDRAnalysis || o.HDRAnalysisOnly;
  const bool pictures = o.HDRPictures || o.HDRFullFrames;
  const bool comparison = hdrOptionsComparison(o);
  const bool legacy = o.HDRSceneSync || o.HDRActiveArea || comparison;
  const bool boundary = o.HDRBoundarySync;

  if (boundary && (o.HDRMetadataOnly || o.HDRAudioOnly || pictures || o.HDRSceneSync || comparison)) {
    return Error::New(
        "--hdr-boundary-sync cannot be combined with metadata-only, audio-only, automatic picture, legacy scene or "
        "comparison options");
  }
  if (o.HDRAudioOnly && (!analysis || o.HDRMetadataOnly || boundary || pictures || legacy)) {
    return Error::New("--hdr-audio-only requires HDR analysis without metadata-only, picture or comparison options");
  }
  const bool automatic = analysis && pictures && !o.HDRMetadataOnly && !boundary;
  if (pictures && !automatic) {
    return Error::New("--hdr-pictures and --hdr-full-frames require HDR analysis without metadata-only or boundary options");
  }
  bool audio = true;
  if (o.HDRAudioOnly) {
    audio = true;
  } else if (!analysis || o.HDRMetadataOnly || boundary || pictures || legacy) {
    audio = boundary ? o.HDRBoundaryAudio : false;
  }
  if (!automatic && !audio && !legacy && !boundary && !o.HDRAllAudioTracks && o.HDRDecoderThreads == 0) {
    return std::optional<api::HDRDecodedOptions>();
  }

  api::HDRDecodedOptions decoded;
  decoded.Automatic = automatic;
  decoded.Audio = audio;
  decoded.Sampled = automatic && !o.HDRFullFrames;
  decoded.SceneSync = o.HDRSceneSync;
  decoded.BoundarySync = boundary;
  decoded.AllAudioTracks = o.HDRAllAudioTracks;
  decoded.VideoDecoderThreads = o.HDRDecoderThreads;
  decoded.ActiveArea = o.HDRActiveArea;

  if (comparison) {
    if (o.HDRCompareSource.empty() || o.HDRCompareOffset.empty() || o.HDRCompareCrop.empty() ||
        !(o.HDRGrade || o.HDRColour)) {
      return Error::New(
          "HDR comparison requires --hdr-compare-source, explicit --hdr-compare-offset, --hdr-compare-crop and "
          "--hdr-grade or --hdr-colour");
    }
    const auto offset = parseDecimalInt64(o.HDRCompareOffset);
    if (!offset) return Error::New("--hdr-compare-offset requires an integer");
    const auto parts = Split(o.HDRCompareCrop, ",");
    if (parts.size() != 4) return Error::New("--hdr-compare-crop requires left,top,width,height");
    std::array<int64_t, 4> crop{};
    for (size_t i = 0; i < 4; ++i) {
      const auto value = parseDecimalInt64(TrimSpace(parts[i]));
      if (!value) return Error::New("--hdr-compare-crop requires four integers");
      crop[i] = *value;
    }
    api::HDRComparisonOptions cmp;
    cmp.SourceID = std::string(comparisonSourceID);
    cmp.FrameOffset = *offset;
    cmp.Crop = api::HDRCrop{crop[0], crop[1], crop[2], crop[3]};
    cmp.Grade = o.HDRGrade;
    cmp.Colour = o.HDRColour;
    decoded.Comparison = cmp;
  }

  if (!comparison || !comparisonSourceID.empty()) {
    if (auto ok = decoded.Validate(); !ok) return Wrap(ok.error(), "HDR checks");
  } else {
    api::HDRAnalysisRequest request;
    request.Decoded = decoded;
    const api::HDRComparisonSelection selection{o.HDRCompareSource};
    if (auto ok = selection.Validate(request); !ok) return Wrap(ok.error(), "HDR comparison");
  }
  return std::optional<api::HDRDecodedOptions>(std::move(decoded));
}

Result<std::vector<std::string>> parseCLIHDRTargets(std::string_view text) {
  const auto parts = Split(text, ",");
  if (parts.size() > api::kMaxHDRTargets) return Error::New("too many HDR targets");
  std::vector<std::string> ids;
  std::set<std::string, std::less<>> seen;
  for (std::string_view part : parts) {
    const std::string_view id = TrimSpace(part);
    if (!api::ValidHDRTargetID(id) || !seen.emplace(id).second) {
      return Error::New("--hdr-targets requires unique prepared HDR target IDs in source order");
    }
    ids.emplace_back(id);
  }
  return ids;
}

Result<void> validateCLIHDR(const givenFlags& given, const cliOptions& o) {
  const auto has = [&](std::string_view name) { return given.contains(name); };
  if (!o.HDRResumeWorkflow.empty()) {
    if (o.HDRAnalysis || o.HDRAnalysisOnly) {
      return Error::New("--hdr-resume-workflow cannot start a new HDR analysis request");
    }
    if (o.HDRRetryAttempt.empty() != o.HDRRetryModes.empty()) {
      return Error::New("decoded retry requires both --hdr-retry-attempt and --hdr-retry-modes");
    }
    if (!o.HDRRetryModes.empty() && !o.HDRImageIDs.empty()) {
      return Error::New("retry measurements before selecting their new artifact IDs");
    }
    for (const auto& name : given) {
      if (!hdrOptionsListed(kHDROptionsResumeAllowed, name)) {
        return Errorf("--{} cannot change a retained HDR resume request", name);
      }
    }
    return Ok();
  }

  for (std::string_view name : {"hdr-retry-attempt", "hdr-retry-modes", "hdr-image-ids"}) {
    if (has(name)) return Errorf("--{} requires --hdr-resume-workflow", name);
  }
  if (o.HDRAnalysis && o.HDRAnalysisOnly) {
    return Error::New("--hdr-analysis and --hdr-analysis-only are mutually exclusive");
  }
  if (has("hdr-boundary-audio") && !o.HDRBoundarySync) {
    return Error::New("--hdr-boundary-audio requires --hdr-boundary-sync, including when explicitly false");
  }
  if (!o.HDRAnalysis && !o.HDRAnalysisOnly) {
    for (std::string_view name : kHDROptionsNeedingAnalysis) {
      if (has(name)) return Errorf("--{} requires --hdr-analysis or --hdr-analysis-only", name);
    }
  }
  if (has("hdr-targets") && o.HDRAnalysisOnly) return Error::New("--hdr-targets requires upload --hdr-analysis");
  if ((has("hdr-playlist") || has("hdr-output-dir")) && !o.HDRAnalysisOnly) {
    return Error::New("--hdr-playlist and --hdr-output-dir require --hdr-analysis-only");
  }
  if (o.HDRAnalysis || o.HDRAnalysisOnly) {
    if (auto decoded = cliHDRDecoded("", o); !decoded) return decoded.error();
    const std::string formats = o.HDRFormats.empty() ? "auto" : o.HDRFormats;
    if (formats != "auto" && formats != "both" && formats != "hdr10plus" && formats != "dolby-vision") {
      return Wrap(Error::New("HDR format selection is invalid"),
                  "invalid --hdr-formats; choose auto, hdr10plus, dolby-vision, or both");
    }
    const std::string peak = o.HDRPeakSource.empty() ? "histogram" : o.HDRPeakSource;
    if (peak != "histogram" && peak != "histogram99" && peak != "max-scl" && peak != "max-scl-luminance") {
      return Wrap(Error::New("HDR peak source is invalid"),
                  "invalid --hdr-peak-source; choose histogram, histogram99, max-scl, or max-scl-luminance");
    }
    if (!o.HDRTargets.empty()) {
      if (auto targets = parseCLIHDRTargets(o.HDRTargets); !targets) {
        return Wrap(targets.error(), "invalid --hdr-targets");
      }
    }
    if (!o.HDRPlaylist.empty()) {
      if (auto playlist = api::NormalizeHDRPlaylist(o.HDRPlaylist); !playlist) {
        return Wrap(playlist.error(), "invalid --hdr-playlist");
      }
    }
  }
  if (!o.HDRAnalysisOnly) return Ok();
  for (const auto& name : given) {
    if (!hdrOptionsListed(kHDROptionsStandaloneAllowed, name)) {
      return Errorf("--{} cannot be used with --hdr-analysis-only", name);
    }
  }
  if (IsBlank(o.HDROutputDir)) {
    return Error::New("--hdr-analysis-only requires --hdr-output-dir <parent directory>");
  }
  return Ok();
}

std::optional<api::HDRAnalysisRequest> cliHDRUploadRequest(const cliOptions& o) {
  if (!o.HDRAnalysis) return std::nullopt;
  api::HDRAnalysisRequest request;
  if (auto decoded = cliHDRDecoded("", o); decoded) request.Decoded = *decoded;
  if (!o.HDRTargets.empty()) {
    if (auto targets = parseCLIHDRTargets(o.HDRTargets); targets) request.TargetIDs = std::move(*targets);
  }
  const std::string peak = o.HDRPeakSource.empty() ? "histogram" : o.HDRPeakSource;
  const bool knownPeak = peak == "histogram" || peak == "histogram99" || peak == "max-scl" || peak == "max-scl-luminance";
  request.PeakSource = api::HDRPeakSource(knownPeak ? peak : std::string());
  request.Formats = api::HDRAnalysisFormats(o.HDRFormats);
  return request;
}

}  // namespace strev::cli
