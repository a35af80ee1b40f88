#include "preparedrelease/corrections.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "pathing/temp_tree.h"
#include "preparedrelease/inspection.h"
#include "preparedrelease/module.h"
#include "services/db/repository.h"
#include "module_fixture.h"

namespace corrections_test {

using namespace strev;
using namespace strev::preparedrelease;
using strev::testing::TempTree;
using strev::preparedrelease::testing::Borrow;
using strev::preparedrelease::testing::NewTestModule;

std::string ToUpperPath(std::string path) {
  for (auto& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return path;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Runs the disabled child test of this binary that writes corrections from another process,
// and waits for it.
int RunWriterProcess(const std::string& db_path, const std::string& source) {
  std::string binary = Env("STREV_TEST_BINARY");
  if (binary.empty()) binary = "/proc/self/exe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("STREV_PR_DB", db_path.c_str(), 1);
    ::setenv("STREV_PR_SOURCE", source.c_str(), 1);
    const char* argv[] = {binary.c_str(), "--gtest_filter=CorrectionsChild.DISABLED_RaiseRevision",
                          "--gtest_also_run_disabled_tests", nullptr};
    ::execv(binary.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The other process: stores a distributor correction at the stored revision.
TEST(CorrectionsChild, DISABLED_RaiseRevision) {
  Context ctx = Context::Background();
  auto repo = db::OpenContext(ctx, Env("STREV_PR_DB"));
  ASSERT_TRUE(repo) << repo.error().message();
  auto stored = (*repo)->LoadReleaseCorrections(ctx, Env("STREV_PR_SOURCE"));
  ASSERT_TRUE(stored) << stored.error().message();
  auto next = stored->Corrections;
  next.Version = 1;
  next.Metadata.Distributor = "Criterion";
  auto swapped = (*repo)->CompareAndSwapReleaseCorrections(ctx, Env("STREV_PR_SOURCE"), stored->Revision, next);
  ASSERT_TRUE(swapped) << swapped.error().message();
}

// The repository's store, with another process writing right after the first load.
class RacedStore final : public Store {
 public:
  RacedStore(db::SQLiteRepository& repo, std::string db_path) : inner_(repo), db_path_(std::move(db_path)) {}
  Result<api::ReleaseCorrectionsSnapshot> LoadReleaseCorrections(const Context& ctx, std::string_view path) override {
    auto got = inner_.LoadReleaseCorrections(ctx, path);
    ++loads;
    if (loads == 1) child_status = RunWriterProcess(db_path_, std::string(path));
    return got;
  }
  Result<api::ReleaseCorrectionsSnapshot> CompareAndSwapReleaseCorrections(
      const Context& ctx, std::string_view path, uint64_t expected, const api::StoredReleaseCorrectionsV1& c) override {
    return inner_.CompareAndSwapReleaseCorrections(ctx, path, expected, c);
  }
  Result<api::PreparedRelease> LoadPreparedRelease(const Context& ctx, std::string_view path) override {
    return inner_.LoadPreparedRelease(ctx, path);
  }
  Result<api::ReleaseCorrectionsSnapshot> UpdateReleaseCorrections(const Context& ctx, std::string_view path,
                                                                   const api::ReleaseCorrectionUpdate& u) override {
    return inner_.UpdateReleaseCorrections(ctx, path, u);
  }
  Result<uint64_t> CommitPreparedReleaseWithCorrections(const Context& ctx, const api::PreparedRelease& release,
                                                        std::optional<api::PreparedGeneration> predecessor,
                                                        uint64_t expected, const api::StoredReleaseCorrectionsV1& c,
                                                        const CompatibilityFunc& compatibility) override {
    return inner_.CommitPreparedReleaseWithCorrections(ctx, release, predecessor, expected, c, compatibility);
  }
  int loads = 0;
  int child_status = -2;

 private:
  RepositoryStore inner_;
  std::string db_path_;
};

class CorrectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.WriteFile("Film/film.mkv", "film");
    db_path_ = tree_.Path("db/strev.db");
    auto repo = db::OpenContext(ctx_, db_path_);
    ASSERT_TRUE(repo) << repo.error().message();
    repo_ = std::move(*repo);
    auto migrated = repo_->MigrateContext(ctx_);
    ASSERT_TRUE(migrated) << migrated.error().message();
  }
  api::ReleaseCorrectionUpdate TagPatch(std::optional<uint64_t> expected) {
    api::ReleaseCorrectionPatch patch;
    patch.Values.ReleaseName.Tag = "GRP";
    patch.ExpectedRevision = expected;
    return {api::ReleaseCorrectionUpdatePatch, {}, patch, std::nullopt};
  }
  api::PrepareInput Input() {
    api::PrepareInput input;
    input.SourcePath = tree_.Path("Film");
    return input;
  }

  TempTree tree_;
  Context ctx_ = Context::Background();
  std::string db_path_;
  std::unique_ptr<db::SQLiteRepository> repo_;
};

TEST_F(CorrectionsTest, LostSwapRetriesOnTheNewRevisionAndWins) {
  RacedStore store(*repo_, db_path_);
  auto module = NewTestModule(Borrow(store));
  auto got = module->ResolveInput(ctx_, Input(), TagPatch(std::nullopt));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(store.child_status, 0);
  EXPECT_EQ(store.loads, 2);
  EXPECT_EQ(got->Corrections.Revision, 2u);
  EXPECT_EQ(got->Corrections.Corrections.ReleaseName.Tag, std::optional<std::string>("GRP"));
  EXPECT_EQ(got->Corrections.Corrections.Metadata.Distributor, std::optional<std::string>("Criterion"));
  EXPECT_EQ(got->Input.Instructions.ReleaseName.Tag, std::optional<std::string>("GRP"));
  EXPECT_EQ(got->Corrections.Corrections.SourceFingerprint, got->SourceFingerprint);
  auto current = module->CorrectionsCurrent(ctx_, tree_.Path("Film"), 2);
  ASSERT_TRUE(current);
  EXPECT_TRUE(*current);
}

TEST_F(CorrectionsTest, PinnedRevisionGetsTheConflictInsteadOfARetry) {
  RacedStore store(*repo_, db_path_);
  auto module = NewTestModule(Borrow(store));
  auto got = module->ResolveInput(ctx_, Input(), TagPatch(0));
  ASSERT_FALSE(got);
  EXPECT_EQ(store.child_status, 0);
  EXPECT_EQ(store.loads, 1);
  EXPECT_TRUE(got.error().Is(api::ErrReleaseCorrectionConflict));
  EXPECT_TRUE(got.error().message().starts_with("prepared release: accept corrections: ")) << got.error().message();
  auto stored = repo_->LoadReleaseCorrections(ctx_, tree_.Path("Film"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Revision, 1u);
  EXPECT_FALSE(stored->Corrections.ReleaseName.Tag.has_value());
}

TEST_F(CorrectionsTest, InheritStoresInstructionValuesAsAnExplicitPatch) {
  auto module = NewTestModule(std::make_shared<RepositoryStore>(*repo_));
  auto input = Input();
  input.Instructions.Identity.TMDBID = 603;
  input.Instructions.Metadata.Title = "Provider owned";
  auto got = module->ResolveInput(ctx_, input, {api::ReleaseCorrectionUpdateInherit, {}, std::nullopt, std::nullopt});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Corrections.Corrections.Identity.TMDBID, std::optional<int64_t>(603));
  EXPECT_FALSE(got->Corrections.Corrections.Metadata.Title.has_value());
  ASSERT_FALSE(got->ExplicitFields.empty());
  EXPECT_EQ(got->ExplicitFields.front().Field, api::CorrectionFieldIdentityTMDB);
}

TEST_F(CorrectionsTest, UnchangedIsJudgedAtTheGivenRevisionAndWritesNothing) {
  auto module = NewTestModule(std::make_shared<RepositoryStore>(*repo_));
  auto first = module->ResolveInput(ctx_, Input(), TagPatch(std::nullopt));
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ(first->Corrections.Revision, 1u);
  // The workflow asks with the effective instructions it holds.
  api::PrepareInput effective = Input();
  effective.Instructions = first->Input.Instructions;
  api::ReleaseCorrectionUpdate inherit{api::ReleaseCorrectionUpdateInherit, {}, std::nullopt, std::nullopt};
  api::ReleaseCorrectionPatch other;
  other.Values.ReleaseName.Tag = "OTHER";
  struct Row {
    const char* name;
    api::ReleaseCorrectionUpdate update;
    uint64_t revision;
    bool unchanged;
  } rows[] = {
      {"same corrections at the stored revision", inherit, 1, true},
      {"stored revision moved on", inherit, 0, false},
      {"patch that changes the tag", {api::ReleaseCorrectionUpdatePatch, {}, other, std::nullopt}, 1, false},
  };
  for (const auto& row : rows) {
    auto got = module->CorrectionsUnchanged(ctx_, effective, row.update, row.revision);
    ASSERT_TRUE(got) << row.name << ": " << got.error().message();
    EXPECT_EQ(*got, row.unchanged) << row.name;
  }
  auto stored = repo_->LoadReleaseCorrections(ctx_, tree_.Path("Film"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Revision, 1u);
  EXPECT_EQ(stored->Corrections.ReleaseName.Tag, std::optional<std::string>("GRP"));
}

// Corrections whose genres were made against TMDB 603, stored at revision 1.
class FinalizeTest : public CorrectionsTest {
 protected:
  void SetUp() override {
    CorrectionsTest::SetUp();
    api::StoredReleaseCorrectionsV1 c{1};
    c.Metadata.Genres = std::vector<std::string>{"Drama"};
    c.Metadata.AlternateTitle = "Alt";
    c.Metadata.Title = "Provider owned";
    c.ContentBindings = std::map<api::CorrectionField, api::ContentBinding>{
        {api::CorrectionFieldMetadataGenres, {"fp", api::CanonicalCategoryMovie, {603}}}};
    auto stored = repo_->CompareAndSwapReleaseCorrections(ctx_, tree_.Path("Film"), 0, c);
    ASSERT_TRUE(stored) << stored.error().message();
    resolved_.Input = Input();
    resolved_.Corrections = *stored;
    resolved_.SourceFingerprint = "fp";
  }
  api::ExternalIdentity Identity(int64_t tmdb) {
    api::ExternalIdentity id;
    id.Category = api::CanonicalCategoryMovie;
    id.TMDBID = tmdb;
    return id;
  }
  uint64_t StoredRevision() {
    auto stored = repo_->LoadReleaseCorrections(ctx_, tree_.Path("Film"));
    EXPECT_TRUE(stored);
    return stored ? stored->Revision : 0;
  }
  api::ResolvedPreparationInput resolved_;
};

TEST_F(FinalizeTest, MatchingIdentityBindsEveryContentValue) {
  auto module = NewTestModule(std::make_shared<RepositoryStore>(*repo_));
  auto got = module->finalizeCorrectionBindings(ctx_, false, resolved_, Identity(603));
  ASSERT_TRUE(got) << got.error().message();
  api::ContentBinding want{"fp", api::CanonicalCategoryMovie, {603}};
  ASSERT_TRUE(got->ContentBindings);
  EXPECT_EQ(got->ContentBindings->at(api::CorrectionFieldMetadataGenres), want);
  EXPECT_EQ(got->ContentBindings->at(api::CorrectionFieldMetadataAlternateTitle), want);
  EXPECT_FALSE(got->Metadata.Title.has_value());
  EXPECT_EQ(StoredRevision(), 1u);  // committed later with the generation
}

TEST_F(FinalizeTest, ChangedIdentityStoresTheStaleMarksOnceAndRefuses) {
  auto module = NewTestModule(std::make_shared<RepositoryStore>(*repo_));
  auto first = module->finalizeCorrectionBindings(ctx_, false, resolved_, Identity(604));
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().Is(api::ErrReleaseCorrectionConflict));
  EXPECT_EQ(first.error().message(), "saved content corrections require confirmation for the current source identity");
  const auto* stale = first.error().As<api::StaleContentCorrectionsError>();
  ASSERT_NE(stale, nullptr);
  EXPECT_EQ(stale->Corrections.Revision, 2u);
  EXPECT_EQ(stale->Corrections.Corrections.StaleContentFields, std::vector{api::CorrectionFieldMetadataGenres});
  EXPECT_EQ(stale->CurrentBinding, (api::ContentBinding{"fp", api::CanonicalCategoryMovie, {604}}));
  EXPECT_EQ(StoredRevision(), 2u);

  // Marks already stored: nothing is written and the error carries the resolved snapshot.
  resolved_.Corrections = stale->Corrections;
  auto again = module->finalizeCorrectionBindings(ctx_, false, resolved_, Identity(604));
  ASSERT_FALSE(again);
  const auto* same = again.error().As<api::StaleContentCorrectionsError>();
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->Corrections, resolved_.Corrections);
  EXPECT_EQ(StoredRevision(), 2u);
}

TEST_F(FinalizeTest, StaleMarksThatLoseTheRaceAreNotRetried) {
  auto module = NewTestModule(std::make_shared<RepositoryStore>(*repo_));
  auto moved = resolved_.Corrections.Corrections;
  moved.Metadata.Distributor = "Criterion";
  ASSERT_TRUE(repo_->CompareAndSwapReleaseCorrections(ctx_, tree_.Path("Film"), 1, moved));
  auto got = module->finalizeCorrectionBindings(ctx_, false, resolved_, Identity(604));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message().starts_with("prepared release: mark stale corrections: ")) << got.error().message();
  EXPECT_EQ(got.error().As<api::StaleContentCorrectionsError>(), nullptr);
  EXPECT_EQ(StoredRevision(), 2u);
}

TEST_F(CorrectionsTest, InheritDropsStoredProviderOwnedTitlesAndWritesThatBack) {
  api::StoredReleaseCorrectionsV1 c{1};
  c.Metadata.Title = "Provider owned";
  c.Metadata.Distributor = "Criterion";
  ASSERT_TRUE(repo_->CompareAndSwapReleaseCorrections(ctx_, tree_.Path("Film"), 0, c));
  auto module = NewTestModule(std::make_shared<RepositoryStore>(*repo_));
  auto got = module->ResolveInput(ctx_, Input(), {api::ReleaseCorrectionUpdateInherit, {}, std::nullopt, std::nullopt});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Corrections.Revision, 2u);
  EXPECT_FALSE(got->Corrections.Corrections.Metadata.Title.has_value());
  EXPECT_EQ(got->Input.Instructions.Metadata.Distributor, std::optional<std::string>("Criterion"));
  EXPECT_TRUE(got->ExplicitFields.empty());
}

