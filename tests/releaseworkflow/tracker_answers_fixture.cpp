#include "tracker_answers_fixture.h"

#include "api/fingerprint.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/projection_actions.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow::tracker_answers {

api::WorkflowFingerprint FP(char digit) { return api::WorkflowFingerprint(std::string(64, digit)); }

api::TrackerReleaseProjection ReadyProjection(const std::string& tracker) {
  api::TrackerReleaseProjection p;
  p.TrackerID = api::TrackerID(tracker);
  p.DisplayName = "Tracker " + tracker;
  p.UploadReleaseName = "Film.2001.1080p-" + tracker;
  p.DuplicateCriteria.Name = "Film 2001";
  p.AdditionalNames = {api::TrackerReleaseName{api::TrackerReleaseNameSearch, "Film 2001"}};
  p.NamingPolicyID = "naming";
  p.DuplicatePolicyID = "dupes";
  p.NamingFingerprint = FP('1');
  p.DuplicatePolicyFingerprint = FP('2');
  p.DuplicateTargetFingerprint = FP('3');
  p.DuplicateSearchFingerprint = FP('4');
  p.InputFingerprint = FP('5');
  p.CatalogFingerprint = FP('6');
  p.ConfigFingerprint = FP('7');
  p.ProjectorFingerprint = FP('8');
  p.CriteriaFingerprint = *api::CanonicalWorkflowFingerprint(api::TrackerDuplicateCriteria{});
  p.Readiness = api::ReadinessReady;
  p.DupeReady = true;
  p.UploadReady = true;
  return p;
}

api::TrackerDupeAssessment NoMatchResult(const api::TrackerReleaseProjection& projection, const Time& now) {
  api::TrackerDupeAssessment r;
  r.TrackerID = projection.TrackerID;
  r.UploadReleaseName = projection.UploadReleaseName;
  r.ProjectionFingerprint = *api::CanonicalWorkflowFingerprint(projection);
  r.CriteriaFingerprint = projection.CriteriaFingerprint;
  r.TargetFingerprint = projection.DuplicateTargetFingerprint;
  r.SearchFingerprint = projection.DuplicateSearchFingerprint;
  r.PolicyID = projection.DuplicatePolicyID;
  r.PolicyFingerprint = projection.DuplicatePolicyFingerprint;
  r.EvidenceFingerprint = FP('9');
  r.Search.Complete = true;
  r.Decision = api::DupeDecisionNoMatch;
  r.Status = api::StageStatusCompleted;
  r.CheckedAt = now.Add(std::chrono::minutes(-1));
  r.FreshUntil = now.Add(std::chrono::minutes(30));
  return r;
}

State TrackerAnswerTest::Assessed(const api::WorkflowID& id, std::vector<api::TrackerReleaseProjection> projections) {
  State s = Stored(id);
  api::ReleaseWorkflow& w = s.Workflow;
  const Time created = Now().Add(std::chrono::minutes(-2));

  api::ReleaseSnapshot release;
  release.ID = api::ReleaseSnapshotID("rel");
  release.WorkflowID = id;
  release.Revision = 2;
  release.Release.Source.SourcePath = "/media/Film.2001.mkv";
  release.Release.Generation = 1;
  s.Releases[release.ID] = release;
  w.Release = api::ReleaseSnapshotRef{release.ID, 2};

  api::TrackerCatalogSnapshot catalog;
  catalog.ID = api::TrackerCatalogSnapshotID("cat");
  catalog.Revision = 3;
  catalog.Fingerprint = FP('c');
  s.Catalogs[catalog.ID] = catalog;
  w.TrackerCatalog = api::TrackerCatalogSnapshotRef{catalog.ID, 3};
  api::TrackerRuntimeSnapshot runtime;
  runtime.ID = api::TrackerRuntimeSnapshotID("run");
  runtime.Revision = 3;
  s.Runtimes[runtime.ID] = runtime;
  w.TrackerRuntime = api::TrackerRuntimeSnapshotRef{runtime.ID, 3};
  api::TrackerSelection selection;
  selection.ID = api::TrackerSelectionID("sel");
  selection.WorkflowID = id;
  selection.Revision = 3;
  for (const auto& p : projections) selection.TrackerIDs.push_back(p.TrackerID);
  s.Selections[selection.ID] = selection;
  w.Selection = api::TrackerSelectionRef{selection.ID, 3};

  api::TrackerProjectionInstructionSnapshot instructions;
  instructions.ID = api::TrackerProjectionInstructionSnapshotID("ins");
  instructions.WorkflowID = id;
  instructions.Revision = 3;
  instructions.Instructions[api::TrackerID("BBB")].ScreenshotCount = 4;
  instructions.CreatedAt = created;
  s.ProjectionInstructions[instructions.ID] = instructions;
  w.ProjectionInstructions = api::TrackerProjectionInstructionSnapshotRef{instructions.ID, 3};

  api::TrackerReleaseProjectionSet set;
  set.ID = api::TrackerReleaseProjectionSetID("proj");
  set.WorkflowID = id;
  set.Revision = 3;
  set.Release = *w.Release;
  set.ReleaseRef = api::ReleaseRef{release.Release.Source.SourcePath, release.Release.Generation};
  set.Catalog = *w.TrackerCatalog;
  set.Runtime = *w.TrackerRuntime;
  set.Selection = *w.Selection;
  set.Instructions = w.ProjectionInstructions;
  set.Preflight = api::TrackerPreflightAssessmentRef{api::TrackerPreflightAssessmentID("pre"), 4};
  set.ExecutionMode = api::WorkflowExecutionMode("normal");
  set.InputFingerprint = FP('a');
  set.PolicyFingerprint = FP('b');
  set.Projections = std::move(projections);
  for (const auto& p : set.Projections) {
    set.RequiredActions.insert(set.RequiredActions.end(), p.RequiredActions.begin(), p.RequiredActions.end());
  }
  set.Status = api::StageStatusReady;
  set.CreatedAt = created;
  w.TrackerProjections = api::TrackerReleaseProjectionSetRef{set.ID, 3};

  api::TrackerPreflightAssessment preflight;
  preflight.ID = api::TrackerPreflightAssessmentID("pre");
  preflight.WorkflowID = id;
  preflight.Revision = 4;
  preflight.ProjectionSet = *w.TrackerProjections;
  preflight.Status = api::StageStatusReady;
  preflight.CreatedAt = created;
  preflight.ExpiresAt = Now().Add(std::chrono::hours(1));
  s.Preflights[preflight.ID] = preflight;
  w.TrackerPreflight = api::TrackerPreflightAssessmentRef{preflight.ID, 4};

  api::DupeAssessment dupes;
  dupes.ID = api::DupeAssessmentID("dupe");
  dupes.WorkflowID = id;
  dupes.Revision = 5;
  dupes.Release = *w.Release;
  dupes.ReleaseRef = set.ReleaseRef;
  dupes.Selection = *w.Selection;
  dupes.ProjectionSet = *w.TrackerProjections;
  dupes.Preflight = w.TrackerPreflight;
  dupes.InputFingerprint = FP('d');
  for (const auto& p : set.Projections) dupes.Results.push_back(NoMatchResult(p, Now()));
  dupes.Status = api::StageStatusCompleted;
  dupes.CreatedAt = created;
  dupes.ExpiresAt = Now().Add(std::chrono::hours(1));
  s.Dupes[dupes.ID] = dupes;
  w.Dupes = api::DupeAssessmentRef{dupes.ID, 5};

  w.RequiredActions.clear();
  for (const auto& a : set.RequiredActions) {
    if (a.Status == api::RequiredActionStatusPending) w.RequiredActions.push_back(a);
  }
  w.Status = w.RequiredActions.empty() ? api::WorkflowStatusActive : api::WorkflowStatusBlocked;
  s.Projections[set.ID] = std::move(set);
  w.Revision = 5;
  return s;
}

