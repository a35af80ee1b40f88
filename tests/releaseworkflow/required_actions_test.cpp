// "resolve_action" through the engine over a real workflow database: the answer table (which
// answers each kind of action accepts, and which kinds are never dismissed by an arbitrary
// answer), and the reconciliation of external effects whose outcome was lost: a client
// injection settled together with its effect and fence in one save, a tracker submission, and
// image hosting with and without its retained media.
#include "releaseworkflow/required_actions.h"

#include <gtest/gtest.h>

#include "api/external_effects.h"
#include "engine_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/reconciliation.h"
#include "releaseworkflow/registered_artifacts.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow {
namespace required_actions_test {

using testing::kOwner;

// The retained media of a media set.
class RetainedMedia final : public RetainedMediaResource {};

// A store that fails reading one resource with an error of its own.
class BrokenMediaStore final : public PrivateResourceStore {
 public:
  explicit BrokenMediaStore(std::shared_ptr<PrivateResourceStore> inner) : inner_(std::move(inner)) {}
  Result<PrivateValue> Consume(std::string_view o, const api::WorkflowID& w, std::string_view id, const Time& t) override {
    return inner_->Consume(o, w, id, t);
  }
  void Delete(std::string_view o, const api::WorkflowID& w, std::string_view id) override { inner_->Delete(o, w, id); }
  Result<PrivateValue> Get(std::string_view o, const api::WorkflowID& w, std::string_view id, const Time& t) override {
    if (id.starts_with("media:")) return Error::New("vault disk unreadable");
    return inner_->Get(o, w, id, t);
  }
  Result<void> InvalidateWorkflowExcept(std::string_view o, const api::WorkflowID& w,
                                        const std::vector<std::string>& keep) override {
    return inner_->InvalidateWorkflowExcept(o, w, keep);
  }
  Result<void> Put(std::string_view o, const api::WorkflowID& w, std::string_view id, PrivateValue v,
                   const Time& t) override {
    return inner_->Put(o, w, id, std::move(v), t);
  }
  Result<void> PutWithoutExpiry(std::string_view o, const api::WorkflowID& w, std::string_view id,
                                PrivateValue v) override {
    return inner_->PutWithoutExpiry(o, w, id, std::move(v));
  }

