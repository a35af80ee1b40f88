#include "releaseworkflow/upload_retry_stage.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "api/failure.h"
#include "base/strings.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/registered_artifacts.h"
#include "releaseworkflow/stage_callbacks.h"
#include "releaseworkflow/upload_execution_stage.h"

namespace strev::releaseworkflow {

namespace {

std::string retryTrackerKey(const api::TrackerID& id) { return ToUpper(TrimSpace(id.str())); }

// The earlier result of a retry: the one the workflow references, still built on the current
// projections, duplicate assessment, approval, media and descriptions. Returns a copy, since
// publishing the new result changes the map it lives in.
Result<api::UploadResult> currentRetryResult(const State& state, const api::UploadResultRef& ref) {
  const api::ReleaseWorkflow& header = state.Workflow;
  auto found = state.UploadResults.find(ref.ID);
  if (found == state.UploadResults.end() || found->second.Revision != ref.Revision) {
    return InvalidTransition("prior upload result is stale");
  }
  // Another recorded result of the same lineage is older than the current one: retrying from
  // it would revive trackers that a later retry completed as failures to submit again.
  if (!header.UploadResult || *header.UploadResult != ref) {
    return RevisionConflict("prior upload result is not the workflow's current upload result");
  }
  const api::UploadResult& earlier = found->second;
  const bool current = header.TrackerProjections && earlier.ProjectionSet == *header.TrackerProjections &&
                       header.Dupes && earlier.Dupes == *header.Dupes &&
                       earlier.TrackerApproval == header.TrackerApproval && header.Media &&
                       earlier.Media == *header.Media && header.Descriptions &&
                       earlier.Descriptions == *header.Descriptions;
  if (!current) return InvalidTransition("prior upload result is stale");
  return earlier;
}

struct RetryTargetRule {
  bool (*qualifies)(const api::UploadTrackerResult&);
  api::OperationKind operation;
  std::string_view notQualified;  // one "{}" for the tracker
  std::string_view required;
};

bool submissionRetryTarget(const api::UploadTrackerResult& entry) { return entry.SubmissionRetryable(); }

// The requested trackers (trimmed, upper-cased, once each, in request order), each of which
// must qualify under `rule` in the earlier result. A pending reconcile action of a requested
// tracker or of the whole release refuses the retry first.
Result<std::vector<api::TrackerID>> selectRetryTargets(const State& state, const api::UploadResult& earlier,
                                                       const std::vector<api::TrackerID>& requested,
                                                       const RetryTargetRule& rule) {
  std::vector<api::TrackerID> targets;
  std::set<std::string> seen;
  for (const api::TrackerID& raw : requested) {
    std::string id = retryTrackerKey(raw);
    if (seen.insert(id).second) targets.emplace_back(std::move(id));
  }
  if (targets.empty()) return InvalidTransition(rule.required);
  for (const api::RequiredAction& action : state.Workflow.RequiredActions) {
    TRY(refuseUnconfirmedOutcome(action, targets, rule.operation));
  }
  std::set<std::string> qualified;
  for (const api::UploadTrackerResult& entry : earlier.Results) {
    if (rule.qualifies(entry)) qualified.insert(retryTrackerKey(entry.TrackerID));
  }
  for (const api::TrackerID& target : targets) {
    if (!qualified.contains(target.str())) {
      return InvalidTransition(fmt::format(fmt::runtime(rule.notQualified), target.str()));
    }
  }
  return targets;
}

RetryTargetRule failedUploadTargets() {
  return {submissionRetryTarget, api::OperationKindUploadExecute,
          "tracker {} did not fail in the referenced upload result", "failed upload retry targets are required"};
}

RetryTargetRule clientInjectionTargets() {
  return {injectionRetryTarget, api::OperationKindClientInjection,
          "tracker {} has no retryable client injection in the referenced upload result",
          "client injection retry targets are required"};
}

// The earlier entries in their order, each replaced by its new entry; new entries of targets
// the earlier list lacked follow in target order.
std::vector<api::UploadTrackerResult> mergeRetriedSubmissions(const std::vector<api::UploadTrackerResult>& earlier,
                                                              const std::vector<api::UploadTrackerResult>& fresh,
                                                              const std::vector<api::TrackerID>& targets) {
  auto freshFor = [&](const std::string& key) {
    return std::find_if(fresh.begin(), fresh.end(),
                        [&](const api::UploadTrackerResult& r) { return retryTrackerKey(r.TrackerID) == key; });
  };
  std::vector<api::UploadTrackerResult> merged = earlier;
  std::set<std::string> present;
  for (api::UploadTrackerResult& entry : merged) {
    const std::string key = retryTrackerKey(entry.TrackerID);
    present.insert(key);
    if (auto replacement = freshFor(key); replacement != fresh.end()) entry = *replacement;
  }
  for (const api::TrackerID& target : targets) {
    if (present.contains(target.str())) continue;
    if (auto added = freshFor(target.str()); added != fresh.end()) merged.push_back(*added);
  }
  return merged;
}

// The earlier entries with the injection fields of each returned result; the submission fields
// are never touched. A result for a tracker the earlier list lacks is refused.
Result<std::vector<api::UploadTrackerResult>> mergeRetriedInjections(
    const std::vector<api::UploadTrackerResult>& earlier, const std::vector<api::UploadTrackerResult>& returned) {
  std::vector<api::UploadTrackerResult> merged = earlier;
  for (const api::UploadTrackerResult& result : returned) {
    const std::string key = retryTrackerKey(result.TrackerID);
    auto entry = std::find_if(merged.begin(), merged.end(),
                              [&](const api::UploadTrackerResult& e) { return retryTrackerKey(e.TrackerID) == key; });
    if (entry == merged.end()) {
      return Error::New("release workflow client injection retry returned an unrelated tracker");
    }
    entry->ClientInjectionStatus = result.ClientInjectionStatus;
    entry->ClientInjectionMessage = result.ClientInjectionMessage;
    entry->ClientFailureCode = result.ClientFailureCode;
    entry->ClientInjected = result.ClientInjected;
    std::erase_if(entry->Failures, isClientInjectionFailure);
    entry->Failures.insert(entry->Failures.end(), result.Failures.begin(), result.Failures.end());
    entry->Status = entry->DerivedStatus();
  }
  return merged;
}

}  // namespace

bool injectionRetryTarget(const api::UploadTrackerResult& entry) {
  return entry.ClientInjectionRetryable() && !api::hasFailureCode(entry, api::FailureUnknownSubmissionOutcome);
}

Result<preparedUploads> preparedUploadsForRetriedResult(const State& state, const api::UploadResult& earlier) {
  auto projections = state.Projections.find(earlier.ProjectionSet.ID);
  auto dupes = state.Dupes.find(earlier.Dupes.ID);
  auto media = state.Media.find(earlier.Media.ID);
  auto descriptions = state.Descriptions.find(earlier.Descriptions.ID);
  if (projections == state.Projections.end() || dupes == state.Dupes.end() || media == state.Media.end() ||
      descriptions == state.Descriptions.end()) {
    return InvalidTransition("upload result lineage is unavailable");
  }
  preparedUploads record;
  record.projections = projections->second;
  record.dupes = dupes->second;
  record.media = media->second;
  record.descriptions = descriptions->second;
  record.plan.TrackerApproval = earlier.TrackerApproval;
  record.plan.InputFingerprint = earlier.InputFingerprint;
  return record;
}

Result<api::ReleaseWorkflowCurrent> retryFailedUploads(StageCall& call, const RetryFailedUploadsCommand& command) {
  const api::UploadResult earlier = TRY(currentRetryResult(call.state, command.Retry.Result));
  const std::vector<api::TrackerID> targets =
      TRY(selectRetryTargets(call.state, earlier, command.Retry.TrackerIDs, failedUploadTargets()));

  UploadPlanBuildOptions options;
  options.NoSeed = command.NoSeed;
  options.TrackerIDs = targets;
  PreparedUploadsGuard guard{
      TRY(prepareUploads(call.module, call.ctx, call.owner, call.state, call.now, std::move(options)))};
  preparedUploads& record = *guard.record;

  const UploadExecutionOutcome outcome = record.execution->Execute(call.ctx, record.trackerIDs);
  const OpenSubmissions open = openUploadSubmissions(call, record.plan.Trackers, outcome.Results, record.trackerIDs);
  const std::vector<api::UploadTrackerResult> fresh = completeUploadExecutionResults(
      record.plan.Trackers, outcome.Results, outcome.Failure.has_value(), record.trackerIDs, open);
  std::vector<api::UploadTrackerResult> merged = mergeRetriedSubmissions(earlier.Results, fresh, targets);

  RegisteredArtifactAuthority authority = record.execution->RegisteredArtifactAuthority();
  if (auto prior = registeredArtifactAuthority(call.module.privateStore(), call.owner, call.state.Workflow.ID,
                                               earlier.ID, call.now)) {
    authority = mergeRegisteredArtifactAuthorities(*prior, authority);
  }
  return publishUploadResult(call, record, std::move(merged), authority);
}

Result<api::ReleaseWorkflowCurrent> retryClientInjections(StageCall& call,
                                                          const RetryClientInjectionsCommand& command) {
  const api::UploadResult earlier = TRY(currentRetryResult(call.state, command.Retry.Result));
  const std::vector<api::TrackerID> targets =
      TRY(selectRetryTargets(call.state, earlier, command.Retry.TrackerIDs, clientInjectionTargets()));

  std::optional<RegisteredArtifactAuthority> authority = registeredArtifactAuthority(
      call.module.privateStore(), call.owner, call.state.Workflow.ID, earlier.ID, call.now);
  if (!authority) {
    api::OperationFailure failure;
    failure.Code = api::FailureStaleResult;
    failure.Operation = api::OperationKindClientInjection;
    failure.Message = std::string(kInjectionAuthorityUnavailableMessage);
    failure.Recovery = api::RecoveryNone;
    return api::NewOperationError(std::move(failure), ErrPrivateResourceUnavailable);
  }
  auto* retrier = dynamic_cast<ClientInjectionRetrier*>(call.module.uploadPlanBuilder().get());
  if (retrier == nullptr) {
    return Wrap(UnavailableStage(Quote(RetryClientInjectionsCommand::kName)),
                "release workflow retry client injections");
  }
  auto returned = retrier->RetryClientInjections(call.ctx, *authority, targets);
  if (!returned) return Wrap(returned.error(), "release workflow retry client injections");

  std::vector<api::UploadTrackerResult> merged = TRY(mergeRetriedInjections(earlier.Results, *returned));
  const preparedUploads record = TRY(preparedUploadsForRetriedResult(call.state, earlier));
  return publishUploadResult(call, record, std::move(merged), *authority);
}

}  // namespace strev::releaseworkflow
