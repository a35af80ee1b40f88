// Deleting stored releases on real trees (with links) over a real database file: what goes,
// what stays, the guards that stop a deletion before it changes anything, and a deletion
// whose transaction does not commit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "api/active_input.h"
#include "api/descriptions.h"
#include "base/sentinels.h"
#include "core/history.h"
#include "pathing/layout.h"
#include "releaseworkflow/private_vault.h"
#include "services/db/content_fixture.h"
#include "services/db/workflow_fixture.h"

namespace strev::core {
namespace history_delete_test {

namespace fs = std::filesystem;
using db::testing::ContentDB;
using db::testing::RecordingLogger;
using db::testing::TempDir;

// A database with its data directories, a media folder and the history module over them.
struct World {
  World() {
    fs::create_directories(media);
    fs::create_directories(tmp);
    fs::create_directories(cache);
    store = std::make_shared<db::HistoryStore>(&db.repo());
    inputs = std::make_shared<db::WorkflowStore>(&db.repo());
    module = newHistoryModule(store, db.path(), osHistoryFilesystem(), log);
    module->active_inputs = inputs;
  }

  // A stored source: its metadata and one screenshot row per image.
  void Store(const std::string& source, const std::vector<std::string>& images = {}) {
    db.Exec(fmt::format("INSERT INTO file_metadata (path, updated_at, release_title) VALUES ('{}', 't', 'Title')",
                        source));
    for (size_t i = 0; i < images.size(); ++i) {
      db.Exec(fmt::format(
          "INSERT INTO screenshots (source_path, image_path, timestamp, frame_number, width, height, purpose, "
          "captured_at) VALUES ('{}', '{}', {}, 1, 1, 1, 'final', 't')",
          source, images[i], i + 1));
    }
  }
  // A second kind of row naming an image: an uploaded image of the source.
  void Reference(const std::string& source, const std::string& image) {
    db.Exec(fmt::format(
        "INSERT INTO uploaded_images (source_path, image_path, host, uploaded_at) VALUES ('{}', '{}', 'imgbox', 't')",
        source, image));
  }
  // The working directory the source claims under tmp.
  std::string WorkDir(const std::string& source) {
    auto dir = layout::ReleaseTempDirFor(ctx, tmp, source, {});
    EXPECT_TRUE(dir) << dir.error().message();
    return dir ? dir->Dir : "";
  }
  static std::string Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
    return path;
  }
  std::vector<std::string> Stored() {
    auto paths = store->ListStoredReleasePaths(ctx);
    EXPECT_TRUE(paths) << paths.error().message();
    return paths ? *paths : std::vector<std::string>{};
  }
  void UseVault() {
    auto vault = releaseworkflow::PrivateArtifactVault::New(dir.File("vault"));
    ASSERT_TRUE(vault) << vault.error().message();
    module->private_vault = std::move(*vault);
  }
  void PutPrivate(std::string_view workflow) {
    ASSERT_TRUE(module->private_vault->Put("cli", api::WorkflowID(workflow), "description:1",
                                           releaseworkflow::MakePrivateRecord(api::DescriptionInstructions{}),
                                           Time::Now().Add(std::chrono::hours(1))));
  }
  bool HasPrivate(std::string_view workflow) {
    return module->private_vault->Get("cli", api::WorkflowID(workflow), "description:1", Time::Now()).has_value();
  }

