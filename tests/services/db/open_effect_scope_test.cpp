// One open external effect per workflow, kind and scope, held by the schema: a second open
// row is refused whoever writes it, and a database written before the rule existed, holding
// two open effects in one scope, migrates without losing either outcome.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "services/db/migrate.h"
#include "workflow_records.h"

namespace strev::db {
namespace open_effect_scope_test {

using testing::BaseTime;
using testing::kOwner;
using testing::QueryInt;
using testing::QueryTexts;
using testing::StateRecord;
using testing::TempDir;
using testing::WorkflowDB;

constexpr std::string_view kStep = "2026_12_unique_open_workflow_effect_scope";

std::string InsertEffect(std::string_view effect_id, std::string_view operation, std::string_view scope,
                         std::string_view status) {
  return fmt::format(
      "INSERT INTO release_workflow_effects (owner_id, workflow_id, operation_id, effect_id, kind, scope_id, "
      "semantic_fingerprint, status, started_at, updated_at, completed_at) VALUES ('cli', 'wf-a', '{}', '{}', "
      "'image_hosting', '{}', 'fp', '{}', '2026-01-01T00:00:0{}Z', '2026-01-01T00:00:0{}Z', {})",
      operation, effect_id, scope, status, effect_id.back(), effect_id.back(),
      status == "started" ? "NULL" : "'2026-01-01T00:00:09Z'");
}

api::ReleaseWorkflowEffectRecord ImageUpload(std::string_view effect_id, std::string_view operation) {
  api::ReleaseWorkflowEffectRecord effect;
  effect.OwnerID = std::string(kOwner);
  effect.WorkflowID = api::WorkflowID("wf-a");
  effect.OperationID = api::WorkflowOperationID(operation);
  effect.EffectID = std::string(effect_id);
  effect.Kind = api::WorkflowExternalEffectKind("image_hosting");
  effect.ScopeID = "imgbox";
  effect.SemanticFingerprint = api::WorkflowFingerprint("fp");
  effect.StartedAt = BaseTime();
  effect.UpdatedAt = BaseTime();
  return effect;
}

TEST(OpenEffectScopeTest, ASecondOpenEffectInOneScopeIsRefusedByTheSchema) {
  TempDir dir;
  WorkflowDB db(dir.File("db.sqlite"));
  db.CreateState("wf-a");
  Context ctx = Context::Background();
  ASSERT_TRUE(db.raw().Exec(ctx, InsertEffect("effect_1", "op-1", "imgbox", "started")));
  for (std::string_view status : {"started", "unknown"}) {
    auto second = db.raw().Exec(ctx, InsertEffect("effect_2", "op-2", "imgbox", status));
    ASSERT_FALSE(second) << status;
    EXPECT_TRUE(second.error().message().find("UNIQUE constraint failed") != std::string::npos)
        << second.error().message();
  }
  // Settled attempts and other scopes are no concern of the rule.
  EXPECT_TRUE(db.raw().Exec(ctx, InsertEffect("effect_3", "op-2", "imgbox", "failed")));
  EXPECT_TRUE(db.raw().Exec(ctx, InsertEffect("effect_4", "op-2", "ptpimg", "started")));
  // Nor may a settled attempt be reopened beside an open one.
  auto reopened =
      db.raw().Exec(ctx, "UPDATE release_workflow_effects SET status = 'unknown' WHERE effect_id = 'effect_3'");
  ASSERT_FALSE(reopened);
  EXPECT_EQ(QueryInt(db.raw(), "SELECT COUNT(*) FROM release_workflow_effects"), 3);
}

class LegacyOpenEffectsTest : public ::testing::Test {
 protected:
  // A database at the schema before the rule, holding in one scope an "unknown" attempt and,
  // inserted after it, a "started" one, plus a failed attempt there and an open one elsewhere.
  void SetUp() override {
    auto opened = OpenContext(ctx_, dir_.File("db.sqlite"));
    ASSERT_TRUE(opened) << opened.error().message();
    repo_ = std::move(*opened);
    std::vector<migrationStep> before;
    for (const migrationStep& step : builtinMigrationRegistry()) {
      if (step.id != kStep) before.push_back(step);
    }
    ASSERT_EQ(before.size(), builtinMigrationRegistry().size() - 1);
    ASSERT_TRUE(migrateContextWithRegistry(ctx_, repo_->database(), before));
    WorkflowStore store(repo_.get());
    ASSERT_TRUE(store.CreateReleaseWorkflowState(ctx_, StateRecord("wf-a", 1)));
    raw_ = testing::OpenRaw(dir_.File("db.sqlite"));
    for (const std::string& sql :
         {InsertEffect("effect_0", "op-0", "imgbox", "failed"), InsertEffect("effect_1", "op-1", "imgbox", "unknown"),
          InsertEffect("effect_2", "op-2", "imgbox", "started"),
          InsertEffect("effect_3", "op-3", "ptpimg", "started")}) {
      ASSERT_TRUE(raw_->Exec(ctx_, sql)) << sql;
    }
  }
  std::vector<std::string> Effects() {
    return QueryTexts(*raw_,
                      "SELECT effect_id || ' ' || operation_id || ' ' || scope_id || ' ' || status || ' ' || "
                      "started_at || ' ' || updated_at || ' ' || COALESCE(completed_at, '-') "
                      "FROM release_workflow_effects ORDER BY effect_id");
  }

