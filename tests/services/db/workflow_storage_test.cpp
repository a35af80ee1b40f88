// The content-addressed storage of workflow payloads and the ownership index, against a real
// database file, and the conversion of stored states by the migration step.
#include <gtest/gtest.h>

#include "json/value.h"
#include "json/writer.h"
#include "services/db/migrate.h"
#include "services/db/workflow_storage.h"
#include "services/db/workflow_store.h"
#include "workflow_fixture.h"

namespace strev::db {
namespace {

using testing::QueryInt;
using testing::QueryText;
using testing::QueryTexts;
using testing::StateRecord;
using testing::TempDir;
using testing::WorkflowDB;

// A payload with split collections, a receipt that repeats a release snapshot, a null
// collection and a snapshot text with white space of its own.
constexpr std::string_view kPayload =
    R"({"OwnerID":"cli","SourcePath":"/media/a.mkv",)"
    R"("Workflow":{"id":"wf-a","revision":3,"status":"active","release":{"id":"release_1","revision":1}},)"
    R"("Releases":{"release_1":{"id":"release_1","release":{"Source":{"SourcePath":"/media/a.mkv"}}}},)"
    R"("Dupes":null,"Media":{},)"
    R"("Descriptions":{"descriptions_1":{ "id" : "descriptions_1",  "text":"a <b>"}},)"
    R"("Receipts":{"prepare:1":{"Fingerprint":"fp-1","Result":{"workflow":{"id":"wf-a"},)"
    R"("release":{"id":"release_1","release":{"Source":{"SourcePath":"/media/a.mkv"}}},"dryRun":null}}},)"
    R"("Operations":{"operation_1":{"id":"operation_1","status":"completed"}}})";

// The JSON text with every object's members in key order, for comparing documents.
std::string Canonical(std::string_view text) {
  auto parsed = json::Parse(text);
  EXPECT_TRUE(parsed) << text;
  json::Writer w;
  if (parsed) w.WriteValue(*parsed);
  return w.Take().value_or("");
}

class WorkflowStorageTest : public ::testing::Test {
 protected:
  WorkflowStorageTest() : db_(dir_.File("db.sqlite")) {}

  Result<api::ReleaseWorkflowStateRecord> Load(std::string_view workflow = "wf-a") {
    return db_.store().LoadReleaseWorkflowState(ctx_, "cli", api::WorkflowID(workflow));
  }
  std::string StoredState(std::string_view workflow = "wf-a") {
    return QueryText(db_.raw(),
                     fmt::format("SELECT CAST(state_json AS TEXT) FROM release_workflow_states WHERE workflow_id = '{}'",
                                 workflow));
  }

  TempDir dir_;
  WorkflowDB db_;
  Context ctx_ = Context::Background();
};

TEST_F(WorkflowStorageTest, SplitsAndReassemblesThePayload) {
  db_.CreateState("wf-a", std::string(kPayload));
  EXPECT_EQ(StoredState(),
            R"({"$strevWorkflowStorage":1,"state":{"Dupes":null,"OwnerID":"cli","SourcePath":"/media/a.mkv",)"
            R"("Workflow":{"id":"wf-a","revision":3,"status":"active","release":{"id":"release_1","revision":1}}},)"
            R"("collections":["Releases","Media","Descriptions","Operations","Receipts"],)"
            R"("snapshotRefs":4,"receiptCount":1})");
  // The release repeated inside the receipt is one snapshot with two references.
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_snapshots"), 3);
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT collection || '/' || entry_key || '/' || field FROM "
                                  "release_workflow_snapshot_refs ORDER BY 1"),
            (std::vector<std::string>{"Descriptions/descriptions_1/", "Operations/operation_1/",
                                      "Receipts/prepare:1/release", "Releases/release_1/"}));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT CAST(receipt_json AS TEXT) FROM release_workflow_receipts"),
            R"({"Fingerprint":"fp-1","Result":{"dryRun":null,"workflow":{"id":"wf-a"}}})");
  EXPECT_EQ(QueryText(db_.raw(), "SELECT fingerprint FROM release_workflow_receipts"), "fp-1");

  auto loaded = Load();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(Canonical(loaded->Payload), Canonical(kPayload));
  // Snapshot texts come back byte for byte, white space included.
  EXPECT_NE(loaded->Payload.find(R"({ "id" : "descriptions_1",  "text":"a <b>"})"), std::string::npos)
      << loaded->Payload;
}

