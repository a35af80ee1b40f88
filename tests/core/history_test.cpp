// The read side of the history over a real database file (the list's labels, the overview's
// blocking count, an input's history under its absolute path) and the core's history facade:
// the active input is closed as the caller before a deletion, never as its holder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "api/active_input.h"
#include "api/failure.h"
#include "base/sentinels.h"
#include "core/core.h"
#include "core/core_test_access.h"
#include "core/engine_adapters.h"
#include "core/history.h"
#include "pathing/filepath.h"
#include "releaseworkflow/engine_fixture.h"
#include "services/db/content_fixture.h"

namespace strev::core {
namespace history_test {

using db::testing::ContentDB;
using db::testing::TempDir;

constexpr std::string_view kUpdated = "2026-03-14T12:00:00Z";

class HistoryReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<db::HistoryStore>(&db_.repo());
    module_ = newHistoryModule(store_, db_.path(), osHistoryFilesystem(), nullptr);
  }
  void Store(const std::string& path, std::string_view status = "") {
    db_.Exec(fmt::format("INSERT INTO file_metadata (path, updated_at, release_title) VALUES ('{}', '{}', 'T {}')",
                         path, kUpdated, path));
    if (!status.empty()) {
      db_.Exec(fmt::format(
          "INSERT INTO upload_records (tracker, status, created_at, source_path) VALUES ('PTP', '{}', '{}', '{}')",
          status, kUpdated, path));
    }
  }
  void Fail(const std::string& path, std::string_view disposition, bool authorized) {
    db_.Exec(
        fmt::format("INSERT INTO tracker_rule_failures (source_path, tracker, rule, disposition, authorized, "
                    "created_at) VALUES ('{}', 'PTP', 'r', '{}', {}, '{}')",
                    path, disposition, authorized ? 1 : 0, kUpdated));
  }

  TempDir dir_;
  ContentDB db_{dir_};
  std::shared_ptr<db::HistoryStore> store_;
  std::shared_ptr<historyModule> module_;
  Context ctx_ = Context::Background();
};

TEST_F(HistoryReadTest, TheListLabelsEachStatus) {
  auto empty = module_->List(ctx_);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->empty());

  struct Row {
    std::string status;
    std::vector<std::pair<std::string, bool>> failures;  // disposition, authorised
    std::string label;
  };
  const std::vector<Row> rows = {
      {"pending", {}, "Pending"},
      {" Pending-Internal ", {}, "Pending Internal"},
      {"", {}, "Stored"},
      {"", {{"strict", false}}, "Rule Issues"},
      {"", {{"advisory", false}}, "Stored"},
      // The list counts every failure that is not advisory, authorised ones included.
      {"", {{"waivable", true}}, "Rule Issues"},
      {"error", {}, "Failed"},
      {"FAILED", {}, "Failed"},
      {"success", {{"strict", false}}, "Uploaded"},
      {"uploaded", {}, "Uploaded"},
      {"Completed", {}, "Uploaded"},
      {"needs-manual-REVIEW", {}, "Needs Manual Review"},
  };
  std::map<std::string, std::string> want;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string path = fmt::format("/media/{:02}.mkv", i);
    Store(path, rows[i].status);
    for (const auto& [disposition, authorized] : rows[i].failures) Fail(path, disposition, authorized);
    want[path] = rows[i].label;
  }
  auto listed = module_->List(ctx_);
  ASSERT_TRUE(listed) << listed.error().message();
  std::map<std::string, std::string> got;
  for (const api::HistoryEntry& entry : *listed) got[entry.SourcePath] = entry.LatestUploadStatus;
  EXPECT_EQ(got, want);
}

TEST_F(HistoryReadTest, TheOverviewCountsOnlyFailuresThatStillBlock) {
  struct Row {
    std::vector<std::pair<std::string, bool>> failures;
    std::string label;
  };
  const std::vector<Row> rows = {
      {{{"blocking", true}}, "Stored"},
      {{{"blocking", false}}, "Rule Issues"},
      {{{"", true}, {"warning", false}}, "Stored"},
      {{{"strict", true}}, "Rule Issues"},
      {{{"unheard-of", true}}, "Rule Issues"},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string path = fmt::format("/media/{:02}.mkv", i);
    Store(path);
    for (const auto& [disposition, authorized] : rows[i].failures) Fail(path, disposition, authorized);
    auto overview = module_->Overview(ctx_, " " + path + " ");
    ASSERT_TRUE(overview) << i << ": " << overview.error().message();
    EXPECT_EQ(overview->StatusLabel, rows[i].label) << i;
    EXPECT_EQ(overview->LatestUploadStatus, "") << i;
  }
}