  TempDir dir;
  std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();
  ContentDB db{dir, log.get()};
  std::shared_ptr<db::HistoryStore> store;
  std::shared_ptr<db::WorkflowStore> inputs;
  std::shared_ptr<historyModule> module;
  const std::string media = dir.File("media");
  const std::string tmp = dir.File("tmp");
  const std::string cache = dir.File("cache");
  Context ctx = Context::Background();
};

TEST(HistoryDeleteTest, AFolderGoesWithEveryStoredSourceInsideAndTheWorkingDirectoriesOfItsEntries) {
  World w;
  const std::string show = w.media + "/Show.S01";
  const std::string e1 = World::Touch(show + "/E01.mkv");
  const std::string e2 = World::Touch(show + "/E02.mkv");
  const std::string e3 = World::Touch(show + "/E03.mkv");  // on disk, never stored
  const std::string lookalike = World::Touch(w.media + "/Show.S01x.mkv");
  const std::string show_dir = w.WorkDir(show);
  const std::string e1_dir = w.WorkDir(e1);
  const std::string e2_dir = w.WorkDir(e2);
  const std::string e3_dir = w.WorkDir(e3);
  const std::string lookalike_dir = w.WorkDir(lookalike);
  w.Store(show, {World::Touch(show_dir + "/shot.png")});
  w.Store(e1, {World::Touch(e1_dir + "/e1.png"), World::Touch(w.cache + "/e1.png")});
  w.Store(e2);
  w.Store(lookalike, {World::Touch(lookalike_dir + "/x.png")});

  auto deleted = w.module->Delete(w.ctx, " " + show + " ");
  ASSERT_TRUE(deleted) << deleted.error().message();

  EXPECT_EQ(w.Stored(), std::vector<std::string>{lookalike});
  for (const std::string& gone : {show_dir, e1_dir, e2_dir, e3_dir, w.cache + "/e1.png"}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  for (const std::string& kept : {e1, e2, e3, lookalike_dir + "/x.png", w.tmp, w.cache}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
  const auto lines = w.log->Texts();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "info: core: delete history release completed path=" + show),
            lines.end());
}

TEST(HistoryDeleteTest, AFilePathDeletesOnlySourcesNamingTheSameLocation) {
  World w;
  const std::string film = World::Touch(w.media + "/Film.mkv");
  const std::string link = w.media + "/Linked.mkv";
  fs::create_symlink(film, link);
  const std::string longer = World::Touch(w.media + "/Film.mkv.part");
  const std::string film_dir = w.WorkDir(film);
  const std::string link_dir = w.WorkDir(link);
  const std::string longer_dir = w.WorkDir(longer);
  w.Store(film, {World::Touch(film_dir + "/f.png")});
  w.Store(link, {World::Touch(link_dir + "/l.png")});
  w.Store(longer, {World::Touch(longer_dir + "/p.png")});

  auto deleted = w.module->Delete(w.ctx, film);
  ASSERT_TRUE(deleted) << deleted.error().message();

  EXPECT_EQ(w.Stored(), std::vector<std::string>{longer});
  EXPECT_FALSE(fs::exists(film_dir));
  EXPECT_FALSE(fs::exists(link_dir));
  for (const std::string& kept : {film, longer, longer_dir + "/p.png"}) EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST(HistoryDeleteTest, SharedArtifactsAUsersOwnFilesAndTmpItselfStay) {
  World w;
  const std::string film = World::Touch(w.media + "/Film.mkv");
  const std::string other = World::Touch(w.media + "/Other.mkv");
  const std::string film_dir = w.WorkDir(film);
  const std::string shared = World::Touch(w.cache + "/shared.png");
  const std::string shared_in_dir = World::Touch(film_dir + "/shared.png");
  const std::string own = World::Touch(w.media + "/Film.poster.png");
  const std::string mine = World::Touch(film_dir + "/mine.png");
  const std::string cached = World::Touch(w.cache + "/mine.png");
  // A link inside tmp that leads back to tmp: resolving it names tmp itself.
  const std::string loop = w.tmp + "/loop";
  fs::create_directory_symlink(w.tmp, loop);
  w.Store(film, {shared, own, shared_in_dir, mine, cached, w.tmp, loop, loop + "/x.png"});
  w.Store(other);
  w.Reference(other, shared);
  w.Reference(other, shared_in_dir);
  // A source gone from disk is deleted all the same.
  const std::string vanished = w.media + "/Vanished";
  w.Store(vanished);
  w.Store(vanished + "/E01.mkv");

  ASSERT_TRUE(w.module->Delete(w.ctx, film));
  ASSERT_TRUE(w.module->Delete(w.ctx, vanished));

  EXPECT_EQ(w.Stored(), std::vector<std::string>{other});
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_FALSE(fs::exists(cached));
  for (const std::string& kept : {shared, own, shared_in_dir, film_dir, w.tmp, film}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
  EXPECT_TRUE(fs::is_symlink(loop));
}

TEST(HistoryDeleteTest, AStoredDirectoryInsideTheCacheFailsBeforeAnythingChanges) {
  World w;
  const std::string film = World::Touch(w.media + "/Film.mkv");
  const std::string file = World::Touch(w.WorkDir(film) + "/f.png");
  fs::create_directories(w.cache + "/album");
  w.Store(film, {file, w.cache + "/album"});

  auto deleted = w.module->Delete(w.ctx, film);
  ASSERT_FALSE(deleted);
  EXPECT_NE(deleted.error().message().find("core: delete history release validate file \"" + w.cache +
                                           "/album\": cleanup history artifact: target is directory"),
            std::string::npos)
      << deleted.error().message();
  EXPECT_EQ(w.Stored(), std::vector<std::string>{film});
  EXPECT_TRUE(fs::exists(file));
}

TEST(HistoryDeleteTest, AProtectedSourceFailsBusyBeforeAnythingChanges) {
  struct Case {
    std::string name;
    std::function<void(World&, const std::string& show, const std::string& episode)> protect;
  };
  const std::vector<Case> cases = {
      {"the active input was opened from the folder around the source",
       [](World& w, const std::string& show, const std::string&) {
         auto record = db::testing::ActiveInputFor("wf-open");
         record.InputID.clear();
         record.RequestedPath = show;
         w.db.SetActiveInput(record);
       }},
      {"the active input's record names the source",
       [](World& w, const std::string&, const std::string& episode) {
         w.db.Exec(fmt::format("INSERT INTO input_records VALUES ('input_1', '{}', 'v1', x'00', 't')", episode));
         auto record = db::testing::ActiveInputFor("wf-open");
         record.RequestedPath = w.media + "/Elsewhere.mkv";
         w.db.SetActiveInput(record);
       }},
      {"the active input's record cannot be read",
       [](World& w, const std::string&, const std::string&) {
         auto record = db::testing::ActiveInputFor("wf-open");
         record.RequestedPath = w.media + "/Elsewhere.mkv";
         w.db.SetActiveInput(record);
       }},
      {"a workflow of the source is running",
       [](World& w, const std::string&, const std::string& episode) {
         w.db.AddWorkflow("wf-live", episode);
         w.db.AddOperation("wf-live", "op-1", "running");
       }},
      {"an artifact lies in the working directory of a running workflow's source",
       [](World& w, const std::string& show, const std::string&) {
         const std::string live = World::Touch(w.media + "/Live.mkv");
         w.db.AddWorkflow("wf-live", live);
         w.db.AddOperation("wf-live", "op-1", "running");
         w.Reference(show, World::Touch(w.WorkDir(live) + "/borrowed.png"));
       }},
  };
  for (const Case& c : cases) {
    World w;
    const std::string show = w.media + "/Show";
    const std::string episode = World::Touch(show + "/E01.mkv");
    const std::string show_file = World::Touch(w.WorkDir(show) + "/s.png");
    const std::string episode_file = World::Touch(w.WorkDir(episode) + "/e.png");
    w.Store(show, {show_file});
    w.Store(episode, {episode_file});
    c.protect(w, show, episode);
    const auto stored = w.Stored();
    const int64_t shots = w.db.Count("screenshots");

    auto deleted = w.module->Delete(w.ctx, show);
    ASSERT_FALSE(deleted) << c.name;
    EXPECT_TRUE(deleted.error().Is(api::ErrActiveInputBusy)) << c.name << ": " << deleted.error().message();
    EXPECT_EQ(w.Stored(), stored) << c.name;
    EXPECT_EQ(w.db.Count("screenshots"), shots) << c.name;
    for (const std::string& kept : {show_file, episode_file}) EXPECT_TRUE(fs::exists(kept)) << c.name << kept;
  }
}

TEST(HistoryDeleteTest, AWorkflowReportedForTwoPathsLeavesTheVaultOnce) {
  World w;
  w.UseVault();
  const std::string show = w.media + "/Show";
  const std::string episode = World::Touch(show + "/E01.mkv");
  w.Store(show);
  w.Store(episode);
  w.db.AddWorkflow("wf-a", show);
  w.db.Exec(fmt::format("INSERT INTO release_workflow_sources VALUES ('cli', 'wf-a', '{}')", episode));
  w.db.AddWorkflow("wf-other", w.media + "/Other.mkv");
  w.PutPrivate("wf-a");
  w.PutPrivate("wf-other");

  auto deleted = w.module->Delete(w.ctx, show);
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_FALSE(w.HasPrivate("wf-a"));
  EXPECT_TRUE(w.HasPrivate("wf-other"));
  EXPECT_TRUE(w.log->Texts(api::LogLevel::kWarn).empty());
}

// The history port over the store, except that a deletion's transaction rolls back after its
// function succeeded, as a failing commit does.
class UncommittingHistory final : public api::HistoryRepository {
 public:
  explicit UncommittingHistory(std::shared_ptr<db::HistoryStore> inner) : inner_(std::move(inner)) {}
  Result<std::vector<api::HistoryEntry>> ListHistoryEntries(Context& ctx) override {
    return inner_->ListHistoryEntries(ctx);
  }
  Result<std::vector<std::string>> ListHistoryProtectedSourcePaths(Context& ctx) override {
    return inner_->ListHistoryProtectedSourcePaths(ctx);
  }
  Result<std::vector<std::string>> ListStoredHistoryArtifactPaths(Context& ctx) override {
    return inner_->ListStoredHistoryArtifactPaths(ctx);
  }
  Result<std::vector<std::string>> ListStoredReleasePaths(Context& ctx) override {
    return inner_->ListStoredReleasePaths(ctx);
  }
  Result<api::HistoryCleanupSnapshot> LoadHistoryCleanupSnapshot(Context& ctx, std::string_view path) override {
    return inner_->LoadHistoryCleanupSnapshot(ctx, path);
  }
  Result<api::HistoryRecord> LoadHistoryRecord(Context& ctx, std::string_view path) override {
    return inner_->LoadHistoryRecord(ctx, path);
  }
  Result<void> PurgeContentData(Context& ctx, std::string_view path) override {
    return inner_->PurgeContentData(ctx, path);
  }
  Result<void> WithHistoryDeletion(Context& ctx, const std::function<Result<void>(Context&)>& fn) override {
    return inner_->WithHistoryDeletion(ctx, [&](Context& tx) -> Result<void> {
      TRY(fn(tx));
      return Error::New("db history deletion commit: disk I/O error");
    });
  }

 private:
  std::shared_ptr<db::HistoryStore> inner_;
};

TEST(HistoryDeleteTest, ADeletionThatDoesNotCommitLeavesEveryFileInPlace) {
  World w;
  w.UseVault();
  w.module->repo = std::make_shared<UncommittingHistory>(w.store);
  const std::string show = w.media + "/Show";
  const std::string episode = World::Touch(show + "/E01.mkv");
  const std::string show_dir = w.WorkDir(show);
  const std::string files[] = {World::Touch(show_dir + "/s.png"), World::Touch(w.WorkDir(episode) + "/e.png"),
                               World::Touch(w.cache + "/c.png")};
  w.Store(show, {files[0], files[2]});
  w.Store(episode, {files[1]});
  w.db.AddWorkflow("wf-a", show);
  w.PutPrivate("wf-a");

  auto deleted = w.module->Delete(w.ctx, show);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(),
            "core: delete history release transaction: db history deletion commit: disk I/O error");
  EXPECT_EQ(w.Stored(), (std::vector<std::string>{show, episode}));
  for (const std::string& kept : files) EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(w.HasPrivate("wf-a"));

  // DeleteAll stops at the first failure and reports what it deleted before it.
  auto [count, err] = w.module->DeleteAll(w.ctx);
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(err);
  for (const std::string& kept : files) EXPECT_TRUE(fs::exists(kept)) << kept;
}

TEST(HistoryDeleteTest, DeleteAllVisitsEveryStoredPath) {
  World w;
  const std::string show = w.media + "/Show";
  const std::string episode = World::Touch(show + "/E01.mkv");
  const std::string film = World::Touch(w.media + "/Film.mkv");
  const std::string film_file = World::Touch(w.WorkDir(film) + "/f.png");
  w.Store(show);
  w.Store(episode);
  w.Store(film, {film_file});

  auto [count, err] = w.module->DeleteAll(w.ctx);
  ASSERT_FALSE(err) << err->message();
  // The episode went with its folder and is visited again.
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(w.Stored().empty());
  EXPECT_FALSE(fs::exists(film_file));
}

TEST(HistoryDeleteTest, GuardsBeforeTheRepository) {
  World w;
  Context canceled = Context::Background().WithCancel();
  canceled.Cancel();
  auto stopped = w.module->Delete(canceled, "/x");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "core: delete history release canceled: context canceled");
  EXPECT_TRUE(stopped.error().Is(ErrCanceled));
  auto blank = w.module->Delete(w.ctx, " \t");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().SameAs(ErrInvalidInput));
  historyModule bare;
  EXPECT_EQ(bare.Delete(w.ctx, "/x").error().message(), "core: repository not initialized");
  EXPECT_EQ(bare.DeleteAll(w.ctx).second->message(), "core: repository not initialized");
}

