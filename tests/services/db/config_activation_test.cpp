// The configuration activation protocol on a real database file: the conditional full save,
// the safety rule in its runtime and start-up forms, the rewrite of the bound workflow, and
// the pending / activate / fail / clear / reconcile transitions of the two singleton rows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include <fmt/ranges.h>

#include "services/db/config_activation.h"
#include "services/db/config_sections.h"
#include "workflow_records.h"

namespace strev::db {
namespace config_activation_test {

using testing::ActiveInputFor;
using testing::ChildEnv;
using testing::ChildProcess;
using testing::kCoordinator;
using testing::kOwner;
using testing::QueryInt;
using testing::QueryText;
using testing::Script;
using testing::TempDir;
using testing::WithAuthority;
using testing::WorkflowDB;

std::string Live() { return FormatWorkflowStateTime(Time::Now().Add(std::chrono::hours(1))); }
std::string Expired() { return FormatWorkflowStateTime(Time::Now().Add(-std::chrono::hours(1))); }

void InsertOperation(Conn& raw, std::string_view workflow, std::string_view id, std::string_view status,
                     std::string_view owner = "cli") {
  Script(raw, fmt::format("INSERT INTO release_workflow_operations (owner_id, workflow_id, operation_id, "
                          "expected_revision, command_fingerprint, command_name, process_epoch, status, sequence, "
                          "operation_json, started_at, updated_at) VALUES ('{}', '{}', '{}', 1, 'fp', 'prepare', "
                          "'process_x', '{}', 1, x'7b7d', 't', 't')",
                          owner, workflow, id, status));
}

void InsertWork(Conn& raw, std::string_view workflow, std::string_view id, const std::string& expires) {
  Script(raw, fmt::format("INSERT INTO release_workflow_work VALUES ('cli', '{}', '{}', 'process_x', '{}', x'7b7d', "
                          "'t', NULL)",
                          workflow, id, expires));
}

void InsertEffect(Conn& raw, std::string_view status) {
  Script(raw, fmt::format("INSERT INTO release_workflow_effects (owner_id, workflow_id, operation_id, effect_id, kind, "
                          "scope_id, semantic_fingerprint, status, started_at, updated_at) VALUES ('cli', 'wf-a', "
                          "'op-0', 'effect_a', 'image_hosting', 'imgbox', 'fp', '{}', 't', 't')",
                          status));
}

void InsertFence(Conn& raw, std::string_view status) {
  Script(raw, fmt::format("INSERT INTO submission_fences VALUES ('v', 'd-1', 'single_file', x'7b7d', 'SITE', 'cli', "
                          "'wf-a', 'op-0', 'effect_1', '{}', 't', 't', NULL)",
                          status));
}

// A transform that moves the workflow to another source path under the next revision, or
// leaves it as it is for a "presentation" impact.
api::ReleaseWorkflowStateRecord Rewritten(const api::ReleaseWorkflowStateRecord& state) {
  api::ReleaseWorkflowStateRecord next = state;
  next.Revision += 1;
  next.Payload = testing::StatePayload(state.WorkflowID.str(), "/media/Rewritten." + std::to_string(next.Revision));
  next.UpdatedAt = state.UpdatedAt.Add(std::chrono::nanoseconds(1));
  return next;
}

Result<api::ReleaseWorkflowStateRecord> RewriteUnlessPresentation(const api::ReleaseWorkflowStateRecord& state,
                                                                  const api::ConfigImpactDetail& impact) {
  if (impact.Kind == api::ConfigImpactPresentation) return state;
  return Rewritten(state);
}

// The fields a caller compares (the record has no equality of its own).
std::string Describe(const api::ConfigActivation& a) {
  std::vector<std::string> kinds;
  for (const auto& kind : a.Impacts) kinds.push_back(kind.str());
  return fmt::format("{} {} {}/{} {} [{}] {}", a.Status.str(), a.ActivationID, a.ActiveGeneration, a.PendingGeneration,
                     a.FailureCode.str(), fmt::join(kinds, ","), FormatWorkflowStateTime(a.UpdatedAt));
}

api::ConfigImpactDetail Impact(const api::ConfigImpact& kind, std::vector<std::string> trackers = {}) {
  api::ConfigImpactDetail detail{kind, {}};
  for (auto& id : trackers) detail.TrackerIDs.emplace_back(id);
  return detail;
}

class ConfigActivationTest : public ::testing::Test {
 public:
  ConfigActivationTest() : db_(dir_.File("db.sqlite")) {}

