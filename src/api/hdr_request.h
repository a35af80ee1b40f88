// HDR analysis instructions and requests: the analysis targets of a release and their
// identifiers, the canonical Blu-ray playlist name, the instructions the workflow stores and
// fingerprints, the lighter request a front end attaches to a continue or upload request,
// the subject the analysis stage is given, the choice of a comparison source, and the three
// workflow commands of the HDR stage.
//
// Tagged records use camelCase keys; the two subject records use their field names. A
// command embeds ReleaseWorkflowCommandContext, whose keys stand at its top level.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/audio_analysis.h"
#include "api/constant.h"
#include "api/hdr_decoded.h"
#include "api/hdr_failure.h"
#include "api/media_binding.h"
#include "api/named_types.h"
#include "api/references.h"
#include "api/source_facts.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// Which native HDR formats to extract.
STREV_API_CONSTANT(HDRAnalysisFormats, HDRFormatsAuto, "auto");  // what the source advertises
STREV_API_CONSTANT(HDRAnalysisFormats, HDRFormatsBoth, "both");
STREV_API_CONSTANT(HDRAnalysisFormats, HDRFormatsHDR10Plus, "hdr10plus");  // the only one v1 accepts
STREV_API_CONSTANT(HDRAnalysisFormats, HDRFormatsDolbyVision, "dolby-vision");

// Which HDR10+ value the brightness plot takes as each frame's peak.
STREV_API_CONSTANT(HDRPeakSource, HDRPeakHistogram, "histogram");
STREV_API_CONSTANT(HDRPeakSource, HDRPeakHistogram99, "histogram99");
STREV_API_CONSTANT(HDRPeakSource, HDRPeakMaxSCL, "max-scl");
STREV_API_CONSTANT(HDRPeakSource, HDRPeakMaxSCLLuminance, "max-scl-luminance");

// Profile versions: v1 is the legacy single HDR10+ plot per target; v2 adds native HDR10+
// and Dolby Vision results with typed artifacts and decoded checks; v3 adds boundary
// synchronisation, all-audio-tracks measurement, decoder threads and artifact identity.
inline constexpr std::string_view kHDRAnalysisProfileV1 = "hdr-analysis-v1";
inline constexpr std::string_view kHDRAnalysisProfileV2 = "hdr-analysis-v2";
inline constexpr std::string_view kHDRAnalysisProfileV3 = "hdr-analysis-v3";

inline constexpr size_t kMaxHDRTargets = 16;
inline constexpr size_t kMaxHDRSourcePathBytes = 32768;

// True for "hdr-analysis-v2" and "hdr-analysis-v3".
bool IsNativeHDRProfile(std::string_view profile);

// "hdr_" and the lower-case hexadecimal form of the first 16 bytes of
// SHA-256(sourcePath, one zero byte, playlist). Callers pass the lexically cleaned path and
// the normalised playlist, or an empty playlist for a file target.
std::string HDRTargetID(std::string_view sourcePath, std::string_view playlist);
// Exactly 36 bytes: "hdr_" and 32 lower-case hexadecimal digits.
bool ValidHDRTargetID(std::string_view id);

// The canonical playlist name: "800", "00800" and "00800.mpls" all give "00800.MPLS".
Result<std::string> NormalizeHDRPlaylist(std::string_view text);

// Empty becomes "auto"; anything unlisted is an error. Exact comparison.
Result<HDRAnalysisFormats> NormalizeHDRAnalysisFormats(const HDRAnalysisFormats& formats);
// Empty becomes "histogram"; anything unlisted is an error. Exact comparison.
Result<HDRPeakSource> NormalizeHDRPeakSource(const HDRPeakSource& peak);

// What one analysis must do; stored in the workflow and part of the command fingerprint.
struct HDRAnalysisInstructions {
  std::optional<HDRDecodedOptions> Decoded;     // only with a native profile
  std::optional<HDRDecodedRetry> DecodedRetry;  // re-run of some modes of a retained attempt
  HDRAnalysisFormats Formats;
  ReleaseRef Release;
  std::vector<std::string> TargetIDs;  // 1 to 16 valid, distinct ids, in the caller's order
  HDRPeakSource PeakSource;
  std::string ProfileVersion;

  // The normalised copy with its defaults filled in, or the first violated rule. The
  // receiver is not changed.
  Result<HDRAnalysisInstructions> Normalize() const;
  friend bool operator==(const HDRAnalysisInstructions&, const HDRAnalysisInstructions&) = default;
};
STREV_JSON_DECLARE(HDRAnalysisInstructions);

// The HDR part of a front end's continue or upload request; the workflow supplies the release.
struct HDRAnalysisRequest {
  std::optional<HDRDecodedOptions> Decoded;
  HDRAnalysisFormats Formats;
  std::vector<std::string> TargetIDs;  // at most 16; may be empty
  HDRPeakSource PeakSource;

