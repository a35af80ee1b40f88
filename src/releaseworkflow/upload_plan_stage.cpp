#include "releaseworkflow/upload_plan_stage.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "api/external_effects.h"
#include "base/strings.h"
#include "redaction/redaction.h"
#include "releaseworkflow/continuation.h"
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/planner_support.h"
#include "releaseworkflow/stage_callbacks.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kUploadPlanUnknownOutcomePrompt =
    "Verify that the client injection did not complete before preparing and reviewing a replacement exact upload plan.";
constexpr std::string_view kUploadPlanDryRunAdvice =
    "Tracker dry run did not complete. Review the retained report and retry.";

std::string uploadPlanKey(const api::UploadDryRunResultID& id) {
  return std::string(kUploadPlanResourcePrefix) + id.str();
}

// The snapshot `ref` names, at exactly its revision; nullptr otherwise.
template <class Map, class Ref>
const typename Map::mapped_type* uploadPlanSnapshotAt(const Map& map, const std::optional<Ref>& ref) {
  if (!ref) return nullptr;
  auto found = map.find(ref->ID);
  if (found == map.end() || found->second.Revision != ref->Revision) return nullptr;
  return &found->second;
}

std::string uploadPlanRedactedText(std::string_view text) {
  return std::string(TrimSpace(redaction::RedactValue(text)));
}

}  // namespace

Result<void> preparedUploads::Release() {
  std::shared_ptr<RetainedUploadExecution> handle = std::move(execution);
  execution.reset();
  if (!handle) return Ok();
  if (auto released = handle->Release(); !released) return Wrap(released.error(), "release retained upload execution");
  return Ok();
}

void releasePreparedUploads(const std::shared_ptr<preparedUploads>& record) {
  if (record) (void)record->Release();
}