  SQLiteRepository& repo() { return db_.repo(); }
  Conn& raw() { return db_.raw(); }

  api::ConfigActivation Current() {
    auto loaded = LoadConfigActivation(repo(), ctx_);
    EXPECT_TRUE(loaded) << loaded.error().message();
    return loaded ? *loaded : api::ConfigActivation{};
  }

  // Binds the active input to a fresh workflow "wf-a" at revision 1.
  void BindWorkflow() {
    db_.CreateState("wf-a");
    db_.SetActiveInput(ActiveInputFor("wf-a"));
  }

  // ActivateConfigTx inside one write transaction, committed when it succeeds.
  Result<api::ConfigActivation> Activate(const api::ConfigActivation& expected,
                                         std::vector<api::ConfigImpactDetail> impacts = {},
                                         ConfigActivationWorkflowTransform transform = nullptr) {
    api::ConfigActivation out;
    TRY(repo().withWriteTx(ctx_, "activate", [&](Conn& tx) -> Result<void> {
      out = TRY(ActivateConfigTx(&repo(), ctx_, &tx, "fp-new", impacts, expected, transform));
      return Ok();
    }));
    return out;
  }

  TempDir dir_;
  WorkflowDB db_;
  Context ctx_ = Context::Background();
};

// ---- conditional full save ----

TEST_F(ConfigActivationTest, TheStoredConfigurationMustEqualTheSnapshotItWasReadAs) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> stored;
    std::string snapshot;
    std::string want;  // "" for equal
  };
  const std::string changed = "config activation: generation changed";
  const std::string invalid = "db decode expected config snapshot: invalid JSON";
  const std::vector<Case> cases = {
      {"white space only", {{"general", R"({"a":1,"b":"x y"})"}}, R"({ "general" : { "a" : 1 , "b" : "x y" } })", ""},
      {"members reordered", {{"general", R"({"a":1,"b":2})"}}, R"({"general":{"b":2,"a":1}})", changed},
      {"white space inside a string differs", {{"general", R"({"b":"x y"})"}}, R"({"general":{"b":"x  y"}})", changed},
      {"number written otherwise", {{"general", R"({"a":1})"}}, R"({"general":{"a":1.0}})", changed},
      {"stored section missing from snapshot", {{"general", "{}"}, {"trackers", "{}"}}, R"({"general":{}})", changed},
      {"snapshot section not stored", {{"general", "{}"}}, R"({"general":{},"trackers":{}})", changed},
      {"empty object, empty table", {}, "{}", ""},
      {"null, empty table", {}, "null", ""},
      {"empty object, one section", {{"general", "{}"}}, "{}", changed},
      {"array", {}, "[]", invalid},
      {"truncated", {}, R"({"general":)", invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script(raw(), "DELETE FROM config_settings");
    for (const auto& [section, data] : c.stored) {
      Script(raw(), fmt::format("INSERT INTO config_settings (section, data, updated_at) VALUES ('{}', '{}', 't')",
                                section, data));
    }
    auto checked = repo().withWriteTx(ctx_, "compare", [&](Conn& tx) {
      return requireFullConfigUnchanged(ctx_, tx, c.snapshot);
    });
    EXPECT_EQ(checked ? std::string() : checked.error().message(), c.want);
    if (c.want == changed) {
      EXPECT_TRUE(checked.error().Is(ErrConfigActivationGenerationChanged));
    }
  }
}

TEST_F(ConfigActivationTest, AConditionalSaveWritesNothingOverAConcurrentChange) {
  ConfigSectionStore sections(&repo());
  std::map<std::string, json::Value> config;
  config["general"] = *json::Parse(R"({"a":1})");
  ASSERT_TRUE(sections.SaveFullConfigWithPreSave(ctx_, config, nullptr));
  const std::string snapshot = R"({"general":{"a":1}})";

  // Someone else changes the section between the read and the save.
  Script(raw(), R"(UPDATE config_settings SET data = '{"a":2}' WHERE section = 'general')");
  config["general"] = *json::Parse(R"({"a":3})");
  auto saved = sections.SaveFullConfigIfUnchanged(ctx_, config, snapshot);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().Is(ErrConfigActivationGenerationChanged));
  EXPECT_EQ(QueryText(raw(), "SELECT data FROM config_settings"), R"({"a":2})");

