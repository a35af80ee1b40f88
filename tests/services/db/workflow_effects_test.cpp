// External effects and submission fences. The begin table runs against both stores of
// effects, the in-memory ledger and the SQLite store, so the two answer alike; the rest
// covers what only the database does (guards, uniqueness held by the schema, recovery,
// resolution through a state save, stored times of older builds).
#include <gtest/gtest.h>

#include "api/effect_ledger.h"
#include "api/upload_result.h"
#include "services/db/config_activation.h"
#include "services/db/workflow_store.h"
#include "workflow_fixture.h"

namespace strev::db {
namespace workflow_effects_test {

using testing::ActiveInputFor;
using testing::BaseTime;
using testing::ContentIdentity;
using testing::kCoordinator;
using testing::kOwner;
using testing::QueryInt;
using testing::QueryText;
using testing::QueryTexts;
using testing::StateRecord;
using testing::TempDir;
using testing::WithAuthority;
using testing::WorkflowDB;

constexpr std::string_view kSite = "https://tracker.example";
// An owner besides kOwner: a web login session, whose id no other owner may learn.
constexpr std::string_view kOtherOwner = "session_0123456789abcdef0123456789abcdef";
constexpr std::string_view kOtherWorkflow = "wf-c";

// The active input held by `owner` for `workflow`.
api::ActiveInputRecord InputFor(std::string_view owner, std::string_view workflow) {
  api::ActiveInputRecord record = ActiveInputFor(workflow);
  record.OwnerID = std::string(owner);
  return record;
}

// The operations both stores offer, in the shape of the SQLite store.
class EffectBackend {
 public:
  virtual ~EffectBackend() = default;
  virtual void BindInput(std::string_view owner, std::string_view workflow) = 0;
  virtual Result<api::WorkflowEffectBeginResult> Begin(Context& ctx, const api::ReleaseWorkflowEffectRecord& e) = 0;
  virtual Result<void> Complete(Context& ctx, const api::WorkflowEffectStatus& final,
                                const api::ReleaseWorkflowEffectRecord& e) = 0;
  virtual Result<void> MarkUnknown(Context& ctx, std::string_view workflow, std::string_view operation,
                                   const Time& at) = 0;
  virtual Result<void> Resolve(Context& ctx, std::string_view workflow, const api::WorkflowExternalEffectKind& kind,
                               std::string_view scope, const Time& at,
                               const std::vector<api::WorkflowExternalEffectReceipt>& expected) = 0;
};

class LedgerBackend final : public EffectBackend {
 public:
  void BindInput(std::string_view owner, std::string_view workflow) override {
    ledger_.SetActiveInput(InputFor(owner, workflow));
  }
  Result<api::WorkflowEffectBeginResult> Begin(Context& ctx, const api::ReleaseWorkflowEffectRecord& e) override {
    return ledger_.BeginEffect(ctx, e);
  }
  Result<void> Complete(Context& ctx, const api::WorkflowEffectStatus& final,
                        const api::ReleaseWorkflowEffectRecord& e) override {
    return ledger_.CompleteEffect(ctx, final, e);
  }
  Result<void> MarkUnknown(Context& ctx, std::string_view workflow, std::string_view operation,
                           const Time& at) override {
    return ledger_.MarkOperationEffectsUnknown(ctx, kOwner, api::WorkflowID(workflow),
                                               api::WorkflowOperationID(operation), at);
  }
  Result<void> Resolve(Context& ctx, std::string_view workflow, const api::WorkflowExternalEffectKind& kind,
                       std::string_view scope, const Time& at,
                       const std::vector<api::WorkflowExternalEffectReceipt>& expected) override {
    return ledger_.ResolveEffectUnknown(ctx, kOwner, api::WorkflowID(workflow), kind, scope, at, expected, {});
  }

