#include "core/classify.h"

#include <string>

#include "api/active_input.h"
#include "api/audio_analysis.h"
#include "api/external_effects.h"
#include "api/hdr_failure.h"
#include "api/identity.h"
#include "api/preparation_input.h"
#include "api/source_facts.h"
#include "base/sentinels.h"
#include "core/tracker_auth_errors.h"
#include "preparedrelease/content_identity.h"
#include "preparedrelease/errors.h"
#include "sourcelayout/sourcelayout.h"

namespace strev::core {

namespace {

using api::OperationRecovery;

struct Rule {
  api::OperationFailureCode code;
  std::string message;
  OperationRecovery recovery;
};

OperationRecovery hdrRecovery(const std::string& code) {
  if (code == "stale_source" || code == "ambiguous_binding") return api::RecoveryRefreshRelease;
  if (code == "invalid_selection") return api::RecoveryEditInput;
  return api::RecoveryRetry;
}

OperationRecovery audioRecovery(const std::string& code) {
  if (code == "stale_source" || code == "ambiguous_binding") return api::RecoveryRefreshRelease;
  if (code == "invalid_selection") return api::RecoveryEditInput;
  if (code == "no_audio" || code == "unsupported_codec" || code == "unsupported_layout" ||
      code == "unsupported_source") {
    return api::RecoveryNone;
  }
  return api::RecoveryRetry;
}

// The first rule of the table the chain matches, in table order.
std::optional<Rule> matchRule(const Error& err) {
  if (err.Is(api::ErrExternalEffectOutcomeUnknown)) {
    return Rule{api::FailureUnknownSubmissionOutcome,
                "An earlier external operation has an unknown outcome. Recover the interrupted input and confirm its "
                "outcome before continuing.",
                api::RecoveryConfirm};
  }
  if (err.Is(api::ErrActiveInputBusy)) {
    return Rule{api::FailureActiveInputBusy, "Another input is active. Close it or wait for its work to finish.",
                api::RecoveryReviewAgain};
  }
  if (err.Is(api::ErrActiveInputChanged) || err.Is(api::ErrActiveInputLeaseLost)) {
    return Rule{api::FailureStaleReview, "The active input changed. Reload its current state before continuing.",
                api::RecoveryReviewAgain};
  }
  if (err.Is(preparedrelease::ErrSourceChanged)) {
    return Rule{api::FailureStaleGeneration, "The source changed. Open the input again.", api::RecoveryRefreshRelease};
  }
  if (err.Is(api::ErrPreparationSourcePathRequired)) {
    return Rule{api::FailureInvalidSource, "A source path is required.", api::RecoveryEditInput};
  }
  if (err.Is(sourcelayout::ErrSourceNotFound)) {
    return Rule{api::FailureInvalidSource, "The source path is unavailable.", api::RecoveryEditInput};
  }
  if (err.As<api::PlaylistSelectionRequiredError>()) {
    return Rule{api::FailureMissingPrerequisite, "Select at least one Blu-ray playlist before preparing the release.",
                api::RecoveryCompletePrerequisite};
  }
  if (err.As<api::InvalidPlaylistSelectionError>()) {
    return Rule{api::FailureInvalidInput, "The Blu-ray playlist selection is invalid.", api::RecoveryEditInput};
  }
  if (err.As<api::BDMVRescanRequiredError>()) {
    return Rule{api::FailureConfirmationRequired, "Blu-ray playlist changes require confirmation before rescanning.",
                api::RecoveryConfirm};
  }
  if (err.As<preparedrelease::StalePreparationError>()) {
    return Rule{api::FailureStaleGeneration, "The prepared release changed. Refresh it before continuing.",
                api::RecoveryRefreshRelease};
  }
  if (err.As<preparedrelease::IncompatiblePreparationError>()) {
    return Rule{api::FailureIncompatibleGeneration, "The prepared release is incompatible. Prepare it again.",
                api::RecoveryRefreshRelease};
  }
  if (const auto* missing = err.As<api::MissingRequirementError>()) {
    return Rule{api::FailureMissingPrerequisite, missing->Message(), api::RecoveryCompletePrerequisite};
  }
  if (err.As<AuthRequiredError>() || err.As<Needs2FAError>()) {
    return Rule{api::FailureTrackerAuthRequired, "Tracker authentication is required.",
                api::RecoveryAuthenticateTrackers};
  }
  if (err.Is(ErrInvalidInput)) {
    return Rule{api::FailureInvalidInput, "The operation input is invalid.", api::RecoveryEditInput};
  }
  return std::nullopt;
}

}  // namespace

Error classifyOperationError(const api::OperationKind& operation, const Error& err) {
  if (api::AsOperationFailure(err)) return err;
  api::OperationFailure failure{api::FailureInternal, operation, {}, {}, "The operation could not be completed.",
                                api::RecoveryRetry};
  if (auto hdr = api::AsHDRAnalysisFailure(err)) {
    failure.Code = api::FailureHDRAnalysisFailed;
    failure.HDRAnalysisCode = hdr->Code;
    failure.Message = hdr->Message;
    failure.Recovery = hdrRecovery(hdr->Code.str());
    return api::NewOperationError(std::move(failure), err);
  }
  if (operation == api::OperationKindAnalyzeAudio) {
    failure.Code = api::FailureAudioAnalysisFailed;
    failure.Message = "Audio analysis could not be completed.";
    if (auto audio = api::AsAudioAnalysisFailure(err)) {
      failure.AudioAnalysisCode = audio->Code;
      failure.Message = audio->Message;
      failure.Recovery = audioRecovery(audio->Code.str());
      return api::NewOperationError(std::move(failure), err);
    }
  }
  if (auto rule = matchRule(err)) {
    failure.Code = rule->code;
    failure.Message = std::move(rule->message);
    failure.Recovery = rule->recovery;
  }
  return api::NewOperationError(std::move(failure), err);
}

std::optional<Error> classifyOperationError(const api::OperationKind& operation, const std::optional<Error>& err) {
  if (!err) return std::nullopt;
  return classifyOperationError(operation, *err);
}

Error wrapCoreError(const Error& err) { return Wrap(err, "core"); }

}  // namespace strev::core
