// Records shared by every HDR analysis stage: the failure record and the typed error through
// which each stage reports, the single plot of a legacy (v1) target, and one named check of
// a format or decoded outcome. JSON keys are camelCase.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/named_types.h"
#include "base/error.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

inline const HDRAnalysisFailureCode HDRFailureCanceled{"canceled"};
inline const HDRAnalysisFailureCode HDRFailureInterrupted{"interrupted"};
inline const HDRAnalysisFailureCode HDRFailureReadFailed{"read_failed"};
inline const HDRAnalysisFailureCode HDRFailureStaleSource{"stale_source"};
inline const HDRAnalysisFailureCode HDRFailureOutputFailed{"output_failed"};
inline const HDRAnalysisFailureCode HDRFailureResourceLimit{"resource_limit"};
inline const HDRAnalysisFailureCode HDRFailureAbsentHDR10Plus{"absent_hdr10plus"};
inline const HDRAnalysisFailureCode HDRFailureInvalidBitstream{"invalid_bitstream"};
inline const HDRAnalysisFailureCode HDRFailureInvalidSelection{"invalid_selection"};
inline const HDRAnalysisFailureCode HDRFailureAmbiguousBinding{"ambiguous_binding"};
inline const HDRAnalysisFailureCode HDRFailureUnsupportedInput{"unsupported_input"};
// A needed tool, file or retained resource is unavailable; also what an invalid failure is
// replaced by.
inline const HDRAnalysisFailureCode HDRFailureResourceUnavailable{"resource_unavailable"};
inline const HDRAnalysisFailureCode HDRFailureUnsupportedMetadata{"unsupported_metadata"};
inline const HDRAnalysisFailureCode HDRFailureIncompleteExtraction{"incomplete_extraction"};

// The outcome of one named check.
inline const HDRCheckState HDRCheckPass{"pass"};
inline const HDRCheckState HDRCheckWarning{"warning"};
inline const HDRCheckState HDRCheckFail{"fail"};
inline const HDRCheckState HDRCheckInconclusive{"inconclusive"};
inline const HDRCheckState HDRCheckNotRun{"not_run"};
inline const HDRCheckState HDRCheckUnsupported{"unsupported"};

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