TEST_F(WorkflowStorageTest, IdenticalSavesKeepTheSameRowsAndDroppedSnapshotsRetire) {
  db_.CreateState("wf-a", std::string(kPayload));
  const auto digests = QueryTexts(db_.raw(), "SELECT digest FROM release_workflow_snapshots ORDER BY digest");
  auto again = StateRecord("wf-a", 2, std::string(kPayload));
  ASSERT_TRUE(db_.store().SaveReleaseWorkflowState(ctx_, 1, again));
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT digest FROM release_workflow_snapshots ORDER BY digest"), digests);
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_snapshot_refs"), 4);

  // Nothing left to split: the payload is stored as it is and every snapshot retires.
  const std::string plain = R"({"OwnerID":"cli","SourcePath":"/media/a.mkv","Releases":null})";
  ASSERT_TRUE(db_.store().SaveReleaseWorkflowState(ctx_, 2, StateRecord("wf-a", 3, plain)));
  EXPECT_EQ(StoredState(), plain);
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_snapshots"), 0);
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_receipts"), 0);
  auto loaded = Load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Payload, plain);
}

// A save changes only the derived rows that differ: each step's writes, as logged by
// triggers, and the payload that loads back.
TEST_F(WorkflowStorageTest, ASaveWritesOnlyTheRowsThatChange) {
  db_.CreateState("wf-a", std::string(kPayload));
  std::string script = "CREATE TABLE write_log (entry TEXT NOT NULL);";
  for (std::string_view table : {"release_workflow_snapshots", "release_workflow_snapshot_refs",
                                 "release_workflow_receipts", "release_workflow_sources"}) {
    for (std::string_view op : {"INSERT", "UPDATE", "DELETE"}) {
      script += fmt::format("CREATE TRIGGER log_{0}_{1} AFTER {1} ON {0} BEGIN "
                            "INSERT INTO write_log VALUES ('{1} {0}'); END;",
                            table, op);
    }
  }
  ASSERT_TRUE(db_.raw().ExecScript(ctx_, script));

  auto with = [](std::string_view from, std::string_view to) {
    std::string payload(kPayload);
    const size_t at = payload.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return payload.replace(at, from.size(), to);
  };
  const std::string toggle = R"("toggle:1":{"Fingerprint":"fp-2","Result":{"workflow":{"id":"wf-a","revision":2}}})";
  const std::string toggled = with(R"("Receipts":{)", R"("Receipts":{)" + toggle + ",");
  std::string changed = toggled;
  changed.replace(changed.find(R"("text":"a <b>")"), 14, R"("text":"b")");
  changed.replace(changed.find(R"("fp-2")"), 6, R"("fp-3")");
  const size_t prepare = changed.find(R"(,"prepare:1")");
  changed.erase(prepare, changed.find(R"(,"Operations")") - prepare - 1);

  struct Step {
    std::string name;
    std::string payload;
    std::vector<std::string> writes;
  };
  const std::vector<Step> steps = {
      {"the same payload", std::string(kPayload), {}},
      {"one more receipt", toggled, {"INSERT release_workflow_receipts"}},
      {"a changed snapshot, a changed receipt and a dropped receipt", changed,
       {"DELETE release_workflow_receipts", "DELETE release_workflow_snapshot_refs",
        "DELETE release_workflow_snapshots", "INSERT release_workflow_snapshots", "UPDATE release_workflow_receipts",
        "UPDATE release_workflow_snapshot_refs"}},
  };
  api::WorkflowRevision revision = 1;
  for (const Step& step : steps) {
    ASSERT_TRUE(db_.raw().Exec(ctx_, "DELETE FROM write_log")) << step.name;
    auto saved = db_.store().SaveReleaseWorkflowState(ctx_, revision, StateRecord("wf-a", revision + 1, step.payload));
    ASSERT_TRUE(saved) << step.name << ": " << saved.error().message();
    ++revision;
    EXPECT_EQ(QueryTexts(db_.raw(), "SELECT entry FROM write_log ORDER BY entry"), step.writes) << step.name;
    auto loaded = Load();
    ASSERT_TRUE(loaded) << step.name << ": " << loaded.error().message();
    EXPECT_EQ(Canonical(loaded->Payload), Canonical(step.payload)) << step.name;
  }
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_snapshots"), 3);
}

