// Orphaned history: which stored paths and workflows nothing refers to any more, and when the
// decision is put off.
#include <gtest/gtest.h>

#include <filesystem>

#include "api/active_input.h"
#include "content_fixture.h"
#include "services/db/workflow_storage.h"
#include "workflow_fixture.h"

namespace strev::db {
namespace orphans_test {

using testing::ActiveInputFor;
using testing::ContentDB;
using testing::QueryTexts;
using testing::RecordingLogger;
using testing::TempDir;

TEST(OrphanPathRulesTest, AddingAndRelatingPaths) {
  std::vector<std::string> list = {"/media/A.mkv"};
  addOrphanHistoryPath(list, " /media/A.mkv\t");
  addOrphanHistoryPath(list, "   ");
  EXPECT_EQ(list, std::vector<std::string>{"/media/A.mkv"});
  addOrphanHistoryPath(list, "/media/a.mkv");
  EXPECT_EQ(list, (std::vector<std::string>{"/media/A.mkv", "/media/a.mkv"}));

  struct Row {
    std::string path;
    std::vector<std::string> kept;
    bool related;
  };
  const std::vector<Row> rows = {
      {" /lib/Show ", {"/lib/Show"}, true},
      {"/lib/./Show/", {"/lib/Show"}, true},
      {"/lib/Show/S01E01.mkv", {"/lib/Show"}, true},
      {"/lib", {"/lib/Show"}, true},
      {"/lib/Showcase", {"/lib/Show"}, false},
      {"/other", {"/lib/Show", "/x"}, false},
      {"", {"/lib"}, false},
  };
  for (const Row& row : rows) EXPECT_EQ(orphanHistoryPathRelated(row.path, row.kept), row.related) << row.path;
}

TEST(OrphanAuthorityTest, ClassificationOfDocumentsWithoutSources) {
  struct Row {
    std::string name;
    std::string payload;
    bool ambiguous;
    bool empty;
  };
  const std::vector<Row> rows = {
      {"fact instructions and HDR data only",
       R"({"Workflow":{"id":"w","factInstructions":{"x":1},"hdrAnalysis":{"id":"h"},"hdrAnalysisEnabled":true},)"
       R"("HDRAnalysis":{"a":1},"RequiredActions":[{"id":"r"}]})",
       false, true},
      {"an operation status with a result", R"({"Operations":{"op-1":{"status":"completed","result":{"k":1}}}})", true,
       false},
      {"an operation status without one", R"({"Operations":{"op-1":{"status":"failed"}}})", false, true},
      {"a receipt whose continuation references a result",
       R"({"Receipts":{"k":{"Result":{"continuation":{"refs":{"dryRun":{"id":"d"}}}}}}})", true, false},
      {"a receipt with tracker lanes",
       R"({"Receipts":{"k":{"Result":{"continuation":{"trackerOutcomes":[{"trackerId":"PTP"}]}}}}})", true, false},
      {"a receipt whose operation has a result",
       R"({"Receipts":{"k":{"Result":{"operation":{"id":"op","result":{}}}}}})", true, false},
      {"a receipt with an empty continuation", R"({"Receipts":{"k":{"Result":{"continuation":{"refs":{}}}}}})", false,
       true},
      {"a stage collection with an entry", R"({"Media":{"m1":{}}})", true, false},
  };
  for (const Row& row : rows) {
    const WorkflowOwnershipClassification got = classifyOrphanHistoryWorkflow(row.payload);
    EXPECT_EQ(got.Ambiguous, row.ambiguous) << row.name;
    EXPECT_EQ(got.Empty, row.empty) << row.name;
    EXPECT_TRUE(got.Paths.empty()) << row.name;
  }
}

class OrphanTest : public ::testing::Test {
 protected:
  HistoryStore& history() { return db_.history(); }