 private:
  std::shared_ptr<PrivateResourceStore> inner_;
};

api::RequiredAction Action(std::string id, api::RequiredActionKind kind, std::string status = "pending") {
  api::RequiredAction a;
  a.ID = api::RequiredActionID(std::move(id));
  a.Kind = std::move(kind);
  a.Status = api::RequiredActionStatus(std::move(status));
  a.WorkflowRevision = 1;
  return a;
}

api::RequiredAction Reconcile(std::string id, api::WorkflowExternalEffectKind kind, std::string scope,
                              std::string tracker = "") {
  api::RequiredAction a = Action(std::move(id), api::RequiredActionReconcileSubmission);
  a.EffectKind = std::move(kind);
  a.EffectScopeID = std::move(scope);
  a.TrackerID = api::TrackerID(std::move(tracker));
  return a;
}

api::WorkflowFailure Unknown(api::OperationKind operation, std::string resource, std::string tracker = "") {
  api::WorkflowFailure f;
  f.Failure.Code = api::FailureUnknownSubmissionOutcome;
  f.Failure.Operation = std::move(operation);
  f.Failure.Message = "outcome unknown";
  f.Failure.Recovery = api::OperationRecovery("confirm");
  f.Resource = std::move(resource);
  f.TrackerID = api::TrackerID(std::move(tracker));
  return f;
}

struct Answer {
  std::vector<std::string> selected;
  std::optional<std::string> text;
  std::optional<bool> confirmed;
};

class ActionTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    StageOperations stages;
    stages.publishMediaMutation = [this](StageCall& call, api::MediaArtifactSet media,
                                         const PrivateValue& retained) -> Result<api::ReleaseWorkflowCurrent> {
      published_ = media;
      if (refuse_media_) return InvalidTransition("media dependencies are stale");
      media.ID = api::MediaArtifactSetID("media_2");
      TRY(call.module.privateStore().PutWithoutExpiry(call.owner, call.state.Workflow.ID, "media:media_2", retained));
      media.Revision = call.revision;
      call.state.Media[media.ID] = media;
      call.state.Workflow.Media = api::MediaArtifactSetRef{media.ID, media.Revision};
      call.state.Workflow.RequiredActions = media.RequiredActions;
      call.state.Workflow.Failures = media.Failures;
      call.state.Workflow.Status =
          media.RequiredActions.empty() ? api::WorkflowStatusActive : api::WorkflowStatusBlocked;
      api::ReleaseWorkflowCurrent view;
      view.Media = media;
      return view;
    };
    module_ = NewModule({WithStageOperations(stages)});
    id_ = CreateWorkflow(*module_).Workflow.ID;
  }

  // The stored workflow on the road up to descriptions, one revision on, with the companions
  // its snapshots rely on retained.
  State Road() {
    State s = Stored(id_);
    s.Workflow.Revision += 1;
    testing::SetRoadRefs(s.Workflow);
    for (std::string id : {"dupe:dupes_1", "description:descriptions_1"}) {
      EXPECT_TRUE(private_->PutWithoutExpiry(kOwner, id_, id, MakePrivateRecord(1)));
    }
    EXPECT_TRUE(private_->PutWithoutExpiry(kOwner, id_, "media:media_1", std::make_shared<RetainedMedia>()));
    return s;
  }

  api::UploadResult Uploaded(std::vector<api::UploadTrackerResult> results, api::StageStatus status) {
    api::UploadResult u = testing::Upload("upload_1", std::move(status));
    u.WorkflowID = id_;
    u.ProjectionSet = api::TrackerReleaseProjectionSetRef{api::TrackerReleaseProjectionSetID("projections_1"), 1};
    u.Dupes = api::DupeAssessmentRef{api::DupeAssessmentID("dupes_1"), 1};
    u.Media = api::MediaArtifactSetRef{api::MediaArtifactSetID("media_1"), 1};
    u.Descriptions = api::DescriptionSetRef{api::DescriptionSetID("descriptions_1"), 1};
    u.InputFingerprint = api::WorkflowFingerprint(std::string(64, 'a'));
    u.CreatedAt = clock_->Now();
    u.Results = std::move(results);
    return u;
  }

  // A tracker whose submission was accepted and whose injection outcome is unknown.
  static api::UploadTrackerResult InjectionUnknown(std::string tracker, int failures = 1) {
    api::UploadTrackerResult r;
    r.TrackerID = api::TrackerID(tracker);
    r.SubmissionStatus = api::StageStatusCompleted;
    r.ClientInjectionStatus = api::StageStatusFailed;
    r.ClientFailureCode = api::FailureUnknownSubmissionOutcome;
    r.ClientInjectionMessage = "outcome unknown";
    for (int i = 0; i < failures; ++i) r.Failures.push_back(Unknown(api::OperationKindClientInjection, "upload:AITHER"));
    r.Status = r.DerivedStatus();
    return r;
  }

  Result<api::ReleaseWorkflowCurrent> Resolve(const State& at, const api::RequiredActionID& id, const Answer& answer,
                                              std::optional<api::WorkflowRevision> answer_revision = std::nullopt) {
    ResolveActionCommand c;
    c.WorkflowID = id_;
    c.ExpectedRevision = at.Workflow.Revision;
    c.Answer.ActionID = id;
    c.Answer.WorkflowRevision = answer_revision.value_or(at.Workflow.Revision);
    c.Answer.SelectedValues = answer.selected;
    c.Answer.TextValue = answer.text;
    c.Answer.Confirmed = answer.confirmed;
    c.IdempotencyKey = "answer-" + std::to_string(at.Workflow.Revision);
    return module_->Execute(ctx_, kOwner, c);
  }

  std::string Row() {
    return db::testing::QueryText(db_.raw(), "SELECT revision || '|' || status || '|' || updated_at || '|' || "
                                             "hex(state_json) FROM release_workflow_states");
  }

  void InsertUnknownEffect(std::string_view kind, std::string_view scope) {
    db::testing::Script(db_.raw(), fmt::format(
        "INSERT INTO release_workflow_effects (owner_id, workflow_id, operation_id, effect_id, kind, scope_id, "
        "semantic_fingerprint, status, started_at, updated_at) VALUES ('cli', '{0}', 'operation_1', 'effect_1', "
        "'{1}', '{2}', 'semantic', 'unknown', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');"
        "INSERT INTO submission_fences (content_version, content_digest, content_scope, content_json, tracker_site, "
        "owner_id, workflow_id, operation_id, effect_id, status, started_at, updated_at) VALUES ('v1', 'digest', "
        "'scope', X'7B7D', 'AITHER', 'cli', '{0}', 'operation_1', 'effect_1', 'unknown', '2026-01-01T00:00:00Z', "
        "'2026-01-01T00:00:00Z');",
        id_.str(), kind, scope));
  }
  std::string EffectStatus() {
    return db::testing::QueryText(db_.raw(), "SELECT status FROM release_workflow_effects");
  }
  int64_t Fences() { return db::testing::QueryInt(db_.raw(), "SELECT COUNT(*) FROM submission_fences"); }

  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
  std::optional<api::MediaArtifactSet> published_;
  bool refuse_media_ = false;
};