  // Read again, the save goes through.
  EXPECT_TRUE(sections.SaveFullConfigIfUnchanged(ctx_, config, R"({"general":{"a":2}})"));
  EXPECT_EQ(QueryText(raw(), "SELECT data FROM config_settings"), R"({"a":3})");
}

// ---- the safety rule ----

TEST_F(ConfigActivationTest, SafetyRuleInItsRuntimeAndStartUpForms) {
  struct Case {
    const char* name;
    std::function<void(ConfigActivationTest&)> setup;
    std::string runtime;  // "" when it passes
    std::string startup;
  };
  const std::string busy = "active input: busy";
  const std::string unknown = "api: release workflow external effect outcome is unknown";
  auto input = [](std::string_view state, const std::string& lease) {
    return [state = std::string(state), lease](ConfigActivationTest& t) {
      t.db_.CreateState("wf-a");
      api::ActiveInputRecord record = ActiveInputFor("wf-a");
      record.State = api::ActiveInputState(state);
      record.LeaseExpiresAt = *Time::ParseRFC3339(lease);
      t.db_.SetActiveInput(record);
    };
  };
  const std::vector<Case> cases = {
      {"nothing live", [](ConfigActivationTest&) {}, "", ""},
      {"opening, lease expired", input("opening", Expired()), busy, ""},
      {"opening, lease live", input("opening", Live()), busy,
       busy + ": reason=transitional_input_lease_live state=opening"},
      {"queued operation, no input", [](ConfigActivationTest& t) { InsertOperation(t.raw(), "wf-a", "op-1", "queued"); },
       busy, busy + ": reason=operation_input_missing state=empty"},
      {"own running operation, input lease live",
       [&](ConfigActivationTest& t) {
         input("active", Live())(t);
         InsertOperation(t.raw(), "wf-a", "op-1", "running");
       },
       busy, busy + ": reason=operation_input_lease_live state=active"},
      {"own running operation after a crash, every lease expired",
       [&](ConfigActivationTest& t) {
         input("active", Expired())(t);
         InsertOperation(t.raw(), "wf-a", "op-1", "running");
         InsertWork(t.raw(), "wf-a", "op-1", Expired());
       },
       busy, ""},
      {"own running operation, work lease live",
       [&](ConfigActivationTest& t) {
         input("active", Expired())(t);
         InsertOperation(t.raw(), "wf-a", "op-1", "running");
         InsertWork(t.raw(), "wf-a", "op-1", Live());
       },
       busy, busy + ": reason=operation_work_lease_live"},
      {"operation of another workflow",
       [&](ConfigActivationTest& t) {
         input("active", Expired())(t);
         InsertOperation(t.raw(), "wf-b", "op-1", "queued");
       },
       busy, busy + ": reason=operation_owner_mismatch"},
      {"started effect", [](ConfigActivationTest& t) { InsertEffect(t.raw(), "started"); }, unknown,
       unknown + ": reason=unresolved_workflow_effect"},
      {"unknown effect", [](ConfigActivationTest& t) { InsertEffect(t.raw(), "unknown"); }, unknown,
       unknown + ": reason=unresolved_workflow_effect"},
      {"started submission fence", [](ConfigActivationTest& t) { InsertFence(t.raw(), "started"); }, "",
       unknown + ": reason=unresolved_submission_fence"},
      {"settled submission fence", [](ConfigActivationTest& t) { InsertFence(t.raw(), "succeeded"); }, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row on a database of its own.
    struct Fresh : ConfigActivationTest {
      void TestBody() override {}
    } fresh;
    c.setup(fresh);
    for (bool startup : {false, true}) {
      auto checked = fresh.repo().withWriteTx(fresh.ctx_, "check", [&](Conn& tx) -> Result<void> {
        TRY(requireConfigActivationSafeForStartup(fresh.ctx_, tx, startup));
        return Ok();
      });
      const std::string& want = startup ? c.startup : c.runtime;
      EXPECT_EQ(checked ? std::string() : checked.error().message(), want) << (startup ? "start-up" : "runtime");
      if (!want.empty() && want.starts_with(busy)) {
        EXPECT_TRUE(checked.error().Is(api::ErrActiveInputBusy));
      }
      if (!want.empty() && want.starts_with(unknown)) {
        EXPECT_TRUE(checked.error().Is(api::ErrExternalEffectOutcomeUnknown));
      }
    }
    // The web back end's question: live work and open outcomes are a plain "no".
    auto safe = ConfigActivationSafe(fresh.repo(), fresh.ctx_);
    ASSERT_TRUE(safe) << safe.error().message();
    EXPECT_EQ(*safe, c.runtime.empty());
  }
}

// ---- the protocol ----

TEST_F(ConfigActivationTest, TheRunningFingerprintIsRecordedOnce) {
  EXPECT_EQ(InitializeConfigActivationFingerprint(repo(), ctx_, "  ").error().message(),
            "db: config activation fingerprint is required");
  auto first = InitializeConfigActivationFingerprint(repo(), ctx_, "F");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->Fingerprint.str(), "F");
  EXPECT_EQ(first->ActiveGeneration, 0u);
  ASSERT_TRUE(InitializeConfigActivationFingerprint(repo(), ctx_, "F"));
  auto other = InitializeConfigActivationFingerprint(repo(), ctx_, "G");
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().Is(ErrConfigActivationGenerationChanged));
  EXPECT_EQ(QueryText(raw(), "SELECT fingerprint FROM config_activation"), "F");
}