  // A file_metadata row that counts as a history entry.
  void Entry(std::string_view path) {
    db_.Exec(fmt::format("INSERT INTO file_metadata (path, updated_at, release_title) VALUES ('{}', 't', 'T')", path));
  }
  // An evidence row: a stored path that is no history entry.
  void Evidence(std::string_view path) {
    db_.Exec(fmt::format("INSERT INTO metadata_evidence VALUES ('{}', 'fp', 'tmdb', 'k', 'empty', '[]')", path));
  }
  // A state row written by SQL as an older build or a damaged file could leave it, with the
  // ownership index the migration would have written for it.
  void RawWorkflow(std::string_view workflow, std::string_view state_json, bool ambiguous, bool empty,
                   std::string_view source = "") {
    db_.Exec(fmt::format(
        "INSERT INTO release_workflow_states (owner_id, workflow_id, revision, status, state_json, created_at, "
        "updated_at) VALUES ('cli', '{0}', 1, 'completed', CAST('{1}' AS BLOB), '2026-01-01T00:00:00Z', "
        "'2026-01-02T00:00:00Z');"
        "INSERT INTO release_workflow_ownership VALUES ('cli', '{0}', 1, {2}, {3});",
        workflow, state_json, ambiguous ? 1 : 0, empty ? 1 : 0));
    if (!source.empty()) {
      db_.Exec(fmt::format("INSERT INTO release_workflow_sources VALUES ('cli', '{}', '{}')", workflow, source));
    }
  }
  Result<OrphanedHistory> List() { return history().ListOrphanedHistoryPaths(ctx_); }
  std::vector<std::string> Warnings() { return log_.Texts(api::LogLevel::kWarn); }

  TempDir dir_;
  RecordingLogger log_;
  ContentDB db_{dir_, &log_};
  Context ctx_ = Context::Background();
};

TEST_F(OrphanTest, ASweepKeepsWhatIsShownOrLiveAndRemovesTheRest) {
  // Shown: history entries, with what lies inside or above them.
  Entry("/lib/Show");
  Evidence("/lib/Show/S01E01.mkv");
  db_.Exec("INSERT INTO upload_records (tracker, status, created_at, source_path) VALUES ('PTP', 'x', 't', '/lib')");
  // A finished workflow owning A (shown) and B: B and what lies in it stay.
  Entry("/done/A");
  db_.AddWorkflow("wf-done", "/done/A");
  db_.Exec(
      "INSERT INTO input_records VALUES ('in-b', '/done/B', 'v', x'00', 't');"
      "INSERT INTO input_workflow_associations (canonical_path, owner_id, source_version, workflow_id, updated_at) "
      "VALUES ('/done/B', 'cli', 'v', 'wf-done', 't');");
  auto resave = testing::StateRecord("wf-done", 2, testing::StatePayload("wf-done", "/done/A"));
  ASSERT_TRUE(db_.workflows().SaveReleaseWorkflowState(ctx_, 1, resave));
  Evidence("/done/B/cover.png");
  // Live: a running workflow and one whose effect is still open.
  db_.AddWorkflow("wf-live", "/live/L.mkv");
  db_.AddOperation("wf-live", "op-1", "running");
  Evidence("/live/L.mkv");
  db_.AddWorkflow("wf-effect", "/eff/F.mkv");
  db_.AddEffect("wf-effect", "e-1", "unknown");
  Evidence("/eff/F.mkv");
  // An older UI row ties C (inside a shown folder) to D.
  db_.Exec(R"(CREATE TABLE ui_states (id TEXT, data TEXT);
              INSERT INTO ui_states VALUES ('/lib/Show/C.mkv', '{"path":"/elsewhere/D.mkv"}');)");
  Evidence("/elsewhere/D.mkv");
  // Orphans: a finished workflow nothing shows, evidence of a forgotten source, an empty draft.
  db_.AddWorkflow("wf-old", "/old/O.mkv");
  db_.AddEffect("wf-old", "e-2", "succeeded");
  db_.AddFence("wf-old", "d-old", "succeeded");
  Evidence("/old/O.mkv");
  Evidence("/gone/E.mkv");
  ASSERT_TRUE(db_.media().SaveScreenshot(ctx_, testing::Binding(1, "fp", "/gone/E.mkv"), testing::Shot("/img/e.png")));
  db_.AddWorkflow("wf-empty", "");

  auto orphaned = List();
  ASSERT_TRUE(orphaned) << orphaned.error().message();
  EXPECT_EQ(orphaned->Paths, (std::vector<std::string>{"/gone/E.mkv", "/old/O.mkv"}));
  EXPECT_EQ(orphaned->Workflows, (std::vector<api::WorkflowScope>{{"cli", api::WorkflowID("wf-empty")}}));
  EXPECT_TRUE(Warnings().empty());

  // The start-up cleanup: everything in one deletion.
  auto swept = history().WithHistoryDeletion(ctx_, [&](Context& deletion) -> Result<void> {
    const OrphanedHistory found = TRY(history().ListOrphanedHistoryPaths(deletion));
    for (const std::string& path : found.Paths) TRY(history().PurgeContentData(deletion, path));
    for (const api::WorkflowScope& w : found.Workflows) {
      TRY(db_.workflows().DeleteReleaseWorkflowState(deletion, w.OwnerID, w.WorkflowID));
    }
    return Ok();
  });
  ASSERT_TRUE(swept) << swept.error().message();
  auto left = history().ListStoredReleasePaths(ctx_);
  ASSERT_TRUE(left);
  EXPECT_EQ(*left,
            (std::vector<std::string>{"/done/A", "/done/B", "/done/B/cover.png", "/eff/F.mkv", "/elsewhere/D.mkv",
                                      "/lib", "/lib/Show", "/lib/Show/C.mkv", "/lib/Show/S01E01.mkv", "/live/L.mkv"}));
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT workflow_id FROM release_workflow_states ORDER BY 1"),
            (std::vector<std::string>{"wf-done", "wf-effect", "wf-live"}));
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT workflow_id FROM submission_fences"), std::vector<std::string>{"wf-old"});
  // A second sweep finds nothing.
  auto again = List();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, OrphanedHistory{});
}