TEST_F(ActionTest, AnswerTable) {
  const Answer any{{"whatever"}, "text", true};
  const Answer bare_yes{{}, std::nullopt, true};
  const Answer not_completed{{"not_completed"}, std::nullopt, std::nullopt};
  struct Case {
    std::string what;
    api::RequiredAction action;
    Answer answer;
    std::string refusal;  // empty: the action is dismissed
  } cases[] = {
      {"tracker input, any answer", Action("a", api::RequiredActionProvideTrackerInput), any, ""},
      {"tracker input, empty answer", Action("a", api::RequiredActionProvideTrackerInput), {}, ""},
      {"duplicate review", Action("a", api::RequiredActionReviewDuplicates), any,
       "release workflow invalid transition: required action is stale or unknown"},
      {"tracker approval", Action("a", api::RequiredActionApproveTrackers), bare_yes,
       "release workflow invalid transition: required action is stale or unknown"},
      {"questionnaire", Action("a", api::RequiredActionAnswerQuestionnaire), any,
       "release workflow invalid transition: required action is stale or unknown"},
      {"playlist", Action("a", api::RequiredActionSelectPlaylist), {{"00800.mpls"}},
       "release workflow invalid transition: required action is stale or unknown"},
      {"tracker login", Action("a", api::RequiredActionAuthenticateTracker), bare_yes,
       "release workflow invalid transition: required action is stale or unknown"},
      {"reprepare", Action("a", api::RequiredActionReprepare), bare_yes,
       "release workflow invalid transition: reprepare action must be completed by preparing the release"},
      {"tracker preparation", Action("a", api::RequiredActionResolveTrackerPreparation), bare_yes,
       "release workflow invalid transition: retained tracker preparation is unavailable"},
      {"rules, bare yes", Action("a", api::RequiredActionAuthorizeRules), bare_yes, ""},
      {"rules, yes with a value", Action("a", api::RequiredActionAuthorizeRules), {{"yes"}, std::nullopt, true},
       "release workflow invalid transition: rule authorization requires explicit confirmation"},
      {"rules, yes with text", Action("a", api::RequiredActionAuthorizeRules), {{}, "", true},
       "release workflow invalid transition: rule authorization requires explicit confirmation"},
      {"rules, no", Action("a", api::RequiredActionAuthorizeRules), {{}, std::nullopt, false},
       "release workflow invalid transition: rule authorization requires explicit confirmation"},
      {"rules, nothing", Action("a", api::RequiredActionAuthorizeRules), {},
       "release workflow invalid transition: rule authorization requires explicit confirmation"},
      {"reconcile, not completed",
       Reconcile("a", api::EffectKindTrackerSubmission, "AITHER", "AITHER"), not_completed, ""},
      {"reconcile, a second value", Reconcile("a", api::EffectKindTrackerSubmission, "AITHER", "AITHER"),
       {{"not_completed", "completed"}},
       "release workflow invalid transition: reconciliation requires exact confirmation that the external effect did "
       "not complete"},
      {"reconcile, also confirmed", Reconcile("a", api::EffectKindTrackerSubmission, "AITHER", "AITHER"),
       {{"not_completed"}, std::nullopt, true},
       "release workflow invalid transition: reconciliation requires exact confirmation that the external effect did "
       "not complete"},
      {"reconcile, other case", Reconcile("a", api::EffectKindTrackerSubmission, "AITHER", "AITHER"),
       {{"NOT_COMPLETED"}},
       "release workflow invalid transition: reconciliation requires exact confirmation that the external effect did "
       "not complete"},
      {"reconcile, with text", Reconcile("a", api::EffectKindTrackerSubmission, "AITHER", "AITHER"),
       {{"not_completed"}, "done"},
       "release workflow invalid transition: reconciliation requires exact confirmation that the external effect did "
       "not complete"},
      {"reconcile, blank scope", Reconcile("a", api::EffectKindTrackerSubmission, "  ", "AITHER"), not_completed,
       "release workflow invalid transition: reconciliation effect identity is unavailable"},
      {"reconcile, no kind", Reconcile("a", api::WorkflowExternalEffectKind(), "AITHER", "AITHER"), not_completed,
       "release workflow invalid transition: reconciliation effect identity is unavailable"},
      {"resolved action", Action("a", api::RequiredActionProvideTrackerInput, "resolved"), any,
       "release workflow invalid transition: required action is stale or unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    State s = Road();
    s.Workflow.Status = api::WorkflowStatusBlocked;
    s.Workflow.RequiredActions = {c.action, Action("other", api::RequiredActionProvideTrackerInput, "resolved")};
    Overwrite(s);
    const std::string before = Row();
    auto resolved = Resolve(s, c.action.ID, c.answer);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error().message(), c.refusal);
      EXPECT_EQ(Row(), before) << "a refusal writes nothing";
      continue;
    }
    ASSERT_TRUE(resolved) << resolved.error().message();
    const api::ReleaseWorkflow& h = Stored(id_).Workflow;
    ASSERT_EQ(h.RequiredActions.size(), 1u);
    EXPECT_EQ(h.RequiredActions[0].ID.str(), "other");
    EXPECT_EQ(h.Status, api::WorkflowStatusActive) << "no action is open any more";
  }
}

