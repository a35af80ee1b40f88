#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "api/active_input.h"
#include "api/capabilities.h"
#include "api/corrections.h"
#include "api/external_effects.h"
#include "api/prepared_release.h"
#include "api/workflow_repository.h"
#include "base/strings.h"
#include "services/db/errors.h"
#include "services/db/sqlite_ports.h"
#include "test_support.h"

namespace strev::db {
namespace sqlite_ports_test {

using testing::RecordingLogger;
using testing::TempDir;

constexpr std::string_view kFilm = "/media/Film.1999.mkv";

api::PreparedRelease Release(std::string_view path, uint64_t generation) {
  api::PreparedRelease r;
  r.Generation = generation;
  r.Source.SourcePath = std::string(path);
  r.Naming.Title = "Film";
  r.Compatibility = {"src-fp", "facts-fp", "policy-fp", std::string(api::kPreparedReleaseContractVersion)};
  r.Identity.SourcePath = std::string(TrimSpace(path));
  r.Identity.Generation = generation;
  r.Identity.Category = api::CanonicalCategory("movie");
  r.Identity.Conflict = api::IdentityConflictStatus("none");
  r.ProviderMetadata.SourcePath = std::string(TrimSpace(path));
  r.ProviderMetadata.Generation = generation;
  r.Assessments.DudivEdodUniqueID = api::UniqueIDStatusPresent;
  r.Assessments.DudivEdodEncodeSettings = api::EncodeSettingsStatusPresent;
  r.Assessments.Naming.Status = api::NamingStatusComplete;
  return r;
}

// The address of the whole object a port pointer belongs to.
template <class Port>
const void* ObjectOf(const std::shared_ptr<Port>& port) {
  return dynamic_cast<const void*>(port.get());
}

class SQLitePortsTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }

  void Open() {
    auto opened = OpenPortsWithLoggerContext(ctx_, dir_.File("strev.db"), logger_);
    ASSERT_TRUE(opened) << opened.error().message();
    ports_ = std::move(*opened);
    ASSERT_TRUE(ports_->MigrateContext(ctx_));
  }

  Context ctx_ = Context::Background();
  TempDir dir_;
  std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
  std::shared_ptr<SQLitePorts> ports_;
};

TEST_F(SQLitePortsTest, OneObjectServesEveryPort) {
  const api::RepositoryCapabilities caps = api::RepositoryCapabilitiesFrom(ports_);
  ASSERT_TRUE(caps.Validate()) << caps.Validate().error().message();

  const void* self = ports_.get();
  const struct {
    const char* name;
    const void* object;
  } cases[] = {
      {"release state", ObjectOf(caps.ReleaseState())},
      {"prepared release", ObjectOf(caps.Prepared())},
      {"metadata evidence", ObjectOf(caps.MetadataEvidence())},
      {"release selection", ObjectOf(caps.Selections())},
      {"history", ObjectOf(caps.History())},
      {"upload ledger", ObjectOf(caps.Uploads())},
      {"tracker state", ObjectOf(caps.Trackers())},
      {"media asset", ObjectOf(caps.Media())},
      {"media reuse", ObjectOf(caps.MediaReuse())},
      {"description reuse", ObjectOf(caps.DescriptionReuse())},
      {"workflow state", ObjectOf(caps.Workflows())},
      {"workflow operations", ObjectOf(std::dynamic_pointer_cast<api::ReleaseWorkflowOperationRepository>(ports_))},
      {"workflow durability", ObjectOf(std::dynamic_pointer_cast<api::ReleaseWorkflowDurabilityRepository>(ports_))},
      {"active input", ObjectOf(std::dynamic_pointer_cast<api::ActiveInputRepository>(ports_))},
      {"submission fences", ObjectOf(std::dynamic_pointer_cast<api::SubmissionFenceRepository>(ports_))},
      {"effect reader", ObjectOf(std::dynamic_pointer_cast<api::ReleaseWorkflowEffectReader>(ports_))},
      {"owner", ObjectOf(std::dynamic_pointer_cast<api::RepositoryOwner>(ports_))},
  };
  for (const auto& c : cases) EXPECT_EQ(c.object, self) << c.name;

  // Whoever holds only the owner can tell that it is this repository.
  std::shared_ptr<api::RepositoryOwner> owner = ports_;
  EXPECT_EQ(std::dynamic_pointer_cast<SQLitePorts>(owner), ports_);
  EXPECT_EQ(ports_->DBPath(), ports_->sqlite().DBPath());
  EXPECT_NE(ports_->sqlite().database(), nullptr);
}

TEST_F(SQLitePortsTest, PortsShareOneDatabase) {
  const api::RepositoryCapabilities caps = api::RepositoryCapabilitiesFrom(ports_);
  api::FileMetadata meta;
  meta.Path = std::string(kFilm);
  meta.Title = "Film";
  ASSERT_TRUE(caps.ReleaseState()->Save(ctx_, meta));
  ASSERT_TRUE(caps.Uploads()->CreateUploadRecord(ctx_, {"AAA", "uploaded", Time::Now(), std::string(kFilm)}));

  auto entries = caps.History()->ListHistoryEntries(ctx_);
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].SourcePath, kFilm);
  EXPECT_EQ((*entries)[0].LatestUploadStatus, "uploaded");

  auto active = std::dynamic_pointer_cast<api::ActiveInputRepository>(ports_)->LoadActiveInput(ctx_);
  EXPECT_TRUE(active) << active.error().message();
}

