#include <gtest/gtest.h>

#include <limits>

#include "api/apply_corrections.h"
#include "api/corrections.h"
#include "base/strings.h"
#include "services/db/errors.h"
#include "services/db/internal/corrections_tx.h"
#include "services/db/internal/steps.h"
#include "services/db/repository.h"
#include "test_support.h"

namespace strev::db {
namespace corrections_test {

using testing::QueryInt;
using testing::QueryText;
using testing::Script;
using testing::TempDir;

api::StoredReleaseCorrectionsV1 Corrections(std::optional<std::string> category = std::nullopt,
                                            std::optional<bool> no_year = std::nullopt) {
  api::StoredReleaseCorrectionsV1 c;
  c.Version = 1;
  c.ReleaseName.Category = std::move(category);
  c.ReleaseName.NoYear = no_year;
  return c;
}

class CorrectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repo = OpenContext(ctx_, dir_.File("db.sqlite"));
    ASSERT_TRUE(repo) << repo.error().message();
    repo_ = std::move(*repo);
    ASSERT_TRUE(repo_->MigrateContext(ctx_));
    raw_ = testing::OpenRaw(dir_.File("db.sqlite"));
  }

  const Context ctx_ = Context::Background();
  TempDir dir_;
  std::unique_ptr<SQLiteRepository> repo_;
  std::unique_ptr<Conn> raw_;
};

TEST_F(CorrectionsTest, NoRowReadsAsEmptyVersionOne) {
  auto snap = repo_->LoadReleaseCorrections(ctx_, "/src/none");
  ASSERT_TRUE(snap) << snap.error().message();
  EXPECT_EQ(snap->Revision, 0u);
  EXPECT_EQ(snap->Corrections, Corrections());

  // Equal (empty) corrections at revision 0 write nothing.
  auto same = repo_->CompareAndSwapReleaseCorrections(ctx_, "/src/none", 0, Corrections());
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(same->Revision, 0u);
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM release_overrides"), 0);

  // Changed corrections insert the row at revision 1, keyed by the trimmed path.
  auto first = repo_->CompareAndSwapReleaseCorrections(ctx_, "  /src/a  ", 0, Corrections("movie"));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->Revision, 1u);
  EXPECT_EQ(QueryText(*raw_, "SELECT source_path || ' ' || corrections_revision FROM release_overrides"), "/src/a 1");
  auto loaded = repo_->LoadReleaseCorrections(ctx_, "/src/a");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Revision, 1u);
  EXPECT_EQ(loaded->Corrections.ReleaseName.Category, std::optional<std::string>("movie"));
}

TEST_F(CorrectionsTest, RefusedArguments) {
  auto blank = repo_->LoadReleaseCorrections(ctx_, "   ");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().SameAs(ErrInvalidInput));
  auto blank_swap = repo_->CompareAndSwapReleaseCorrections(ctx_, "", 0, Corrections("movie"));
  EXPECT_TRUE(blank_swap.error().SameAs(ErrInvalidInput));
  api::StoredReleaseCorrectionsV1 v2 = Corrections("movie");
  v2.Version = 2;
  auto unsupported = repo_->CompareAndSwapReleaseCorrections(ctx_, "/src/a", 0, v2);
  ASSERT_FALSE(unsupported);
  EXPECT_TRUE(unsupported.error().Is(api::ErrUnsupportedReleaseCorrectionVersion));
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM release_overrides"), 0);
}

TEST_F(CorrectionsTest, StaleRevisionConflictsAndWritesNothing) {
  for (uint64_t rev = 0; rev < 3; ++rev) {
    ASSERT_TRUE(repo_->CompareAndSwapReleaseCorrections(ctx_, "/src/a", rev, Corrections(fmt::format("c{}", rev))));
  }
  const std::string before = QueryText(*raw_, "SELECT corrections_json || updated_at FROM release_overrides");
  auto stale = repo_->CompareAndSwapReleaseCorrections(ctx_, "/src/a", 2, Corrections("tv"));
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().Is(api::ErrReleaseCorrectionConflict));
  const auto* conflict = stale.error().As<api::CorrectionRevisionConflictError>();
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->Expected, 2u);
  EXPECT_EQ(conflict->Actual, 3u);
  EXPECT_EQ(stale.error().message(), "release correction revision 2 does not match current revision 3");
  EXPECT_EQ(QueryText(*raw_, "SELECT corrections_json || updated_at FROM release_overrides"), before);
}