TEST_F(CorrectionsTest, InstructionValuesAreCheckedBeforeAnythingIsWritten) {
  auto module = NewTestModule(std::make_shared<RepositoryStore>(*repo_));
  auto repack = Input();
  repack.Instructions.ReleaseName.Repack = "REPACK9";
  auto origin = Input();
  origin.Instructions.Metadata.TrackAudioOrigins =
      std::vector<api::TrackAudioOriginCorrection>{{"a1", api::TrackAudioOrigin("remixed"), "m"}};
  api::ReleaseCorrectionUpdate inherit{api::ReleaseCorrectionUpdateInherit, {}, std::nullopt, std::nullopt};
  api::ReleaseCorrectionUpdate replace{api::ReleaseCorrectionUpdateReplace, {}, std::nullopt, std::nullopt};
  struct Row {
    const char* name;
    api::PrepareInput input;
    api::ReleaseCorrectionUpdate update;
    std::string want_prefix;  // "" when the values pass this check
  } rows[] = {
      {"unsupported repack under inherit", repack, inherit, "prepared release: validate correction values: "},
      {"unsupported repack under replace is blanked", repack, replace, ""},
      {"unknown audio origin under inherit", origin, inherit, "prepared release: validate correction values: "},
      {"unknown audio origin under replace", origin, replace, "prepared release: validate correction values: "},
  };
  for (const auto& row : rows) {
    auto got = module->ResolveInput(ctx_, row.input, row.update);
    std::string message = got ? "" : got.error().message();
    if (row.want_prefix.empty()) {
      EXPECT_FALSE(message.starts_with("prepared release: validate correction values")) << row.name << ": " << message;
    } else {
      EXPECT_TRUE(message.starts_with(row.want_prefix)) << row.name << ": " << message;
    }
  }
  auto stored = repo_->LoadReleaseCorrections(ctx_, tree_.Path("Film"));
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->Corrections.ReleaseName.Repack.has_value());
}