// The real file system, except for the paths a test names.
class FailingFS final : public historyFilesystem {
 public:
  Result<FileInfo> Stat(std::string_view path) override {
    if (stat_fails.contains(std::string(path))) return Error::New("stat: permission denied");
    return os->Stat(path);
  }
  Result<std::vector<DirEntry>> ReadDir(std::string_view path) override { return os->ReadDir(path); }
  Result<void> Remove(std::string_view path) override {
    if (removals_fail) return Error::New("remove: read-only file system");
    return os->Remove(path);
  }
  Result<void> RemoveAll(std::string_view path) override {
    if (removals_fail) return Error::New("unlinkat: read-only file system");
    return os->RemoveAll(path);
  }
  std::shared_ptr<historyFilesystem> os = osHistoryFilesystem();
  std::set<std::string> stat_fails;
  bool removals_fail = false;
};

TEST(HistoryDeleteTest, RemovalsThatFailAfterTheCommitAreLoggedAndTheDeletionStands) {
  World w;
  auto failing = std::make_shared<FailingFS>();
  failing->removals_fail = true;
  w.module->fs = failing;
  const std::string film = World::Touch(w.media + "/Film.mkv");
  const std::string film_dir = w.WorkDir(film);
  const std::string shot = World::Touch(film_dir + "/f.png");
  w.Store(film, {shot});

  auto deleted = w.module->Delete(w.ctx, film);
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_TRUE(w.Stored().empty());
  EXPECT_TRUE(fs::exists(shot));
  EXPECT_EQ(w.log->Texts(api::LogLevel::kWarn),
            (std::vector<std::string>{
                "warn: core: delete history release remove file \"" + shot +
                    "\": cleanup history artifact: remove target: remove: read-only file system",
                "warn: core: delete history release remove tmp dir \"" + film_dir +
                    "\": cleanup history artifact: remove target tree: unlinkat: read-only file system"}));
}