  // The normalised copy, or the first violated rule. A comparison may lack its source only
  // when `allowPendingSource` (while the comparison source is being chosen).
  Result<HDRAnalysisRequest> normalize(bool allowPendingSource) const;
  Result<HDRAnalysisRequest> Normalize() const { return normalize(false); }
  friend bool operator==(const HDRAnalysisRequest&, const HDRAnalysisRequest&) = default;
};
STREV_JSON_DECLARE(HDRAnalysisRequest);

// One target as the analyser sees it, with what the preparation already captured.
struct HDRAnalysisTargetSubject {
  std::optional<AudioAnalysisSubject> Audio;  // when audio is measured
  HDRAnalysisTarget Target;
  std::string Path;      // video file, or the disc's stream file
  std::string DiscRoot;  // for playlist targets
  std::string CapturedPath;
  std::string CapturedNativePath;
  int64_t CapturedNativeSize = 0;
  std::string CapturedNativeSHA256;
  int64_t CapturedSize = 0;
  std::string CapturedSHA256;
  uint64_t CapturedTrackID = 0;
  bool CapturedAbsent = false;  // the capture ran and found no HDR metadata
  std::optional<HDRAnalysisFailure> CapturedFailure;
  friend bool operator==(const HDRAnalysisTargetSubject&, const HDRAnalysisTargetSubject&) = default;
};
STREV_JSON_DECLARE(HDRAnalysisTargetSubject);

// What the analysis stage may see of a release; resolved and fingerprinted by the
// prepared-release module.
struct HDRAnalysisSubject {
  ReleaseRef Release;
  std::string SourceFingerprint;
  std::string ManifestFingerprint;
  PreparedMediaBinding MediaBinding;
  std::string Title;                              // for plots and reports
  std::vector<HDRAnalysisTargetSubject> Targets;  // in instruction order
  friend bool operator==(const HDRAnalysisSubject&, const HDRAnalysisSubject&) = default;
};
STREV_JSON_DECLARE(HDRAnalysisSubject);

// The HDR images chosen for descriptions, kept in the workflow.
struct HDRImageSelection {
  std::vector<PublicResourceID> ArtifactIDs;
  std::string RecoveryNote;  // shown when the selection had to be carried over or dropped
  friend bool operator==(const HDRImageSelection&, const HDRImageSelection&) = default;
};
STREV_JSON_DECLARE(HDRImageSelection);

// A second source staged for the comparison check.
struct HDRComparisonSourceRef {
  std::string ID;  // what HDRComparisonOptions.SourceID names
  std::string Fingerprint;
  ReleaseRef Release;
  Time ExpiresAt;
  friend bool operator==(const HDRComparisonSourceRef&, const HDRComparisonSourceRef&) = default;
};
STREV_JSON_DECLARE(HDRComparisonSourceRef);

// The second source chosen in an upload request.
struct HDRComparisonSelection {
  std::string Path;

  // The path must be bounded and the request must carry comparison options still waiting
  // for their source; the rest of the request is then normalised with the source pending.
  Result<void> Validate(const std::optional<HDRAnalysisRequest>& request) const;
  friend bool operator==(const HDRComparisonSelection&, const HDRComparisonSelection&) = default;
};
STREV_JSON_DECLARE(HDRComparisonSelection);

struct AnalyzeReleaseWorkflowHDRRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  HDRAnalysisInstructions Instructions;

  Result<void> Validate() const;
  friend bool operator==(const AnalyzeReleaseWorkflowHDRRequest&, const AnalyzeReleaseWorkflowHDRRequest&) = default;
};
STREV_JSON_DECLARE(AnalyzeReleaseWorkflowHDRRequest);

// Includes HDR images in descriptions or not; the workflow checks `Enabled` and
// `ArtifactIDs` when the command applies.
struct SetReleaseWorkflowHDRAnalysisEnabledRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  bool Enabled = false;
  std::vector<PublicResourceID> ArtifactIDs;

  Result<void> Validate() const;
  friend bool operator==(const SetReleaseWorkflowHDRAnalysisEnabledRequest&,
                         const SetReleaseWorkflowHDRAnalysisEnabledRequest&) = default;
};
STREV_JSON_DECLARE(SetReleaseWorkflowHDRAnalysisEnabledRequest);

struct SelectReleaseWorkflowHDRComparisonRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  ReleaseRef Release;
  std::string SourcePath;  // the second source

  Result<void> Validate() const;
  friend bool operator==(const SelectReleaseWorkflowHDRComparisonRequest&,
                         const SelectReleaseWorkflowHDRComparisonRequest&) = default;
};
STREV_JSON_DECLARE(SelectReleaseWorkflowHDRComparisonRequest);

}  // namespace strev::api