TEST_F(CorrectionsTest, IdenticalCorrectionsKeepRevisionAndTime) {
  Script(*raw_,
         "INSERT INTO release_overrides (source_path, corrections_json, corrections_revision, updated_at) "
         "VALUES ('/src/a', '{\"version\":1,\"releaseName\":{\"Category\":\"movie\"}}', 5, 'then')");
  auto same = repo_->CompareAndSwapReleaseCorrections(ctx_, "/src/a", 5, Corrections("movie"));
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(same->Revision, 5u);
  EXPECT_EQ(QueryText(*raw_, "SELECT updated_at FROM release_overrides"), "then");
}

TEST_F(CorrectionsTest, StoredDocumentProblems) {
  struct Case {
    std::string document;  // SQL literal
    int64_t revision;
    std::string want_prefix;
  };
  const std::vector<Case> cases = {
      {"'{\"version\":2}'", 0, "unsupported release correction version 2"},
      {"''", 0, "db load release corrections: decode: "},
      {"'{\"version\":1}'", -1, "db load release corrections: negative revision"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    Script(*raw_, fmt::format("DELETE FROM release_overrides; INSERT INTO release_overrides (source_path, "
                              "corrections_json, corrections_revision, updated_at) VALUES ('/src/a', {}, {}, 't')",
                              c.document, c.revision));
    auto got = repo_->LoadReleaseCorrections(ctx_, "/src/a");
    ASSERT_FALSE(got);
    EXPECT_TRUE(HasPrefix(got.error().message(), c.want_prefix)) << got.error().message();
  }
  Script(*raw_, "UPDATE release_overrides SET corrections_json = '{\"version\":2}', corrections_revision = 0");
  auto unsupported = repo_->LoadReleaseCorrections(ctx_, "/src/a");
  const auto* payload = unsupported.error().As<api::UnsupportedCorrectionVersionError>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->Version, 2u);
}

// A stored record that no longer normalises (here: it pins a TMDB id and marks the same id as
// reset, which an older build let through). Loading it fails, but the user must still be able
// to throw it away.
class UnnormalisedCorrectionsTest : public CorrectionsTest {
 protected:
  static constexpr std::string_view kRefused =
      "db load release corrections: validate: release correction conflict for identity.tmdb: identity reset "
      "conflicts with a stored value";

  void SetUp() override {
    CorrectionsTest::SetUp();
    Script(*raw_,
           "INSERT INTO release_overrides (source_path, corrections_json, corrections_revision, updated_at) "
           "VALUES ('/src/a', '{\"version\":1,\"identity\":{\"TMDBID\":603},"
           "\"identityResetFields\":[\"identity.tmdb\"]}', 4, 'then')");
  }

  void ExpectLoadRefused() {
    auto load = repo_->LoadReleaseCorrections(ctx_, "/src/a");
    ASSERT_FALSE(load);
    EXPECT_EQ(load.error().message(), kRefused);
  }

  api::ReleaseCorrectionUpdate Update(const api::ReleaseCorrectionUpdateMode& mode) {
    api::ReleaseCorrectionUpdate update;
    update.Mode = mode;
    return update;
  }
};

TEST_F(UnnormalisedCorrectionsTest, ResetAllRecoversTheRow) {
  ExpectLoadRefused();
  auto reset = repo_->UpdateReleaseCorrections(ctx_, " /src/a ", Update(api::ReleaseCorrectionUpdateResetAll));
  ASSERT_TRUE(reset) << reset.error().message();
  EXPECT_EQ(reset->Revision, 5u);
  EXPECT_FALSE(reset->Corrections.Identity.TMDBID.has_value());

  auto loaded = repo_->LoadReleaseCorrections(ctx_, "/src/a");
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->Revision, 5u);
  EXPECT_EQ(loaded->Corrections, reset->Corrections);
  EXPECT_EQ(loaded->Corrections.IdentityResetFields.value_or(std::vector<api::CorrectionField>{}).size(), 6u);
}

TEST_F(UnnormalisedCorrectionsTest, ReplaceRecoversTheRow) {
  api::ReleaseCorrectionUpdate replace = Update(api::ReleaseCorrectionUpdateReplace);
  replace.Values.ReleaseName.Category = "tv";
  auto replaced = repo_->UpdateReleaseCorrections(ctx_, "/src/a", replace);
  ASSERT_TRUE(replaced) << replaced.error().message();
  EXPECT_EQ(replaced->Revision, 5u);
  auto loaded = repo_->LoadReleaseCorrections(ctx_, "/src/a");
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->Corrections.ReleaseName.Category, std::optional<std::string>("tv"));
  EXPECT_FALSE(loaded->Corrections.Identity.TMDBID.has_value());
}