TEST(HistoryDeleteTest, AnArtifactThatCannotBeInspectedFailsBeforeAnythingChanges) {
  World w;
  auto failing = std::make_shared<FailingFS>();
  w.module->fs = failing;
  const std::string film = World::Touch(w.media + "/Film.mkv");
  const std::string shot = World::Touch(w.WorkDir(film) + "/f.png");
  const std::string cached = World::Touch(w.cache + "/c.png");
  w.Store(film, {cached, shot});
  failing->stat_fails.insert(shot);

  auto deleted = w.module->Delete(w.ctx, film);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(),
            "core: delete history release transaction: core: delete history release validate file \"" + shot +
                "\": cleanup history artifact: stat target: stat: permission denied");
  EXPECT_EQ(w.Stored(), std::vector<std::string>{film});
  EXPECT_TRUE(fs::exists(cached));
}

TEST(HistoryOrphanCleanupTest, RemovesOrphansAfterItsCommitAndLogsNothingWithNothingToDo) {
  World w;
  w.UseVault();
  const size_t before = w.log->Lines().size();
  auto quiet = w.module->cleanupOrphanedHistory(w.ctx, w.db.repo());
  ASSERT_TRUE(quiet) << quiet.error().message();
  EXPECT_EQ(w.log->Lines().size(), before);

  // Screenshots of a source nothing shows, and a workflow without sources.
  const std::string gone = w.media + "/Gone.mkv";
  const std::string shot = World::Touch(w.WorkDir(gone) + "/g.png");
  ASSERT_TRUE(w.db.media().SaveScreenshot(w.ctx, db::testing::Binding(1, "fp", gone), db::testing::Shot(shot)));
  const std::string shown = World::Touch(w.media + "/Shown.mkv");
  const std::string shown_file = World::Touch(w.WorkDir(shown) + "/s.png");
  w.Store(shown, {shown_file});
  w.db.AddWorkflow("wf-empty", "");
  w.PutPrivate("wf-empty");

  auto swept = w.module->cleanupOrphanedHistory(w.ctx, w.db.repo());
  ASSERT_TRUE(swept) << swept.error().message();
  EXPECT_EQ(w.Stored(), std::vector<std::string>{shown});
  EXPECT_FALSE(fs::exists(shot));
  EXPECT_TRUE(fs::exists(shown_file));
  EXPECT_FALSE(w.HasPrivate("wf-empty"));
  EXPECT_EQ(w.db.Count("release_workflow_states"), 0);
  const auto lines = w.log->Texts();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "info: history: orphan cleanup completed sources=1 empty_workflows=1"),
            lines.end());
}

}  // namespace history_delete_test
}  // namespace strev::core