  TempDir dir_;
  Context ctx_ = Context::Background();
  std::unique_ptr<SQLiteRepository> repo_;
  std::unique_ptr<Conn> raw_;
};

TEST_F(LegacyOpenEffectsTest, MigratesAndLosesNeitherOutcome) {
  const auto before = Effects();
  ASSERT_TRUE(repo_->MigrateContext(ctx_));
  EXPECT_EQ(QueryInt(*raw_, fmt::format("SELECT COUNT(*) FROM schema_migrations WHERE id = '{}'", kStep)), 1);
  // Every row as it was: both open attempts stay open with their times.
  EXPECT_EQ(Effects(), before);
  EXPECT_EQ(QueryTexts(*raw_, "SELECT effect_id FROM release_workflow_effects WHERE legacy_open_duplicate = 1"),
            std::vector<std::string>{"effect_2"});

  WorkflowStore store(repo_.get());
  auto scopes = store.ListReleaseWorkflowRecoveryScopes(ctx_);
  ASSERT_TRUE(scopes);
  EXPECT_EQ(scopes->size(), 1u);
  // A new attempt in the scope is refused while either is open.
  auto begun = store.BeginReleaseWorkflowEffect(ctx_, ImageUpload("effect_5", "op-5"));
  ASSERT_FALSE(begun);
  EXPECT_TRUE(begun.error().Is(api::ErrExternalEffectOutcomeUnknown)) << begun.error().message();
  auto third = raw_->Exec(ctx_, InsertEffect("effect_6", "op-6", "imgbox", "started"));
  ASSERT_FALSE(third);

  // Recovery settles both: the started one becomes unknown, then the user's confirmation
  // that neither happened, saved with the workflow, fails both.
  ASSERT_TRUE(store.MarkReleaseWorkflowOperationEffectsUnknown(ctx_, kOwner, api::WorkflowID("wf-a"),
                                                               api::WorkflowOperationID("op-2"), BaseTime(1)));
  auto confirmation = StateRecord("wf-a", 2);
  confirmation.EffectResolution = api::ReleaseWorkflowEffectResolution{
      api::WorkflowExternalEffectKind("image_hosting"),
      "imgbox",
      {{"effect_1", api::WorkflowOperationID("op-1"), false}, {"effect_2", api::WorkflowOperationID("op-2"), false}}};
  auto saved = store.SaveReleaseWorkflowState(ctx_, 1, confirmation);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(QueryTexts(*raw_, "SELECT effect_id || ' ' || status FROM release_workflow_effects ORDER BY effect_id"),
            (std::vector<std::string>{"effect_0 failed", "effect_1 failed", "effect_2 failed", "effect_3 started"}));
  auto fresh = store.BeginReleaseWorkflowEffect(ctx_, ImageUpload("effect_5", "op-5"));
  ASSERT_TRUE(fresh) << fresh.error().message();
  EXPECT_FALSE(fresh->AlreadySucceeded);
}

TEST_F(LegacyOpenEffectsTest, ResolvingOneLeavesTheOtherOpen) {
  ASSERT_TRUE(repo_->MigrateContext(ctx_));
  WorkflowStore store(repo_.get());
  // Naming only one of the two unknown outcomes settles nothing.
  ASSERT_TRUE(store.MarkReleaseWorkflowOperationEffectsUnknown(ctx_, kOwner, api::WorkflowID("wf-a"),
                                                               api::WorkflowOperationID("op-2"), BaseTime(1)));
  auto partial = store.ResolveReleaseWorkflowEffectUnknown(
      ctx_, kOwner, api::WorkflowID("wf-a"), api::WorkflowExternalEffectKind("image_hosting"), "imgbox", BaseTime(2),
      {{"effect_1", api::WorkflowOperationID("op-1"), false}});
  ASSERT_FALSE(partial);
  EXPECT_TRUE(partial.error().SameAs(api::ErrExternalEffectConflict));
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM release_workflow_effects WHERE status = 'unknown'"), 2);
  // Running the migration again changes nothing.
  const auto schema = QueryTexts(*raw_, "SELECT sql FROM sqlite_master ORDER BY name");
  ASSERT_TRUE(repo_->MigrateContext(ctx_));
  EXPECT_EQ(QueryTexts(*raw_, "SELECT sql FROM sqlite_master ORDER BY name"), schema);
}

}  // namespace open_effect_scope_test
}  // namespace strev::db