TEST_F(WorkflowStorageTest, EmptyReceiptsRoundTrip) {
  db_.CreateState("wf-a", R"({"SourcePath":"/media/a.mkv","Receipts":{}})");
  EXPECT_EQ(StoredState(),
            R"({"$strevWorkflowStorage":1,"state":{"SourcePath":"/media/a.mkv"},"collections":["Receipts"],)"
            R"("snapshotRefs":0,"receiptCount":0})");
  auto loaded = Load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Payload, R"({"Receipts":{},"SourcePath":"/media/a.mkv"})");
}

TEST_F(WorkflowStorageTest, AReceiptThatIsNoObjectKeepsThePayloadWhole) {
  const std::string payload = R"({"SourcePath":"/media/a.mkv","Releases":{"r":{}},"Receipts":{"k":[1]}})";
  db_.CreateState("wf-a", payload);
  EXPECT_EQ(StoredState(), payload);
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_snapshots"), 0);
}

TEST_F(WorkflowStorageTest, EveryInconsistencyFailsTheLoad) {
  struct Row {
    std::string name;
    std::string corruption;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"flipped byte", "UPDATE release_workflow_snapshots SET snapshot_json = CAST(replace(CAST(snapshot_json AS TEXT), "
                       "'operation_1', 'operation_2') AS BLOB)",
       "db: retained workflow snapshot digest mismatch"},
      {"lost reference", "DELETE FROM release_workflow_snapshot_refs WHERE collection = 'Operations'",
       "db: retained workflow snapshot references are incomplete"},
      {"lost receipt", "DELETE FROM release_workflow_receipts",
       "db: retained workflow receipts are incomplete"},
      {"unknown version",
       "UPDATE release_workflow_states SET state_json = CAST(replace(CAST(state_json AS TEXT), "
       "'\"$strevWorkflowStorage\":1', '\"$strevWorkflowStorage\":2') AS BLOB)",
       "db: unsupported workflow storage format"},
      {"lost snapshot", "PRAGMA foreign_keys = OFF; DELETE FROM release_workflow_snapshots",
       "db: retained workflow snapshot is missing"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    WorkflowDB db(dir.File("db.sqlite"));
    db.CreateState("wf-a", std::string(kPayload));
    ASSERT_TRUE(db.raw().ExecScript(ctx_, row.corruption)) << row.name;
    auto loaded = db.store().LoadReleaseWorkflowState(ctx_, "cli", api::WorkflowID("wf-a"));
    ASSERT_FALSE(loaded) << row.name;
    EXPECT_EQ(loaded.error().message(), row.want) << row.name;
  }
}

TEST_F(WorkflowStorageTest, APlainPayloadLoadsUnchanged) {
  db_.CreateState("wf-a", R"({"SourcePath":"/media/a.mkv"})");
  ASSERT_TRUE(db_.raw().Exec(ctx_, "UPDATE release_workflow_states SET state_json = CAST('{\"Anything\": [1, 2]}' AS BLOB)"));
  auto loaded = Load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Payload, R"({"Anything": [1, 2]})");
}

// ---- ownership ----

