#include "api/hdr_failure.h"

#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(HDRAnalysisFailure,
                  STREV_JSON_FIELD(Code, "code"),
                  STREV_JSON_FIELD(Message, "message"))

STREV_JSON_RECORD(HDRAnalysisArtifact,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(Width, "width"),
                  STREV_JSON_FIELD(Height, "height"))

STREV_JSON_RECORD(HDRCheckResult,
                  STREV_JSON_FIELD(Code, "code"),
                  STREV_JSON_FIELD(State, "state"),
                  STREV_JSON_FIELD(Message, "message"))

bool IsHDRCheckState(const HDRCheckState& state) {
  return state == HDRCheckPass || state == HDRCheckWarning || state == HDRCheckFail ||
         state == HDRCheckInconclusive || state == HDRCheckNotRun || state == HDRCheckUnsupported;
}

Result<void> HDRAnalysisFailure::Validate() const {
  bool known = false;
  for (const auto* code :
       {&HDRFailureCanceled, &HDRFailureInterrupted, &HDRFailureReadFailed, &HDRFailureStaleSource,
        &HDRFailureOutputFailed, &HDRFailureResourceLimit, &HDRFailureAbsentHDR10Plus, &HDRFailureInvalidBitstream,
        &HDRFailureInvalidSelection, &HDRFailureAmbiguousBinding, &HDRFailureUnsupportedInput,
        &HDRFailureResourceUnavailable, &HDRFailureUnsupportedMetadata, &HDRFailureIncompleteExtraction}) {
    if (Code == *code) known = true;
  }
  if (!known) return Error::New("HDR analysis failure code is invalid");
  if (IsBlank(Message)) return Error::New("HDR analysis failure message is required");
  return Ok();
}

Error NewHDRAnalysisError(HDRAnalysisFailureCode code, std::string message, std::optional<Error> cause) {
  HDRAnalysisFailure failure{std::move(code), std::move(message)};
  if (!failure.Validate()) {
    failure = HDRAnalysisFailure{HDRFailureResourceUnavailable, "HDR analysis resources are unavailable"};
  }
  std::string text = failure.Message;
  std::vector<Error> causes;
  if (cause) causes.push_back(std::move(*cause));
  return Error::Typed(HDRAnalysisError(std::move(failure)), std::move(text), std::move(causes));
}

std::optional<HDRAnalysisFailure> AsHDRAnalysisFailure(const Error& err) {
  const auto* payload = err.As<HDRAnalysisError>();
  if (payload == nullptr || !payload->Failure().Validate()) return std::nullopt;
  return payload->Failure();
}

}  // namespace strev::api
