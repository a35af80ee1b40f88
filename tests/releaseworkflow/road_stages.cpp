#include "road_stages.h"

#include "api/prepared_release.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow::testing {

namespace {

template <class Id>
Id idAt(std::string_view kind, api::WorkflowRevision revision) {
  return Id(std::string(kind) + "_" + std::to_string(revision));
}

template <class Ref, class Snapshot>
Ref refOf(const Snapshot& s) {
  return Ref{s.ID, s.Revision};
}

std::vector<api::TrackerID> selected(const State& state) {
  if (!state.Workflow.Selection) return {};
  return state.Selections.at(state.Workflow.Selection->ID).TrackerIDs;
}

const api::TrackerReleaseProjectionSet& projections(const State& state) {
  return state.Projections.at(state.Workflow.TrackerProjections->ID);
}

void clearFrom(api::ReleaseWorkflow& w, int stage) {
  if (stage <= 1) w.InputReadiness.reset();
  if (stage <= 2) {
    w.TrackerProjections.reset();
    w.TrackerPreflight.reset();
  }
  if (stage <= 3) w.Dupes.reset();
  if (stage <= 4) w.Media.reset();
  if (stage <= 5) w.Descriptions.reset();
  if (stage <= 6) w.DryRun.reset();
}

// The stage's result: every snapshot the header names, as the engine's view would show it.
api::ReleaseWorkflowCurrent viewOf(const State& st) {
  api::ReleaseWorkflowCurrent v;
  const auto& w = st.Workflow;
  auto pick = [](const auto& ref, const auto& map, auto& out) {
    if (!ref) return;
    if (auto it = map.find(ref->ID); it != map.end()) out = it->second;
  };
  pick(w.Release, st.Releases, v.Release);
  pick(w.InputReadiness, st.InputReadiness, v.InputReadiness);
  pick(w.Selection, st.Selections, v.Selection);
  pick(w.ProjectionInstructions, st.ProjectionInstructions, v.ProjectionInstructions);
  pick(w.TrackerProjections, st.Projections, v.Projections);
  pick(w.TrackerPreflight, st.Preflights, v.Preflight);
  pick(w.Dupes, st.Dupes, v.Dupes);
  pick(w.Media, st.Media, v.Media);
  pick(w.Descriptions, st.Descriptions, v.Descriptions);
  pick(w.DryRun, st.DryRuns, v.DryRun);
  return v;
}

// A stage result carrying the one snapshot the stage produced, as real stages return it.
template <class T>
api::ReleaseWorkflowCurrent only(const State& st, std::optional<T> api::ReleaseWorkflowCurrent::*field) {
  api::ReleaseWorkflowCurrent all = viewOf(st);
  api::ReleaseWorkflowCurrent v;
  v.*field = std::move(all.*field);
  return v;
}

}  // namespace