TEST(WorkflowOwnershipTest, Classification) {
  struct Row {
    std::string name;
    std::string payload;
    std::vector<std::string> paths;
    bool ambiguous;
    bool empty;
  };
  const std::vector<Row> rows = {
      {"blank", "   ", {}, true, false},
      {"not an object", "[1]", {}, true, false},
      {"not JSON", "{", {}, true, false},
      {"wrong member type", R"({"SourcePath":5})", {}, true, false},
      {"nothing at all", R"({"Workflow":{"id":"w","status":"draft"}})", {}, false, true},
      {"authority without path", R"({"Workflow":{"id":"w","dryRun":{"id":"d"}}})", {}, true, false},
      {"composite progress", R"({"Composite":{"feedbackSequence":2}})", {}, true, false},
      {"receipt result", R"({"Receipts":{"k":{"Result":{"uploadResult":{"id":"u"}}}}})", {}, true, false},
      {"paths in order, trimmed and once",
       R"({"sourcepath":" /a ","PreparationInput":{"SourcePath":"/b"},)"
       R"("Composite":{"intent":{"preparation":{"SourcePath":"/a"}}}})",
       {"/a", "/b"}, false, false},
      {"release snapshots", R"({"Releases":{"r1":{"release":{"Source":{"SourcePath":"/c"}}}}})", {"/c"}, false, false},
      {"blank release path", R"({"SourcePath":"/a","Releases":{"r1":{"release":{"Source":{"SourcePath":" "}}}}})",
       {"/a"}, true, false},
      {"case and separators stay apart", R"({"SourcePath":"/A/","PreparationInput":{"SourcePath":"/a"}})",
       {"/A/", "/a"}, false, false},
  };
  for (const Row& row : rows) {
    const WorkflowOwnershipClassification got = classifyOrphanHistoryWorkflow(row.payload);
    EXPECT_EQ(got.Paths, row.paths) << row.name;
    EXPECT_EQ(got.Ambiguous, row.ambiguous) << row.name;
    EXPECT_EQ(got.Empty, row.empty) << row.name;
  }
  auto undecodable = decodeWorkflowOwnership("[]");
  ASSERT_FALSE(undecodable);
  EXPECT_TRUE(undecodable.error().SameAs(ErrWorkflowOwnershipUncertain));
}

TEST_F(WorkflowStorageTest, OwnershipFollowsStatusAndAssociations) {
  const std::string nothing = R"({"Workflow":{"id":"w"}})";
  db_.CreateState("wf-draft", nothing);
  auto blocked = StateRecord("wf-blocked", 1, nothing);
  blocked.Status = api::WorkflowStatus("blocked");
  auto active = StateRecord("wf-active", 1, nothing);
  active.Status = api::WorkflowStatus("active");
  ASSERT_TRUE(db_.store().CreateReleaseWorkflowState(ctx_, blocked));
  ASSERT_TRUE(db_.store().CreateReleaseWorkflowState(ctx_, active));
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT workflow_id || ':' || ambiguous || empty FROM release_workflow_ownership "
                                  "ORDER BY workflow_id"),
            (std::vector<std::string>{"wf-active:11", "wf-blocked:01", "wf-draft:01"}));
  auto certain = [&] {
    auto lease = db_.repo().readConn(ctx_);
    return requireWorkflowOwnershipCertain(ctx_, lease->conn());
  };
  auto uncertain = certain();
  ASSERT_FALSE(uncertain);
  EXPECT_TRUE(uncertain.error().SameAs(ErrWorkflowOwnershipUncertain));

  // An input association gives the active workflow a path: no longer empty nor ambiguous.
  ASSERT_TRUE(db_.raw().ExecScript(ctx_, R"(
    INSERT INTO input_records VALUES ('in1', '/media/a.mkv', 'v1', x'00', 't');
    INSERT INTO input_workflow_associations (canonical_path, owner_id, source_version, workflow_id, updated_at)
      VALUES ('/media/a.mkv', 'cli', 'v1', 'wf-active', 't');
  )"));
  auto next = StateRecord("wf-active", 2, R"({"SourcePath":" /media/a.mkv "})");
  next.Status = api::WorkflowStatus("active");
  ASSERT_TRUE(db_.store().SaveReleaseWorkflowState(ctx_, 1, next));
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT source_path FROM release_workflow_sources WHERE workflow_id = 'wf-active'"),
            std::vector<std::string>{"/media/a.mkv"});
  EXPECT_EQ(QueryText(db_.raw(), "SELECT ambiguous || empty || revision FROM release_workflow_ownership "
                                 "WHERE workflow_id = 'wf-active'"),
            "002");
  EXPECT_TRUE(certain());
}

// ---- conversion of stored states by the migration ----