TEST_F(ConfigActivationTest, APendingActivationBlocksASecondOneAndNormalisesItsImpacts) {
  Script(raw(), "UPDATE config_activation SET generation = 4");
  auto pending = SavePendingConfigActivation(
      repo(), ctx_, " web ", R"({"general":{}})",
      {Impact(api::ConfigImpactTrackers, {" ptp", "PTP", "", "blu"}), Impact(api::ConfigImpactProvider)});
  ASSERT_TRUE(pending) << pending.error().message();
  EXPECT_EQ(pending->Status, api::ConfigActivationPending);
  EXPECT_EQ(pending->ActiveGeneration, 4u);
  EXPECT_EQ(pending->PendingGeneration, 5u);
  EXPECT_EQ(pending->ActivationID.size(), 32u);
  EXPECT_EQ(pending->ActivationID.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(pending->Impacts, (std::vector<api::ConfigImpact>{api::ConfigImpactProvider, api::ConfigImpactTrackers}));
  EXPECT_EQ(QueryText(raw(), "SELECT impacts_json FROM config_activation_pending"),
            R"([{"kind":"provider"},{"kind":"trackers","trackerIds":["BLU","PTP"]}])");
  EXPECT_EQ(QueryText(raw(), "SELECT initiating_owner FROM config_activation_pending"), "web");
  EXPECT_EQ(Describe(Current()), Describe(*pending));

  auto second = SavePendingConfigActivation(repo(), ctx_, "web", "{}", {});
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(api::ErrConfigActivationPending));
  EXPECT_TRUE(second.error().message().ends_with(pending->ActivationID));
  const auto* carried = second.error().As<api::ConfigActivationPendingError>();
  ASSERT_NE(carried, nullptr);
  EXPECT_EQ(carried->Activation.ActivationID, pending->ActivationID);

  auto candidate = LoadPendingConfigActivationCandidate(repo(), ctx_);
  ASSERT_TRUE(candidate) << candidate.error().message();
  EXPECT_EQ(candidate->Candidate, R"({"general":{}})");

  EXPECT_EQ(SavePendingConfigActivation(repo(), ctx_, "web", "", {}).error().message(),
            "db: pending config activation candidate is required");
  EXPECT_EQ(SavePendingConfigActivation(repo(), ctx_, " ", "{}", {}).error().message(),
            "db: pending config activation owner is required");
}

