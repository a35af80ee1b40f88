#include "api/hdr_request.h"

#include <charconv>
#include <set>

#include "base/crypto.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(HDRAnalysisInstructions,
                  STREV_JSON_FIELD(Decoded, "decoded", json::kOmitEmpty),
                  STREV_JSON_FIELD(DecodedRetry, "decodedRetry", json::kOmitEmpty),
                  STREV_JSON_FIELD(Formats, "formats", json::kOmitEmpty),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(TargetIDs, "targetIds"),
                  STREV_JSON_FIELD(PeakSource, "peakSource"),
                  STREV_JSON_FIELD(ProfileVersion, "profileVersion"))

STREV_JSON_RECORD(HDRAnalysisRequest,
                  STREV_JSON_FIELD(Decoded, "decoded", json::kOmitEmpty),
                  STREV_JSON_FIELD(Formats, "formats", json::kOmitEmpty),
                  STREV_JSON_FIELD(TargetIDs, "targetIds", json::kOmitEmpty),
                  STREV_JSON_FIELD(PeakSource, "peakSource", json::kOmitEmpty))

STREV_JSON_RECORD(HDRAnalysisTargetSubject,
                  STREV_JSON_FIELD(Audio, "Audio"),
                  STREV_JSON_FIELD(Target, "Target"),
                  STREV_JSON_FIELD(Path, "Path"),
                  STREV_JSON_FIELD(DiscRoot, "DiscRoot"),
                  STREV_JSON_FIELD(CapturedPath, "CapturedPath"),
                  STREV_JSON_FIELD(CapturedNativePath, "CapturedNativePath"),
                  STREV_JSON_FIELD(CapturedNativeSize, "CapturedNativeSize"),
                  STREV_JSON_FIELD(CapturedNativeSHA256, "CapturedNativeSHA256"),
                  STREV_JSON_FIELD(CapturedSize, "CapturedSize"),
                  STREV_JSON_FIELD(CapturedSHA256, "CapturedSHA256"),
                  STREV_JSON_FIELD(CapturedTrackID, "CapturedTrackID"),
                  STREV_JSON_FIELD(CapturedAbsent, "CapturedAbsent"),
                  STREV_JSON_FIELD(CapturedFailure, "CapturedFailure"))

STREV_JSON_RECORD(HDRAnalysisSubject,
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(SourceFingerprint, "SourceFingerprint"),
                  STREV_JSON_FIELD(ManifestFingerprint, "ManifestFingerprint"),
                  STREV_JSON_FIELD(MediaBinding, "MediaBinding"),
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(Targets, "Targets"))

STREV_JSON_RECORD(HDRImageSelection,
                  STREV_JSON_FIELD(ArtifactIDs, "artifactIds"),
                  STREV_JSON_FIELD(RecoveryNote, "recoveryNote", json::kOmitEmpty))

STREV_JSON_RECORD(HDRComparisonSourceRef,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(Fingerprint, "fingerprint"),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(ExpiresAt, "expiresAt"))

STREV_JSON_RECORD(HDRComparisonSelection, STREV_JSON_FIELD(Path, "path"))

STREV_JSON_RECORD(AnalyzeReleaseWorkflowHDRRequest,
                  STREV_JSON_EMBED(ReleaseWorkflowCommandContext),
                  STREV_JSON_FIELD(Instructions, "instructions"))

STREV_JSON_RECORD(SetReleaseWorkflowHDRAnalysisEnabledRequest,
                  STREV_JSON_EMBED(ReleaseWorkflowCommandContext),
                  STREV_JSON_FIELD(Enabled, "enabled"),
                  STREV_JSON_FIELD(ArtifactIDs, "artifactIds", json::kOmitEmpty))

STREV_JSON_RECORD(SelectReleaseWorkflowHDRComparisonRequest,
                  STREV_JSON_EMBED(ReleaseWorkflowCommandContext),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(SourcePath, "sourcePath"))

namespace {

constexpr std::string_view kTargetIDPrefix = "hdr_";
constexpr size_t kTargetIDBytes = 36;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Valid and distinct identifiers, in order.
bool UniqueValidTargetIDs(const std::vector<std::string>& ids) {
  std::set<std::string_view> seen;
  for (const std::string& id : ids) {
    if (!ValidHDRTargetID(id) || !seen.insert(id).second) return false;
  }
  return true;
}

bool BoundedPath(std::string_view path) { return !IsBlank(path) && path.size() <= kMaxHDRSourcePathBytes; }

}  // namespace

bool IsNativeHDRProfile(std::string_view profile) {
  return profile == kHDRAnalysisProfileV2 || profile == kHDRAnalysisProfileV3;
}

std::string HDRTargetID(std::string_view sourcePath, std::string_view playlist) {
  std::string input(sourcePath);
  input.push_back('\0');
  input.append(playlist);
  const Sha256Digest digest = Sha256(input);
  return std::string(kTargetIDPrefix) + HexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), 16));
}

bool ValidHDRTargetID(std::string_view id) {
  if (id.size() != kTargetIDBytes || !id.starts_with(kTargetIDPrefix)) return false;
  for (char c : id.substr(kTargetIDPrefix.size())) {
    if (!IsLowerHex(c)) return false;
  }
  return true;
}