TEST_F(HistoryReadTest, AnOverviewWithoutAPreparedReleaseCarriesWhatIsStored) {
  Store("/media/Film.mkv", "pending-internal");
  db_.Exec(fmt::format("INSERT INTO tracker_metadata (source_path, tracker, updated_at) VALUES ('/media/Film.mkv', "
                       "'PTP', '{}')",
                       kUpdated));
  Fail("/media/Film.mkv", "strict", false);
  auto overview = module_->Overview(ctx_, "/media/Film.mkv");
  ASSERT_TRUE(overview) << overview.error().message();
  EXPECT_EQ(overview->ReleaseTitle, "T /media/Film.mkv");
  EXPECT_EQ(overview->LatestUploadStatus, "pending-internal");
  EXPECT_EQ(overview->StatusLabel, "Pending Internal");
  EXPECT_EQ(overview->Release, api::ReleaseRef{});
  EXPECT_EQ(overview->Display, api::PreparedReleaseDisplay{});
  ASSERT_EQ(overview->TrackerMetadata.size(), 1u);
  EXPECT_EQ(overview->TrackerMetadata[0].Tracker, "PTP");
  EXPECT_EQ(overview->TrackerRuleFailures.size(), 1u);
  ASSERT_EQ(overview->UploadHistory.size(), 1u);

  auto missing = module_->Overview(ctx_, "/media/None.mkv");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrNotFound)) << missing.error().message();
  EXPECT_TRUE(missing.error().message().starts_with("core: ")) << missing.error().message();
  auto blank = module_->Overview(ctx_, "  ");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().SameAs(ErrInvalidInput));
  Context canceled = Context::Background().WithCancel();
  canceled.Cancel();
  EXPECT_EQ(module_->Overview(canceled, "/media/Film.mkv").error().message(),
            "core: get history overview canceled: context canceled");
  EXPECT_EQ(module_->List(canceled).error().message(), "core: list history canceled: context canceled");
}

TEST_F(HistoryReadTest, InputHistoryIsFoundUnderTheAbsoluteCleanPath) {
  auto cwd = pathing::filepath::Abs(".");
  ASSERT_TRUE(cwd);
  Store(*cwd + "/library/Film.mkv");
  Core core;
  auto& history = coreTestAccess::history(core);
  EXPECT_EQ(core.GetInputHistory(ctx_, "library/Film.mkv").error().message(), "core: history is not initialized");
  history = module_;

  auto found = core.GetInputHistory(ctx_, "library/./extras/../Film.mkv");
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->Release, api::ReleaseRef{});
  EXPECT_TRUE(found->Tracks.empty());
  EXPECT_EQ(found->Corrections.Revision, 0u);

  auto missing = core.GetInputHistory(ctx_, "library/Other.mkv");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("core: load input history: ")) << missing.error().message();
  EXPECT_TRUE(missing.error().Is(ErrNotFound));
  EXPECT_TRUE(core.GetInputHistory(ctx_, " ").error().SameAs(ErrInvalidInput));
}

TEST(CoreDescriptionAndSearchTest, CanceledPreviewIsADescriptionFailureAndSearchNeedsAProvider) {
  Core core;
  Context canceled = Context::Background().WithCancel();
  canceled.Cancel();
  auto rendered = core.RenderDescription(canceled, "[b]x[/b]", {});
  ASSERT_FALSE(rendered);
  const auto* failure = rendered.error().As<api::OperationErrorPayload>();
  ASSERT_NE(failure, nullptr) << rendered.error().message();
  EXPECT_EQ(failure->failure.Operation, api::OperationKindDescription);
  EXPECT_TRUE(rendered.error().Is(ErrCanceled));
  Context ctx = Context::Background();
  EXPECT_TRUE(core.RenderDescription(ctx, "[b]x[/b]", {}));

  auto searched = core.SearchProviderCandidates(ctx, api::ProviderSearchRequest{});
  ASSERT_FALSE(searched);
  EXPECT_EQ(searched.error().message(), "metadata: provider search unavailable");
  EXPECT_EQ(core.ListHistory(ctx).error().message(), "core: repository not initialized");
}

