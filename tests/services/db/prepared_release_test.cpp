#include <gtest/gtest.h>

#include "api/corrections.h"
#include "api/prepared_release.h"
#include "base/strings.h"
#include "services/db/errors.h"
#include "services/db/repository.h"
#include "test_support.h"

namespace strev::db {
namespace prepared_release_test {

using testing::QueryInt;
using testing::QueryText;
using testing::QueryTexts;
using testing::Script;
using testing::TempDir;

api::PreparedRelease Release(std::string_view path, uint64_t generation) {
  api::PreparedRelease r;
  r.Generation = generation;
  r.Source.SourcePath = std::string(path);
  r.Source.Size = 4096;
  r.Naming.Title = "Film";
  r.Naming.Year = 1999;
  r.Identity.SourcePath = std::string(TrimSpace(path));
  r.Identity.Generation = generation;
  r.Identity.TMDBID = 603;
  r.Identity.Category = api::CanonicalCategory("movie");
  r.Identity.Conflict = api::IdentityConflictStatus("none");
  r.Identity.Provenance.TMDB = api::IdentityProvenance("provider");
  r.ProviderMetadata.SourcePath = std::string(TrimSpace(path));
  r.ProviderMetadata.Generation = generation;
  r.Assessments.DudivEdodUniqueID = api::UniqueIDStatusPresent;
  r.Assessments.DudivEdodEncodeSettings = api::EncodeSettingsStatusPresent;
  r.Assessments.Naming.Status = api::NamingStatusComplete;
  return r;
}

api::StoredReleaseCorrectionsV1 Corrections(std::optional<std::string> category = std::nullopt) {
  api::StoredReleaseCorrectionsV1 c;
  c.Version = 1;
  c.ReleaseName.Category = std::move(category);
  return c;
}

class PreparedReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repo = OpenContext(ctx_, dir_.File("db.sqlite"));
    ASSERT_TRUE(repo) << repo.error().message();
    repo_ = std::move(*repo);
    ASSERT_TRUE(repo_->MigrateContext(ctx_));
    raw_ = testing::OpenRaw(dir_.File("db.sqlite"));
  }

  // A callback that records the revisions it was asked about.
  SQLiteRepository::CompatibilityFunc Compat() {
    return [this](uint64_t revision) -> Result<api::PreparationCompatibility> {
      asked_.push_back(revision);
      return api::PreparationCompatibility{"src-fp", fmt::format("facts-fp-r{}", revision), "policy-fp",
                                           std::string(api::kPreparedReleaseContractVersion)};
    };
  }

  Result<uint64_t> Commit(const api::PreparedRelease& r, std::optional<uint64_t> predecessor, uint64_t expected,
                          const api::StoredReleaseCorrectionsV1& c) {
    return repo_->CommitPreparedReleaseWithCorrections(ctx_, r, predecessor, expected, c, Compat());
  }

  int64_t Rows(std::string_view table) { return QueryInt(*raw_, fmt::format("SELECT COUNT(*) FROM {}", table)); }

  const Context ctx_ = Context::Background();
  TempDir dir_;
  std::unique_ptr<SQLiteRepository> repo_;
  std::unique_ptr<Conn> raw_;
  std::vector<uint64_t> asked_;
};