TEST_F(CorrectionsTest, ATrackCorrectionWithoutAPreparedGenerationIsRefused) {
  auto module = NewTestModule(std::make_shared<RepositoryStore>(*repo_));
  api::ReleaseCorrectionPatch patch;
  patch.Values.Metadata.TrackLanguages =
      std::vector<api::TrackLanguageCorrection>{{"s1", std::vector<std::string>{"English"}, "m1"}};
  auto got = module->ResolveInput(ctx_, Input(), {api::ReleaseCorrectionUpdatePatch, {}, patch, std::nullopt});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "release correction conflict for metadata.track_languages track \"s1\": track manifest changed; select a "
            "current inspected track");
  auto stored = repo_->LoadReleaseCorrections(ctx_, tree_.Path("Film"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Revision, 0u);
}

TEST_F(CorrectionsTest, AResolutionWaitsForTheSourceGateOfARunningPreparation) {
  auto module = NewTestModule(std::make_shared<RepositoryStore>(*repo_));
  // A preparation of the same source, spelled in other letter case, holds the gate.
  auto held = module->gates().acquire(ctx_, CanonicalSourceKey(ToUpperPath(tree_.Path("Film"))));
  ASSERT_TRUE(held);
  Context waiting = ctx_.WithCancel();
  std::thread canceller([&] {
    // Bounded: cancels anyway after two seconds so that a fault shows as a failure, not a hang.
    for (int i = 0; i < 2000 && module->gates().waiting(CanonicalSourceKey(tree_.Path("Film"))) < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiting.Cancel();
  });
  auto got = module->ResolveInput(waiting, Input(), TagPatch(std::nullopt));
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "prepared release: resolve input gate: prepared release: wait for source gate: context canceled");
  auto stored = repo_->LoadReleaseCorrections(ctx_, tree_.Path("Film"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Revision, 0u);
  (*held)();
  EXPECT_TRUE(module->ResolveInput(ctx_, Input(), TagPatch(std::nullopt)));
}

TEST(ContentBindingTest, WhatMakesABindingStale) {
  api::ContentBinding previous{"fp", api::CanonicalCategory("movie"), {603, 0, 0, 0, 0}};
  struct Row {
    const char* name;
    api::ContentBinding current;
    bool changed;
  } rows[] = {
      {"same", previous, false},
      {"tmdb 604", {"fp", api::CanonicalCategory("movie"), {604, 0, 0, 0, 0}}, true},
      {"tmdb 0", {"fp", api::CanonicalCategory("movie"), {0, 0, 0, 0, 0}}, true},
      {"other source", {"fp2", api::CanonicalCategory("movie"), {603, 0, 0, 0, 0}}, true},
      {"category tv", {"fp", api::CanonicalCategory("tv"), {603, 0, 0, 0, 0}}, true},
      {"category blank", {"fp", api::CanonicalCategory(""), {603, 0, 0, 0, 0}}, false},
      {"new imdb where none was", {"fp", api::CanonicalCategory("movie"), {603, 5, 0, 0, 0}}, false},
  };
  for (const auto& r : rows) EXPECT_EQ(contentBindingChanged(previous, r.current), r.changed) << r.name;
  api::ContentBinding zero{"", api::CanonicalCategory(""), {0, 0, 0, 0, 0}};
  EXPECT_FALSE(contentBindingChanged(zero, {"x", api::CanonicalCategory("tv"), {1, 1, 1, 1, 1}}));
}

}  // namespace corrections_test
