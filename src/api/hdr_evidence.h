// HDR artifact evidence and description assets: the HDR analysis images and audio statistics
// texts placed in descriptions (carried by the exact media assets of an upload, see
// media_assets.h), the per-tracker evidence that binds a tracker's description to one stored
// HDR analysis, and the identity rule they share.
//
// The plot and statistics records use their field names as JSON keys; the evidence record
// uses camelCase keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/images.h"
#include "api/named_types.h"
#include "api/references.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

// The status of a release's HDR media facts (no rule here applies to it).
STREV_API_CONSTANT(HDREvidenceStatus, HDREvidenceComplete, "complete");  // the evidence establishes the formats
STREV_API_CONSTANT(HDREvidenceStatus, HDREvidencePartial, "partial");
STREV_API_CONSTANT(HDREvidenceStatus, HDREvidenceMissing, "missing");
// HDR markers in the file name contradict the media evidence.
STREV_API_CONSTANT(HDREvidenceStatus, HDREvidenceContradictory, "contradictory");

// One HDR analysis image placed in descriptions. `ArtifactID`, `Kind` and `Format` are all
// empty only for a legacy HDR10+ plot.
struct HDRDescriptionPlot {
  bool GenerationComplete = false;  // the artifact counted as generated when recorded
  std::string AudioTrackID;         // set exactly when an audio image carries fingerprints
  std::string MeasurementFingerprint;
  std::string RenderFingerprint;
  PublicResourceID ArtifactID;
  HDRNativeFormat Format;  // of a native plot or boundary scene sheet, else empty
  HDRArtifactKind Kind;
  std::string TargetID;
  std::string Label;      // caption text
  ScreenshotImage Image;  // purpose "hdr_analysis"
  friend bool operator==(const HDRDescriptionPlot&, const HDRDescriptionPlot&) = default;
};
STREV_JSON_DECLARE(HDRDescriptionPlot);

// One audio statistics text placed in descriptions.
struct HDRDescriptionStats {
  std::string AudioTrackID;
  std::string MeasurementFingerprint;
  std::string RenderFingerprint;
  PublicResourceID ArtifactID;  // the "audio_stats" artifact
  std::string TargetID;
  std::string Label;
  std::string Text;  // not blank, at most 65,536 bytes
  friend bool operator==(const HDRDescriptionStats&, const HDRDescriptionStats&) = default;
};
STREV_JSON_DECLARE(HDRDescriptionStats);

// Proof, per tracker, of one HDR image used in that tracker's description.
struct HDRArtifactEvidence {
  bool GenerationComplete = false;
  HDRAnalysisRef Analysis;
  PublicResourceID ArtifactID;
  HDRArtifactKind Kind;
  std::string TargetID;
  std::string MeasurementFingerprint;
  std::string RenderFingerprint;
  std::vector<std::string> ImageURLs;  // at most one: the copy on the tracker's image host
  friend bool operator==(const HDRArtifactEvidence&, const HDRArtifactEvidence&) = default;
};
STREV_JSON_DECLARE(HDRArtifactEvidence);

// All three of the track identifier and fingerprints empty, or a complete identity: for an
// audio artifact a non-blank track of at most 128 bytes, else no track; both fingerprints
// 64 hexadecimal digits.
Result<void> validateHDRDescriptionIdentity(bool audio, std::string_view audioTrackID,
                                            std::string_view measurementFingerprint,
                                            std::string_view renderFingerprint);

// True when `derived` is not empty and agrees with `stored` position by position in analysis,
// artifact, kind, target, fingerprints and generation state; image URLs are not compared.
bool sameHDRArtifactSelection(const std::vector<HDRArtifactEvidence>& derived,
                              const std::vector<HDRArtifactEvidence>& stored);

}  // namespace strev::api