// The facade over the engine and the store on one database file.
class HistoryFacadeTest : public releaseworkflow::testing::EngineTest {
 protected:
  void SetUp() override {
    clock_->Set(Time::Now());  // the store checks leases against the wall clock
    engine_ = NewModule({releaseworkflow::WithActiveInputs(db_.shared_store(), verifyWorkflowInput)});
    auto history = newHistoryModule(std::make_shared<db::HistoryStore>(&db_.repo()), db_.repo().DBPath(),
                                    osHistoryFilesystem(), nullptr);
    history->active_inputs = db_.shared_store();
    coreTestAccess::history(core_) = history;
    coreTestAccess::workflow(core_) = engine_;
    show_ = dir_.path() + "/media/Show";
    std::filesystem::create_directories(show_);
    std::ofstream(show_ + "/E01.mkv") << "x";
    Exec(fmt::format("INSERT INTO file_metadata (path, updated_at) VALUES ('{}/E01.mkv', '{}')", show_, kUpdated));
  }
  void TearDown() override {
    if (engine_) (void)engine_->Shutdown(ctx_);
  }
  void Exec(const std::string& sql) { db::testing::Script(db_.raw(), sql); }
  // An idle input of `owner` opened from the show's folder.
  void OpenShow(std::string_view owner) {
    auto record = db::testing::ActiveInputFor("wf-open");
    record.OwnerID = std::string(owner);
    record.InputID.clear();
    record.RequestedPath = show_;
    db_.SetActiveInput(record);
  }
  api::ActiveInputState InputState() {
    auto record = db_.store().LoadActiveInput(ctx_);
    EXPECT_TRUE(record) << record.error().message();
    return record ? record->State : api::ActiveInputState();
  }
  int64_t StoredRows() { return db::testing::QueryInt(db_.raw(), "SELECT COUNT(*) FROM file_metadata"); }

  Core core_;
  std::shared_ptr<releaseworkflow::Module> engine_;
  std::string show_;
};

TEST_F(HistoryFacadeTest, DeletingInsideTheCallersOpenFolderClosesItsInputFirst) {
  OpenShow("cli");
  auto deleted = core_.DeleteHistoryRelease(ctx_, "cli", show_ + "/E01.mkv");
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_EQ(InputState(), api::ActiveInputEmpty);
  EXPECT_EQ(StoredRows(), 0);
}

TEST_F(HistoryFacadeTest, AnotherOwnersInputStopsTheDeletionBeforeAnyHistoryIsTouched) {
  OpenShow("web");
  auto deleted = core_.DeleteHistoryRelease(ctx_, "cli", show_ + "/E01.mkv");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(), "core: close input for history deletion: active input: busy");
  EXPECT_TRUE(deleted.error().Is(api::ErrActiveInputBusy));
  EXPECT_EQ(InputState(), api::ActiveInputActive);
  EXPECT_EQ(StoredRows(), 1);

  auto [count, err] = core_.DeleteAllHistoryReleases(ctx_, "cli");
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->Is(api::ErrActiveInputBusy)) << err->message();
  EXPECT_EQ(InputState(), api::ActiveInputActive);
  EXPECT_EQ(StoredRows(), 1);
}

TEST_F(HistoryFacadeTest, DeleteAllClosesTheCallersInputAndCountsEveryPath) {
  OpenShow("cli");
  Exec(fmt::format("INSERT INTO file_metadata (path, updated_at) VALUES ('{}/Film.mkv', '{}')", dir_.path(), kUpdated));
  auto [count, err] = core_.DeleteAllHistoryReleases(ctx_, "cli");
  ASSERT_FALSE(err) << err->message();
  EXPECT_EQ(count, 2);
  EXPECT_EQ(InputState(), api::ActiveInputEmpty);
  EXPECT_EQ(StoredRows(), 0);
}

}  // namespace history_test
}  // namespace strev::core
