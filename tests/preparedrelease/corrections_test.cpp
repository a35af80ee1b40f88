#include "preparedrelease/corrections.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "pathing/temp_tree.h"
#include "preparedrelease/module.h"
#include "services/db/repository.h"
#include "module_fixture.h"

namespace corrections_test {

using namespace strev;
using namespace strev::preparedrelease;
using strev::testing::TempTree;
using strev::preparedrelease::testing::Borrow;
using strev::preparedrelease::testing::NewTestModule;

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