TEST_F(OrphanTest, AnAmbiguousWorkflowAnywhereDefersEverything) {
  Evidence("/gone/E.mkv");
  RawWorkflow("wf-bad", "not json", true, false);
  RawWorkflow("wf-bad-2", "[1]", true, false);
  auto orphaned = List();
  ASSERT_TRUE(orphaned) << orphaned.error().message();
  EXPECT_EQ(*orphaned, OrphanedHistory{});
  EXPECT_EQ(Warnings(), std::vector<std::string>{"warn: db: orphan history cleanup decision=defer "
                                                 "reason=ambiguous_workflow_ownership"});
}

TEST_F(OrphanTest, AnEmptyWorkflowWithEffectsOrFencesDefersEverything) {
  Evidence("/gone/E.mkv");
  db_.AddWorkflow("wf-empty", "");
  db_.AddFence("wf-empty", "d1", "succeeded");
  EXPECT_EQ(*List(), OrphanedHistory{});
  EXPECT_EQ(Warnings(), std::vector<std::string>{"warn: db: orphan history cleanup decision=defer "
                                                 "reason=source_less_workflow_authority"});
}

TEST_F(OrphanTest, UncertainProtectionListsNothingWithoutAWord) {
  Evidence("/gone/E.mkv");
  api::ActiveInputRecord input = ActiveInputFor("wf-gone");
  input.InputID.clear();
  db_.SetActiveInput(input);
  EXPECT_EQ(*List(), OrphanedHistory{});
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(OrphanTest, AnUnreadableStoredDocumentIsNeverAnOrphan) {
  struct Row {
    std::string name;
    std::string state_json;
    bool empty;
    std::string source;
  };
  const std::vector<Row> rows = {
      {"index says empty, document does not decode", "{oops", true, ""},
      {"index says empty, document holds a result", R"({"Operations":{"o":{"result":1}}})", true, ""},
      {"index names a path, storage envelope is broken",
       R"({"$strevWorkflowStorage":1,"state":{"SourcePath":"/old/O.mkv"},"collections":["Media"],"snapshotRefs":2})",
       false, "/old/O.mkv"},
      {"index names another path than the document", R"({"SourcePath":"/old/P.mkv"})", false, "/old/O.mkv"},
  };
  for (const Row& row : rows) {
    db_.Exec("DELETE FROM release_workflow_states; DELETE FROM metadata_evidence");
    Evidence("/old/O.mkv");
    RawWorkflow("wf-raw", row.state_json, false, row.empty, row.source);
    auto orphaned = List();
    ASSERT_TRUE(orphaned) << row.name << ": " << orphaned.error().message();
    EXPECT_EQ(*orphaned, OrphanedHistory{}) << row.name;
    EXPECT_EQ(Warnings().back(), "warn: db: orphan history cleanup decision=defer reason=unreadable_workflow_state")
        << row.name;
  }
  // The same workflow with a readable document is let go.
  db_.Exec("DELETE FROM release_workflow_states");
  RawWorkflow("wf-raw", R"({"Workflow":{"id":"wf-raw"}})", false, true);
  auto released = List();
  ASSERT_TRUE(released);
  EXPECT_EQ(released->Workflows, (std::vector<api::WorkflowScope>{{"cli", api::WorkflowID("wf-raw")}}));
  EXPECT_EQ(released->Paths, std::vector<std::string>{"/old/O.mkv"});
}

}  // namespace orphans_test
}  // namespace strev::db