TEST_F(ConfigActivationTest, NothingPendingReadsAsNoRowsWithTheCurrentRecord) {
  auto candidate = LoadPendingConfigActivationCandidate(repo(), ctx_);
  ASSERT_FALSE(candidate);
  EXPECT_TRUE(candidate.error().Is(ErrNoRows));
  const auto* current = candidate.error().As<NoPendingConfigActivation>();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->Activation.Status, api::ConfigActivationActive);
}

TEST_F(ConfigActivationTest, AFailedActivationIsRecordedAndDismissed) {
  auto pending = SavePendingConfigActivation(repo(), ctx_, "web", "{}", {Impact(api::ConfigImpactDescription)});
  ASSERT_TRUE(pending);
  const std::string id = pending->ActivationID;

  // A code outside the six is refused before the database is read.
  EXPECT_EQ(FailPendingConfigActivation(repo(), ctx_, id, api::ConfigActivationFailureCode("validate")).error().message(),
            "db: config activation failure identity is required");
  auto other = FailPendingConfigActivation(repo(), ctx_, "another", api::ConfigActivationFailureBuild);
  ASSERT_TRUE(other);
  EXPECT_EQ(Describe(*other), Describe(*pending));

  auto failed = FailPendingConfigActivation(repo(), ctx_, " " + id + " ", api::ConfigActivationFailureBuild);
  ASSERT_TRUE(failed) << failed.error().message();
  EXPECT_EQ(failed->Status, api::ConfigActivationFailed);
  EXPECT_EQ(failed->ActivationID, id);
  EXPECT_EQ(failed->FailureCode, api::ConfigActivationFailureBuild);
  EXPECT_EQ(failed->ActiveGeneration, 0u);
  EXPECT_EQ(failed->Impacts, std::vector<api::ConfigImpact>{api::ConfigImpactDescription});
  EXPECT_EQ(QueryInt(raw(), "SELECT COUNT(*) FROM config_activation_pending"), 0);

  EXPECT_EQ(ClearConfigActivationFailure(repo(), ctx_, "").error().message(), "db: config activation ID is required");
  ASSERT_TRUE(ClearConfigActivationFailure(repo(), ctx_, "another"));
  EXPECT_EQ(Current().Status, api::ConfigActivationFailed);
  auto cleared = ClearConfigActivationFailure(repo(), ctx_, id);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->Status, api::ConfigActivationActive);
  EXPECT_EQ(cleared->ActiveGeneration, 0u);
}