TEST_F(ActionTest, RevisionAndStatusRules) {
  State s = Road();
  s.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 2};
  s.UploadResults[api::UploadResultID("upload_1")] = Uploaded({}, api::StageStatusCompleted);
  s.Workflow.Status = api::WorkflowStatusBlocked;
  s.Workflow.RequiredActions = {Action("rules", api::RequiredActionAuthorizeRules),
                                Action("input", api::RequiredActionProvideTrackerInput)};
  Overwrite(s);
  const std::string before = Row();
  auto stale = Resolve(s, api::RequiredActionID("rules"), {{}, std::nullopt, true}, s.Workflow.Revision - 1);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().Is(ErrRevisionConflict)) << stale.error().message();
  EXPECT_EQ(Row(), before);
  auto unknown = Resolve(s, api::RequiredActionID("nope"), {{}, std::nullopt, true});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "release workflow invalid transition: required action is stale or unknown");

  ASSERT_TRUE(Resolve(s, api::RequiredActionID("rules"), {{}, std::nullopt, true}));
  s = Stored(id_);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked) << "another action is still pending";
  ASSERT_TRUE(Resolve(s, api::RequiredActionID("input"), {}));
  EXPECT_EQ(Stored(id_).Workflow.Status, api::WorkflowStatusCompleted) << "the last answer completes an upload";
}

TEST_F(ActionTest, ProjectionActionsGoToTheirStagesUnlessTheTrackerIsAStrictDuplicate) {
  State s = Road();
  api::TrackerReleaseProjectionSet set;
  set.ID = api::TrackerReleaseProjectionSetID("projections_1");
  set.Revision = 1;
  for (std::string t : {"AITHER", "BLU"}) {
    api::TrackerReleaseProjection p;
    p.TrackerID = api::TrackerID(t);
    api::RequiredAction name = Action("name-" + t, api::RequiredActionProvideTrackerInput);
    name.TrackerID = p.TrackerID;
    api::RequiredAction rules = Action("rules-" + t, api::RequiredActionAuthorizeRules);
    rules.TrackerID = p.TrackerID;
    p.RequiredActions = {name, rules};
    p.WaivableRuleFingerprint = api::WorkflowFingerprint(std::string(64, 'w'));
    p.PolicyDecisions = {api::TrackerPolicyDecision{"release_name_confirmation", "confirmation_required"}};
    set.Projections.push_back(p);
  }
  api::RequiredAction modified = Action("modified", api::RequiredActionAuthorizeRules);
  modified.ReleaseRule = "modified_release";
  api::RequiredAction modified_for_tracker = Action("modified-AITHER", api::RequiredActionAuthorizeRules);
  modified_for_tracker.ReleaseRule = "modified_release";
  modified_for_tracker.TrackerID = api::TrackerID("AITHER");
  set.RequiredActions = {modified, modified_for_tracker};
  s.Projections[set.ID] = set;
  api::DupeAssessment dupes = testing::Dupes("dupes_1");
  api::TrackerDupeAssessment in_client;
  in_client.TrackerID = api::TrackerID("AITHER");
  in_client.Decision = api::DupeDecisionAccepted;
  api::DupeMatchProjection match;
  match.Reason = " In_Client ";
  in_client.Matches = {match};
  dupes.Results = {in_client};
  s.Dupes[dupes.ID] = dupes;
  s.Workflow.Status = api::WorkflowStatusBlocked;
  s.Workflow.RequiredActions = {Action("input", api::RequiredActionProvideTrackerInput)};

  struct Case {
    std::string action;
    bool stale;
  } cases[] = {
      {"name-AITHER", true},  {"name-BLU", false},   {"rules-AITHER", true},
      {"rules-BLU", false},   {"modified", false},   {"modified-AITHER", true},
  };
  for (const auto& c : cases) {
    s.Workflow.Revision = Stored(id_).Workflow.Revision + 1;
    Overwrite(s);
    const std::string before = Row();
    auto answered = Resolve(s, api::RequiredActionID(c.action), {{}, std::nullopt, true});
    const bool stale = !answered && answered.error().message() ==
                                        "release workflow invalid transition: required action is stale or unknown";
    EXPECT_EQ(stale, c.stale) << c.action << ": " << (answered ? "answered" : answered.error().message());
    if (stale) {
      EXPECT_EQ(Row(), before) << c.action;
    }
  }
}