TEST_F(PreparedReleaseTest, CommitAndLoadRoundTrip) {
  api::PreparedRelease r = Release("/src/film", 1);
  api::TMDBMetadata tmdb;
  tmdb.TMDBID = 603;
  tmdb.Title = "Film";
  r.ProviderMetadata.TMDB = tmdb;
  auto revision = Commit(r, std::nullopt, 0, Corrections("movie"));
  ASSERT_TRUE(revision) << revision.error().message();
  EXPECT_EQ(*revision, 1u);
  EXPECT_EQ(asked_, std::vector<uint64_t>{1});

  auto loaded = repo_->LoadPreparedRelease(ctx_, " /src/film ");
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->Generation, 1u);
  EXPECT_EQ(loaded->Compatibility.FactInstructionFingerprint, "facts-fp-r1");
  EXPECT_EQ(loaded->Naming.Title, "Film");
  EXPECT_EQ(loaded->Identity.TMDBID, 603);
  EXPECT_EQ(loaded->Identity.Provenance.TMDB, api::IdentityProvenance("provider"));
  ASSERT_TRUE(loaded->ProviderMetadata.TMDB.has_value());
  EXPECT_EQ(loaded->ProviderMetadata.TMDB->Title, "Film");
  EXPECT_FALSE(loaded->ProviderMetadata.IMDB.has_value());
  EXPECT_FALSE(loaded->ProviderMetadata.ImportedScreenshotEvidence.has_value());
  EXPECT_EQ(QueryText(*raw_, "SELECT imdb_json FROM external_metadata"), "null");

  // Zero times all took the one preparation time, stored as the same UTC text.
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(DISTINCT t) FROM (SELECT prepared_at AS t FROM prepared_release_current "
                            "UNION ALL SELECT resolved_at FROM external_ids UNION ALL SELECT updated_at FROM "
                            "external_ids UNION ALL SELECT updated_at FROM external_metadata)"),
            1);
  EXPECT_TRUE(loaded->PreparedAt.Equal(loaded->Identity.ResolvedAt));
  EXPECT_TRUE(loaded->PreparedAt.Equal(loaded->ProviderMetadata.UpdatedAt));
  EXPECT_EQ(repo_->LoadReleaseCorrections(ctx_, "/src/film")->Revision, 1u);

  // The next generation replaces the rows; unchanged corrections keep their revision.
  api::PreparedRelease next = Release("/src/film", 2);
  auto second = Commit(next, 1, 1, Corrections("movie"));
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(*second, 1u);
  EXPECT_EQ(asked_.back(), 1u);
  EXPECT_EQ(repo_->LoadPreparedRelease(ctx_, "/src/film")->Generation, 2u);
  EXPECT_EQ(Rows("prepared_release_current"), 1);
}

TEST_F(PreparedReleaseTest, UnchangedCorrectionsWriteNoCorrectionRow) {
  auto revision = Commit(Release("/src/a", 1), std::nullopt, 0, Corrections());
  ASSERT_TRUE(revision) << revision.error().message();
  EXPECT_EQ(*revision, 0u);
  EXPECT_EQ(asked_, std::vector<uint64_t>{0});
  EXPECT_EQ(Rows("release_overrides"), 0);
  EXPECT_EQ(Rows("prepared_release_current"), 1);
}

TEST_F(PreparedReleaseTest, StaleRevisionFailsBeforeTheCallback) {
  for (uint64_t rev = 0; rev < 4; ++rev) {
    ASSERT_TRUE(repo_->CompareAndSwapReleaseCorrections(ctx_, "/src/a", rev, Corrections(fmt::format("c{}", rev))));
  }
  auto stale = Commit(Release("/src/a", 1), std::nullopt, 3, Corrections("tv"));
  ASSERT_FALSE(stale);
  const auto* conflict = stale.error().As<api::CorrectionRevisionConflictError>();
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->Expected, 3u);
  EXPECT_EQ(conflict->Actual, 4u);
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(Rows("prepared_release_current"), 0);
  EXPECT_EQ(repo_->LoadReleaseCorrections(ctx_, "/src/a")->Revision, 4u);
}

TEST_F(PreparedReleaseTest, PredecessorMustStillBeCurrent) {
  auto none = Commit(Release("/src/a", 3), 2, 0, Corrections("movie"));
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(api::ErrReleaseCorrectionConflict));
  EXPECT_EQ(none.error().message(), "prepared predecessor changed: release correction conflict");
  EXPECT_EQ(Rows("release_overrides"), 0);  // nothing of the commit was kept

  ASSERT_TRUE(Commit(Release("/src/a", 3), std::nullopt, 0, Corrections()));
  auto moved = Commit(Release("/src/a", 4), 2, 0, Corrections());
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().Is(api::ErrReleaseCorrectionConflict));
  ASSERT_TRUE(Commit(Release("/src/a", 4), 3, 0, Corrections()));
}

TEST_F(PreparedReleaseTest, PredecessorZeroDemandsThatNoGenerationExists) {
  ASSERT_TRUE(Commit(Release("/src/a", 1), 0, 0, Corrections()));
  // A second first commit, as a process that loaded "none" before the first one committed.
  auto late = Commit(Release("/src/a", 1), 0, 0, Corrections());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "prepared predecessor changed: release correction conflict");
  EXPECT_EQ(repo_->LoadPreparedRelease(ctx_, "/src/a")->Generation, 1u);
}