TEST_F(ConfigActivationTest, ActivationChecksTheExpectedRecordAndLiveWorkBeforeWriting) {
  Script(raw(), "UPDATE config_activation SET generation = 3, fingerprint = 'fp-old'");
  api::ConfigActivation behind = Current();
  behind.ActiveGeneration = 2;
  auto stale = Activate(behind);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().Is(ErrConfigActivationGenerationChanged));

  InsertOperation(raw(), "wf-a", "op-1", "queued");
  auto busy = Activate(Current());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message(), "active input: busy");
  EXPECT_EQ(QueryText(raw(), "SELECT generation || ' ' || fingerprint FROM config_activation"), "3 fp-old");

  // A started submission fence does not hold a running system's activation back.
  Script(raw(), "DELETE FROM release_workflow_operations");
  InsertFence(raw(), "started");
  auto activated = Activate(Current(), {Impact(api::ConfigImpactTrackers, {"ptp"})});
  ASSERT_TRUE(activated) << activated.error().message();
  EXPECT_EQ(activated->ActiveGeneration, 4u);
  EXPECT_EQ(activated->Fingerprint.str(), "fp-new");
  EXPECT_EQ(Describe(Current()), Describe(*activated));
}

TEST_F(ConfigActivationTest, ActivatingThePendingRecordRewritesTheBoundWorkflowInTheSameTransaction) {
  BindWorkflow();
  auto pending = SavePendingConfigActivation(repo(), ctx_, "web", "{}",
                                             {Impact(api::ConfigImpactTrackers, {"PTP"}),
                                              Impact(api::ConfigImpactPresentation)});
  ASSERT_TRUE(pending);
  // A direct activation while one is pending is refused with the pending record.
  api::ConfigActivation direct = *pending;
  direct.Status = api::ConfigActivationActive;
  auto refused = Activate(direct);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(api::ErrConfigActivationPending));

  const int64_t input_revision = QueryInt(raw(), "SELECT revision FROM active_input");
  auto activated = Activate(*pending, {Impact(api::ConfigImpactTrackers, {"PTP"}), Impact(api::ConfigImpactPresentation)},
                            RewriteUnlessPresentation);
  ASSERT_TRUE(activated) << activated.error().message();
  EXPECT_EQ(activated->ActiveGeneration, 1u);
  EXPECT_EQ(QueryInt(raw(), "SELECT COUNT(*) FROM config_activation_pending"), 0);
  // One rewrite for the trackers impact; the presentation impact changed nothing.
  EXPECT_EQ(QueryInt(raw(), "SELECT revision FROM release_workflow_states WHERE workflow_id = 'wf-a'"), 2);
  EXPECT_EQ(QueryInt(raw(), "SELECT revision FROM active_input"), input_revision + 1);
  auto state = db_.store().LoadReleaseWorkflowState(ctx_, kOwner, api::WorkflowID("wf-a"));
  ASSERT_TRUE(state);
  EXPECT_NE(state->Payload.find("/media/Rewritten.2"), std::string::npos);
}

TEST_F(ConfigActivationTest, AnUnusableTransformResultRollsTheActivationBack) {
  struct Case {
    const char* name;
    std::function<api::ReleaseWorkflowStateRecord(api::ReleaseWorkflowStateRecord)> change;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"payload changed, revision kept",
       [](auto s) {
         s.Payload = testing::StatePayload("wf-a", "/media/Other.mkv");
         return s;
       },
       "db: config activation workflow transform failed to advance revision"},
      {"revision skipped",
       [](auto s) {
         s.Revision += 2;
         return s;
       },
       "db: config activation workflow transform returned invalid record"},
      {"other workflow",
       [](auto s) {
         s = Rewritten(s);
         s.WorkflowID = api::WorkflowID("wf-b");
         return s;
       },
       "db: config activation workflow transform returned invalid record"},
      {"update time moved back",
       [](auto s) {
         s = Rewritten(s);
         s.UpdatedAt = s.UpdatedAt.Add(-std::chrono::hours(1));
         return s;
       },
       "db: config activation workflow transform returned invalid record"},
  };
  BindWorkflow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto failed = Activate(Current(), {Impact(api::ConfigImpactProvider)},
                           [&](const api::ReleaseWorkflowStateRecord& s, const api::ConfigImpactDetail&)
                               -> Result<api::ReleaseWorkflowStateRecord> { return c.change(s); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), c.want);
    EXPECT_EQ(QueryInt(raw(), "SELECT generation FROM config_activation"), 0);
    EXPECT_EQ(QueryInt(raw(), "SELECT revision FROM release_workflow_states"), 1);
  }
  auto wrapped = Activate(Current(), {Impact(api::ConfigImpactTrackers, {"ptp", "blu"})},
                          [](const api::ReleaseWorkflowStateRecord&, const api::ConfigImpactDetail&)
                              -> Result<api::ReleaseWorkflowStateRecord> { return Error::New("boom"); });
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().message(), "db apply config activation workflow impact {trackers [BLU PTP]}: boom");
}

