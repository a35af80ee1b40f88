// The detailed history record of one path, what deletion must keep, the image paths the
// database references, and the cleanup snapshot of one path.
#include <gtest/gtest.h>

#include <algorithm>

#include "api/active_input.h"
#include "api/external_effects.h"
#include "api/prepared_release.h"
#include "content_fixture.h"
#include "services/db/errors.h"
#include "services/db/workflow_storage.h"
#include "workflow_fixture.h"

namespace strev::db {
namespace history_test {

using testing::ActiveInputFor;
using testing::ContentDB;
using testing::kSource;
using testing::Selection;
using testing::Shot;
using testing::TempDir;

api::PreparedRelease Release(std::string_view path, uint64_t generation) {
  api::PreparedRelease r;
  r.Generation = generation;
  r.Source.SourcePath = std::string(path);
  r.Source.Size = 4096;
  r.Naming.Title = "Film";
  r.Identity.SourcePath = std::string(path);
  r.Identity.Generation = generation;
  r.Identity.Category = api::CanonicalCategory("movie");
  r.Identity.Conflict = api::IdentityConflictStatus("none");
  r.ProviderMetadata.SourcePath = std::string(path);
  r.ProviderMetadata.Generation = generation;
  r.Assessments.DudivEdodUniqueID = api::UniqueIDStatusPresent;
  r.Assessments.DudivEdodEncodeSettings = api::EncodeSettingsStatusPresent;
  r.Assessments.Naming.Status = api::NamingStatusComplete;
  return r;
}

api::StoredReleaseCorrectionsV1 Corrections() {
  api::StoredReleaseCorrectionsV1 c;
  c.Version = 1;
  c.ReleaseName.Category = "movie";
  return c;
}

class HistoryTest : public ::testing::Test {
 protected:
  HistoryStore& history() { return db_.history(); }

  void CommitRelease(std::string_view path) {
    auto committed = db_.repo().CommitPreparedReleaseWithCorrections(
        ctx_, Release(path, 1), std::nullopt, 0, Corrections(), [](uint64_t revision) {
          return Result<api::PreparationCompatibility>(
              api::PreparationCompatibility{"src-fp", fmt::format("facts-r{}", revision), "policy",
                                            std::string(api::kPreparedReleaseContractVersion)});
        });
    ASSERT_TRUE(committed) << committed.error().message();
  }

  Result<std::vector<std::string>> Protected() { return history().ListHistoryProtectedSourcePaths(ctx_); }