 private:
  api::InMemoryEffectLedger ledger_;
};

class SQLiteBackend final : public EffectBackend {
 public:
  SQLiteBackend() : db_(dir_.File("db.sqlite")) {
    db_.CreateState("wf-a");
    db_.CreateState("wf-b");
    api::ReleaseWorkflowStateRecord other = StateRecord(kOtherWorkflow, 1);
    other.OwnerID = std::string(kOtherOwner);
    other.Payload = fmt::format(R"({{"OwnerID":"{}","SourcePath":"/media/Film.2001.mkv",)"
                                R"("Workflow":{{"id":"{}","revision":1,"status":"draft"}}}})",
                                kOtherOwner, kOtherWorkflow);
    Context ctx = Context::Background();
    auto created = db_.store().CreateReleaseWorkflowState(ctx, other);
    EXPECT_TRUE(created) << created.error().message();
  }
  void BindInput(std::string_view owner, std::string_view workflow) override {
    db_.SetActiveInput(InputFor(owner, workflow));
  }
  Result<api::WorkflowEffectBeginResult> Begin(Context& ctx, const api::ReleaseWorkflowEffectRecord& e) override {
    return db_.store().BeginReleaseWorkflowEffect(ctx, e);
  }
  Result<void> Complete(Context& ctx, const api::WorkflowEffectStatus& final,
                        const api::ReleaseWorkflowEffectRecord& e) override {
    return db_.store().CompleteReleaseWorkflowEffect(ctx, final, e);
  }
  Result<void> MarkUnknown(Context& ctx, std::string_view workflow, std::string_view operation,
                           const Time& at) override {
    return db_.store().MarkReleaseWorkflowOperationEffectsUnknown(ctx, kOwner, api::WorkflowID(workflow),
                                                                 api::WorkflowOperationID(operation), at);
  }
  Result<void> Resolve(Context& ctx, std::string_view workflow, const api::WorkflowExternalEffectKind& kind,
                       std::string_view scope, const Time& at,
                       const std::vector<api::WorkflowExternalEffectReceipt>& expected) override {
    return db_.store().ResolveReleaseWorkflowEffectUnknown(ctx, kOwner, api::WorkflowID(workflow), kind, scope, at,
                                                          expected);
  }