TEST(WorkflowStorageMigrationTest, ConvertsStoredStatesOfAnOlderDatabase) {
  TempDir dir;
  const std::string path = dir.File("db.sqlite");
  auto repo = OpenContext(Context::Background(), path);
  ASSERT_TRUE(repo);
  std::vector<migrationStep> older = builtinMigrationRegistry();
  std::erase_if(older, [](const migrationStep& s) { return s.id == "2026_11_structured_workflow_storage"; });
  ASSERT_TRUE(migrateContextWithRegistry(Context::Background(), (*repo)->database(), older));
  auto raw = testing::OpenRaw(path);
  // Old-form states: whole payloads inline, one without anything to split.
  ASSERT_TRUE(raw->ExecScript(Context::Background(), fmt::format(R"(
    INSERT INTO release_workflow_states (owner_id, workflow_id, revision, status, state_json, created_at, updated_at)
      VALUES ('cli', 'wf-a', 3, 'active', CAST('{}' AS BLOB), '2026-01-01T00:00:00Z', '2026-01-02T00:00:00Z'),
             ('cli', 'wf-b', 1, 'draft', CAST('{{"SourcePath":"/media/b.mkv"}}' AS BLOB), '2026-01-01T00:00:00Z',
              '2026-01-01T00:00:00Z'),
             ('web', 'wf-c', 2, 'active', CAST('not json' AS BLOB), '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');
  )", kPayload)));

  ASSERT_TRUE((*repo)->MigrateContext(Context::Background()));
  EXPECT_EQ(QueryInt(*raw, "SELECT COUNT(*) FROM schema_migrations WHERE id = '2026_11_structured_workflow_storage'"), 1);
  EXPECT_TRUE(isWorkflowStorageEnvelope(
      QueryText(*raw, "SELECT CAST(state_json AS TEXT) FROM release_workflow_states WHERE workflow_id = 'wf-a'")));
  EXPECT_EQ(QueryText(*raw, "SELECT CAST(state_json AS TEXT) FROM release_workflow_states WHERE workflow_id = 'wf-b'"),
            R"({"SourcePath":"/media/b.mkv"})");
  EXPECT_EQ(QueryTexts(*raw, "SELECT workflow_id || ':' || revision || ambiguous || empty FROM "
                             "release_workflow_ownership ORDER BY workflow_id"),
            (std::vector<std::string>{"wf-a:300", "wf-b:100", "wf-c:210"}));
  EXPECT_EQ(QueryTexts(*raw, "SELECT source_path FROM release_workflow_sources ORDER BY source_path"),
            (std::vector<std::string>{"/media/a.mkv", "/media/b.mkv"}));

  WorkflowStore store(repo->get());
  Context ctx = Context::Background();
  auto loaded = store.LoadReleaseWorkflowState(ctx, "cli", api::WorkflowID("wf-a"));
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(Canonical(loaded->Payload), Canonical(kPayload));
  EXPECT_EQ(loaded->Revision, 3u);
}

TEST(WorkflowStorageMigrationTest, AStoredEnvelopeThatDoesNotLoadFailsTheStep) {
  TempDir dir;
  const std::string path = dir.File("db.sqlite");
  auto repo = OpenContext(Context::Background(), path);
  ASSERT_TRUE(repo);
  std::vector<migrationStep> older = builtinMigrationRegistry();
  std::erase_if(older, [](const migrationStep& s) { return s.id == "2026_11_structured_workflow_storage"; });
  ASSERT_TRUE(migrateContextWithRegistry(Context::Background(), (*repo)->database(), older));
  auto raw = testing::OpenRaw(path);
  ASSERT_TRUE(raw->ExecScript(Context::Background(), R"(
    INSERT INTO release_workflow_states (owner_id, workflow_id, revision, status, state_json, created_at, updated_at)
      VALUES ('cli', 'wf-a', 1, 'draft', CAST('{"$strevWorkflowStorage":1,"state":{},"collections":["Releases"],
              "snapshotRefs":2,"receiptCount":0}' AS BLOB), '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');
  )"));
  auto migrated = (*repo)->MigrateContext(Context::Background());
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().message(),
            "db migrate 2026_11_structured_workflow_storage: db migrate workflow ownership restore: "
            "db: retained workflow snapshot references are incomplete");
  EXPECT_EQ(QueryInt(*raw, "SELECT COUNT(*) FROM schema_migrations WHERE id = '2026_11_structured_workflow_storage'"), 0);
  EXPECT_EQ(QueryInt(*raw, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'release_workflow_ownership'"), 0);
}

}  // namespace
}  // namespace strev::db