  TempDir dir_;
  ContentDB db_{dir_};
  Context ctx_ = Context::Background();
};

// ---- the record of one path ----

TEST_F(HistoryTest, ARecordNeedsMetadataAPreparedReleaseOrCorrections) {
  auto nothing = history().LoadHistoryRecord(ctx_, "/media/none.mkv");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message(), "db history record: not found");
  EXPECT_TRUE(nothing.error().Is(ErrNotFound));
  auto blank = history().LoadHistoryRecord(ctx_, "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "db history record metadata: invalid input");

  auto stored = db_.repo().CompareAndSwapReleaseCorrections(ctx_, "/media/corrected.mkv", 0, Corrections());
  ASSERT_TRUE(stored) << stored.error().message();
  auto corrected = history().LoadHistoryRecord(ctx_, "/media/corrected.mkv");
  ASSERT_TRUE(corrected) << corrected.error().message();
  EXPECT_EQ(corrected->SourcePath, "/media/corrected.mkv");
  EXPECT_EQ(corrected->Metadata.Path, "/media/corrected.mkv");
  EXPECT_EQ(corrected->Corrections.Revision, 1u);
  EXPECT_EQ(corrected->ReleaseNameOverrides.Category, std::optional<std::string>("movie"));
  EXPECT_FALSE(corrected->PreparedRelease);
}

TEST_F(HistoryTest, MediaListsComeFromThePreparedReleasesBindingOnly) {
  api::FileMetadata m;
  m.Path = std::string(kSource);
  m.Title = "Film";
  m.Resolution = "1080p";
  ASSERT_TRUE(db_.release().Save(ctx_, m));
  // Rows of the path exist, but without a prepared release nothing is bound to read them.
  ASSERT_TRUE(db_.media().SaveScreenshot(ctx_, testing::Binding(), Shot("/s/loose.png")));
  ASSERT_TRUE(
      db_.uploads().CreateUploadRecord(ctx_, {"PTP", "failed", Time::FromCivil(2026, 1, 1), std::string(kSource)}));
  ASSERT_TRUE(
      db_.uploads().CreateUploadRecord(ctx_, {"BTN", "uploaded", Time::FromCivil(2026, 2, 1), std::string(kSource)}));
  auto bare = history().LoadHistoryRecord(ctx_, kSource);
  ASSERT_TRUE(bare) << bare.error().message();
  EXPECT_EQ(bare->ReleaseTitle, "Film");
  EXPECT_EQ(bare->ReleaseResolution, "1080p");
  EXPECT_TRUE(bare->Screenshots.empty());
  EXPECT_EQ(bare->LatestUploadStatus, "uploaded");
  EXPECT_TRUE(bare->LatestUploadAt.Equal(Time::FromCivil(2026, 2, 1)));
  EXPECT_EQ(bare->UploadHistory.size(), 2u);

  CommitRelease(kSource);
  auto prepared = db_.repo().LoadPreparedRelease(ctx_, kSource);
  ASSERT_TRUE(prepared) << prepared.error().message();
  auto binding = prepared->MediaBinding();
  ASSERT_TRUE(binding) << binding.error().message();
  ASSERT_TRUE(db_.media().SaveScreenshot(ctx_, *binding, Shot("/s/bound.png")));
  ASSERT_TRUE(db_.media().SaveFinalSelections(ctx_, *binding, {Selection("/s/bound.png", 0, "auto")}));
  auto full = history().LoadHistoryRecord(ctx_, kSource);
  ASSERT_TRUE(full) << full.error().message();
  ASSERT_TRUE(full->PreparedRelease);
  EXPECT_EQ(full->PreparedRelease->Generation, 1u);
  ASSERT_EQ(full->Screenshots.size(), 1u);
  EXPECT_EQ(full->Screenshots[0].ImagePath, "/s/bound.png");
  EXPECT_EQ(full->FinalSelections.size(), 1u);
  EXPECT_TRUE(full->UploadedImages.empty());
}

TEST_F(HistoryTest, ThePreferredDescriptionOverride) {
  struct Row {
    std::string name;
    std::vector<std::pair<std::string, std::string>> stored;  // group key, text
    std::string want_group;
  };
  const std::vector<Row> rows = {
      {"the default group even when blank", {{"bhd", "x"}, {"", " "}}, ""},
      {"the first with a text", {{"a", "  "}, {"b", "text"}, {"c", "more"}}, "b"},
      {"the first of blank texts", {{"a", ""}, {"b", " "}}, "a"},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string path = fmt::format("/media/desc-{}.mkv", n++);
    api::FileMetadata m;
    m.Path = path;
    ASSERT_TRUE(db_.release().Save(ctx_, m));
    for (const auto& [group, text] : row.stored) {
      ASSERT_TRUE(db_.release().SaveDescriptionOverride(ctx_, {path, group, text, {}}));
    }
    auto record = history().LoadHistoryRecord(ctx_, path);
    ASSERT_TRUE(record) << row.name << ": " << record.error().message();
    EXPECT_EQ(record->DescriptionOverride.GroupKey, row.want_group) << row.name;
    EXPECT_EQ(record->DescriptionOverrides.size(), row.stored.size()) << row.name;
  }
}

// ---- what deletion must keep ----

TEST_F(HistoryTest, TheActiveInputProtectsItsPathsOrMakesProtectionUncertain) {
  db_.AddWorkflow("wf-a", "/media/Film.2001.mkv");
  api::ActiveInputRecord input = ActiveInputFor("wf-a");
  input.State = api::ActiveInputEmpty;
  input.RequestedPath = "/media/asked.mkv";
  db_.SetActiveInput(input);
  EXPECT_TRUE(Protected()->empty());

  // Opening: the requested path is protected.
  input.State = api::ActiveInputOpening;
  input.InputID.clear();
  input.WorkflowID = api::WorkflowID();
  db_.SetActiveInput(input);
  EXPECT_EQ(*Protected(), std::vector<std::string>{"/media/asked.mkv"});

  // Naming nothing that can be told: uncertain.
  input.RequestedPath = "  ";
  db_.SetActiveInput(input);
  EXPECT_TRUE(Protected().error().SameAs(api::ErrActiveInputBusy));

  // Active, with its input record and its workflow's sources.
  db_.Exec("INSERT INTO input_records VALUES ('input_1', ' /media/input.mkv ', 'v1', x'00', 't')");
  db_.SetActiveInput(ActiveInputFor("wf-a"));
  EXPECT_EQ(*Protected(), (std::vector<std::string>{"/media/Film.2001.mkv", "/media/input.mkv"}));

  // Its workflow's ownership no longer matches the state: uncertain.
  db_.Exec("UPDATE release_workflow_ownership SET revision = 9");
  EXPECT_TRUE(Protected().error().SameAs(api::ErrActiveInputBusy));
}

TEST_F(HistoryTest, LiveWorkAndOpenOutcomesProtectTheirWorkflowsSources) {
  db_.AddWorkflow("wf-run", "/media/run.mkv");
  db_.AddWorkflow("wf-lease", "/media/lease.mkv");
  db_.AddWorkflow("wf-past", "/media/past.mkv");
  db_.AddWorkflow("wf-effect", "/media/effect.mkv");
  db_.AddWorkflow("wf-fence", "/media/fence.mkv");
  db_.AddWorkflow("wf-done", "/media/done.mkv");
  db_.AddOperation("wf-run", "op-1", "running");
  db_.AddOperation("wf-lease", "op-1", "completed");
  db_.AddWork("wf-lease", "op-1", Time::Now().Add(std::chrono::hours(1)));
  db_.AddOperation("wf-past", "op-1", "failed");
  db_.AddWork("wf-past", "op-1", Time::Now().Add(-std::chrono::seconds(1)));
  db_.AddEffect("wf-effect", "e-1", "unknown");
  db_.AddFence("wf-fence", "d1", "started");
  db_.AddEffect("wf-done", "e-2", "succeeded");
  db_.AddFence("wf-done", "d2", "succeeded");
  auto paths = Protected();
  ASSERT_TRUE(paths) << paths.error().message();
  EXPECT_EQ(*paths,
            (std::vector<std::string>{"/media/effect.mkv", "/media/fence.mkv", "/media/lease.mkv", "/media/run.mkv"}));

  // A queued operation of a workflow that records no source makes protection uncertain.
  db_.AddWorkflow("wf-nothing", "");
  db_.AddOperation("wf-nothing", "op-1", "queued");
  EXPECT_TRUE(Protected().error().SameAs(api::ErrActiveInputBusy));
}

TEST_F(HistoryTest, ArtifactPathsAndTheCleanupSnapshot) {
  db_.SeedContent("/media/a.mkv", "a");
  db_.SeedContent("/media/b.mkv", "b");
  db_.Exec("UPDATE screenshot_slots SET image_path = '  ' WHERE source_path = '/media/b.mkv'");
  auto artifacts = history().ListStoredHistoryArtifactPaths(ctx_);
  ASSERT_TRUE(artifacts) << artifacts.error().message();
  std::sort(artifacts->begin(), artifacts->end());
  EXPECT_EQ(*artifacts,
            (std::vector<std::string>{"/img/a-reuse.png", "/img/a-slot.png", "/img/a-variant.png", "/img/a.png",
                                      "/img/b-reuse.png", "/img/b-variant.png", "/img/b.png"}));

  db_.AddWorkflow("wf-a", "/media/a.mkv");
  db_.AddWorkflow("wf-b", "/media/b.mkv");
  auto snapshot = history().LoadHistoryCleanupSnapshot(ctx_, " /media/a.mkv ");
  ASSERT_TRUE(snapshot) << snapshot.error().message();
  ASSERT_TRUE(snapshot->Metadata);
  EXPECT_EQ(snapshot->Metadata->Title, "Title a");
  std::sort(snapshot->ArtifactPaths.begin(), snapshot->ArtifactPaths.end());
  EXPECT_EQ(snapshot->ArtifactPaths,
            (std::vector<std::string>{"/img/a-reuse.png", "/img/a-slot.png", "/img/a-variant.png", "/img/a.png"}));
  EXPECT_EQ(snapshot->WorkflowScopes, (std::vector<api::WorkflowScope>{{"cli", api::WorkflowID("wf-a")}}));

  auto bare = history().LoadHistoryCleanupSnapshot(ctx_, "/media/unknown.mkv");
  ASSERT_TRUE(bare) << bare.error().message();
  EXPECT_FALSE(bare->Metadata);
  EXPECT_TRUE(history().LoadHistoryCleanupSnapshot(ctx_, " ").error().SameAs(ErrInvalidInput));

  // Refused while its workflow runs, and while any ownership is uncertain.
  db_.AddOperation("wf-a", "op-1", "running");
  EXPECT_TRUE(history().LoadHistoryCleanupSnapshot(ctx_, "/media/a.mkv").error().SameAs(api::ErrActiveInputBusy));
  db_.Exec("UPDATE release_workflow_ownership SET ambiguous = 1 WHERE workflow_id = 'wf-b'");
  auto uncertain = history().LoadHistoryCleanupSnapshot(ctx_, "/media/unknown.mkv");
  ASSERT_FALSE(uncertain);
  EXPECT_TRUE(uncertain.error().Is(ErrWorkflowOwnershipUncertain));
  EXPECT_TRUE(uncertain.error().message().starts_with("db history cleanup workflow scopes: "));
}

}  // namespace history_test
}  // namespace strev::db