 private:
  TempDir dir_;
  WorkflowDB db_;
};

enum class Op { kBegin, kComplete, kMarkUnknown, kResolve };
enum class Want { kStarted, kAlready, kUnknown, kConflict, kOk };

struct Step {
  Op op;
  Want want;
  int target = -1;  // the begin step whose effect is named (completion, resolution, expected answer)
  std::string workflow = "wf-a";
  std::string operation = "op-1";
  std::string owner = std::string(kOwner);
  bool submission = false;  // a tracker submission begun without a fence (an older build's)
  bool fenced = false;
  std::string scope = "imgbox";
  std::string fingerprint = "fp-1";
  api::WorkflowEffectStatus final = api::EffectStatusSucceeded;
};

struct Scenario {
  std::string name;
  std::vector<Step> steps;
};

Step Begin(Want want, int target = -1) { return {Op::kBegin, want, target}; }
Step FencedBegin(Want want, int target = -1, std::string workflow = "wf-a", std::string scope = "PTP") {
  Step s{Op::kBegin, want, target, std::move(workflow)};
  s.fenced = true;
  s.scope = std::move(scope);
  s.operation = s.workflow == "wf-a" ? "op-1" : "op-2";
  return s;
}
Step Complete(int target, api::WorkflowEffectStatus final, Want want, bool fenced = false) {
  Step s{Op::kComplete, want, target};
  s.final = std::move(final);
  s.fenced = fenced;
  return s;
}
Step MarkUnknown(std::string workflow = "wf-a") {
  Step s{Op::kMarkUnknown, Want::kOk};
  s.workflow = std::move(workflow);
  return s;
}
Step Resolve(int target, Want want, bool tracker = false) {
  Step s{Op::kResolve, want, target};
  if (tracker) s.scope = "PTP";
  s.fenced = tracker;
  return s;
}
Step UnfencedSubmission(Want want) {
  Step s{Op::kBegin, want};
  s.submission = true;
  s.scope = "PTP";
  return s;
}
Step OfOwner(Step s, std::string_view owner) {
  s.owner = std::string(owner);
  return s;
}
Step WithFingerprint(Step s, std::string fp) {
  s.fingerprint = std::move(fp);
  return s;
}

const std::vector<Scenario>& Scenarios() {
  const auto ok = api::EffectStatusSucceeded;
  const auto failed = api::EffectStatusFailed;
  static const std::vector<Scenario> scenarios = {
      {"first begin starts", {Begin(Want::kStarted)}},
      {"an open attempt refuses the next", {Begin(Want::kStarted), Begin(Want::kUnknown, 0)}},
      {"an attempt marked unknown refuses the next",
       {Begin(Want::kStarted), MarkUnknown(), Begin(Want::kUnknown, 0)}},
      {"a failed attempt lets the next start",
       {Begin(Want::kStarted), Complete(0, failed, Want::kOk), Begin(Want::kStarted)}},
      {"a success with the same fingerprint is not repeated",
       {Begin(Want::kStarted), Complete(0, ok, Want::kOk), Begin(Want::kAlready, 0)}},
      {"a success with another fingerprint lets a new one start",
       {Begin(Want::kStarted), Complete(0, ok, Want::kOk), WithFingerprint(Begin(Want::kStarted), "fp-2")}},
      {"an earlier success survives a later failure",
       {Begin(Want::kStarted), Complete(0, ok, Want::kOk), WithFingerprint(Begin(Want::kStarted), "fp-2"),
        Complete(2, failed, Want::kOk), Begin(Want::kAlready, 0)}},
      {"completing twice is a conflict",
       {Begin(Want::kStarted), Complete(0, ok, Want::kOk), Complete(0, failed, Want::kConflict)}},
      {"a late success settles an unknown effect",
       {Begin(Want::kStarted), MarkUnknown(), Complete(0, ok, Want::kOk), Begin(Want::kAlready, 0)}},
      {"an unknown effect never fails by completion",
       {Begin(Want::kStarted), MarkUnknown(), Complete(0, failed, Want::kConflict)}},
      {"resolution names exactly the unknown effects",
       {Begin(Want::kStarted), MarkUnknown(), Resolve(-1, Want::kConflict), Resolve(0, Want::kOk),
        Resolve(0, Want::kOk), Begin(Want::kStarted)}},
      {"a fenced submission starts", {FencedBegin(Want::kStarted)}},
      {"a fenced success answers every workflow",
       {FencedBegin(Want::kStarted), Complete(0, ok, Want::kOk, true), FencedBegin(Want::kAlready, 0, "wf-b")}},
      {"a fenced success answers another owner without naming the first",
       {FencedBegin(Want::kStarted), Complete(0, ok, Want::kOk, true),
        OfOwner(FencedBegin(Want::kAlready, 0, std::string(kOtherWorkflow)), kOtherOwner)}},
      {"another owner's open fence is named by no effect",
       {FencedBegin(Want::kStarted),
        OfOwner(FencedBegin(Want::kUnknown, -1, std::string(kOtherWorkflow)), kOtherOwner)}},
      {"another workflow's open fence is named by no effect",
       {FencedBegin(Want::kStarted), FencedBegin(Want::kUnknown, -1, "wf-b")}},
      {"the own open fence names its effect in another scope",
       {FencedBegin(Want::kStarted), MarkUnknown(), FencedBegin(Want::kUnknown, 0, "wf-a", "PTP-2")}},
      {"a failed submission gives the content back",
       {FencedBegin(Want::kStarted), Complete(0, failed, Want::kOk, true), FencedBegin(Want::kStarted, -1, "wf-b")}},
      {"an unknown fenced effect completes only by reconciliation",
       {FencedBegin(Want::kStarted), MarkUnknown(), Complete(0, ok, Want::kConflict, true),
        Complete(0, failed, Want::kConflict, true)}},
      {"a resolved submission gives the content back",
       {FencedBegin(Want::kStarted), MarkUnknown(), Resolve(0, Want::kOk, true),
        FencedBegin(Want::kStarted, -1, "wf-b")}},
      {"a late success confirms the unknown fence",
       {FencedBegin(Want::kStarted), MarkUnknown(), Complete(0, ok, Want::kOk),
        FencedBegin(Want::kAlready, 0, "wf-b")}},
      // The fence alone does not decide: a submission of this workflow's scope begun without a
      // fence is one the fence cannot know of, and starting afresh would submit twice.
      {"an open unfenced submission refuses a fenced one",
       {UnfencedSubmission(Want::kStarted), MarkUnknown(), FencedBegin(Want::kUnknown, 0)}},
      {"a succeeded unfenced submission answers a fenced one",
       {UnfencedSubmission(Want::kStarted), Complete(0, ok, Want::kOk), FencedBegin(Want::kAlready, 0)}},
      {"a fenced effect does not fail without its authority",
       {FencedBegin(Want::kStarted), Complete(0, failed, Want::kConflict), FencedBegin(Want::kUnknown, -1, "wf-b")}},
  };
  return scenarios;
}

struct Param {
  std::string backend;
  size_t scenario;
};

void PrintTo(const Param& p, std::ostream* os) { *os << p.backend << ": " << Scenarios()[p.scenario].name; }

class BeginTableTest : public ::testing::TestWithParam<Param> {
 protected:
  std::unique_ptr<EffectBackend> MakeBackend() {
    if (GetParam().backend == "ledger") return std::make_unique<LedgerBackend>();
    return std::make_unique<SQLiteBackend>();
  }
};

api::ReleaseWorkflowEffectRecord RecordFor(const Step& step, size_t index) {
  api::ReleaseWorkflowEffectRecord e;
  e.OwnerID = step.owner;
  e.WorkflowID = api::WorkflowID(step.workflow);
  e.OperationID = api::WorkflowOperationID(step.operation);
  e.EffectID = fmt::format("effect_{}", index);
  e.Kind = step.fenced || step.submission ? api::EffectKindTrackerSubmission : api::EffectKindImageHosting;
  e.ScopeID = step.scope;
  e.SemanticFingerprint = api::WorkflowFingerprint(step.fingerprint);
  e.StartedAt = BaseTime(static_cast<int64_t>(index));
  e.UpdatedAt = e.StartedAt;
  if (step.fenced) {
    e.Submission = api::SubmissionFenceAuthority{ContentIdentity(1), std::string(kSite), std::string(kCoordinator), 1};
  }
  return e;
}

TEST_P(BeginTableTest, AnswersAsTheTableSays) {
  const Scenario& scenario = Scenarios()[GetParam().scenario];
  auto backend = MakeBackend();
  Context ctx = WithAuthority(Context::Background());
  std::map<int, api::ReleaseWorkflowEffectRecord> begun;
  for (size_t i = 0; i < scenario.steps.size(); ++i) {
    const Step& step = scenario.steps[i];
    SCOPED_TRACE(fmt::format("{} / step {}", scenario.name, i));
    const api::ReleaseWorkflowEffectRecord* target =
        step.target >= 0 && begun.contains(step.target) ? &begun.at(step.target) : nullptr;
    Result<void> done = Ok();
    switch (step.op) {
      case Op::kBegin: {
        backend->BindInput(step.owner, step.workflow);
        const auto record = RecordFor(step, i);
        auto result = backend->Begin(ctx, record);
        // Every answer speaks of the asking owner's workflow: an earlier submission of
        // another owner is named by its operation and effect ids only.
        const api::ReleaseWorkflowEffectRecord* answer = nullptr;
        if (step.want == Want::kStarted) {
          ASSERT_TRUE(result) << result.error().message();
          EXPECT_FALSE(result->AlreadySucceeded);
          EXPECT_EQ(result->Effect.EffectID, record.EffectID);
          begun[static_cast<int>(i)] = record;
          answer = &result->Effect;
        } else if (step.want == Want::kAlready) {
          ASSERT_TRUE(result) << result.error().message();
          EXPECT_TRUE(result->AlreadySucceeded);
          ASSERT_NE(target, nullptr);
          EXPECT_EQ(result->Effect.EffectID, target->EffectID);
          EXPECT_EQ(result->Effect.OperationID, target->OperationID);
          EXPECT_EQ(result->Effect.Status, api::EffectStatusSucceeded);
          answer = &result->Effect;
        } else {
          ASSERT_FALSE(result);
          ASSERT_TRUE(result.error().Is(api::ErrExternalEffectOutcomeUnknown)) << result.error().message();
          auto receipt = api::OutcomeUnknownReceipt(result.error());
          ASSERT_TRUE(receipt);
          EXPECT_EQ(receipt->EffectID, target == nullptr ? "" : target->EffectID);
          const auto* open = result.error().As<api::ExternalEffectOutcomeUnknownError>();
          ASSERT_NE(open, nullptr);
          answer = &open->Effect;
        }
        EXPECT_EQ(answer->OwnerID, record.OwnerID);
        EXPECT_EQ(answer->WorkflowID.str(), record.WorkflowID.str());
        continue;
      }
      case Op::kComplete: {
        ASSERT_NE(target, nullptr);
        backend->BindInput(target->OwnerID, target->WorkflowID.str());
        auto record = *target;
        record.UpdatedAt = BaseTime(static_cast<int64_t>(i));
        record.CompletedAt = record.UpdatedAt;
        if (!step.fenced) record.Submission.reset();
        done = backend->Complete(ctx, step.final, record);
        break;
      }
      case Op::kMarkUnknown:
        backend->BindInput(step.owner, step.workflow);
        done = backend->MarkUnknown(ctx, step.workflow, "op-1", BaseTime(static_cast<int64_t>(i)));
        break;
      case Op::kResolve: {
        backend->BindInput(step.owner, step.workflow);
        std::vector<api::WorkflowExternalEffectReceipt> expected;
        if (target != nullptr) expected.push_back(target->Receipt());
        done = backend->Resolve(ctx, step.workflow,
                                step.fenced ? api::EffectKindTrackerSubmission : api::EffectKindImageHosting,
                                step.scope, BaseTime(static_cast<int64_t>(i)), expected);
        break;
      }
    }
    if (step.want == Want::kConflict) {
      ASSERT_FALSE(done);
      EXPECT_TRUE(done.error().Is(api::ErrExternalEffectConflict)) << done.error().message();
    } else {
      EXPECT_TRUE(done) << done.error().message();
    }
  }
}

std::vector<Param> AllParams() {
  std::vector<Param> params;
  for (std::string backend : {"ledger", "sqlite"}) {
    for (size_t i = 0; i < Scenarios().size(); ++i) {
      params.push_back({backend, i});
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Stores, BeginTableTest, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           std::string name = info.param.backend + "_";
                           for (char c : Scenarios()[info.param.scenario].name) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

// ---- what only the database store does ----

class EffectStoreTest : public ::testing::Test {
 protected:
  EffectStoreTest() : db_(dir_.File("db.sqlite")) {
    db_.CreateState("wf-a");
    db_.CreateState("wf-b");
    db_.SetActiveInput(ActiveInputFor("wf-a"));
  }
  WorkflowStore& store() { return db_.store(); }
  api::ReleaseWorkflowEffectRecord Effect(std::string_view id, bool fenced = false) {
    Step step{Op::kBegin, Want::kStarted};
    step.fenced = fenced;
    step.scope = fenced ? "PTP" : "imgbox";
    auto e = RecordFor(step, 0);
    e.EffectID = std::string(id);
    return e;
  }

  TempDir dir_;
  WorkflowDB db_;
  Context held_ = WithAuthority(Context::Background());
};

TEST_F(EffectStoreTest, FencedBeginNeedsTheLiveLeaseOfItsCoordinator) {
  auto effect = Effect("effect_1", true);
  effect.Submission->Fence = 2;  // a coordinator whose lease was taken over
  Context stale = WithAuthority(Context::Background(), 2);
  auto refused = store().BeginReleaseWorkflowEffect(stale, effect);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().SameAs(api::ErrActiveInputLeaseLost)) << refused.error().message();
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM submission_fences"), 0);
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_effects"), 0);
}

TEST_F(EffectStoreTest, AReplacedConfigurationRefusesEffects) {
  Context stale = api::WithConfigActivationAuthority(held_, {3, api::WorkflowFingerprint("fp-config")});
  auto refused = store().BeginReleaseWorkflowEffect(stale, Effect("effect_1"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().SameAs(ErrConfigActivationGenerationChanged));
  ASSERT_TRUE(db_.raw().Exec(held_, "UPDATE config_activation SET generation = 3, fingerprint = 'fp-config'"));
  EXPECT_TRUE(store().BeginReleaseWorkflowEffect(stale, Effect("effect_1")));
}

TEST_F(EffectStoreTest, TheSchemaHoldsOneFencePerContentAndSite) {
  ASSERT_TRUE(store().BeginReleaseWorkflowEffect(held_, Effect("effect_1", true)));
  const auto identity = ContentIdentity(1);
  auto second = db_.raw().Exec(
      held_,
      "INSERT INTO submission_fences VALUES (?, ?, 'single_file', x'7b7d', ?, 'cli', 'wf-b', 'op-2', 'effect_2', "
      "'started', 't', 't', NULL)",
      {identity.Version, identity.Digest, std::string(kSite)});
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().message().find("UNIQUE constraint failed"), std::string::npos) << second.error().message();
  // And one queued or running operation per workflow.
  const std::string op =
      "INSERT INTO release_workflow_operations (owner_id, workflow_id, operation_id, expected_revision, "
      "command_fingerprint, command_name, process_epoch, status, sequence, operation_json, started_at, updated_at) "
      "VALUES ('cli', 'wf-a', ?, 1, 'fp', 'prepare_release', 'process_1', ?, 1, x'7b7d', 't', 't')";
  ASSERT_TRUE(db_.raw().Exec(held_, op, {"op-1", "running"}));
  EXPECT_FALSE(db_.raw().Exec(held_, op, {"op-2", "queued"}));
  // An effect id names one effect of a workflow.
  auto reused = store().BeginReleaseWorkflowEffect(held_, Effect("effect_1"));
  ASSERT_FALSE(reused);
  EXPECT_TRUE(reused.error().Is(api::ErrExternalEffectConflict));
}

TEST_F(EffectStoreTest, FenceLookupsAreCheckedBeforeAnyRead) {
  auto identity = ContentIdentity(1);
  auto missing = store().LoadSubmissionFence(held_, identity, kSite);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().SameAs(api::ErrSubmissionFenceNotFound));
  identity.Digest[0] = identity.Digest[0] == 'a' ? 'b' : 'a';
  auto forged = store().LoadSubmissionFence(held_, identity, kSite);
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error().message(), "db: submission fence identity is not canonical");
  auto blank = store().LoadSubmissionFence(held_, ContentIdentity(1), "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "db: submission fence tracker site is required");

  ASSERT_TRUE(store().BeginReleaseWorkflowEffect(held_, Effect("effect_1", true)));
  auto fence = store().LoadSubmissionFence(held_, ContentIdentity(1), fmt::format("  {} ", kSite));
  ASSERT_TRUE(fence) << fence.error().message();
  EXPECT_EQ(fence->Status, api::EffectStatusStarted);
  EXPECT_EQ(fence->EffectID, "effect_1");
  EXPECT_EQ(fence->ContentIdentity, ContentIdentity(1));
  EXPECT_FALSE(fence->ConfirmedAt);
}

TEST_F(EffectStoreTest, ResolutionThroughAStateSave) {
  ASSERT_TRUE(store().BeginReleaseWorkflowEffect(held_, Effect("effect_1", true)));
  ASSERT_TRUE(store().MarkReleaseWorkflowOperationEffectsUnknown(held_, "cli", api::WorkflowID("wf-a"),
                                                                 api::WorkflowOperationID("op-1"), BaseTime(5)));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT status FROM submission_fences"), "unknown");

  // A stored upload result that confirms the submission refuses the resolution, and the save
  // that carried it writes nothing.
  const std::string confirmed = R"({"SourcePath":"/media/Film.2001.mkv","UploadResults":{"upload_result_1":{)"
                                R"("id":"upload_result_1","workflowId":"wf-a","results":[{"trackerId":"ptp",)"
                                R"("submissionStatus":"completed","submissionReceiptId":"effect_1",)"
                                R"("submissionOperationId":"op-1"}]}}})";
  ASSERT_TRUE(store().CheckpointReleaseWorkflowResources(held_, StateRecord("wf-a", 1, confirmed)));
  auto save = StateRecord("wf-a", 2);
  save.EffectResolution = api::ReleaseWorkflowEffectResolution{
      api::EffectKindTrackerSubmission, "PTP", {{"effect_1", api::WorkflowOperationID("op-1"), false}}};
  auto refused = store().SaveReleaseWorkflowState(held_, 1, save);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(api::ErrExternalEffectConflict)) << refused.error().message();
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT revision FROM release_workflow_states WHERE workflow_id = 'wf-a'"), 1);
  EXPECT_EQ(QueryText(db_.raw(), "SELECT status FROM release_workflow_effects"), "unknown");

  ASSERT_TRUE(store().CheckpointReleaseWorkflowResources(held_, StateRecord("wf-a", 1)));
  ASSERT_TRUE(store().SaveReleaseWorkflowState(held_, 1, save));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT status FROM release_workflow_effects"), "failed");
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM submission_fences"), 0);
  auto listed = store().ListReleaseWorkflowRecoveryScopes(held_);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
}

TEST_F(EffectStoreTest, RecoveryListingsAndLegacyRecovery) {
  ASSERT_TRUE(store().BeginReleaseWorkflowEffect(held_, Effect("effect_1", true)));
  // Effects of older builds, whose stored times do not order as text: "…00Z" is earlier than
  // "…00.5Z" although it sorts after it.
  ASSERT_TRUE(db_.raw().ExecScript(held_, R"(
    INSERT INTO release_workflow_effects VALUES ('cli', 'wf-a', 'op-0', 'effect_b', 'image_hosting', 'imgbox', 'fp',
      'started', '2026-01-01T00:00:00.5Z', '2026-01-01T00:00:00.5Z', NULL, 0);
    INSERT INTO release_workflow_effects VALUES ('cli', 'wf-a', 'op-0', 'effect_c', 'client_injection', 'qbit', 'fp',
      'unknown', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', 0);
    INSERT INTO release_workflow_effects VALUES ('cli', 'wf-b', 'op-9', 'effect_d', 'image_hosting', 'imgbox', 'fp',
      'failed', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', 0);
  )"));
  auto scopes = store().ListReleaseWorkflowRecoveryScopes(held_);
  ASSERT_TRUE(scopes);
  EXPECT_EQ(*scopes, (std::vector<api::WorkflowScope>{{"cli", api::WorkflowID("wf-a")}}));
  auto ids = store().ListLegacyReleaseWorkflowRecoveryWorkflowIDs(held_, " cli ");
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, std::vector<api::WorkflowID>{api::WorkflowID("wf-a")});
  auto blank = store().ListLegacyReleaseWorkflowRecoveryWorkflowIDs(held_, "  ");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().SameAs(api::ErrWorkflowStateNotFound));

  // Legacy recovery needs the input in recovery for this workflow.
  auto not_recovering = store().RecoverLegacyReleaseWorkflowEffects(held_, "cli", api::WorkflowID("wf-a"), BaseTime(9));
  ASSERT_FALSE(not_recovering);
  EXPECT_TRUE(not_recovering.error().SameAs(api::ErrActiveInputLeaseLost));
  auto recovering = ActiveInputFor("wf-a");
  recovering.State = api::ActiveInputRecovering;
  recovering.InputID.clear();
  recovering.SourceVersion.clear();
  db_.SetActiveInput(recovering);
  auto unknown = store().RecoverLegacyReleaseWorkflowEffects(held_, "cli", api::WorkflowID("wf-a"), BaseTime(9));
  ASSERT_TRUE(unknown) << unknown.error().message();
  std::vector<std::string> order;
  for (const auto& e : *unknown) order.push_back(e.EffectID);
  EXPECT_EQ(order, (std::vector<std::string>{"effect_c", "effect_b", "effect_1"}));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT status FROM submission_fences"), "unknown");
}

TEST_F(EffectStoreTest, IncompleteRecordsAreRefused) {
  struct Row {
    std::string name;
    std::function<void(api::ReleaseWorkflowEffectRecord&)> change;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"blank scope", [](auto& e) { e.ScopeID = " "; }, "db: release workflow effect is incomplete"},
      {"updated before started", [](auto& e) { e.UpdatedAt = e.StartedAt.Add(-std::chrono::seconds(1)); },
       "db: release workflow effect is incomplete"},
      {"fence on an image upload",
       [](auto& e) { e.Kind = api::EffectKindImageHosting; }, "db: submission fence requires tracker submission effect"},
      {"fence without coordinator", [](auto& e) { e.Submission->CoordinatorID.clear(); },
       "db: submission fence authority: submission fence authority is incomplete"},
  };
  for (const Row& row : rows) {
    auto effect = Effect("effect_1", true);
    row.change(effect);
    auto begun = store().BeginReleaseWorkflowEffect(held_, effect);
    ASSERT_FALSE(begun) << row.name;
    EXPECT_EQ(begun.error().message(), row.want) << row.name;
  }
  auto effect = Effect("effect_1");
  ASSERT_TRUE(store().BeginReleaseWorkflowEffect(held_, effect));
  auto no_time = store().CompleteReleaseWorkflowEffect(held_, api::EffectStatusSucceeded, effect);
  ASSERT_FALSE(no_time);
  EXPECT_EQ(no_time.error().message(), "db: release workflow effect terminal timestamp is required");
  auto bad_status = store().CompleteReleaseWorkflowEffect(held_, api::EffectStatusUnknown, effect);
  ASSERT_FALSE(bad_status);
  EXPECT_EQ(bad_status.error().message(), "db: release workflow effect terminal status is invalid");
}

TEST_F(EffectStoreTest, AFencedSuccessIsConfirmedForGood) {
  auto effect = Effect("effect_1", true);
  ASSERT_TRUE(store().BeginReleaseWorkflowEffect(held_, effect));
  effect.UpdatedAt = BaseTime(3);
  effect.CompletedAt = BaseTime(3);
  ASSERT_TRUE(store().CompleteReleaseWorkflowEffect(held_, api::EffectStatusSucceeded, effect));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT status || ' ' || confirmed_at FROM submission_fences"),
            "succeeded 2026-03-14T12:00:03.000000000Z");
  // A purge of terminal workflows keeps the fence that remembers the submission.
  ASSERT_TRUE(db_.raw().Exec(held_, "UPDATE release_workflow_states SET status = 'completed'"));
  db_.SetActiveInput(api::ActiveInputRecord{api::ActiveInputEmpty});
  auto purged = store().DeleteTerminalReleaseWorkflowStatesBefore(held_, Time::Now());
  ASSERT_TRUE(purged);
  EXPECT_EQ(*purged, 2);
  EXPECT_EQ(QueryText(db_.raw(), "SELECT status FROM submission_fences"), "succeeded");
}

}  // namespace workflow_effects_test
}  // namespace strev::db