TEST_F(ActionTest, AStagedDuplicateReuseJudgesProjectionAnswersAndEndsWithAWorkflowAnswer) {
  // No duplicate assessment of its own: the one staged for reuse names AAA's copy in the client.
  State s = Road();
  s.Workflow.Dupes.reset();
  s.Workflow.Media.reset();
  s.Workflow.Descriptions.reset();
  api::TrackerReleaseProjectionSet set;
  set.ID = api::TrackerReleaseProjectionSetID("projections_1");
  set.Revision = 1;
  api::TrackerReleaseProjection aaa;
  aaa.TrackerID = api::TrackerID("AAA");
  api::RequiredAction name = Action("name-AAA", api::RequiredActionProvideTrackerInput);
  name.TrackerID = aaa.TrackerID;
  aaa.RequiredActions = {name};
  aaa.PolicyDecisions = {api::TrackerPolicyDecision{"release_name_confirmation", "confirmation_required"}};
  set.Projections = {aaa};
  s.Projections[set.ID] = set;
  api::DupeAssessment staged = testing::Dupes("dupes_1");
  api::TrackerDupeAssessment in_client;
  in_client.TrackerID = aaa.TrackerID;
  in_client.Decision = api::DupeDecisionAccepted;
  api::DupeMatchProjection match;
  match.Reason = "in_client";
  in_client.Matches = {match};
  staged.Results = {in_client};
  s.Dupes[staged.ID] = staged;
  PendingDuplicateReuse reuse;
  reuse.Assessment = api::DupeAssessmentRef{staged.ID, staged.Revision};
  s.PendingDuplicateReuse = reuse;
  s.Workflow.RequiredActions = {Action("input", api::RequiredActionProvideTrackerInput)};
  s.Workflow.Status = api::WorkflowStatusBlocked;
  Overwrite(s);

  const std::string before = Row();
  auto stale = Resolve(s, api::RequiredActionID("name-AAA"), {{}, std::nullopt, true});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(), "release workflow invalid transition: required action is stale or unknown");
  EXPECT_EQ(Row(), before);

  ASSERT_TRUE(Resolve(s, api::RequiredActionID("input"), {}));
  const State after = Stored(id_);
  EXPECT_FALSE(after.PendingDuplicateReuse) << "a workflow-level answer ends the staged reuse";
  EXPECT_TRUE(after.Workflow.RequiredActions.empty());
  EXPECT_EQ(after.Workflow.Status, api::WorkflowStatusActive);
}

// ---- reconciliation ----

class ReconcileTest : public ActionTest {
 protected:
  // A completed submission to AITHER whose client injection was interrupted.
  State InjectionRoad(std::vector<api::UploadTrackerResult> results) {
    State s = Road();
    s.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 2};
    s.UploadResults[api::UploadResultID("upload_1")] = Uploaded(std::move(results), api::StageStatusPartial);
    api::RequiredAction action = Reconcile("reconcile", api::EffectKindClientInjection, "upload:AITHER", "AITHER");
    action.EffectID = "effect_1";
    action.EffectOperationID = api::WorkflowOperationID("operation_1");
    s.Workflow.RequiredActions = {action};
    s.Workflow.Failures = {Unknown(api::OperationKindClientInjection, "upload:AITHER", "AITHER")};
    s.Workflow.Status = api::WorkflowStatusBlocked;
    return s;
  }

  void RetainAuthority() {
    RegisteredArtifactAuthority authority;
    authority.ClientSubject.SourcePath = "/media/Film.2001.mkv";
    authority.Torrents["AITHER"].Tracker = "AITHER";
    authority.Torrents["AITHER"].Path = "/torrents/aither.torrent";
    ASSERT_TRUE(private_->Put(kOwner, id_, "registered-artifacts:upload_1",
                              std::make_shared<RetainedRegisteredArtifacts>(authority),
                              clock_->Now().Add(std::chrono::hours(24))));
  }
};