TEST_F(SQLitePortsTest, PreparedReleasePortCommitsLoadsAndPurges) {
  const std::shared_ptr<api::PreparedReleaseRepository> prepared = api::RepositoryCapabilitiesFrom(ports_).Prepared();
  ASSERT_TRUE(prepared->CommitPreparedRelease(ctx_, Release(kFilm, 1)));
  ASSERT_TRUE(prepared->CommitPreparedRelease(ctx_, Release(kFilm, 2)));
  auto loaded = prepared->LoadPreparedRelease(ctx_, kFilm);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->Generation, 2u);
  EXPECT_FALSE(loaded->PreparedAt.IsZero());

  // The commit with corrections sees the generation the plain commit published.
  auto stale = prepared->CommitPreparedReleaseWithCorrections(
      ctx_, Release(kFilm, 3), api::PreparedGeneration{1}, 0, api::StoredReleaseCorrectionsV1{.Version = 1},
      [](uint64_t) -> Result<api::PreparationCompatibility> { return Release(kFilm, 3).Compatibility; });
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().Is(api::ErrReleaseCorrectionConflict)) << stale.error().message();

  ASSERT_TRUE(prepared->PurgePreparedRelease(ctx_, std::string(" ") + std::string(kFilm) + " "));
  auto gone = prepared->LoadPreparedRelease(ctx_, kFilm);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Is(ErrNotFound)) << gone.error().message();
  // No half of the generation stays behind.
  auto raw = testing::OpenRaw(dir_.File("strev.db"));
  for (const char* table : {"prepared_release_current", "external_ids", "external_metadata"}) {
    EXPECT_EQ(testing::QueryInt(*raw, fmt::format("SELECT COUNT(*) FROM {} WHERE source_path = '{}'", table, kFilm)),
              0)
        << table;
  }
  // Purging a source that has nothing stored succeeds.
  EXPECT_TRUE(prepared->PurgePreparedRelease(ctx_, "/media/Other.mkv"));
}

TEST_F(SQLitePortsTest, PreparedReleasePortRefusesInvalidInput) {
  const std::shared_ptr<api::PreparedReleaseRepository> prepared = api::RepositoryCapabilitiesFrom(ports_).Prepared();
  api::PreparedRelease no_generation = Release(kFilm, 1);
  no_generation.Generation = 0;
  api::PreparedRelease other_identity = Release(kFilm, 1);
  other_identity.Identity.SourcePath = "/media/Else.mkv";
  api::PreparedRelease no_fingerprint = Release(kFilm, 1);
  no_fingerprint.Compatibility.SourceFingerprint = " ";
  api::PreparedRelease blank_source = Release(" ", 1);
  const struct {
    const char* name;
    api::PreparedRelease release;
  } cases[] = {
      {"generation 0", no_generation},
      {"identity of another source", other_identity},
      {"blank source fingerprint", no_fingerprint},
      {"blank source path", blank_source},
  };
  for (const auto& c : cases) {
    auto committed = prepared->CommitPreparedRelease(ctx_, c.release);
    ASSERT_FALSE(committed) << c.name;
    EXPECT_TRUE(committed.error().Is(ErrInvalidInput)) << c.name << ": " << committed.error().message();
  }
  EXPECT_TRUE(prepared->LoadPreparedRelease(ctx_, kFilm).error().Is(ErrNotFound));
  auto blank = prepared->PurgePreparedRelease(ctx_, "  ");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().Is(ErrInvalidInput));
}

TEST_F(SQLitePortsTest, CloseOnceThenReopen) {
  const api::RepositoryCapabilities caps = api::RepositoryCapabilitiesFrom(ports_);
  ASSERT_TRUE(caps.Prepared()->CommitPreparedRelease(ctx_, Release(kFilm, 1)));

  ASSERT_TRUE(ports_->Close());
  EXPECT_TRUE(ports_->Close());
  int closing = 0;
  for (const auto& line : logger_->Lines()) closing += line.message == "db: closing sqlite" ? 1 : 0;
  EXPECT_EQ(closing, 1);

  // The ports of a closed repository refuse work instead of touching a released handle.
  auto after = caps.Prepared()->LoadPreparedRelease(ctx_, kFilm);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message(), "db: repository not initialized");
  auto listed = caps.History()->ListHistoryEntries(ctx_);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), "db: repository not initialized");

  Open();
  auto loaded = api::RepositoryCapabilitiesFrom(ports_).Prepared()->LoadPreparedRelease(ctx_, kFilm);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->Generation, 1u);
}

TEST(SQLitePortsOpenTest, OpenFailuresPassUnchanged) {
  TempDir dir;
  const std::string not_sqlite = dir.File("not.db");
  {
    auto raw = std::fopen(not_sqlite.c_str(), "w");
    ASSERT_NE(raw, nullptr);
    std::fputs("this is not a database file, only some text that fills the header", raw);
    std::fclose(raw);
  }
  const Context ctx = Context::Background();
  auto direct = OpenWithLoggerContext(ctx, not_sqlite, nullptr);
  auto ports = OpenPortsWithLoggerContext(ctx, not_sqlite, nullptr);
  ASSERT_FALSE(direct);
  ASSERT_FALSE(ports);
  EXPECT_EQ(ports.error().message(), direct.error().message());
}

}  // namespace sqlite_ports_test
}  // namespace strev::db