TEST_F(ConfigActivationTest, ReconciliationRaisesTheGenerationAndCarriesAPendingActivationAlong) {
  Script(raw(), "UPDATE config_activation SET generation = 7, fingerprint = 'fp-7'");
  auto pending = SavePendingConfigActivation(repo(), ctx_, "web", "{}", {});
  ASSERT_TRUE(pending);
  const api::ConfigActivation expected = Current();

  // An open submission fence holds start-up reconciliation back.
  InsertFence(raw(), "unknown");
  auto fenced = ReconcileConfigActivationWithImpacts(repo(), ctx_, "{}", "fp-8", nullptr, expected, {});
  ASSERT_FALSE(fenced);
  EXPECT_TRUE(fenced.error().Is(api::ErrExternalEffectOutcomeUnknown));
  Script(raw(), "DELETE FROM submission_fences");

  // The stored configuration changed since it was fingerprinted.
  Script(raw(), "INSERT INTO config_settings (section, data, updated_at) VALUES ('general', '{}', 't')");
  auto moved = ReconcileConfigActivationWithImpacts(repo(), ctx_, "{}", "fp-8", nullptr, expected, {});
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().Is(ErrConfigActivationGenerationChanged));

  auto reconciled =
      ReconcileConfigActivationWithImpacts(repo(), ctx_, R"({"general":{}})", "fp-8", nullptr, expected, {});
  ASSERT_TRUE(reconciled) << reconciled.error().message();
  EXPECT_EQ(reconciled->Status, api::ConfigActivationPending);
  EXPECT_EQ(reconciled->ActiveGeneration, 8u);
  EXPECT_EQ(reconciled->PendingGeneration, 9u);
  EXPECT_EQ(QueryInt(raw(), "SELECT base_generation FROM config_activation_pending"), 8);
  EXPECT_EQ(QueryText(raw(), "SELECT fingerprint FROM config_activation"), "fp-8");

  // The record it was given is no longer current.
  auto again = ReconcileConfigActivationWithImpacts(repo(), ctx_, R"({"general":{}})", "fp-9", nullptr, expected, {});
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(ErrConfigActivationGenerationChanged));
}

TEST_F(ConfigActivationTest, ReconciliationWithImpactsRewritesTheBoundWorkflow) {
  Script(raw(), "UPDATE config_activation SET fingerprint = 'fp-0'");
  BindWorkflow();
  const api::ConfigActivation expected = Current();
  auto missing = ReconcileConfigActivationWithImpacts(repo(), ctx_, "{}", "fp-1", nullptr, expected,
                                                      {Impact(api::ConfigImpactProvider)});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "db: config activation workflow transform is required");

  // The input's own lease is live: a running system must activate, not reconcile; let it expire.
  api::ActiveInputRecord crashed = ActiveInputFor("wf-a");
  crashed.LeaseExpiresAt = Time::Now().Add(-std::chrono::minutes(1));
  db_.SetActiveInput(crashed);
  auto reconciled = ReconcileConfigActivationWithImpacts(repo(), ctx_, "{}", "fp-1", RewriteUnlessPresentation,
                                                         expected, {Impact(api::ConfigImpactProvider)});
  ASSERT_TRUE(reconciled) << reconciled.error().message();
  EXPECT_EQ(reconciled->ActiveGeneration, 1u);
  EXPECT_EQ(QueryInt(raw(), "SELECT revision FROM release_workflow_states"), 2);
  EXPECT_EQ(QueryInt(raw(), "SELECT revision FROM active_input"), static_cast<int64_t>(crashed.Revision + 1));
}