Result<std::shared_ptr<preparedUploads>> prepareUploads(Module& module, Context& ctx, std::string_view owner_id,
                                                        const State& state, const Time& now,
                                                        UploadPlanBuildOptions options) {
  const std::shared_ptr<UploadPlanBuilder>& builder = module.uploadPlanBuilder();
  if (!builder) return InvalidTransition("upload execution builder is unavailable");
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.TrackerProjections || !header.Dupes || !header.Media || !header.Descriptions) {
    return InvalidTransition("upload dependencies are incomplete");
  }

  const auto* projections = uploadPlanSnapshotAt(state.Projections, header.TrackerProjections);
  const auto* dupes = uploadPlanSnapshotAt(state.Dupes, header.Dupes);
  const auto* media = uploadPlanSnapshotAt(state.Media, header.Media);
  const auto* descriptions = uploadPlanSnapshotAt(state.Descriptions, header.Descriptions);
  const bool current = [&] {
    if (!projections || !dupes || !media || !descriptions) return false;
    const api::TrackerReleaseProjectionSetRef& projection_ref = *header.TrackerProjections;
    if (dupes->ProjectionSet != projection_ref) return false;
    if (media->ProjectionSet != projection_ref || descriptions->ProjectionSet != projection_ref) return false;
    if (!descriptions->Media || *descriptions->Media != *header.Media) return false;
    if (projections->Status != api::StageStatusReady && !diagnosticProjectionsReady(*projections)) return false;
    if (DownstreamEligibleProjections(*projections, *dupes).Projections.empty()) return false;
    if (!dupes->ExpiresAt.After(now)) return false;
    const api::StageStatus& media_status = media->Status;
    if (media_status != api::StageStatusReady && media_status != api::StageStatusSkipped &&
        media_status != api::StageStatusExecuted && media_status != api::StageStatusCompleted) {
      return false;
    }
    return descriptionsHaveViableTracker(*descriptions);
  }();
  if (!current) return InvalidTransition("upload dependencies are stale or not ready");

  downstreamTrackerSet downstream = TRY(resolveDownstreamTrackerSet(state, options.TrackerIDs, "upload", now));
  const std::optional<api::TrackerApprovalSnapshotRef> approval = downstream.TrackerApproval();
  if (media->TrackerApproval != approval || descriptions->TrackerApproval != approval) {
    return InvalidTransition("upload tracker authority lineage is stale");
  }
  options.TrackerIDs = downstream.TrackerIDs();
  options.TrackerApproval = approval;
  options.AuthorityFingerprint = downstream.AuthorityFingerprint();
  const api::TrackerReleaseProjectionSet& downstream_projections = downstream.Projections();

  auto fingerprint = builder->Fingerprint(ctx, downstream_projections, *dupes, *media, *descriptions, options);
  if (!fingerprint) return Wrap(fingerprint.error(), "release workflow fingerprint upload execution");

  PrivateResourceStore& store = module.privateStore();
  auto evidence = store.Get(owner_id, header.ID, "dupe:" + dupes->ID.str(), now);
  if (!evidence) return Wrap(evidence.error(), "release workflow load duplicate evidence for upload");
  auto retained_media = store.Get(owner_id, header.ID, "media:" + media->ID.str(), now);
  if (!retained_media) return Wrap(retained_media.error(), "release workflow load media for upload");
  auto inputs = store.Get(owner_id, header.ID, "description:" + descriptions->ID.str(), now);
  if (!inputs) return Wrap(inputs.error(), "release workflow load description inputs for upload");
  const PrivateValue media_resources = screenshotDescriptionResources(state, *retained_media);

  auto built = builder->Build(ctx, downstream_projections, *dupes, *evidence, *media, media_resources, *descriptions,
                              *inputs, options, now);
  if (!built) return Wrap(built.error(), "release workflow prepare uploads");
  if (!built->Execution) return Error::New("release workflow prepare uploads: retained execution is required");

  auto record = std::make_shared<preparedUploads>();
  record->execution = std::move(built->Execution);
  record->plan = std::move(built->Plan);
  record->plan.TrackerApproval = options.TrackerApproval;
  if (auto valid = validateUploadPlanBuild(*fingerprint, downstream_projections, record->plan); !valid) {
    releasePreparedUploads(record);
    return Wrap(valid.error(), "release workflow prepare uploads");
  }
  record->projections = downstream_projections;
  record->dupes = *dupes;
  record->media = *media;
  record->descriptions = *descriptions;
  record->trackerIDs = options.TrackerIDs;
  record->dryRun = options.DryRun;
  return record;
}

Result<void> validateUploadPlanBuild(const api::WorkflowFingerprint& fingerprint,
                                     const api::TrackerReleaseProjectionSet& projections, const api::UploadPlan& plan) {
  if (plan.InputFingerprint != fingerprint) return Error::New("input fingerprint mismatch");
  const auto& expected = projections.Projections;
  if (plan.Trackers.size() != expected.size()) {
    return Error::New("upload plan must contain one tracker result per downstream projection");
  }
  for (size_t i = 0; i < plan.Trackers.size(); ++i) {
    const api::UploadPlanTracker& tracker = plan.Trackers[i];
    const bool selected = std::any_of(expected.begin(), expected.end(),
                                      [&](const auto& p) { return p.TrackerID == tracker.TrackerID; });
    if (!selected) return Errorf("upload plan includes unselected tracker {}", tracker.TrackerID.str());
    const bool repeated = std::any_of(plan.Trackers.begin(), plan.Trackers.begin() + static_cast<std::ptrdiff_t>(i),
                                      [&](const auto& t) { return t.TrackerID == tracker.TrackerID; });
    if (repeated) return Errorf("upload plan contains duplicate tracker {}", tracker.TrackerID.str());
    const api::TrackerReleaseProjection& projection = expected[i];
    if (projection.TrackerID != tracker.TrackerID) {
      return Error::New("upload plan tracker order does not match downstream authority");
    }
    if (tracker.UploadReleaseName != projection.UploadReleaseName || tracker.Taxonomy != projection.Taxonomy ||
        tracker.DescriptionGroup != projection.DescriptionGroup) {
      return Errorf("upload plan semantic projection mismatch for tracker {}", tracker.TrackerID.str());
    }
  }
  return Ok();
}