TEST_F(ReconcileTest, ClientInjectionSettlesTheEffectAndFenceInTheSameSave) {
  State s = InjectionRoad({InjectionUnknown("AITHER")});
  Overwrite(s);
  RetainAuthority();
  InsertUnknownEffect("client_injection", "upload:AITHER");

  auto resolved = Resolve(s, api::RequiredActionID("reconcile"), {{"not_completed"}});
  ASSERT_TRUE(resolved) << resolved.error().message();
  ASSERT_TRUE(resolved->UploadResult);
  const State stored = Stored(id_);
  const api::ReleaseWorkflow& h = stored.Workflow;
  ASSERT_TRUE(h.UploadResult);
  EXPECT_NE(h.UploadResult->ID.str(), "upload_1");
  EXPECT_EQ(h.UploadResult->Revision, s.Workflow.Revision + 1);
  EXPECT_EQ(resolved->UploadResult->ID, h.UploadResult->ID);
  EXPECT_TRUE(h.RequiredActions.empty());
  EXPECT_TRUE(h.Failures.empty());
  EXPECT_EQ(h.Status, api::WorkflowStatusCompleted);
  const api::UploadResult& result = stored.UploadResults.at(h.UploadResult->ID);
  EXPECT_EQ(result.Status, api::StageStatusPartial);
  EXPECT_EQ(result.InputFingerprint, s.UploadResults.at(api::UploadResultID("upload_1")).InputFingerprint);
  const api::UploadTrackerResult& tracker = result.Results.at(0);
  EXPECT_EQ(tracker.ClientFailureCode, api::FailureClientInjectionFailed);
  EXPECT_EQ(tracker.ClientInjectionMessage,
            "Client injection was confirmed incomplete and can be retried without resubmitting.");
  EXPECT_EQ(tracker.ClientInjectionStatus, api::StageStatusFailed);
  EXPECT_EQ(tracker.SubmissionStatus, api::StageStatusCompleted);
  EXPECT_TRUE(tracker.ClientInjectionRetryable());
  ASSERT_EQ(tracker.Failures.size(), 1u);
  EXPECT_EQ(tracker.Failures[0].Failure.Recovery, api::RecoveryRetry);
  EXPECT_EQ(tracker.Failures[0].Failure.Operation, api::OperationKindClientInjection);
  EXPECT_EQ(tracker.Failures[0].Resource, "upload:AITHER");
  EXPECT_TRUE(stored.UploadResults.contains(api::UploadResultID("upload_1"))) << "the earlier result stays stored";

  EXPECT_EQ(EffectStatus(), "failed");
  EXPECT_EQ(Fences(), 0);

  // The exact torrent authority now belongs to the new result, for a day.
  clock_->Advance(std::chrono::hours(23));
  EXPECT_TRUE(registeredArtifactAuthority(*private_, kOwner, id_, h.UploadResult->ID, clock_->Now()));
  clock_->Advance(std::chrono::hours(2));
  EXPECT_FALSE(registeredArtifactAuthority(*private_, kOwner, id_, h.UploadResult->ID, clock_->Now()));
}

TEST_F(ReconcileTest, ClientInjectionWithoutAuthorityCannotBeRetried) {
  // Two unknown outcomes of the scope, and the tracker id spelt differently in the result.
  State s = InjectionRoad({InjectionUnknown(" aither", 2)});
  Overwrite(s);
  InsertUnknownEffect("client_injection", "upload:AITHER");
  auto resolved = Resolve(s, api::RequiredActionID("reconcile"), {{"not_completed"}});
  ASSERT_TRUE(resolved) << resolved.error().message();
  const State stored = Stored(id_);
  const api::UploadTrackerResult& tracker = stored.UploadResults.at(stored.Workflow.UploadResult->ID).Results.at(0);
  EXPECT_EQ(tracker.ClientFailureCode, api::FailureMissingExactTorrent);
  EXPECT_EQ(tracker.ClientInjectionMessage,
            "Registered tracker artifact authority is unavailable; tracker submission remains completed.");
  ASSERT_EQ(tracker.Failures.size(), 2u);
  for (const auto& failure : tracker.Failures) {
    EXPECT_EQ(failure.Failure.Code, api::FailureMissingExactTorrent);
    EXPECT_EQ(failure.Failure.Recovery, api::RecoveryNone);
  }
  EXPECT_FALSE(tracker.ClientInjectionRetryable());
  EXPECT_FALSE(registeredArtifactAuthority(*private_, kOwner, id_, stored.Workflow.UploadResult->ID, clock_->Now()));
}