api::WorkflowID TrackerAnswerTest::Seed(Module& module, const std::function<State(const api::WorkflowID&)>& build) {
  const api::WorkflowID id = CreateWorkflow(module, "create-" + std::to_string(++seeded_)).Workflow.ID;
  // The created workflow is at revision 1; bring the stored row up to the seeded revision
  // one save at a time, as the repository only writes the next revision.
  State state = build(id);
  const api::WorkflowRevision target = state.Workflow.Revision;
  for (api::WorkflowRevision r = 2; r < target; ++r) {
    State step = Stored(id);
    step.Workflow.Revision = r;
    Overwrite(step);
  }
  Overwrite(state);
  return id;
}

StageOperations TrackerAnswerTest::Stages() {
  StageOperations stages;
  stages.resolveAction = [](StageCall& call, const ResolveActionCommand& command) -> Result<api::ReleaseWorkflowCurrent> {
    const api::ReleaseWorkflow& w = call.state.Workflow;
    std::optional<api::TrackerReleaseProjectionSet> set;
    if (w.TrackerProjections) {
      if (auto found = call.state.Projections.find(w.TrackerProjections->ID); found != call.state.Projections.end()) {
        set = found->second;
      }
    }
    const api::RequiredActionAnswer& answer = command.Answer;
    if (set) {
      for (const auto& action : set->RequiredActions) {
        if (action.ID == answer.ActionID && isSharedModifiedReleaseAction(action)) {
          return authorizeModifiedRelease(call, *set, action, answer);
        }
      }
    }
    if (auto rule = projectionRuleAuthorizationAction(set, answer.ActionID)) {
      return authorizeTrackerRules(call, rule->Projection, rule->Action, answer);
    }
    if (auto name = releaseNameConfirmationAction(set, answer.ActionID)) {
      return reviewTrackerReleaseName(call, *name, answer);
    }
    return InvalidTransition("required action is stale or unknown");
  };
  stages.projectTrackersWithRuleAuthorizations =
      [this](StageCall& call, const std::optional<RuleAuthorizations>& authorizations,
             const ProjectTrackersCommand& command) -> Result<api::ReleaseWorkflowCurrent> {
    reprojections_.push_back(Reprojection{authorizations, command, call.state.PendingDuplicateReuse});
    if (reprojection_error_) return *reprojection_error_;
    return api::ReleaseWorkflowCurrent{};
  };
  return stages;
}

Result<api::ReleaseWorkflowCurrent> TrackerAnswerTest::Answer(Module& module, const api::WorkflowID& id,
                                                              const std::string& action_id,
                                                              std::optional<bool> confirmed,
                                                              std::optional<std::string> text,
                                                              std::vector<std::string> values) {
  const api::WorkflowRevision revision = Stored(id).Workflow.Revision;
  ResolveActionCommand command;
  command.WorkflowID = id;
  command.ExpectedRevision = revision;
  command.Answer.ActionID = api::RequiredActionID(action_id);
  command.Answer.WorkflowRevision = revision;
  command.Answer.Confirmed = confirmed;
  command.Answer.TextValue = std::move(text);
  command.Answer.SelectedValues = std::move(values);
  return module.Execute(ctx_, kOwner, command);
}

std::string TrackerAnswerTest::Row(const api::WorkflowID& id) {
  return db::testing::QueryText(
      db_.raw(), "SELECT CAST(state_json AS TEXT) || '|' || revision FROM release_workflow_states WHERE workflow_id = '" +
                     id.str() + "'");
}

}  // namespace strev::releaseworkflow::tracker_answers
