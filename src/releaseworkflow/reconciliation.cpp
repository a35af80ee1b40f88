#include "releaseworkflow/reconciliation.h"

#include <algorithm>

#include "base/strings.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/registered_artifacts.h"
#include "releaseworkflow/media_publication.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kIncompleteInjectionMessage =
    "Client injection was confirmed incomplete and can be retried without resubmitting.";
constexpr std::string_view kMissingAuthorityMessage =
    "Registered tracker artifact authority is unavailable; tracker submission remains completed.";

bool openAfterImageHosting(const api::RequiredAction& action) {
  return action.Status.empty() || action.Status == api::RequiredActionStatusPending;
}

bool imageHostingFailureOf(const api::WorkflowFailure& failure, const api::RequiredAction& action) {
  return failure.Failure.Code == api::FailureUnknownSubmissionOutcome &&
         failure.Failure.Operation == api::OperationKindImageHosting && failure.Resource == action.EffectScopeID;
}

}  // namespace

void finishUnavailableImageHostingReconciliation(api::ReleaseWorkflow& header, const api::RequiredAction& action) {
  header.Media.reset();
  header.Descriptions.reset();
  header.DryRun.reset();
  header.UploadResult.reset();
  if (header.Status == api::WorkflowStatusCompleted) header.Status = api::WorkflowStatusActive;
  std::erase_if(header.RequiredActions, [&](const api::RequiredAction& a) { return a.ID == action.ID; });
  std::erase_if(header.Failures, [&](const api::WorkflowFailure& f) { return imageHostingFailureOf(f, action); });
  if (header.Status == api::WorkflowStatusBlocked &&
      std::none_of(header.RequiredActions.begin(), header.RequiredActions.end(), openAfterImageHosting)) {
    header.Status = api::WorkflowStatusActive;
  }
}

Result<api::ReleaseWorkflowCurrent> resolveImageHostingAction(StageCall& call, const api::RequiredAction& action) {
  if (auto err = call.ctx.Err()) return Wrap(*err, "release workflow reconcile image hosting");
  State& state = call.state;
  api::ReleaseWorkflow& header = state.Workflow;
  auto unavailable = [&]() -> Result<api::ReleaseWorkflowCurrent> {
    finishUnavailableImageHostingReconciliation(header, action);
    return api::ReleaseWorkflowCurrent{};
  };
  if (!header.Media) return unavailable();
  auto found = state.Media.find(header.Media->ID);
  if (found == state.Media.end() || found->second.Revision != header.Media->Revision) return unavailable();

  auto retained = call.module.privateStore().Get(call.owner, header.ID,
                                                 std::string(kMediaResourcePrefix) + found->second.ID.str(), call.now);
  if (!retained) {
    if (retained.error().Is(ErrPrivateResourceUnavailable) || retained.error().Is(ErrPrivateResourceConsumed)) {
      return unavailable();
    }
    return Wrap(retained.error(), "release workflow load reconciled media resource");
  }
  if (dynamic_cast<const RetainedMediaResource*>(retained->get()) == nullptr) return unavailable();

  api::MediaArtifactSet media = found->second;
  auto reconcile = std::find_if(media.RequiredActions.begin(), media.RequiredActions.end(), [&](const auto& a) {
    return a.ID == action.ID && a.Kind == api::RequiredActionReconcileSubmission;
  });
  if (reconcile != media.RequiredActions.end()) media.RequiredActions.erase(reconcile);
  std::erase_if(media.Failures, [&](const api::WorkflowFailure& f) { return imageHostingFailureOf(f, action); });
  media.ImageRequirementsPrepared = false;

  auto published = call.module.stages().publishMediaMutation(call, std::move(media), *retained);
  if (!published && published.error().Is(ErrInvalidTransition)) return unavailable();
  return published;
}

api::StageStatus derivedUploadResultStatus(const std::vector<api::UploadTrackerResult>& results) {
  for (const auto& result : results) {
    const api::StageStatus submission = result.EffectiveSubmissionStatus();
    if (submission == api::StageStatusFailed || submission == api::StageStatusUnavailable) {
      return api::StageStatusFailed;
    }
  }
  const bool partial = std::any_of(results.begin(), results.end(), [](const api::UploadTrackerResult& result) {
    return result.DerivedStatus() == api::StageStatusPartial;
  });
  return partial ? api::StageStatusPartial : api::StageStatusCompleted;
}

Result<api::UploadResult> reconcileClientInjectionResult(StageCall& call, const api::RequiredAction& action) {
  State& state = call.state;
  api::ReleaseWorkflow& header = state.Workflow;
  if (!header.UploadResult) return InvalidTransition("reconciled upload result is unavailable");
  auto found = state.UploadResults.find(header.UploadResult->ID);
  if (found == state.UploadResults.end() || found->second.Revision != header.UploadResult->Revision) {
    return InvalidTransition("reconciled upload result is stale");
  }
  const api::UploadResult& current = found->second;
  const std::string new_id = TRY(call.module.NewID("upload_result"));
  std::optional<RegisteredArtifactAuthority> authority =
      registeredArtifactAuthority(call.module.privateStore(), call.owner, header.ID, current.ID, call.now);

  api::UploadResult next = current;
  next.ID = api::UploadResultID(new_id);
  next.Revision = call.revision;
  next.CreatedAt = call.now;
  const std::string tracker = ToUpper(TrimSpace(action.TrackerID.str()));
  const api::OperationFailureCode code = authority ? api::FailureClientInjectionFailed : api::FailureMissingExactTorrent;
  const std::string message(authority ? kIncompleteInjectionMessage : kMissingAuthorityMessage);
  bool changed = false;
  for (auto& result : next.Results) {
    if (ToUpper(TrimSpace(result.TrackerID.str())) != tracker) continue;
    bool rewritten = false;
    for (auto& failure : result.Failures) {
      if (failure.Failure.Code != api::FailureUnknownSubmissionOutcome ||
          failure.Failure.Operation != api::OperationKindClientInjection || failure.Resource != action.EffectScopeID) {
        continue;
      }
      failure.Failure.Code = code;
      failure.Failure.Message = message;
      failure.Failure.Recovery = authority ? api::RecoveryRetry : api::RecoveryNone;
      rewritten = true;
    }
    if (!rewritten) continue;
    result.ClientFailureCode = code;
    result.ClientInjectionMessage = message;
    result.ClientInjectionStatus = api::StageStatusFailed;
    result.Status = result.DerivedStatus();
    changed = true;
  }
  if (!changed) return InvalidTransition("reconciled client injection has no unknown outcome for its tracker");

  next.Status = derivedUploadResultStatus(next.Results);
  if (auto valid = next.Validate(); !valid) {
    return Wrap(valid.error(), "release workflow reconcile client injection result");
  }
  if (authority) {
    auto put = call.module.privateStore().Put(
        call.owner, header.ID, std::string(kRegisteredArtifactsResourcePrefix) + next.ID.str(),
        std::make_shared<RetainedRegisteredArtifacts>(std::move(*authority)),
        call.now.Add(kRegisteredArtifactAuthorityLifetime));
    if (!put) return Wrap(put.error(), "release workflow retain reconciled client artifact authority");
  }
  header.UploadResult = api::UploadResultRef{next.ID, next.Revision};
  state.UploadResults[next.ID] = next;
  return next;
}

}  // namespace strev::releaseworkflow