TEST_F(ReconcileTest, ClientInjectionThatRewritesNothingIsRefusedAndSettlesNothing) {
  api::UploadTrackerResult other_scope = InjectionUnknown("AITHER");
  other_scope.Failures[0].Resource = "upload:BLU";
  struct Case {
    std::string what;
    std::vector<api::UploadTrackerResult> results;
  } cases[] = {
      {"another tracker's result", {InjectionUnknown("BLU")}},
      {"another scope", {other_scope}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    State s = InjectionRoad(c.results);
    s.Workflow.Revision = Stored(id_).Workflow.Revision + 1;
    Overwrite(s);
    const std::string before = Row();
    auto refused = Resolve(s, api::RequiredActionID("reconcile"), {{"not_completed"}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().Is(ErrInvalidTransition)) << refused.error().message();
    EXPECT_EQ(Row(), before);
  }
  InsertUnknownEffect("client_injection", "upload:AITHER");
  ASSERT_FALSE(Resolve(Stored(id_), api::RequiredActionID("reconcile"), {{"not_completed"}}));
  EXPECT_EQ(EffectStatus(), "unknown") << "the effect stays unresolved";
  EXPECT_EQ(Fences(), 1);
}

TEST_F(ReconcileTest, ABareUploadScopeStillSettlesTheInjection) {
  api::UploadTrackerResult tracker = InjectionUnknown("AITHER");
  tracker.Failures[0].Resource = "upload:";
  State s = InjectionRoad({tracker});
  s.Workflow.RequiredActions[0].EffectScopeID = "upload:";
  s.Workflow.Failures[0].Resource = "upload:";
  Overwrite(s);
  InsertUnknownEffect("client_injection", "upload:");
  auto resolved = Resolve(s, api::RequiredActionID("reconcile"), {{"not_completed"}});
  ASSERT_TRUE(resolved) << resolved.error().message();
  ASSERT_TRUE(resolved->UploadResult) << "the upload result is rewritten, not dropped";
  const State stored = Stored(id_);
  EXPECT_EQ(stored.UploadResults.at(stored.Workflow.UploadResult->ID).Results.at(0).ClientFailureCode,
            api::FailureMissingExactTorrent);
  EXPECT_TRUE(stored.Workflow.Failures.empty());
}

TEST_F(ReconcileTest, StaleUploadResultIsRefused) {
  State s = InjectionRoad({InjectionUnknown("AITHER")});
  s.Workflow.UploadResult->Revision = 1;
  Overwrite(s);
  auto refused = Resolve(s, api::RequiredActionID("reconcile"), {{"not_completed"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "release workflow invalid transition: reconciled upload result is stale");
}

TEST_F(ReconcileTest, TrackerSubmissionDropsTheRunAndItsUnknownFailures) {
  State s = Road();
  s.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 2};
  s.UploadResults[api::UploadResultID("upload_1")] = Uploaded({}, api::StageStatusCompleted);
  s.Workflow.Status = api::WorkflowStatusCompleted;
  s.Workflow.RequiredActions = {Reconcile("reconcile", api::EffectKindTrackerSubmission, "submission:AITHER", "AITHER")};
  api::WorkflowFailure other = Unknown(api::OperationKindUploadExecute, "", "AITHER");
  other.Failure.Code = api::FailureInternal;
  s.Workflow.Failures = {Unknown(api::OperationKindUploadExecute, "", "AITHER"), other,
                         Unknown(api::OperationKindUploadExecute, "", "BLU")};
  Overwrite(s);
  auto resolved = Resolve(s, api::RequiredActionID("reconcile"), {{"not_completed"}});
  ASSERT_TRUE(resolved) << resolved.error().message();
  EXPECT_FALSE(resolved->UploadResult);
  const api::ReleaseWorkflow& h = Stored(id_).Workflow;
  EXPECT_FALSE(h.UploadResult || h.DryRun);
  EXPECT_EQ(h.Status, api::WorkflowStatusActive);
  ASSERT_EQ(h.Failures.size(), 2u);
  EXPECT_EQ(h.Failures[0].Failure.Code, api::FailureInternal);
  EXPECT_EQ(h.Failures[1].TrackerID.str(), "BLU");

  // A client injection whose scope names no upload takes the same road.
  s = Road();
  s.Workflow.Revision = Stored(id_).Workflow.Revision + 1;
  s.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 2};
  s.UploadResults[api::UploadResultID("upload_1")] = Uploaded({}, api::StageStatusCompleted);
  s.Workflow.RequiredActions = {Reconcile("reconcile", api::EffectKindClientInjection, "client:AITHER", "AITHER")};
  s.Workflow.Status = api::WorkflowStatusBlocked;
  Overwrite(s);
  ASSERT_TRUE(Resolve(s, api::RequiredActionID("reconcile"), {{"not_completed"}}));
  EXPECT_FALSE(Stored(id_).Workflow.UploadResult);
}

TEST_F(ReconcileTest, ImageHostingRepublishesTheMediaSet) {
  State s = Road();
  api::MediaArtifactSet media = testing::Media("media_1");
  media.Revision = 1;
  media.ImageRequirementsPrepared = true;
  media.RequiredActions = {Reconcile("reconcile", api::EffectKindImageHosting, "host:imgbox"),
                           Action("keep", api::RequiredActionProvideTrackerInput)};
  api::WorkflowFailure other_resource = Unknown(api::OperationKindImageHosting, "host:other");
  media.Failures = {Unknown(api::OperationKindImageHosting, "host:imgbox"), other_resource};
  s.Media[media.ID] = media;
  s.Workflow.RequiredActions = media.RequiredActions;
  s.Workflow.Failures = media.Failures;
  s.Workflow.Status = api::WorkflowStatusBlocked;
  Overwrite(s);
  auto resolved = Resolve(s, api::RequiredActionID("reconcile"), {{"not_completed"}});
  ASSERT_TRUE(resolved) << resolved.error().message();
  ASSERT_TRUE(published_);
  ASSERT_EQ(published_->RequiredActions.size(), 1u);
  EXPECT_EQ(published_->RequiredActions[0].ID.str(), "keep");
  ASSERT_EQ(published_->Failures.size(), 1u);
  EXPECT_EQ(published_->Failures[0].Resource, "host:other");
  EXPECT_FALSE(published_->ImageRequirementsPrepared);
  ASSERT_TRUE(resolved->Media);
  EXPECT_EQ(Stored(id_).Workflow.Media->ID.str(), "media_2");
}

TEST_F(ReconcileTest, ImageHostingWithoutItsMediaDropsTheMediaRoad) {
  struct Case {
    std::string what;
    std::function<void(State&)> change;
  } cases[] = {
      {"media set replaced", [](State& s) { s.Media.at(api::MediaArtifactSetID("media_1")).Revision = 2; }},
      {"media consumed",
       [this](State&) { ASSERT_TRUE(private_->Consume(kOwner, id_, "media:media_1", clock_->Now())); }},
      {"media of another kind",
       [this](State&) { ASSERT_TRUE(private_->PutWithoutExpiry(kOwner, id_, "media:media_1", MakePrivateRecord(1))); }},
      {"media stage refuses", [this](State&) { refuse_media_ = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    State s = Road();
    api::MediaArtifactSet media = testing::Media("media_1");
    media.Revision = 1;
    s.Media[media.ID] = media;
    s.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 2};
    s.UploadResults[api::UploadResultID("upload_1")] = Uploaded({}, api::StageStatusCompleted);
    s.Workflow.RequiredActions = {Reconcile("reconcile", api::EffectKindImageHosting, "host:imgbox")};
    s.Workflow.Failures = {Unknown(api::OperationKindImageHosting, "host:imgbox"),
                           Unknown(api::OperationKindImageHosting, "host:other")};
    s.Workflow.Status = api::WorkflowStatusCompleted;
    c.change(s);
    Overwrite(s);
    auto resolved = Resolve(s, api::RequiredActionID("reconcile"), {{"not_completed"}});
    refuse_media_ = false;
    ASSERT_TRUE(resolved) << resolved.error().message();
    EXPECT_FALSE(resolved->Media);
    const api::ReleaseWorkflow& h = Stored(id_).Workflow;
    EXPECT_FALSE(h.Media || h.Descriptions || h.DryRun || h.UploadResult);
    EXPECT_TRUE(h.Dupes) << "the duplicate assessment is still retained";
    EXPECT_EQ(h.Status, api::WorkflowStatusActive);
    EXPECT_TRUE(h.RequiredActions.empty());
    ASSERT_EQ(h.Failures.size(), 1u);
    EXPECT_EQ(h.Failures[0].Resource, "host:other");
  }
}

TEST_F(ReconcileTest, ImageHostingStoreFailureIsReportedAndChangesNothing) {
  auto broken = std::make_shared<BrokenMediaStore>(private_);
  auto module = Module::New(repo_, broken, preparer_,
                            {WithClock(clock_), WithIDGenerator(std::make_shared<testing::SequentialIDs>()),
                             WithCoordinator(module_->sharedCoordinator())});
  ASSERT_TRUE(module) << module.error().message();
  State s = Road();
  api::MediaArtifactSet media = testing::Media("media_1");
  media.Revision = 1;
  s.Media[media.ID] = media;
  s.Workflow.RequiredActions = {Reconcile("reconcile", api::EffectKindImageHosting, "host:imgbox")};
  s.Workflow.Status = api::WorkflowStatusBlocked;
  Overwrite(s);
  const std::string before = Row();
  ResolveActionCommand c;
  c.WorkflowID = id_;
  c.ExpectedRevision = s.Workflow.Revision;
  c.Answer.ActionID = api::RequiredActionID("reconcile");
  c.Answer.WorkflowRevision = s.Workflow.Revision;
  c.Answer.SelectedValues = {"not_completed"};
  auto failed = (*module)->Execute(ctx_, kOwner, c);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "release workflow load reconciled media resource: vault disk unreadable");
  EXPECT_EQ(Row(), before);
}

TEST_F(ActionTest, NewReconcileActionKeepsTheEffectIdentity) {
  auto blank = module_->newReconcileAction(3, clock_->Now(), api::TrackerID("AITHER"), api::EffectKindClientInjection,
                                           " \t", "Check the client");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "release workflow reconciliation effect identity is unavailable");
  EXPECT_FALSE(module_->newReconcileAction(3, clock_->Now(), api::TrackerID("AITHER"), api::WorkflowExternalEffectKind(),
                                           "upload:AITHER", "Check the client"));
  auto made = module_->newReconcileAction(3, clock_->Now(), api::TrackerID(" aither "), api::EffectKindClientInjection,
                                          "  upload:AITHER ", "Check the client");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->EffectScopeID, "upload:AITHER");
  EXPECT_EQ(made->TrackerID.str(), " aither ");
  EXPECT_EQ(made->Kind, api::RequiredActionReconcileSubmission);
  EXPECT_EQ(made->WorkflowRevision, 3u);
  ASSERT_EQ(made->Options.size(), 1u);
  EXPECT_EQ(made->Options[0].Value, "not_completed");
  EXPECT_EQ(made->Options[0].Label, "Confirmed not completed; allow a fresh exact attempt");
}

}  // namespace required_actions_test
}  // namespace strev::releaseworkflow