TEST_F(UnnormalisedCorrectionsTest, CompareAndSwapNeedsOnlyTheRevision) {
  // A stale revision is still a conflict, and the row stays as it was.
  auto stale = repo_->CompareAndSwapReleaseCorrections(ctx_, "/src/a", 3, Corrections("movie"));
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().Is(api::ErrReleaseCorrectionConflict)) << stale.error().message();
  ExpectLoadRefused();

  auto swapped = repo_->CompareAndSwapReleaseCorrections(ctx_, "/src/a", 4, Corrections("movie"));
  ASSERT_TRUE(swapped) << swapped.error().message();
  EXPECT_EQ(swapped->Revision, 5u);
  EXPECT_EQ(repo_->LoadReleaseCorrections(ctx_, "/src/a")->Corrections, Corrections("movie"));
}

TEST_F(UnnormalisedCorrectionsTest, UpdatesThatKeepTheStoredRecordStillFail) {
  api::ReleaseCorrectionUpdate patch = Update(api::ReleaseCorrectionUpdatePatch);
  patch.Patch.emplace();
  for (const api::ReleaseCorrectionUpdate& update : {Update(api::ReleaseCorrectionUpdateInherit), patch}) {
    SCOPED_TRACE(update.Mode.str());
    auto got = repo_->UpdateReleaseCorrections(ctx_, "/src/a", update);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), kRefused);
  }
  EXPECT_EQ(QueryText(*raw_, "SELECT corrections_revision || ' ' || updated_at FROM release_overrides"), "4 then");
}

TEST_F(CorrectionsTest, UpdateAppliesTheModeUnderTheStoredRevision) {
  api::ReleaseCorrectionUpdate patch;
  patch.Mode = api::ReleaseCorrectionUpdatePatch;
  patch.Patch.emplace();
  patch.Patch->Values.ReleaseName.Category = "movie";
  auto first = repo_->UpdateReleaseCorrections(ctx_, "/src/a", patch);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->Revision, 1u);
  EXPECT_EQ(first->Corrections.ReleaseName.Category, std::optional<std::string>("movie"));

  // The same patch again changes nothing and keeps the revision.
  auto again = repo_->UpdateReleaseCorrections(ctx_, "/src/a", patch);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->Revision, 1u);

  // A patch that names another revision conflicts.
  patch.Patch->ExpectedRevision = 7;
  auto stale = repo_->UpdateReleaseCorrections(ctx_, "/src/a", patch);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().Is(api::ErrReleaseCorrectionConflict));

  // Version 2 stays refused whatever the mode.
  Script(*raw_, "UPDATE release_overrides SET corrections_json = '{\"version\":2}'");
  api::ReleaseCorrectionUpdate reset;
  reset.Mode = api::ReleaseCorrectionUpdateResetAll;
  auto v2 = repo_->UpdateReleaseCorrections(ctx_, "/src/a", reset);
  ASSERT_FALSE(v2);
  EXPECT_TRUE(v2.error().Is(api::ErrUnsupportedReleaseCorrectionVersion));
  EXPECT_TRUE(repo_->UpdateReleaseCorrections(ctx_, "  ", reset).error().SameAs(ErrInvalidInput));
}

TEST_F(CorrectionsTest, RevisionBeyondTheSignedRangeIsRefused) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  Script(*raw_, fmt::format("INSERT INTO release_overrides (source_path, corrections_json, corrections_revision, "
                            "updated_at) VALUES ('/src/a', '{{\"version\":1}}', {}, 't')",
                            max));
  auto got = repo_->CompareAndSwapReleaseCorrections(ctx_, "/src/a", static_cast<uint64_t>(max), Corrections("tv"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "db write release corrections: revision exceeds sqlite integer range");
}