Result<std::string> NormalizeHDRPlaylist(std::string_view text) {
  std::string name = ToUpper(TrimSpace(text));
  if (name.size() >= 5 && name.ends_with(".MPLS")) name.resize(name.size() - 5);
  if (name.empty() || name.size() > 5) return Error::New("HDR playlist must be a number between 0 and 99999");
  for (char c : name) {
    if (c < '0' || c > '9') return Error::New("HDR playlist must be a numeric MPLS basename");
  }
  unsigned number = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (ec != std::errc() || end != name.data() + name.size()) {
    return Wrap(Error::New("invalid digits"), "parse HDR playlist");
  }
  return fmt::format("{:05d}.MPLS", number);
}

Result<HDRAnalysisFormats> NormalizeHDRAnalysisFormats(const HDRAnalysisFormats& formats) {
  if (formats.empty()) return HDRFormatsAuto;
  if (formats == HDRFormatsAuto || formats == HDRFormatsBoth || formats == HDRFormatsHDR10Plus ||
      formats == HDRFormatsDolbyVision) {
    return formats;
  }
  return Error::New("HDR format selection is invalid");
}

Result<HDRPeakSource> NormalizeHDRPeakSource(const HDRPeakSource& peak) {
  if (peak.empty()) return HDRPeakHistogram;
  if (peak == HDRPeakMaxSCL || peak == HDRPeakHistogram || peak == HDRPeakHistogram99 ||
      peak == HDRPeakMaxSCLLuminance) {
    return peak;
  }
  return Error::New("HDR peak source is invalid");
}

Result<HDRAnalysisInstructions> HDRAnalysisInstructions::Normalize() const {
  HDRAnalysisInstructions out = *this;
  if (out.Release.Generation == 0 || IsBlank(out.Release.SourcePath)) {
    return Error::New("HDR analysis requires an exact release");
  }
  if (out.TargetIDs.empty() || out.TargetIDs.size() > kMaxHDRTargets) {
    return Error::New("HDR analysis requires between 1 and 16 targets");
  }
  if (!UniqueValidTargetIDs(out.TargetIDs)) return Error::New("HDR analysis target IDs must be valid and unique");
  out.PeakSource = TRY(NormalizeHDRPeakSource(out.PeakSource));
  const bool decoded_v3 = out.Decoded && out.Decoded->RequiresV3();
  if (out.ProfileVersion.empty()) {
    out.ProfileVersion = std::string(decoded_v3 ? kHDRAnalysisProfileV3 : kHDRAnalysisProfileV2);
  }
  if (out.ProfileVersion != kHDRAnalysisProfileV1 && !IsNativeHDRProfile(out.ProfileVersion)) {
    return Error::New("HDR analysis profile is unsupported");
  }
  if (decoded_v3 && out.ProfileVersion != kHDRAnalysisProfileV3) {
    return Error::New("new decoded options require v3 HDR analysis");
  }
  if (IsNativeHDRProfile(out.ProfileVersion)) {
    out.Formats = TRY(NormalizeHDRAnalysisFormats(out.Formats));
  } else if (!out.Formats.empty() && out.Formats != HDRFormatsHDR10Plus) {
    return Error::New("v1 HDR analysis supports HDR10+ only");
  }
  if (out.Decoded) {
    if (out.ProfileVersion == kHDRAnalysisProfileV1) return Error::New("decoded checks require v2 HDR analysis");
    out.Decoded = TRY(out.Decoded->normalize(false));
  }
  if (out.DecodedRetry) TRY(out.DecodedRetry->Validate(out.Decoded));
  return out;
}

Result<HDRAnalysisRequest> HDRAnalysisRequest::normalize(bool allowPendingSource) const {
  HDRAnalysisRequest out = *this;
  if (out.Decoded) out.Decoded = TRY(out.Decoded->normalize(allowPendingSource));
  out.Formats = TRY(NormalizeHDRAnalysisFormats(out.Formats));
  out.PeakSource = TRY(NormalizeHDRPeakSource(out.PeakSource));
  if (out.TargetIDs.size() > kMaxHDRTargets) return Error::New("too many HDR targets");
  if (!UniqueValidTargetIDs(out.TargetIDs)) return Error::New("HDR target IDs must be valid and unique");
  return out;
}

Result<void> HDRComparisonSelection::Validate(const std::optional<HDRAnalysisRequest>& request) const {
  const bool pending = request && request->Decoded && request->Decoded->Comparison &&
                       request->Decoded->Comparison->SourceID.empty();
  if (!BoundedPath(Path) || !pending) {
    return Error::New("comparison selection requires a path and pending comparison options without a source ID");
  }
  TRY(request->normalize(true));
  return Ok();
}

Result<void> AnalyzeReleaseWorkflowHDRRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(Instructions.Normalize());
  return Ok();
}

Result<void> SetReleaseWorkflowHDRAnalysisEnabledRequest::Validate() const {
  return ReleaseWorkflowCommandContext.Validate();
}

Result<void> SelectReleaseWorkflowHDRComparisonRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  if (Release.SourcePath.empty() || Release.Generation == 0) {
    return Error::New("HDR comparison requires an exact prepared release");
  }
  if (!BoundedPath(SourcePath)) return Error::New("HDR comparison requires an explicit bounded source path");
  return Ok();
}

}  // namespace strev::api