StageOperations RoadStages::Operations() {
  StageOperations s;
  s.replaceFactInstructions = [this](StageCall& call, const ReplaceFactInstructionsCommand& c) -> Result<api::ReleaseWorkflowCurrent> {
    ++replacements;
    api::ReleaseFactInstructionSnapshot f;
    f.ID = idAt<api::ReleaseFactInstructionSnapshotID>("facts", call.revision);
    f.WorkflowID = call.state.Workflow.ID;
    f.Revision = call.revision;
    f.Instructions = c.Instructions;
    if (c.CorrectionPatch) f.Instructions.Identity = c.CorrectionPatch->Values.Identity;
    f.CreatedAt = call.now;
    call.state.FactInstructions[f.ID] = f;
    call.state.Workflow.FactInstructions = refOf<api::ReleaseFactInstructionSnapshotRef>(f);
    api::ReleaseWorkflowCurrent result;
    result.FactInstructions = f;
    return result;
  };
  s.prepareRelease = [this](StageCall& call, const PrepareReleaseCommand& c) -> Result<api::ReleaseWorkflowCurrent> {
    ++commands;
    prepare_freshness.push_back(c.Input.ExternalFreshness.str());
    api::ReleaseSnapshot r;
    r.ID = idAt<api::ReleaseSnapshotID>("release", call.revision);
    r.Revision = call.revision;
    r.FactInstructions = call.state.Workflow.FactInstructions;
    r.PreparationFingerprint = TRY(preparationLineageFingerprint(c.Input));
    r.Release.Source.SourcePath = c.Input.SourcePath;
    r.Release.Generation = 1;
    r.Release.Compatibility.ContractVersion = std::string(api::kPreparedReleaseContractVersion);
    r.Release.Identity.Category = api::CanonicalCategory("movie");
    r.Release.Media.Type = "REMUX";
    r.Release.Media.Source = "BluRay";
    r.Release.Naming.Resolution = "1080p";
    r.CreatedAt = call.now;
    call.state.Releases[r.ID] = r;
    call.state.Workflow.Release = refOf<api::ReleaseSnapshotRef>(r);
    call.state.PreparationInput = c.Input;
    clearFrom(call.state.Workflow, 1);
    return only(call.state, &api::ReleaseWorkflowCurrent::Release);
  };
  s.evaluateInputReadiness = [this](StageCall& call, const EvaluateInputReadinessCommand& c) -> Result<api::ReleaseWorkflowCurrent> {
    ++commands;
    const auto& release = call.state.Releases.at(call.state.Workflow.Release->ID);
    api::InputReadinessSnapshot r;
    r.ID = idAt<api::InputReadinessSnapshotID>("readiness", call.revision);
    r.Revision = call.revision;
    r.Release = {release.Release.Source.SourcePath, release.Release.Generation};
    r.FactInstructions = call.state.Workflow.FactInstructions;
    r.SelectedTrackerIDs = c.TrackerIDs.value_or(std::vector<api::TrackerID>{});
    r.Status = api::StageStatusCompleted;
    r.CreatedAt = call.now;
    call.state.InputReadiness[r.ID] = r;
    call.state.Workflow.InputReadiness = refOf<api::InputReadinessSnapshotRef>(r);
    return only(call.state, &api::ReleaseWorkflowCurrent::InputReadiness);
  };
  s.projectTrackers = [this](StageCall& call, const ProjectTrackersCommand& c) -> Result<api::ReleaseWorkflowCurrent> {
    ++commands;
    State& st = call.state;
    const auto& release = st.Releases.at(st.Workflow.Release->ID);
    st.Workflow.TrackerCatalog = api::TrackerCatalogSnapshotRef{api::TrackerCatalogSnapshotID("catalog_1"), 1};
    st.Workflow.TrackerRuntime = api::TrackerRuntimeSnapshotRef{api::TrackerRuntimeSnapshotID("runtime_1"), 1};
    api::TrackerSelection selection;
    selection.ID = idAt<api::TrackerSelectionID>("selection", call.revision);
    selection.Revision = call.revision;
    selection.TrackerIDs = c.TrackerIDs.value_or(std::vector<api::TrackerID>{});
    st.Selections[selection.ID] = selection;
    st.Workflow.Selection = refOf<api::TrackerSelectionRef>(selection);
    api::TrackerProjectionInstructionSnapshot instructions;
    instructions.ID = idAt<api::TrackerProjectionInstructionSnapshotID>("instructions", call.revision);
    instructions.Revision = call.revision;
    instructions.Instructions = c.Instructions;
    st.ProjectionInstructions[instructions.ID] = instructions;
    st.Workflow.ProjectionInstructions = refOf<api::TrackerProjectionInstructionSnapshotRef>(instructions);
    api::TrackerReleaseProjectionSet set;
    set.ID = idAt<api::TrackerReleaseProjectionSetID>("projections", call.revision);
    set.Revision = call.revision;
    set.Release = *st.Workflow.Release;
    set.ReleaseRef = {release.Release.Source.SourcePath, release.Release.Generation};
    set.Selection = *st.Workflow.Selection;
    set.ExecutionMode = c.ExecutionMode;
    set.InputFingerprint = api::WorkflowFingerprint(std::string(64, 'a'));
    set.Status = api::StageStatusReady;
    for (const auto& id : selection.TrackerIDs) {
      api::TrackerReleaseProjection p;
      p.TrackerID = id;
      p.Readiness = api::ReadinessStatus("ready");
      p.DupeReady = p.UploadReady = p.DiagnosticReady = true;
      if (id.str() == name_confirmation_tracker) {
        api::TrackerPolicyDecision d;
        d.Code = "release_name_confirmation";
        d.Decision = "confirmation_required";
        p.PolicyDecisions.push_back(d);
        api::RequiredAction a;
        a.ID = api::RequiredActionID("confirm-name");
        a.Kind = api::RequiredActionProvideTrackerInput;
        a.Status = api::RequiredActionStatus("pending");
        a.TrackerID = id;
        a.WorkflowRevision = call.revision;
        p.RequiredActions.push_back(a);
        st.Workflow.RequiredActions.push_back(a);
      }
      set.Projections.push_back(p);
    }
    if (metadata_choice_pending) {
      api::RequiredAction a;
      a.ID = api::RequiredActionID("choose-metadata");
      a.Kind = api::RequiredActionSelectMetadata;
      a.Status = api::RequiredActionStatus("pending");
      a.WorkflowRevision = call.revision;
      st.Workflow.RequiredActions.insert(st.Workflow.RequiredActions.begin(), a);
    }
    st.Projections[set.ID] = set;
    st.Workflow.TrackerProjections = refOf<api::TrackerReleaseProjectionSetRef>(set);
    clearFrom(st.Workflow, 2);
    st.Workflow.TrackerProjections = refOf<api::TrackerReleaseProjectionSetRef>(set);
    return only(call.state, &api::ReleaseWorkflowCurrent::Projections);
  };
  s.resolveAction = [this](StageCall& call, const ResolveActionCommand& c) -> Result<api::ReleaseWorkflowCurrent> {
    ++commands;
    answered.push_back(c.Answer.ActionID.str());
    for (auto& a : call.state.Workflow.RequiredActions) {
      if (a.ID == c.Answer.ActionID) a.Status = api::RequiredActionStatus("resolved");
    }
    return viewOf(call.state);
  };
  s.preflightTrackers = [this](StageCall& call, const PreflightTrackersCommand&) -> Result<api::ReleaseWorkflowCurrent> {
    ++commands;
    api::TrackerPreflightAssessment p;
    p.ID = idAt<api::TrackerPreflightAssessmentID>("preflight", call.revision);
    p.Revision = call.revision;
    p.ProjectionSet = *call.state.Workflow.TrackerProjections;
    p.Status = api::StageStatusReady;
    p.CreatedAt = call.now;
    p.ExpiresAt = call.now.Add(std::chrono::hours(1));
    call.state.Preflights[p.ID] = p;
    call.state.Workflow.TrackerPreflight = refOf<api::TrackerPreflightAssessmentRef>(p);
    return only(call.state, &api::ReleaseWorkflowCurrent::Preflight);
  };
  s.checkDuplicates = [this](StageCall& call, const CheckDuplicatesCommand& c) -> Result<api::ReleaseWorkflowCurrent> {
    ++commands;
    State& st = call.state;
    api::DupeAssessment d;
    d.ID = idAt<api::DupeAssessmentID>("dupes", call.revision);
    d.Revision = call.revision;
    d.SkipRemote = c.SkipRemote;
    d.ProjectionSet = *st.Workflow.TrackerProjections;
    d.Selection = *st.Workflow.Selection;
    d.CheckOrdinal = c.CheckOrdinal;
    d.Status = api::StageStatusCompleted;
    d.CreatedAt = call.now;
    d.ExpiresAt = dupes_never_fresh ? call.now : call.now.Add(std::chrono::hours(1));
    for (const auto& p : projections(st).Projections) {
      api::TrackerDupeAssessment r;
      r.TrackerID = p.TrackerID;
      auto it = dupe_decisions.find(p.TrackerID.str());
      r.Decision = api::DupeDecision(it == dupe_decisions.end() ? "ignored" : it->second);
      r.Status = api::StageStatusCompleted;
      r.CheckedAt = call.now;
      r.FreshUntil = call.now.Add(std::chrono::hours(1));
      d.Results.push_back(r);
    }
    st.Dupes[d.ID] = d;
    st.Workflow.Dupes = refOf<api::DupeAssessmentRef>(d);
    clearFrom(st.Workflow, 4);
    return only(call.state, &api::ReleaseWorkflowCurrent::Dupes);
  };
  s.decideDuplicates = [this](StageCall& call, const DecideDuplicatesCommand& c) -> Result<api::ReleaseWorkflowCurrent> {
    ++commands;
    State& st = call.state;
    api::DupeAssessment d = st.Dupes.at(st.Workflow.Dupes->ID);
    d.ID = idAt<api::DupeAssessmentID>("dupes", call.revision);
    d.Revision = call.revision;
    for (auto& r : d.Results) {
      if (auto it = c.Decisions.find(r.TrackerID); it != c.Decisions.end()) r.Decision = it->second;
    }
    st.Dupes[d.ID] = d;
    st.Workflow.Dupes = refOf<api::DupeAssessmentRef>(d);
    auto& actions = st.Workflow.RequiredActions;
    std::erase_if(actions, [&](const auto& a) { return a.Kind == api::RequiredActionReviewDuplicates; });
    if (st.Workflow.Status == api::WorkflowStatusBlocked && actions.empty()) st.Workflow.Status = api::WorkflowStatusActive;
    return only(call.state, &api::ReleaseWorkflowCurrent::Dupes);
  };
  s.captureMedia = [this](StageCall& call, const CaptureMediaCommand& c) -> Result<api::ReleaseWorkflowCurrent> {
    ++commands;
    if (fail_media) return Error::New("media capture failed");
    State& st = call.state;
    api::MediaArtifactSet m;
    m.ID = idAt<api::MediaArtifactSetID>("media", call.revision);
    m.WorkflowID = st.Workflow.ID;
    m.Revision = call.revision;
    m.ProjectionSet = *st.Workflow.TrackerProjections;
    m.Status = api::StageStatusCompleted;
    m.ImageRequirementsPrepared = true;
    const int64_t count = c.Instructions.ScreenshotCount > 0 ? c.Instructions.ScreenshotCount : 2;
    for (int64_t i = 1; i <= count; ++i) {
      api::MediaArtifact a;
      a.ID = api::PublicResourceID("shot_" + std::to_string(call.revision) + "_" + std::to_string(i));
      a.Kind = api::MediaArtifactKind("screenshot");
      a.Purpose = api::ScreenshotPurpose("final");
      a.Selected = true;
      a.Index = a.Order = i;
      m.Artifacts.push_back(a);
    }
    m.CreatedAt = call.now;
    st.Media[m.ID] = m;
    st.Workflow.Media = refOf<api::MediaArtifactSetRef>(m);
    clearFrom(st.Workflow, 5);
    return only(call.state, &api::ReleaseWorkflowCurrent::Media);
  };
  s.attachMediaArtifacts = [this](StageCall& call, const AttachMediaArtifactsCommand& c) -> Result<api::ReleaseWorkflowCurrent> {
    ++commands;
    State& st = call.state;
    if (!st.Workflow.Media) return Error::New("no media to attach to");
    api::MediaArtifactSet m = st.Media.at(st.Workflow.Media->ID);
    m.ID = idAt<api::MediaArtifactSetID>("media", call.revision);
    m.Revision = call.revision;
    for (const auto& attachment : c.Attachments) {
      api::MediaArtifact a;
      a.ID = api::PublicResourceID("attached_" + std::to_string(m.Artifacts.size() + 1));
      a.Kind = attachment.Kind;
      a.Purpose = attachment.Purpose;
      a.Selected = true;
      a.Index = a.Order = static_cast<int64_t>(m.Artifacts.size()) + 1;
      m.Artifacts.push_back(a);
    }
    st.Media[m.ID] = m;
    st.Workflow.Media = refOf<api::MediaArtifactSetRef>(m);
    clearFrom(st.Workflow, 5);
    return only(call.state, &api::ReleaseWorkflowCurrent::Media);
  };
  s.generateDescriptions = [this](StageCall& call, const GenerateDescriptionsCommand&) -> Result<api::ReleaseWorkflowCurrent> {
    ++commands;
    State& st = call.state;
    api::DescriptionSet d;
    d.ID = idAt<api::DescriptionSetID>("descriptions", call.revision);
    d.Revision = call.revision;
    d.ProjectionSet = *st.Workflow.TrackerProjections;
    d.Media = st.Workflow.Media;
    d.Status = api::StageStatusCompleted;
    for (const auto& p : projections(st).Projections) d.TrackerResults.push_back({p.TrackerID, api::StageStatusCompleted, ""});
    st.Descriptions[d.ID] = d;
    st.Workflow.Descriptions = refOf<api::DescriptionSetRef>(d);
    clearFrom(st.Workflow, 6);
    return only(call.state, &api::ReleaseWorkflowCurrent::Descriptions);
  };
  s.dryRunUploads = [this](StageCall& call, const DryRunUploadsCommand& c) -> Result<api::ReleaseWorkflowCurrent> {
    ++commands;
    State& st = call.state;
    api::UploadDryRunResult d;
    d.ID = idAt<api::UploadDryRunResultID>("dryrun", call.revision);
    d.Revision = call.revision;
    d.ExplicitDryRun = !c.ReviewOnly;
    d.ClientInjectionRequested = !c.ReviewOnly && !c.NoSeed;
    d.NoSeed = c.NoSeed;
    d.TrackerIDs = c.TrackerIDs.value_or(selected(st));
    for (const auto& id : d.TrackerIDs) {
      api::TrackerDryRunReport r;
      r.TrackerID = id;
      r.Status = api::StageStatusCompleted;
      d.Reports.push_back(r);
    }
    d.SucceededCount = static_cast<int64_t>(d.Reports.size());
    d.Status = api::StageStatusCompleted;
    d.CreatedAt = call.now;
    st.DryRuns[d.ID] = d;
    // The retained plan a current dry run stands for.
    TRY(call.module.privateStore().Put(call.owner, st.Workflow.ID, "upload-plan:" + d.ID.str(),
                                       std::make_shared<PrivateResource>(), call.now.Add(std::chrono::hours(24))));
    st.Workflow.DryRun = refOf<api::UploadDryRunResultRef>(d);
    return only(call.state, &api::ReleaseWorkflowCurrent::DryRun);
  };
  // Answers that project again reach the same scripted projection.
  s.projectTrackersWithRuleAuthorizations =
      [project = s.projectTrackers](StageCall& call,
                                    const std::optional<std::map<api::TrackerID, api::WorkflowFingerprint>>&,
                                    const ProjectTrackersCommand& c) { return project(call, c); };
  return s;
}

}  // namespace strev::releaseworkflow::testing