TEST_F(PreparedReleaseTest, InvalidReleasesWriteNothing) {
  struct Case {
    std::string name;
    std::function<void(api::PreparedRelease&)> spoil;
  };
  const std::vector<Case> cases = {
      {"identity generation differs", [](api::PreparedRelease& r) { r.Identity.Generation = 7; }},
      {"identity conflict empty", [](api::PreparedRelease& r) { r.Identity.Conflict = {}; }},
      {"identity of another path", [](api::PreparedRelease& r) { r.Identity.SourcePath = "/src/other"; }},
      {"metadata generation differs", [](api::PreparedRelease& r) { r.ProviderMetadata.Generation = 2; }},
      {"generation zero", [](api::PreparedRelease& r) {
         r.Generation = 0;
         r.Identity.Generation = 0;
         r.ProviderMetadata.Generation = 0;
       }},
      {"blank path", [](api::PreparedRelease& r) {
         r.Source.SourcePath = "  ";
         r.Identity.SourcePath = "";
         r.ProviderMetadata.SourcePath = "";
       }},
      {"naming status missing", [](api::PreparedRelease& r) { r.Assessments.Naming.Status = {}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api::PreparedRelease r = Release("/src/a", 1);
    c.spoil(r);
    auto got = Commit(r, std::nullopt, 0, Corrections("movie"));
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().SameAs(ErrInvalidInput)) << got.error().message();
  }
  EXPECT_EQ(Rows("release_overrides"), 0);
  EXPECT_EQ(Rows("prepared_release_current"), 0);
  EXPECT_EQ(Rows("external_ids"), 0);

  auto failing = repo_->CommitPreparedReleaseWithCorrections(
      ctx_, Release("/src/a", 1), std::nullopt, 0, Corrections("movie"),
      [](uint64_t) -> Result<api::PreparationCompatibility> { return Error::New("policy unavailable"); });
  EXPECT_EQ(failing.error().message(),
            "db commit prepared release with corrections: compatibility: policy unavailable");
  auto missing = repo_->CommitPreparedReleaseWithCorrections(ctx_, Release("/src/a", 1), std::nullopt, 0,
                                                             Corrections(), nullptr);
  EXPECT_EQ(missing.error().message(),
            "db commit prepared release with corrections: compatibility callback is required");
}

TEST_F(PreparedReleaseTest, EveryRowIsKeyedByTheTrimmedPath) {
  api::PreparedRelease r = Release("  /src/spaced  ", 1);
  auto revision = Commit(r, std::nullopt, 0, Corrections("movie"));
  ASSERT_TRUE(revision) << revision.error().message();
  for (std::string_view table : {"prepared_release_current", "external_ids", "external_metadata",
                                 "release_overrides"}) {
    EXPECT_EQ(QueryTexts(*raw_, fmt::format("SELECT source_path FROM {}", table)),
              std::vector<std::string>{"/src/spaced"})
        << table;
  }
  // The next commit from the loaded state finds its predecessor and its corrections.
  auto loaded = repo_->LoadPreparedRelease(ctx_, "/src/spaced");
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_TRUE(Commit(Release("  /src/spaced  ", 2), loaded->Generation, *revision, Corrections("movie")));
}

TEST_F(PreparedReleaseTest, CorrectionsThatNoLongerNormaliseAreReplacedByTheCommit) {
  // Stored corrections that pin a TMDB id and mark it reset: loading them fails, but a
  // preparation that replaces them commits under their revision.
  Script(*raw_,
         "INSERT INTO release_overrides (source_path, corrections_json, corrections_revision, updated_at) "
         "VALUES ('/src/film', '{\"version\":1,\"identity\":{\"TMDBID\":603},"
         "\"identityResetFields\":[\"identity.tmdb\"]}', 4, 'then')");
  ASSERT_FALSE(repo_->LoadReleaseCorrections(ctx_, "/src/film"));
  auto revision = Commit(Release("/src/film", 1), std::nullopt, 4, Corrections("movie"));
  ASSERT_TRUE(revision) << revision.error().message();
  EXPECT_EQ(*revision, 5u);
  EXPECT_EQ(asked_, std::vector<uint64_t>{5});
  auto loaded = repo_->LoadReleaseCorrections(ctx_, "/src/film");
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->Corrections, Corrections("movie"));
}

