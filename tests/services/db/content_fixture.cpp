#include "content_fixture.h"

#include "services/db/active_input_guards.h"
#include "workflow_fixture.h"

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
  Exec("PRAGMA foreign_keys = ON");  // deletes by SQL cascade as the store's own do
  media_ = std::make_unique<MediaStore>(repo_.get());
  reuse_ = std::make_unique<MediaReuseStore>(repo_.get());
  evidence_ = std::make_unique<MetadataEvidenceStore>(repo_.get());
  uploads_ = std::make_unique<UploadHistoryStore>(repo_.get());
  history_ = std::make_unique<HistoryStore>(repo_.get());
  release_ = std::make_unique<ReleaseStateStore>(repo_.get());
  workflows_ = std::make_unique<WorkflowStore>(repo_.get());
}

void ContentDB::SetCurrentGeneration(uint64_t generation, std::string_view source) {
  Exec(
      fmt::format("INSERT INTO prepared_release_current (source_path, generation, source_fingerprint, "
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

// The per-source tables with their path columns, and the tombstones.
const std::vector<std::pair<std::string, std::string>>& contentTables() {
  static const std::vector<std::pair<std::string, std::string>> tables = {
      {"dvd_dudivedod", "source_path"},
      {"prepared_release_current", "source_path"},
      {"metadata_evidence", "source_path"},
      {"external_metadata", "source_path"},
      {"external_ids", "source_path"},
      {"release_overrides", "source_path"},
      {"description_overrides", "source_path"},
      {"description_reusable", "source_path"},
      {"playlist_selections", "source_path"},
      {"tracker_metadata", "source_path"},
      {"tracker_rule_failures", "source_path"},
      {"screenshot_final_selections", "source_path"},
      {"screenshots", "source_path"},
      {"screenshot_slot_variants", "source_path"},
      {"screenshot_slots", "source_path"},
      {"uploaded_images", "source_path"},
      {"media_reusable_hosted_links", "source_path"},
      {"media_reusable_assets", "source_path"},
      {"media_reusable_commits", "source_path"},
      {"input_records", "canonical_path"},
      {"upload_records", "source_path"},
      {"file_metadata", "path"},
      {"media_reusable_tombstones", "source_path"}};
  return tables;
}

void ContentDB::SeedContent(std::string_view path, std::string_view tag) {
  Exec(fmt::format(R"(
    INSERT INTO dvd_dudivedod (source_path, updated_at) VALUES ('{p}', 't');
    INSERT INTO prepared_release_current VALUES ('{p}', 1, '', '', '', '', '', '', '', '', '', '', '');
    INSERT INTO metadata_evidence VALUES ('{p}', 'fp', 'tmdb', 'k', 'empty', '[]');
    INSERT INTO external_metadata (source_path, updated_at) VALUES ('{p}', 't');
    INSERT INTO external_ids (source_path, updated_at) VALUES ('{p}', 't');
    INSERT INTO release_overrides (source_path, updated_at) VALUES ('{p}', 't');
    INSERT INTO description_overrides (source_path, group_key, description, updated_at) VALUES ('{p}', '', 'd', 't');
    INSERT INTO description_reusable VALUES ('{p}', '{{}}');
    INSERT INTO playlist_selections (source_path, updated_at) VALUES ('{p}', 't');
    INSERT INTO tracker_metadata (source_path, tracker, updated_at) VALUES ('{p}', 'PTP', 't');
    INSERT INTO tracker_rule_failures (source_path, tracker, rule, created_at) VALUES ('{p}', 'PTP', 'r', 't');
    INSERT INTO screenshot_final_selections (source_path, image_path, sort_order, source, selected_at)
      VALUES ('{p}', '/img/{t}.png', 0, 'auto', 't');
    INSERT INTO screenshots (source_path, image_path, timestamp, frame_number, width, height, purpose, captured_at)
      VALUES ('{p}', '/img/{t}.png', 1, 1, 1, 1, 'final', 't');
    INSERT INTO screenshot_slot_variants (source_path, slot_order, host, image_path)
      VALUES ('{p}', 0, 'imgbox', '/img/{t}-variant.png');
    INSERT INTO screenshot_slots (source_path, slot_order, image_path) VALUES ('{p}', 0, '/img/{t}-slot.png');
    INSERT INTO uploaded_images (source_path, image_path, host, uploaded_at) VALUES ('{p}', '/img/{t}.png', 'imgbox', 't');
    INSERT INTO media_reusable_hosted_links (source_path, prepared_media_fingerprint, prepared_generation,
      compatibility_key, capture_fingerprint, content_sha256, host, usage_scope, account_scope, uploaded_at)
      VALUES ('{p}', 'fp', 1, 'key', 'cap-{t}', 'sha-{t}', 'imgbox', 'global', 'a', 't');
    INSERT INTO media_reusable_assets (source_path, prepared_media_fingerprint, prepared_generation,
      compatibility_key, capture_fingerprint, content_sha256, kind, purpose, image_path, captured_at)
      VALUES ('{p}', 'fp', 1, 'key', 'cap-{t}', 'sha-{t}', 'screenshot', 'final', ' /img/{t}-reuse.png ', 't');
    INSERT INTO media_reusable_commits VALUES ('{p}', 'fp', 1, 'wf-{t}', 'm', 1, 't');
    INSERT INTO input_records VALUES ('in-{t}', '{p}', 'v1', x'00', 't');
    INSERT INTO upload_records (tracker, status, created_at, source_path) VALUES ('PTP', 'uploaded', 't', '{p}');
    INSERT INTO file_metadata (path, updated_at, release_title) VALUES ('{p}', 't', 'Title {t}');
    INSERT INTO media_reusable_tombstones VALUES ('{p}', 'key', 'cap-{t}-gone', 'sha', 't'),
                                                 ('', 'key', 'cap-{t}', 'sha-{t}', 't');
  )",
                   fmt::arg("p", path), fmt::arg("t", tag)));
}

int64_t ContentDB::ContentRows(std::string_view path) {
  int64_t rows = 0;
  for (const auto& [table, column] : contentTables()) {
    rows += QueryInt(*raw_, fmt::format("SELECT COUNT(*) FROM {} WHERE {} = '{}'", table, column, path));
  }
  return rows;
}

void ContentDB::AddWorkflow(std::string_view workflow, std::string_view path) {
  Context ctx = Context::Background();
  const std::string payload = path.empty() ? fmt::format(R"({{"Workflow":{{"id":"{}","status":"draft"}}}})", workflow)
                                           : StatePayload(workflow, path);
  auto created = workflows_->CreateReleaseWorkflowState(ctx, StateRecord(workflow, 1, payload));
  ASSERT_TRUE(created) << created.error().message();
}

void ContentDB::AddOperation(std::string_view workflow, std::string_view operation, std::string_view status) {
  Exec(
      fmt::format("INSERT INTO release_workflow_operations (owner_id, workflow_id, operation_id, expected_revision, "
                  "command_fingerprint, command_name, process_epoch, status, sequence, operation_json, started_at, "
                  "updated_at) VALUES ('cli', '{}', '{}', 1, 'fp', 'prepare', 'e', '{}', 1, x'7b7d', 't', 't')",
                  workflow, operation, status));
}

void ContentDB::AddWork(std::string_view workflow, std::string_view operation, const Time& expires, bool completed) {
  Exec(fmt::format("INSERT INTO release_workflow_work VALUES ('cli', '{}', '{}', 'worker', '{}', x'7b7d', 't', {})",
                   workflow, operation, expires.FormatRFC3339Nano(), completed ? "'t'" : "NULL"));
}

void ContentDB::AddEffect(std::string_view workflow, std::string_view effect, std::string_view status) {
  Exec(
      fmt::format("INSERT INTO release_workflow_effects (owner_id, workflow_id, operation_id, effect_id, kind, "
                  "scope_id, semantic_fingerprint, status, started_at, updated_at) VALUES ('cli', '{}', 'op', '{}', "
                  "'image_upload', 'imgbox', 'fp', '{}', 't', 't')",
                  workflow, effect, status));
}

void ContentDB::AddFence(std::string_view workflow, std::string_view digest, std::string_view status) {
  Exec(
      fmt::format("INSERT INTO submission_fences VALUES ('v1', '{}', 'single_file', x'7b7d', 'PTP', 'cli', '{}', "
                  "'op', 'effect', '{}', 't', 't', NULL)",
                  digest, workflow, status));
}

}  // namespace strev::db::testing
