// Records shared by every HDR analysis stage: the failure record and the typed error through
// which each stage reports, the single plot of a legacy (v1) target, and one named check of
// a format or decoded outcome. JSON keys are camelCase.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/constant.h"
#include "api/named_types.h"
#include "base/error.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

STREV_API_CONSTANT(HDRAnalysisFailureCode, HDRFailureCanceled, "canceled");
STREV_API_CONSTANT(HDRAnalysisFailureCode, HDRFailureInterrupted, "interrupted");
STREV_API_CONSTANT(HDRAnalysisFailureCode, HDRFailureReadFailed, "read_failed");
STREV_API_CONSTANT(HDRAnalysisFailureCode, HDRFailureStaleSource, "stale_source");
STREV_API_CONSTANT(HDRAnalysisFailureCode, HDRFailureOutputFailed, "output_failed");
STREV_API_CONSTANT(HDRAnalysisFailureCode, HDRFailureResourceLimit, "resource_limit");
STREV_API_CONSTANT(HDRAnalysisFailureCode, HDRFailureAbsentHDR10Plus, "absent_hdr10plus");
STREV_API_CONSTANT(HDRAnalysisFailureCode, HDRFailureInvalidBitstream, "invalid_bitstream");
STREV_API_CONSTANT(HDRAnalysisFailureCode, HDRFailureInvalidSelection, "invalid_selection");
STREV_API_CONSTANT(HDRAnalysisFailureCode, HDRFailureAmbiguousBinding, "ambiguous_binding");
STREV_API_CONSTANT(HDRAnalysisFailureCode, HDRFailureUnsupportedInput, "unsupported_input");
// A needed tool, file or retained resource is unavailable; also what an invalid failure is
// replaced by.
STREV_API_CONSTANT(HDRAnalysisFailureCode, HDRFailureResourceUnavailable, "resource_unavailable");
STREV_API_CONSTANT(HDRAnalysisFailureCode, HDRFailureUnsupportedMetadata, "unsupported_metadata");
STREV_API_CONSTANT(HDRAnalysisFailureCode, HDRFailureIncompleteExtraction, "incomplete_extraction");

// The outcome of one named check.
STREV_API_CONSTANT(HDRCheckState, HDRCheckPass, "pass");
STREV_API_CONSTANT(HDRCheckState, HDRCheckWarning, "warning");
STREV_API_CONSTANT(HDRCheckState, HDRCheckFail, "fail");
STREV_API_CONSTANT(HDRCheckState, HDRCheckInconclusive, "inconclusive");
STREV_API_CONSTANT(HDRCheckState, HDRCheckNotRun, "not_run");
STREV_API_CONSTANT(HDRCheckState, HDRCheckUnsupported, "unsupported");

bool IsHDRCheckState(const HDRCheckState& state);

// Check codes that mark a plot rendering that was stopped.
inline constexpr std::string_view kHDRCheckRenderCanceled = "render_canceled";
inline constexpr std::string_view kHDRCheckRenderInterrupted = "render_interrupted";

// JSON "code", "message": the sentence shown to the user.
struct HDRAnalysisFailure {
  HDRAnalysisFailureCode Code;
  std::string Message;

  // The code is one of the fourteen (exact comparison) and the message is not blank.
  Result<void> Validate() const;
  friend bool operator==(const HDRAnalysisFailure&, const HDRAnalysisFailure&) = default;
};
STREV_JSON_DECLARE(HDRAnalysisFailure);

// An error whose text is the failure's message and which wraps `cause`. A (code, message)
// pair that does not validate becomes "resource_unavailable" with "HDR analysis resources
// are unavailable"; the cause stays attached either way.
Error NewHDRAnalysisError(HDRAnalysisFailureCode code, std::string message, std::optional<Error> cause = std::nullopt);

// The payload of an error made by NewHDRAnalysisError. It can only be made there, so it never
// holds an invalid failure.
class HDRAnalysisError {
 public:
  const HDRAnalysisFailure& Failure() const { return failure_; }

 private:
  explicit HDRAnalysisError(HDRAnalysisFailure failure) : failure_(std::move(failure)) {}
  friend Error NewHDRAnalysisError(HDRAnalysisFailureCode, std::string, std::optional<Error>);

  HDRAnalysisFailure failure_;
};

// The failure of the first HDRAnalysisError in the chain, when there is one and it is valid.
std::optional<HDRAnalysisFailure> AsHDRAnalysisFailure(const Error& err);

// The single plot of a legacy target: JSON "id", "width", "height".
struct HDRAnalysisArtifact {
  PublicResourceID ID;
  int64_t Width = 0;
  int64_t Height = 0;
  friend bool operator==(const HDRAnalysisArtifact&, const HDRAnalysisArtifact&) = default;
};
STREV_JSON_DECLARE(HDRAnalysisArtifact);

// One named check of an outcome: JSON "code", "state", "message".
struct HDRCheckResult {
  std::string Code;
  HDRCheckState State;
  std::string Message;
  friend bool operator==(const HDRCheckResult&, const HDRCheckResult&) = default;
};
STREV_JSON_DECLARE(HDRCheckResult);

}  // namespace strev::api