TEST_F(PreparedReleaseTest, IdentityCandidatesKeepAbsentApartFromEmptyAndAreDecodedStrictly) {
  api::ExternalIdentityCandidate candidate;
  candidate.Provider = api::IdentityProvider("tmdb");
  candidate.ID = 603;
  candidate.Title = "Film";
  struct Case {
    std::string name;
    std::optional<std::vector<api::ExternalIdentityCandidate>> candidates;
    std::string stored;
  } cases[] = {
      {"absent: no search ran", std::nullopt, "null"},
      {"empty: a search found nothing", std::vector<api::ExternalIdentityCandidate>{}, "[]"},
      {"one candidate", std::vector<api::ExternalIdentityCandidate>{candidate}, ""},
  };
  uint64_t generation = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api::PreparedRelease r = Release("/src/film", ++generation);
    r.ProviderMetadata.IdentityCandidates = c.candidates;
    ASSERT_TRUE(Commit(r, std::nullopt, 0, Corrections()));
    if (!c.stored.empty()) {
      EXPECT_EQ(QueryText(*raw_, "SELECT identity_candidates_json FROM external_metadata"), c.stored);
    }
    auto loaded = repo_->LoadPreparedRelease(ctx_, "/src/film");
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->ProviderMetadata.IdentityCandidates, c.candidates);
  }

  // A stored candidate with a member the record does not declare fails the load, as every
  // provider document does; so does a document that is not a list.
  for (std::string_view document :
       {R"([{"Provider":"tmdb","ID":603,"Undeclared":1}])", R"({"Provider":"tmdb"})"}) {
    Script(*raw_, fmt::format("UPDATE external_metadata SET identity_candidates_json = '{}'", document));
    auto bad = repo_->LoadPreparedRelease(ctx_, "/src/film");
    ASSERT_FALSE(bad) << document;
    EXPECT_TRUE(HasPrefix(bad.error().message(),
                          "db load prepared release: decode identity candidates: db: decode optional JSON: "))
        << bad.error().message();
  }
  // An older row holds the column's default, an empty text: no candidates were recorded.
  Script(*raw_, "UPDATE external_metadata SET identity_candidates_json = ''");
  auto old = repo_->LoadPreparedRelease(ctx_, "/src/film");
  ASSERT_TRUE(old) << old.error().message();
  EXPECT_FALSE(old->ProviderMetadata.IdentityCandidates.has_value());
}

TEST_F(PreparedReleaseTest, LoadChecks) {
  auto blank = repo_->LoadPreparedRelease(ctx_, "   ");
  EXPECT_TRUE(blank.error().SameAs(ErrInvalidInput));
  auto missing = repo_->LoadPreparedRelease(ctx_, "/src/none");
  EXPECT_TRUE(missing.error().SameAs(ErrNotFound));

  ASSERT_TRUE(Commit(Release("/src/a", 4), std::nullopt, 0, Corrections()));
  Script(*raw_, "UPDATE external_ids SET generation = 3");
  auto identity = repo_->LoadPreparedRelease(ctx_, "/src/a");
  EXPECT_EQ(identity.error().message(), "db load prepared release: identity generation mismatch");

  Script(*raw_, "DELETE FROM external_ids");
  auto no_identity = repo_->LoadPreparedRelease(ctx_, "/src/a");
  EXPECT_TRUE(no_identity.error().Is(ErrNotFound));
  EXPECT_EQ(no_identity.error().message(), "db load prepared release: identity missing: not found");

  ASSERT_TRUE(Commit(Release("/src/a", 5), std::nullopt, 0, Corrections()));
  Script(*raw_, "UPDATE external_metadata SET tmdb_json = '{\"TMDBID\": \"not a number\"}'");
  auto bad = repo_->LoadPreparedRelease(ctx_, "/src/a");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(HasPrefix(bad.error().message(), "db load prepared release: decode TMDB metadata: db: decode optional "
                                               "JSON: "))
      << bad.error().message();

  Script(*raw_, "UPDATE external_metadata SET tmdb_json = '{\"TMDBID\": 5, \"Undeclared\": 1}'");
  auto undeclared = repo_->LoadPreparedRelease(ctx_, "/src/a");
  ASSERT_FALSE(undeclared) << "provider documents are decoded strictly";
  EXPECT_EQ(undeclared.error().message(),
            "db load prepared release: decode TMDB metadata: db: decode optional JSON: json: unknown field "
            "\"Undeclared\"");

  Script(*raw_, "UPDATE external_metadata SET tmdb_json = ''; UPDATE prepared_release_current SET generation = 0");
  EXPECT_EQ(repo_->LoadPreparedRelease(ctx_, "/src/a").error().message(),
            "db load prepared release: invalid generation");
}

}  // namespace prepared_release_test
}  // namespace strev::db