Result<std::vector<api::RequiredAction>> stampUploadPlanActions(const Module& module, api::WorkflowRevision revision,
                                                                const Time& now, const api::UploadPlan& plan) {
  std::vector<api::RequiredAction> actions;
  for (const api::UploadPlanTracker& tracker : plan.Trackers) {
    for (api::RequiredAction action : tracker.RequiredActions) {
      action.TrackerID = tracker.TrackerID;
      if (action.ID.empty()) action.ID = api::RequiredActionID(TRY(module.NewID("action")));
      action.Status = api::RequiredActionStatusPending;
      action.WorkflowRevision = revision;
      action.CreatedAt = now;
      if (!action.ExpiresAt) action.ExpiresAt = plan.ExpiresAt;
      actions.push_back(std::move(action));
    }
  }
  return actions;
}

std::string uploadDryRunFailureMessage(const api::UploadPlanTracker& tracker) {
  if (tracker.Status != api::StageStatusReady) {
    for (const std::string& warning : tracker.Warnings) {
      std::string text = uploadPlanRedactedText(warning);
      if (!text.empty()) return text;
    }
  }
  if (tracker.ClientInjectionStatus == api::StageStatusFailed) {
    std::string text = uploadPlanRedactedText(tracker.ClientInjectionMessage);
    if (!text.empty()) return text;
  }
  return std::string(kUploadPlanDryRunAdvice);
}

