// The HDR analysis result: the snapshot the workflow stores, references and shows, and from
// which description images are chosen. Its validation has three generations chosen by the
// stored profile version: the legacy rules ("hdr-analysis-v1" or empty), the native rules
// ("hdr-analysis-v2") and the v3 rules ("hdr-analysis-v3"). Nested validators' errors are
// returned unchanged. JSON keys are camelCase.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/hdr_artifacts.h"
#include "api/hdr_decoded.h"
#include "api/named_types.h"
#include "api/references.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

struct HDRAnalysisResult {
  std::optional<HDRDecodedOptions> Decoded;  // the decoded options the analysis ran with
  HDRAnalysisFormats Formats;
  HDRAnalysisResultID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  ReleaseRef Release;
  std::string ManifestFingerprint;  // the source manifest the analysis is bound to
  std::string RenderFingerprint;    // identity of the plot rendering
  std::string AttemptID;            // the managed attempt whose files back the result
  std::vector<std::string> TargetIDs;
  HDRPeakSource PeakSource;
  std::string ProfileVersion;
  StageStatus Status;                            // the aggregate outcome
  std::vector<HDRAnalysisTargetResult> Targets;  // one per target id, in the same order
  Time CreatedAt;
  std::optional<Time> CompletedAt;

  // The first violated rule: the common envelope, then the rules of the stored profile.
  Result<void> Validate() const;
  // The "hdr-analysis-v2" rules, after the common envelope has passed.
  Result<void> validateNativeResult() const;
  // The "hdr-analysis-v3" rules, after the common envelope has passed.
  Result<void> validateV3Result() const;

  // Whether a description can include any image (or audio statistics) of this result.
  bool CanIncludeImages() const;
  // Whether a description can include any image that is shown by default.
  bool CanIncludeDefaultImages() const;
  friend bool operator==(const HDRAnalysisResult&, const HDRAnalysisResult&) = default;
};
STREV_JSON_DECLARE(HDRAnalysisResult);

}  // namespace strev::api
