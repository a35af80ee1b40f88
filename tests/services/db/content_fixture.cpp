#include "content_fixture.h"

#include "services/db/active_input_guards.h"

namespace strev::db::testing {

api::PreparedMediaBinding Binding(uint64_t generation, std::string_view fingerprint, std::string_view source) {
  return {std::string(source), std::string(fingerprint), generation, api::MediaCompatibilityKey()};
}

api::Screenshot Shot(std::string_view path, double seconds, std::string_view purpose, std::string_view disc) {
  api::Screenshot s;
  s.ImagePath = std::string(path);
  s.Timestamp = seconds;
  s.FrameNumber = static_cast<int64_t>(seconds * 24);
  s.Width = 1920;
  s.Height = 1080;
  s.Purpose = api::ScreenshotPurpose(purpose);
  s.DiscID = std::string(disc);
  s.CapturedAt = Time::FromCivil(2026, 3, 14, 12, 0, 0);
  return s;
}

api::ScreenshotFinalSelection Selection(std::string_view path, int64_t order, std::string_view source,
                                        std::string_view disc) {
  api::ScreenshotFinalSelection s;
  s.ImagePath = std::string(path);
  s.Order = order;
  s.Source = std::string(source);
  s.DiscID = std::string(disc);
  s.SelectedAt = Time::FromCivil(2026, 3, 14, 12, 5, 0);
  return s;
}

api::UploadedImageLink Hosted(std::string_view path, std::string_view host, std::string_view scope) {
  api::UploadedImageLink link;
  link.ImagePath = std::string(path);
  link.Host = std::string(host);
  link.UsageScope = std::string(scope);
  link.ImgURL = fmt::format("https://{}.example/i/{}", host, path.substr(path.rfind('/') + 1));
  link.SizeBytes = 2048;
  link.UploadedAt = Time::FromCivil(2026, 3, 14, 13, 0, 0);
  return link;
}

ContentDB::ContentDB(const TempDir& dir, api::Logger* logger) : path_(dir.File("db.sqlite")) {
  auto opened = OpenWithLoggerContext(Context::Background(), path_, logger);
  EXPECT_TRUE(opened) << opened.error().message();
  if (!opened) return;
  repo_ = std::move(*opened);
  auto migrated = repo_->MigrateContext(Context::Background());
  EXPECT_TRUE(migrated) << migrated.error().message();
  raw_ = OpenRaw(path_);
  media_ = std::make_unique<MediaStore>(repo_.get());
  reuse_ = std::make_unique<MediaReuseStore>(repo_.get());
  evidence_ = std::make_unique<MetadataEvidenceStore>(repo_.get());
  uploads_ = std::make_unique<UploadHistoryStore>(repo_.get());
  history_ = std::make_unique<HistoryStore>(repo_.get());
  release_ = std::make_unique<ReleaseStateStore>(repo_.get());
  workflows_ = std::make_unique<WorkflowStore>(repo_.get());
}

void ContentDB::SetCurrentGeneration(uint64_t generation, std::string_view source) {
  Exec(fmt::format("INSERT INTO prepared_release_current (source_path, generation, source_fingerprint, "
                   "fact_instruction_fingerprint, policy_fingerprint, contract_version, source_json, naming_json, "
                   "episode_json, media_json, disc_json, assessments_json, prepared_at) "
                   "VALUES ('{}', {}, '', '', '', '', '', '', '', '', '', '', '') "
                   "ON CONFLICT(source_path) DO UPDATE SET generation = excluded.generation",
                   source, generation));
}

void ContentDB::Exec(std::string_view sql) { Script(*raw_, sql); }

int64_t ContentDB::Count(std::string_view table) {
  return QueryInt(*raw_, fmt::format("SELECT COUNT(*) FROM {}", table));
}

void ContentDB::SetActiveInput(const api::ActiveInputRecord& record) {
  auto written = repo_->withWriteTx(Context::Background(), "test active input",
                                    [&](Conn& tx) { return writeActiveInput(Context::Background(), tx, record); });
  ASSERT_TRUE(written) << written.error().message();
}

}  // namespace strev::db::testing