std::vector<api::TrackerDryRunReport> uploadDryRunReports(const std::vector<api::UploadPlanTracker>& trackers) {
  std::vector<api::TrackerDryRunReport> reports;
  reports.reserve(trackers.size());
  for (const api::UploadPlanTracker& tracker : trackers) {
    api::TrackerDryRunReport report;
    report.Questionnaire = tracker.Questionnaire;
    report.TrackerID = tracker.TrackerID;
    report.DisplayName = tracker.DisplayName;
    report.UploadReleaseName = tracker.UploadReleaseName;
    report.Endpoint = tracker.Endpoint;
    report.EditionFeatures = tracker.EditionFeatures;
    report.Fields = tracker.Fields;
    report.Files = tracker.Files;
    report.PreparedOperationID = tracker.PreparedOperationID;
    report.TorrentArtifactID = tracker.TorrentArtifactID;
    report.TorrentFingerprint = tracker.TorrentFingerprint;
    report.SemanticFingerprint = tracker.SemanticFingerprint;
    report.Warnings = tracker.Warnings;
    report.ClientInjection.Status = tracker.ClientInjectionStatus;
    report.ClientInjection.Message = tracker.ClientInjectionMessage;
    report.Failures = tracker.Failures;

    const bool needs_decision =
        std::any_of(tracker.RequiredActions.begin(), tracker.RequiredActions.end(), [](const api::RequiredAction& a) {
          return a.Kind == api::RequiredActionResolveTrackerPreparation;
        });
    if (needs_decision) {
      report.Status = api::StageStatusBlocked;
    } else if (tracker.Status == api::StageStatusSkipped) {
      report.Status = api::StageStatusSkipped;
    } else if (tracker.Status == api::StageStatusReady && tracker.ClientInjectionStatus != api::StageStatusFailed) {
      report.Status = report.Failures.empty() ? api::StageStatusCompleted : api::StageStatusFailed;
    } else {
      report.Status = api::StageStatusFailed;
      if (report.Failures.empty()) {
        api::WorkflowFailure failure;
        failure.Failure.Code = tracker.ClientFailureCode.empty() ? api::FailureMissingPreparedTrackerOperation
                                                                 : tracker.ClientFailureCode;
        failure.Failure.Operation = api::OperationKindUploadDryRun;
        failure.Failure.Message = uploadDryRunFailureMessage(tracker);
        failure.Failure.Recovery = api::RecoveryRetry;
        failure.TrackerID = tracker.TrackerID;
        if (failure.Failure.Code == api::FailureUnknownSubmissionOutcome) {
          failure.Failure.Operation = api::OperationKindClientInjection;
          failure.Resource = "dry-run:" + tracker.TrackerID.str();
        }
        report.Failures.push_back(std::move(failure));
      }
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

UploadDryRunCounts reduceUploadDryRunReports(const std::vector<api::TrackerDryRunReport>& reports) {
  UploadDryRunCounts counts;
  bool blocked = false;
  for (const api::TrackerDryRunReport& report : reports) {
    if (report.Status == api::StageStatusCompleted) ++counts.succeeded;
    if (report.Status == api::StageStatusFailed) ++counts.failed;
    if (report.Status == api::StageStatusSkipped) ++counts.skipped;
    if (report.Status == api::StageStatusBlocked) blocked = true;
  }
  if (blocked) {
    counts.status = api::StageStatusBlocked;
  } else if (counts.succeeded > 0 && counts.failed > 0) {
    counts.status = api::StageStatusPartial;
  } else if (counts.succeeded > 0) {
    counts.status = api::StageStatusCompleted;
  } else if (counts.failed > 0) {
    counts.status = api::StageStatusFailed;
  } else {
    counts.status = api::StageStatusSkipped;
  }
  return counts;
}

Result<DryRunReconciliation> reconcileActionsForDryRun(const Module& module, api::WorkflowRevision revision,
                                                       const Time& now, const api::UploadDryRunResult& result) {
  DryRunReconciliation out;
  for (const api::TrackerDryRunReport& report : result.Reports) {
    for (const api::WorkflowFailure& failure : report.Failures) {
      if (failure.Failure.Code != api::FailureUnknownSubmissionOutcome) continue;
      api::RequiredAction action = TRY(module.newReconcileAction(revision, now, report.TrackerID,
                                                                 api::EffectKindClientInjection, failure.Resource,
                                                                 kUploadPlanUnknownOutcomePrompt));
      out.actions.push_back(std::move(action));
      out.failures.push_back(failure);
    }
  }
  return out;
}

Result<api::ReleaseWorkflowCurrent> dryRunUploads(StageCall& call, const DryRunUploadsCommand& command) {
  Module& module = call.module;
  State& state = call.state;
  api::ReleaseWorkflow& header = state.Workflow;

  const bool no_seed = command.NoSeed || module.liveTest() != nullptr;
  UploadPlanBuildOptions options;
  options.DryRun = true;
  options.ReviewOnly = command.ReviewOnly;
  options.NoSeed = no_seed;
  if (command.TrackerIDs) options.TrackerIDs = *command.TrackerIDs;
  PreparedUploadsGuard guard{TRY(prepareUploads(module, call.ctx, call.owner, state, call.now, std::move(options)))};
  preparedUploads& record = *guard.record;

  std::vector<api::RequiredAction> actions = TRY(stampUploadPlanActions(module, call.revision, call.now, record.plan));
  std::vector<api::TrackerDryRunReport> reports = uploadDryRunReports(record.plan.Trackers);
  const UploadDryRunCounts counts = reduceUploadDryRunReports(reports);
  const std::string id = TRY(module.NewID("upload_dry_run"));

  api::UploadDryRunResult result;
  result.ExplicitDryRun = !command.ReviewOnly;
  result.ClientInjectionRequested = !command.ReviewOnly && !no_seed;
  result.ID = api::UploadDryRunResultID(id);
  result.WorkflowID = header.ID;
  result.Revision = call.revision;
  result.ProjectionSet = api::TrackerReleaseProjectionSetRef{record.projections.ID, record.projections.Revision};
  result.Dupes = api::DupeAssessmentRef{record.dupes.ID, record.dupes.Revision};
  result.Media = api::MediaArtifactSetRef{record.media.ID, record.media.Revision};
  result.Descriptions = api::DescriptionSetRef{record.descriptions.ID, record.descriptions.Revision};
  result.TrackerApproval = record.plan.TrackerApproval;
  result.InputFingerprint = record.plan.InputFingerprint;
  result.NoSeed = no_seed;
  result.TrackerIDs = record.trackerIDs;
  result.Reports = std::move(reports);
  result.SucceededCount = counts.succeeded;
  result.FailedCount = counts.failed;
  result.SkippedCount = counts.skipped;
  result.Status = counts.status;
  result.CreatedAt = call.now;
  if (auto valid = result.Validate(); !valid) return Wrap(valid.error(), "release workflow publish upload dry run");

  DryRunReconciliation reconciliation = TRY(reconcileActionsForDryRun(module, call.revision, call.now, result));
  actions.insert(actions.end(), reconciliation.actions.begin(), reconciliation.actions.end());

  if (auto put = module.privateStore().Put(call.owner, header.ID, uploadPlanKey(result.ID), guard.record,
                                           record.plan.ExpiresAt);
      !put) {
    return Wrap(put.error(), "release workflow retain exact upload plan");
  }
  guard.armed = false;
  if (header.DryRun && header.DryRun->ID != result.ID) {
    module.privateStore().Delete(call.owner, header.ID, uploadPlanKey(header.DryRun->ID));
  }

  state.DryRuns[result.ID] = result;
  header.DryRun = api::UploadDryRunResultRef{result.ID, result.Revision};
  if (!header.UploadResult) {
    const bool any_action = !actions.empty();
    setWorkflowStageStatus(header, result.Status, std::move(actions), std::move(reconciliation.failures));
    if (any_action) header.Status = api::WorkflowStatusBlocked;
  }
  api::ReleaseWorkflowCurrent view;
  view.DryRun = std::move(result);
  return view;
}

Result<api::ReleaseWorkflowCurrent> resolveTrackerPreparationAction(StageCall& call, const api::RequiredAction& action,
                                                                    const api::RequiredActionAnswer& answer) {
  Module& module = call.module;
  State& state = call.state;
  api::ReleaseWorkflow& header = state.Workflow;
  if (!answer.Confirmed || answer.TextValue || !answer.SelectedValues.empty()) {
    return InvalidTransition("tracker preparation requires an explicit decision");
  }
  if (action.TrackerID.empty() || !header.DryRun) return InvalidTransition("retained tracker preparation is unavailable");
  const api::UploadDryRunResult* previous = uploadPlanSnapshotAt(state.DryRuns, header.DryRun);
  if (previous == nullptr) return InvalidTransition("retained upload dry run is stale");
  if (previous->ClientInjectionRequested && !api::WorkflowExternalEffectReporterFromContext(call.ctx)) {
    return InvalidTransition("preparation client injection requires a durable workflow operation");
  }

  PrivateResourceStore& store = module.privateStore();
  const std::string old_key = uploadPlanKey(previous->ID);
  auto consumed = store.Consume(call.owner, header.ID, old_key, call.now);
  if (!consumed) return Wrap(consumed.error(), "release workflow resolve tracker preparation");
  auto record = std::dynamic_pointer_cast<preparedUploads>(*consumed);
  if (!record || !record->execution || !record->dryRun || !record->plan.ExpiresAt.After(call.now)) {
    if (auto releasable = std::dynamic_pointer_cast<ReleasablePrivateResource>(*consumed)) (void)releasable->Release();
    return InvalidTransition("retained tracker preparation has invalid private authority");
  }

  // Until the tracker is prepared again the user may answer once more: the plan goes back
  // under its key. Afterwards the plan has changed and only a successful publication keeps it.
  auto prepared = record->execution->ResolveAction(call.ctx, action.TrackerID, action.Kind, *answer.Confirmed);
  if (!prepared) {
    (void)store.Put(call.owner, header.ID, old_key, record, record->plan.ExpiresAt);
    return Wrap(prepared.error(), "release workflow resolve tracker preparation");
  }
  PreparedUploadsGuard guard{record};
  api::UploadPlan& plan = record->plan;
  auto position = std::find_if(plan.Trackers.begin(), plan.Trackers.end(),
                               [&](const api::UploadPlanTracker& t) { return t.TrackerID == action.TrackerID; });
  if (position == plan.Trackers.end() || prepared->TrackerID != action.TrackerID) {
    return InvalidTransition("resolved tracker preparation does not match the action");
  }
  *position = std::move(*prepared);
  plan.Revision = call.revision;
  const bool any_ready = std::any_of(plan.Trackers.begin(), plan.Trackers.end(), [](const api::UploadPlanTracker& t) {
    return t.Eligible && t.Status == api::StageStatusReady;
  });
  const bool all_skipped =
      !plan.Trackers.empty() && std::all_of(plan.Trackers.begin(), plan.Trackers.end(), [](const auto& t) {
        return t.Status == api::StageStatusSkipped;
      });
  plan.Status = any_ready ? api::StageStatusReady : all_skipped ? api::StageStatusSkipped : api::StageStatusBlocked;

  std::vector<api::RequiredAction> actions = TRY(stampUploadPlanActions(module, call.revision, call.now, plan));
  std::vector<api::TrackerDryRunReport> reports = uploadDryRunReports(plan.Trackers);
  const UploadDryRunCounts counts = reduceUploadDryRunReports(reports);
  const std::string id = TRY(module.NewID("upload_dry_run"));

  api::UploadDryRunResult result = *previous;
  result.ID = api::UploadDryRunResultID(id);
  result.Revision = call.revision;
  result.Reports = std::move(reports);
  result.SucceededCount = counts.succeeded;
  result.FailedCount = counts.failed;
  result.SkippedCount = counts.skipped;
  result.Status = counts.status;
  result.CreatedAt = call.now;
  if (auto valid = result.Validate(); !valid) {
    return Wrap(valid.error(), "release workflow publish resolved upload dry run");
  }
  DryRunReconciliation reconciliation = TRY(reconcileActionsForDryRun(module, call.revision, call.now, result));
  actions.insert(actions.end(), reconciliation.actions.begin(), reconciliation.actions.end());

  if (auto put = store.Put(call.owner, header.ID, uploadPlanKey(result.ID), record, plan.ExpiresAt); !put) {
    return Wrap(put.error(), "release workflow retain resolved upload plan");
  }
  guard.armed = false;

  state.DryRuns[result.ID] = result;
  header.DryRun = api::UploadDryRunResultRef{result.ID, result.Revision};
  setWorkflowStageStatus(header, result.Status, std::move(actions), std::move(reconciliation.failures));
  api::ReleaseWorkflowCurrent view;
  view.DryRun = std::move(result);
  return view;
}

Result<api::ReleaseWorkflowCurrent> resolveTrackerPreparation(StageCall& call,
                                                              const ResolveTrackerPreparationCommand& command) {
  const api::RequiredActionAnswer& answer = command.Action.Answer;
  if (answer.WorkflowRevision != command.Action.ExpectedRevision) return ErrRevisionConflict;
  const auto& actions = call.state.Workflow.RequiredActions;
  auto found = std::find_if(actions.begin(), actions.end(), [&](const api::RequiredAction& a) {
    return a.ID == answer.ActionID && a.Status == api::RequiredActionStatusPending &&
           a.Kind == api::RequiredActionResolveTrackerPreparation;
  });
  if (found == actions.end()) return InvalidTransition("required action is stale or unknown");
  const api::RequiredAction action = *found;
  return resolveTrackerPreparationAction(call, action, answer);
}

}  // namespace strev::releaseworkflow
