#include "api/hdr_artifacts.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "api/failure.h"
#include "base/crypto.h"
#include "base/strings.h"
#include "json/record.h"
#include "api/internal/lists.h"

namespace strev::api {

STREV_JSON_RECORD(HDRFormatResult,
                  STREV_JSON_FIELD(Format, "format"),
                  STREV_JSON_FIELD(State, "state"),
                  STREV_JSON_FIELD(Coverage, "coverage"),
                  STREV_JSON_FIELD(Requested, "requested"),
                  STREV_JSON_FIELD(Advertised, "advertised"),
                  STREV_JSON_FIELD(TrackID, "trackId", json::kOmitEmpty),
                  STREV_JSON_FIELD(Frames, "frames"),
                  STREV_JSON_FIELD(Retained, "retained"),
                  STREV_JSON_FIELD(Observed, "observed"),
                  STREV_JSON_FIELD(Suppressed, "suppressed"),
                  STREV_JSON_FIELD(Missing, "missing"),
                  STREV_JSON_FIELD(L1Samples, "l1Samples"),
                  STREV_JSON_FIELD(Scenes, "scenes"),
                  STREV_JSON_FIELD(Profile, "profile", json::kOmitEmpty),
                  STREV_JSON_FIELD(Checks, "checks"),
                  STREV_JSON_FIELD(Failure, "failure", json::kOmitEmpty))

STREV_JSON_RECORD(HDRTypedArtifact,
                  STREV_JSON_FIELD(AudioTrackID, "audioTrackId", json::kOmitEmpty),
                  STREV_JSON_FIELD(MeasurementFingerprint, "measurementFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(RenderFingerprint, "renderFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(Kind, "kind"),
                  STREV_JSON_FIELD(Format, "format", json::kOmitEmpty),
                  STREV_JSON_FIELD(Width, "width"),
                  STREV_JSON_FIELD(Height, "height"),
                  STREV_JSON_FIELD(MIME, "mime"),
                  STREV_JSON_FIELD(Profile, "profile"))

STREV_JSON_RECORD(HDRAnalysisTargetResult,
                  STREV_JSON_FIELD(Decoded, "decoded", json::kOmitEmpty),
                  STREV_JSON_FIELD(Formats, "formats", json::kOmitEmpty),
                  STREV_JSON_FIELD(Artifacts, "artifacts", json::kOmitEmpty),
                  STREV_JSON_FIELD(TargetID, "targetId"),
                  STREV_JSON_FIELD(Label, "label"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Frames, "frames"),
                  STREV_JSON_FIELD(Scenes, "scenes"),
                  STREV_JSON_FIELD(Profile, "profile", json::kOmitEmpty),
                  STREV_JSON_FIELD(Artifact, "artifact", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failure, "failure", json::kOmitEmpty))

namespace {

constexpr int64_t kMaxHDRCount = 500000;
constexpr size_t kMaxFormatChecks = 128;
constexpr size_t kMaxNativeArtifacts = 24;
constexpr size_t kMaxNativeDecoded = 6;
constexpr size_t kMaxAudioTrackIDBytes = 128;
constexpr std::string_view kUnknownKindFilename = "hdr-analysis";
constexpr std::string_view kTrackPrefix = "track-";

// `Filename` of an empty value stands for "the kind's text followed by .png".
const std::array<HDRArtifactKindInfo, 24>& KindTable() {
  static const std::array<HDRArtifactKindInfo, 24> table{{
      {HDRArtifactHDR10PlusPlot, {}, HDRNativeHDR10Plus, "hdr10plus.png", kMIMEPNG, 3000, 1200, false, true, true},
      {HDRArtifactDolbyVisionL1Plot, {}, HDRNativeDolbyVision, "dolby-vision-l1.png", kMIMEPNG, 3000, 1200, false,
       true, true},
      {HDRArtifactStructuralReport, {}, {}, "hdr-analysis.json", kMIMEJSON, 0, 0, false, false, false},
      {HDRArtifactAudioWaveform, HDRDecodedAudio, {}, "", kMIMEPNG, 0, 0, true, true, true},
      {HDRArtifactAudioSpectrogram, HDRDecodedAudio, {}, "", kMIMEPNG, 0, 0, true, true, true},
      {HDRArtifactAudioStats, HDRDecodedAudio, {}, "audio-stats.txt", kMIMEText, 0, 0, false, false, false},
      {HDRArtifactGradePlot, HDRDecodedGrade, {}, "hdr-grade.png", kMIMEPNG, 1200, 900, false, false, true},
      {HDRArtifactColourPlot, HDRDecodedColour, {}, "hdr-colour.png", kMIMEPNG, 1200, 900, false, false, true},
      {HDRArtifactSceneContactSheet, HDRDecodedSceneSync, {}, "hdr-scene-sync.png", kMIMEPNG, 1200, 900, false, false,
       true},
      {HDRArtifactActiveAreaContactSheet, HDRDecodedActiveArea, {}, "hdr-active-area.png", kMIMEPNG, 1200, 900, false,
       false, true},
      {HDRArtifactAutomaticActiveArea, HDRDecodedAutomatic, {}, "", kMIMEPNG, 1200, 900, false, false, true},
      {HDRArtifactChromaticityPlot, HDRDecodedAutomatic, {}, "", kMIMEPNG, 2300, 620, false, false, true},
      {HDRArtifactAutomaticColourBias, HDRDecodedAutomatic, {}, "", kMIMEPNG, 2000, 650, false, false, true},
      {HDRArtifactHDR10PlusOverlay, HDRDecodedAutomatic, {}, "", kMIMEPNG, 1800, 720, false, false, true},
      {HDRArtifactDolbyVisionOverlay, HDRDecodedAutomatic, {}, "", kMIMEPNG, 1800, 720, false, false, true},
      {HDRArtifactPictureBrightnessPlot, HDRDecodedAutomatic, {}, "", kMIMEPNG, 1800, 720, false, false, true},
      {HDRArtifactReferenceBrightnessPlot, HDRDecodedAutomatic, {}, "", kMIMEPNG, 1800, 720, false, false, true},
      {HDRArtifactHDR10PlusDifference, HDRDecodedAutomatic, {}, "", kMIMEPNG, 1800, 800, false, false, true},
      {HDRArtifactDolbyVisionDifference, HDRDecodedAutomatic, {}, "", kMIMEPNG, 1800, 800, false, false, true},
      {HDRArtifactAutomaticGradeDifference, HDRDecodedAutomatic, {}, "", kMIMEPNG, 1800, 800, false, false, true},
      {HDRArtifactHDR10PlusSceneSheet, HDRDecodedAutomatic, {}, "", kMIMEPNG, 1800, 900, false, false, true},
      {HDRArtifactDolbyVisionSceneSheet, HDRDecodedAutomatic, {}, "", kMIMEPNG, 1800, 900, false, false, true},
      {HDRArtifactBoundaryHDR10PlusSceneSheet, HDRDecodedBoundarySync, HDRNativeHDR10Plus, "", kMIMEPNG, 1800, 900,
       false, false, true},
      {HDRArtifactBoundaryDolbyVisionSceneSheet, HDRDecodedBoundarySync, HDRNativeDolbyVision, "", kMIMEPNG, 1800,
       900, false, false, true},
  }};
  return table;
}

bool IsAudioFileKind(const HDRArtifactKind& kind) {
  return kind == HDRArtifactAudioStats || kind == HDRArtifactAudioWaveform || kind == HDRArtifactAudioSpectrogram;
}

bool IsHexDigits(std::string_view text) {
  std::string bytes;
  return HexDecode(text, bytes);
}

// Some outcome in `formats` has `format`, state "complete" and passes its own validation.
bool HasCompletedFormat(const std::vector<HDRFormatResult>& formats, const HDRNativeFormat& format) {
  return std::any_of(formats.begin(), formats.end(), [&](const HDRFormatResult& f) {
    return f.Format == format && f.State == HDRExtractionComplete && f.Validate().has_value();
  });
}

bool IsRenderReason(std::string_view reason) {
  return reason == kHDRReasonRenderUnavailable || reason == kHDRReasonRenderIdentityUnavailable;
}

}  // namespace

std::span<const HDRArtifactKindInfo> HDRArtifactKinds() { return KindTable(); }

const HDRArtifactKindInfo* FindHDRArtifactKind(const HDRArtifactKind& kind) {
  for (const HDRArtifactKindInfo& row : KindTable()) {
    if (row.Kind == kind) return &row;
  }
  return nullptr;
}

HDRDecodedMode DecodedMode(const HDRArtifactKind& kind) {
  const HDRArtifactKindInfo* row = FindHDRArtifactKind(kind);
  return row ? row->Mode : HDRDecodedMode();
}

std::pair<int64_t, int64_t> ImageDimensions(const HDRArtifactKind& kind) {
  if (IsAudioFileKind(kind)) return {1200, 900};
  const HDRArtifactKindInfo* row = FindHDRArtifactKind(kind);
  if (row == nullptr || kind == HDRArtifactStructuralReport) return {0, 0};
  return {row->Width, row->Height};
}

std::string HDRArtifactBaseFilename(const HDRArtifactKind& kind) {
  const HDRArtifactKindInfo* row = FindHDRArtifactKind(kind);
  if (row == nullptr) return std::string(kUnknownKindFilename);
  if (row->Filename.empty()) return kind.str() + ".png";
  return std::string(row->Filename);
}

bool MatchesFilename(const HDRArtifactKind& kind, std::string_view name) {
  const std::string base = HDRArtifactBaseFilename(kind);
  if (!base.empty() && name == base) return true;
  if (!IsAudioFileKind(kind)) return false;
  if (name.size() != base.size() + kTrackPrefix.size() + 64 + 1) return false;
  if (!name.starts_with(kTrackPrefix) || !name.ends_with("-" + base)) return false;
  return IsHexDigits(name.substr(kTrackPrefix.size(), 64));
}

Result<void> HDRFormatResult::Validate() const {
  if (Format != HDRNativeHDR10Plus && Format != HDRNativeDolbyVision) return Error::New("HDR result format is invalid");
  if (State != HDRExtractionComplete && State != HDRExtractionAbsent && State != HDRExtractionUnsupported &&
      State != HDRExtractionFailed && State != HDRExtractionCanceled && State != HDRExtractionInterrupted &&
      State != HDRExtractionNotAnalyzed) {
    return Error::New("HDR extraction state is invalid");
  }
  if (Coverage != HDRCoverageComplete && Coverage != HDRCoveragePartial && Coverage != HDRCoverageAbsent &&
      Coverage != HDRCoverageUnknown) {
    return Error::New("HDR coverage is invalid");
  }
  if (!TrackID.empty()) {
    uint64_t parsed = 0;
    auto [end, ec] = std::from_chars(TrackID.data(), TrackID.data() + TrackID.size(), parsed);
    if (ec != std::errc() || end != TrackID.data() + TrackID.size()) return Error::New("HDR track identity is invalid");
  }
  for (int64_t count : {Frames, Retained, Observed, Suppressed, Missing, L1Samples, Scenes}) {
    if (count < 0 || count > kMaxHDRCount) return Error::New("HDR counts exceed bounds");
  }
  if (State == HDRExtractionComplete &&
      (Frames <= 0 || Coverage == HDRCoverageUnknown || Coverage == HDRCoverageAbsent || Failure)) {
    return Error::New("completed HDR format requires native evidence");
  }
  if (State == HDRExtractionAbsent && (Coverage != HDRCoverageAbsent || Retained != 0)) {
    return Error::New("HDR absence contradicts native evidence");
  }
  if (Failure) TRY(Failure->Validate());
  if (Checks.size() > kMaxFormatChecks) return Error::New("too many HDR checks");
  for (const HDRCheckResult& check : Checks) {
    if (check.Code.empty() || check.Message.empty() || !IsHDRCheckState(check.State)) {
      return Error::New("HDR check is invalid");
    }
  }
  return Ok();
}

Result<void> ValidateResults(const HDRAnalysisFormats& selection, const std::vector<HDRFormatResult>& results) {
  const HDRAnalysisFormats effective = selection.empty() ? HDRFormatsAuto : selection;
  if (effective != HDRFormatsAuto && effective != HDRFormatsBoth && effective != HDRFormatsHDR10Plus &&
      effective != HDRFormatsDolbyVision) {
    return Error::New("HDR format selection is invalid");
  }
  if (results.size() != 2 || results[0].Format != HDRNativeHDR10Plus || results[1].Format != HDRNativeDolbyVision) {
    return Error::New("HDR format outcomes must use deterministic order");
  }
  const bool all = effective == HDRFormatsAuto || effective == HDRFormatsBoth;
  const std::array<bool, 2> selected{all || effective == HDRFormatsHDR10Plus, all || effective == HDRFormatsDolbyVision};
  for (size_t i = 0; i < 2; ++i) {
    const bool want_requested = selected[i] && effective != HDRFormatsAuto;
    const bool want_not_analyzed = !selected[i];
    if (results[i].Requested != want_requested ||
        (results[i].State == HDRExtractionNotAnalyzed) != want_not_analyzed) {
      return Error::New("HDR outcome contradicts format selection");
    }
  }
  return Ok();
}

std::string HDRTypedArtifact::Filename() const {
  const std::string base = HDRArtifactBaseFilename(Kind);
  if (AudioTrackID.empty()) return base;
  return fmt::format("track-{}-{}", Sha256Hex(AudioTrackID), base);
}

Result<void> HDRTypedArtifact::Validate(const std::vector<HDRFormatResult>& formats) const {
  if (Profile == kHDRAnalysisProfileV3) return validateV3(formats);
  const HDRDecodedMode mode = DecodedMode(Kind);
  if (!AudioTrackID.empty() || !MeasurementFingerprint.empty() || !RenderFingerprint.empty() ||
      mode == HDRDecodedBoundarySync) {
    return Error::New("legacy HDR artifact contains v3 authority");
  }
  if (ID.empty() || Profile != kHDRAnalysisProfileV2) return Error::New("HDR artifact identity is invalid");
  if (Kind == HDRArtifactStructuralReport) {
    if (MIME != kMIMEJSON || Width != 0 || Height != 0 || !Format.empty()) {
      return Error::New("HDR report artifact is invalid");
    }
    return Ok();
  }
  if (!mode.empty()) {
    if (Kind == HDRArtifactAudioStats) {
      if (!Format.empty() || MIME != kMIMEText || Width != 0 || Height != 0) {
        return Error::New("audio statistics artifact is invalid");
      }
    } else if (Kind == HDRArtifactAudioWaveform || Kind == HDRArtifactAudioSpectrogram) {
      if (!Format.empty() || MIME != kMIMEPNG || Width < 1 || Width > kMaxHDRAudioImageSide || Height < 1 ||
          Height > kMaxHDRAudioImageSide) {
        return Error::New("audio image properties are invalid");
      }
    } else {
      const auto [width, height] = ImageDimensions(Kind);
      if (!Format.empty() || MIME != kMIMEPNG || Width != width || Height != height) {
        return Error::New("decoded HDR image properties are invalid");
      }
    }
    return Ok();
  }
  HDRNativeFormat native;
  if (Kind == HDRArtifactHDR10PlusPlot) {
    native = HDRNativeHDR10Plus;
  } else if (Kind == HDRArtifactDolbyVisionL1Plot) {
    native = HDRNativeDolbyVision;
  } else {
    return Error::New("HDR artifact kind is invalid");
  }
  if (Format != native || MIME != kMIMEPNG || Width != 3000 || Height != 1200) {
    return Error::New("HDR image properties are invalid");
  }
  if (!HasCompletedFormat(formats, native)) return Error::New("HDR image has no completed format authority");
  return Ok();
}

Result<void> HDRTypedArtifact::validateV3(const std::vector<HDRFormatResult>& formats) const {
  if (ID.empty() || MeasurementFingerprint.size() != 64 || RenderFingerprint.size() != 64) {
    return Error::New("v3 artifact lacks measurement or rendering identity");
  }
  if (!IsHexDigits(MeasurementFingerprint) || !IsHexDigits(RenderFingerprint)) {
    return Error::New("v3 artifact fingerprint is not a SHA-256 digest");
  }
  const HDRDecodedMode mode = DecodedMode(Kind);
  if (mode == HDRDecodedAudio) {
    if (IsBlank(AudioTrackID) || AudioTrackID.size() > kMaxAudioTrackIDBytes) {
      return Error::New("audio artifact lacks track identity");
    }
  } else if (!AudioTrackID.empty()) {
    return Error::New("non-audio artifact contains track identity");
  }
  if (mode != HDRDecodedBoundarySync) {
    HDRTypedArtifact v2 = *this;
    v2.Profile = std::string(kHDRAnalysisProfileV2);
    v2.AudioTrackID.clear();
    v2.MeasurementFingerprint.clear();
    v2.RenderFingerprint.clear();
    return v2.Validate(formats);
  }
  const HDRNativeFormat native =
      Kind == HDRArtifactBoundaryHDR10PlusSceneSheet ? HDRNativeHDR10Plus : HDRNativeDolbyVision;
  if (Format != native || MIME != kMIMEPNG || Width != 1800 || Height != 900) {
    return Error::New("invalid boundary sheet");
  }
  if (!HasCompletedFormat(formats, native)) return Error::New("boundary sheet lacks matching native format");
  return Ok();
}

StageStatus HDRAnalysisTargetResult::NativeStatus() const {
  bool success = false;
  bool partial = false;
  for (const HDRFormatResult& format : Formats) {
    for (const HDRCheckResult& check : format.Checks) {
      if (check.Code == kHDRCheckRenderCanceled) return StageStatusCanceled;
      if (check.Code == kHDRCheckRenderInterrupted) return StageStatusInterrupted;
    }
    if (format.State == HDRExtractionCanceled) return StageStatusCanceled;
    if (format.State == HDRExtractionInterrupted) return StageStatusInterrupted;
    if (format.State == HDRExtractionComplete) {
      success = true;
      if (std::any_of(format.Checks.begin(), format.Checks.end(),
                      [](const HDRCheckResult& c) { return c.State == HDRCheckUnsupported; })) {
        partial = true;
      }
    } else if (format.State != HDRExtractionNotAnalyzed &&
               (format.Requested || format.Advertised || format.State == HDRExtractionFailed)) {
      partial = true;
    }
  }
  if (!success) return StageStatusFailed;
  return partial ? StageStatusPartial : StageStatusCompleted;
}

StageStatus HDRAnalysisTargetResult::AnalysisStatus() const {
  StageStatus status = NativeStatus();
  for (const HDRDecodedResult& outcome : Decoded) {
    if (outcome.Mode == HDRDecodedAudio && outcome.State == HDRDecodedNotRun && outcome.Reason == kHDRReasonNoAudio) {
      continue;
    }
    if (!outcome.Coverage.empty()) {
      if (outcome.State == HDRDecodedCanceled) return StageStatusCanceled;
      if (outcome.State == HDRDecodedInterrupted) return StageStatusInterrupted;
      const bool degraded = outcome.Coverage != HDRCoverageComplete || IsRenderReason(outcome.Reason);
      if (degraded && status == StageStatusCompleted) status = StageStatusPartial;
      if (outcome.Measured >= 1 && status == StageStatusFailed) status = StageStatusPartial;
      continue;
    }
    if (status == StageStatusFailed &&
        (outcome.State == HDRDecodedComplete ||
         (outcome.Mode == HDRDecodedAudio && outcome.State == HDRDecodedInconclusive && outcome.Measured >= 1))) {
      status = StageStatusPartial;
    }
    if (outcome.State == HDRDecodedCanceled) return StageStatusCanceled;
    if (outcome.State == HDRDecodedInterrupted) return StageStatusInterrupted;
    const bool degraded = outcome.State != HDRDecodedComplete || IsRenderReason(outcome.Reason);
    if (degraded && status == StageStatusCompleted) status = StageStatusPartial;
  }
  return status;
}

Result<void> HDRAnalysisTargetResult::validateNative(std::set<PublicResourceID>& usedIDs) const {
  if (Artifact || Failure || Frames != 0 || Scenes != 0 || !Profile.empty()) {
    return Error::New("v2 HDR target contains legacy authoritative fields");
  }
  if (Formats.size() != 2 || Formats[0].Format != HDRNativeHDR10Plus || Formats[1].Format != HDRNativeDolbyVision) {
    return Error::New("HDR format outcomes must use deterministic order");
  }
  for (const HDRFormatResult& format : Formats) TRY(format.Validate());
  if (Status != AnalysisStatus()) return Error::New("HDR target aggregate disagrees with formats");
  if (Artifacts.size() > kMaxNativeArtifacts || Decoded.size() > kMaxNativeDecoded) {
    return Error::New("too many native HDR artifacts");
  }
  std::set<HDRArtifactKind> kinds;
  for (const HDRTypedArtifact& artifact : Artifacts) {
    if (artifact.ID.empty() || usedIDs.contains(artifact.ID) || kinds.contains(artifact.Kind) ||
        artifact.Profile != kHDRAnalysisProfileV2) {
      return Error::New("HDR artifact identity is invalid");
    }
    usedIDs.insert(artifact.ID);
    kinds.insert(artifact.Kind);
    TRY(artifact.Validate(Formats));
    const HDRDecodedMode mode = DecodedMode(artifact.Kind);
    if (mode.empty()) continue;
    const bool authorised = std::any_of(Decoded.begin(), Decoded.end(), [&](const HDRDecodedResult& outcome) {
      return outcome.Mode == mode &&
             (outcome.State == HDRDecodedComplete || outcome.State == HDRDecodedInconclusive) &&
             outcome.Measured > 0 && internal::Lists(outcome.Artifacts, artifact.ID);
    });
    if (!authorised) return Error::New("decoded image lacks retained measurement authority");
  }
  return Ok();
}

}  // namespace strev::api

namespace strev::api {

HDRAnalysisTargetResult::HDRAnalysisTargetResult(const HDRAnalysisTargetResult&) = default;
HDRAnalysisTargetResult::HDRAnalysisTargetResult(HDRAnalysisTargetResult&&) noexcept = default;
HDRAnalysisTargetResult& HDRAnalysisTargetResult::operator=(const HDRAnalysisTargetResult&) = default;
HDRAnalysisTargetResult& HDRAnalysisTargetResult::operator=(HDRAnalysisTargetResult&&) noexcept = default;
HDRAnalysisTargetResult::~HDRAnalysisTargetResult() = default;
bool operator==(const HDRAnalysisTargetResult&, const HDRAnalysisTargetResult&) = default;

}  // namespace strev::api