// ---- two processes ----

constexpr const char* kEnvDB = "STREV_CONFIG_ACTIVATION_DB";
constexpr const char* kEnvGo = "STREV_CONFIG_ACTIVATION_GO";

// Child: runs an operation of the bound workflow under a live work lease until the parent
// lets it finish, then completes it.
TEST(DISABLED_ConfigActivationChild, RunOperation) {
  const std::string path = ChildEnv(kEnvDB);
  if (path.empty()) GTEST_SKIP();
  auto opened = OpenContext(Context::Background(), path);
  ASSERT_TRUE(opened) << opened.error().message();
  WorkflowStore store(opened->get());
  Context held = WithAuthority(Context::Background(), 1, kCoordinator);
  const Time t = Time::Now();
  auto operation = testing::OperationRecord("wf-a", "op-1", "running");
  ASSERT_TRUE(store.CreateReleaseWorkflowOperation(held, operation));
  auto work = testing::WorkRecord("wf-a", "op-1", "worker_child", t, t.Add(std::chrono::minutes(5)));
  ASSERT_TRUE(store.ClaimReleaseWorkflowWork(held, work));
  std::printf("\nCHILD-WORKING\n");
  std::fflush(stdout);
  const std::string go = ChildEnv(kEnvGo);
  for (int i = 0; i < 600 && !std::filesystem::exists(go); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  work.CompletedAt = Time::Now();
  ASSERT_TRUE(store.CompleteReleaseWorkflowWork(held, work));
  ASSERT_TRUE(store.SaveReleaseWorkflowOperation(held, 1,
                                                 testing::Advanced(operation, "completed", kCoordinator)));
  std::printf("\nCHILD-DONE\n");
  std::fflush(stdout);
}

TEST_F(ConfigActivationTest, APendingConfigurationWaitsForAnotherProcessesOperationThenActivates) {
  BindWorkflow();
  const std::string go = dir_.File("go");
  ChildProcess child("DISABLED_ConfigActivationChild.RunOperation",
                     {{kEnvDB, dir_.File("db.sqlite")}, {kEnvGo, go}});
  ASSERT_TRUE(child.WaitForLine("CHILD-WORKING", std::chrono::seconds(30)));

  auto pending = SavePendingConfigActivation(repo(), ctx_, "web", "{}", {Impact(api::ConfigImpactTrackers, {"PTP"})});
  ASSERT_TRUE(pending) << pending.error().message();
  auto safe = ConfigActivationSafe(repo(), ctx_);
  ASSERT_TRUE(safe);
  EXPECT_FALSE(*safe);
  auto busy = Activate(*pending, {Impact(api::ConfigImpactTrackers, {"PTP"})}, RewriteUnlessPresentation);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message(), "active input: busy");
  EXPECT_EQ(Current().Status, api::ConfigActivationPending);
  EXPECT_EQ(QueryInt(raw(), "SELECT revision FROM release_workflow_states"), 1);

  { std::FILE* f = std::fopen(go.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  ASSERT_TRUE(child.WaitForLine("CHILD-DONE", std::chrono::seconds(30)));
  EXPECT_EQ(child.Wait(), 0);

  auto activated = Activate(*pending, {Impact(api::ConfigImpactTrackers, {"PTP"})}, RewriteUnlessPresentation);
  ASSERT_TRUE(activated) << activated.error().message();
  EXPECT_EQ(activated->ActiveGeneration, 1u);
  EXPECT_EQ(QueryInt(raw(), "SELECT revision FROM release_workflow_states"), 2);
  EXPECT_EQ(QueryInt(raw(), "SELECT COUNT(*) FROM config_activation_pending"), 0);
}

}  // namespace config_activation_test
}  // namespace strev::db