TEST_F(CorrectionsTest, ConditionalWriteCatchesALostRace) {
  ASSERT_TRUE(repo_->CompareAndSwapReleaseCorrections(ctx_, "/src/a", 0, Corrections("movie")));
  // A writer that read revision 0 and skipped the first check still cannot overwrite.
  auto lost = repo_->withWriteTx(ctx_, "race", [&](Conn& tx) -> Result<void> {
    return writeReleaseCorrectionsTx(ctx_, tx, "/src/a", 0, true, {Corrections("tv"), 1});
  });
  ASSERT_FALSE(lost);
  const auto* conflict = lost.error().As<api::CorrectionRevisionConflictError>();
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->Expected, 0u);
  EXPECT_EQ(conflict->Actual, 1u);
  // One that believed no row existed learns expected + 1.
  auto absent = repo_->withWriteTx(ctx_, "race", [&](Conn& tx) -> Result<void> {
    return writeReleaseCorrectionsTx(ctx_, tx, "/src/a", 7, false, {Corrections("tv"), 8});
  });
  const auto* absent_conflict = absent.error().As<api::CorrectionRevisionConflictError>();
  ASSERT_NE(absent_conflict, nullptr);
  EXPECT_EQ(absent_conflict->Actual, 8u);
  EXPECT_EQ(repo_->LoadReleaseCorrections(ctx_, "/src/a")->Corrections.ReleaseName.Category,
            std::optional<std::string>("movie"));
}

TEST_F(CorrectionsTest, LegacyRowReadsFromItsOverrideColumns) {
  Script(*raw_,
         "INSERT INTO release_overrides (source_path, category, no_year, manual_year, region, updated_at) "
         "VALUES ('/src/legacy', 'movie', 1, 1999, ' EU ', 't')");
  auto snap = repo_->LoadReleaseCorrections(ctx_, "/src/legacy");
  ASSERT_TRUE(snap) << snap.error().message();
  EXPECT_EQ(snap->Revision, 0u);
  const api::ReleaseNameOverrides& name = snap->Corrections.ReleaseName;
  EXPECT_EQ(name.Category, std::optional<std::string>("movie"));
  EXPECT_EQ(name.NoYear, std::optional<bool>(true));
  EXPECT_EQ(name.ManualYear, std::optional<int64_t>(1999));
  EXPECT_EQ(name.Region, std::optional<std::string>(" EU "));  // untrimmed
  EXPECT_FALSE(name.NoSeason.has_value());
  EXPECT_FALSE(name.ThreeD.has_value());
  EXPECT_EQ(snap->Corrections.Version, 1u);
}

// The migration converts older override rows into documents at revision 1.
TEST(LegacyCorrectionsBackfillTest, MigrationStoresDocumentsForOlderRows) {
  TempDir dir;
  const Context ctx = Context::Background();
  auto raw = testing::OpenRaw(dir.File("db.sqlite"));
  Script(*raw,
         "CREATE TABLE release_overrides (source_path TEXT PRIMARY KEY, category TEXT, release_type TEXT, "
         "release_source TEXT, release_resolution TEXT, tag TEXT, service TEXT, edition TEXT, season TEXT, "
         "episode TEXT, episode_title TEXT, manual_year INTEGER, manual_date TEXT, no_season INTEGER, "
         "no_year INTEGER, no_aka INTEGER, no_tag INTEGER, no_edition INTEGER, no_dub INTEGER, no_dual INTEGER, "
         "dual_audio INTEGER, region TEXT, use_season_episode INTEGER, updated_at TEXT NOT NULL);"
         "INSERT INTO release_overrides (source_path, category, no_year, updated_at) VALUES ('/movie', 'movie', 1, 't');"
         "INSERT INTO release_overrides (source_path, season, updated_at) VALUES ('/show', 'S01', 't');");
  ASSERT_TRUE(migrateAddReleaseOmissionControls(ctx, *raw));
  ASSERT_TRUE(migrateAddReleaseCorrections(ctx, *raw));
  EXPECT_EQ(QueryInt(*raw, "SELECT COUNT(*) FROM release_overrides WHERE corrections_revision = 1 AND "
                           "corrections_json IS NOT NULL"),
            2);
  auto stored = loadReleaseCorrectionsTx(ctx, *raw, "/movie");
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_TRUE(stored->exists);
  EXPECT_EQ(stored->snapshot.Revision, 1u);
  EXPECT_EQ(stored->snapshot.Corrections.ReleaseName.Category, std::optional<std::string>("movie"));
  EXPECT_EQ(stored->snapshot.Corrections.ReleaseName.NoYear, std::optional<bool>(true));
  // A second run finds nothing left to convert.
  const std::string before = QueryText(*raw, "SELECT group_concat(corrections_json) FROM release_overrides");
  ASSERT_TRUE(migrateAddReleaseCorrections(ctx, *raw));
  EXPECT_EQ(QueryText(*raw, "SELECT group_concat(corrections_json) FROM release_overrides"), before);
}

}  // namespace corrections_test
}  // namespace strev::db
