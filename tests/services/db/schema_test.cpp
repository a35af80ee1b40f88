// The schema the registry builds: on a new database, over databases of older shapes (built
// here from SQL), and step by step where a step rewrites or backfills rows.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "services/db/internal/steps.h"
#include "services/db/repository.h"
#include "test_support.h"

namespace strev::db {
namespace schema_test {

using testing::ColumnsOf;
using testing::IndexNames;
using testing::QueryInt;
using testing::QueryText;
using testing::QueryTexts;
using testing::Script;
using testing::TableNames;
using testing::TempDir;

const Context& Bg() {
  static const Context ctx = Context::Background();
  return ctx;
}

// A migrated repository plus a raw connection to inspect it.
struct Store {
  explicit Store(const std::string& path) {
    auto opened = OpenContext(Bg(), path);
    EXPECT_TRUE(opened) << opened.error().message();
    repo = std::move(*opened);
    raw = testing::OpenRaw(path);
  }
  Result<void> Migrate() { return repo->MigrateContext(Bg()); }
  std::unique_ptr<SQLiteRepository> repo;
  std::unique_ptr<Conn> raw;
};

// ---- older shapes ----

// A database as the numbered scheme left it at version 8: the baseline tables in their older
// shapes plus the changes of versions 2 to 8.
constexpr std::string_view kLegacyV4 = R"(
CREATE TABLE file_metadata (
  path TEXT PRIMARY KEY, info_hash TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL,
  disc_type TEXT NOT NULL DEFAULT '', video_path TEXT NOT NULL DEFAULT '', file_list TEXT NOT NULL DEFAULT '[]',
  scene INTEGER NOT NULL DEFAULT 0, scene_name TEXT NOT NULL DEFAULT '', scene_imdb INTEGER NOT NULL DEFAULT 0,
  release_type TEXT NOT NULL DEFAULT '', release_artist TEXT NOT NULL DEFAULT '', release_title TEXT NOT NULL DEFAULT '',
  release_subtitle TEXT NOT NULL DEFAULT '', release_alt TEXT NOT NULL DEFAULT '', release_year INTEGER NOT NULL DEFAULT 0,
  release_month INTEGER NOT NULL DEFAULT 0, release_day INTEGER NOT NULL DEFAULT 0,
  release_source TEXT NOT NULL DEFAULT '', release_resolution TEXT NOT NULL DEFAULT '',
  release_codec TEXT NOT NULL DEFAULT '[]', release_audio TEXT NOT NULL DEFAULT '[]', release_hdr TEXT NOT NULL DEFAULT '[]',
  release_ext TEXT NOT NULL DEFAULT '', release_language TEXT NOT NULL DEFAULT '[]', release_site TEXT NOT NULL DEFAULT '',
  release_genre TEXT NOT NULL DEFAULT '', release_channels TEXT NOT NULL DEFAULT '',
  release_collection TEXT NOT NULL DEFAULT '', release_region TEXT NOT NULL DEFAULT '', release_size TEXT NOT NULL DEFAULT '',
  release_group TEXT NOT NULL DEFAULT '', release_disc TEXT NOT NULL DEFAULT '', release_edition TEXT NOT NULL DEFAULT '[]',
  release_other TEXT NOT NULL DEFAULT '[]', source_size INTEGER NOT NULL DEFAULT 0);
CREATE TABLE upload_records (id INTEGER PRIMARY KEY AUTOINCREMENT, tracker TEXT NOT NULL, status TEXT NOT NULL,
  created_at TEXT NOT NULL, source_path TEXT NOT NULL DEFAULT '');
CREATE INDEX idx_upload_records_status ON upload_records(status);
CREATE INDEX idx_upload_records_source_path ON upload_records(source_path);
CREATE TABLE tracker_metadata (source_path TEXT NOT NULL, tracker TEXT NOT NULL, tracker_id TEXT NOT NULL DEFAULT '',
  info_hash TEXT NOT NULL DEFAULT '', tmdb_id INTEGER NOT NULL DEFAULT 0, imdb_id INTEGER NOT NULL DEFAULT 0,
  tvdb_id INTEGER NOT NULL DEFAULT 0, mal_id INTEGER NOT NULL DEFAULT 0, category TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '', image_urls TEXT NOT NULL DEFAULT '[]', filename TEXT NOT NULL DEFAULT '',
  matched INTEGER NOT NULL DEFAULT 0, updated_at TEXT NOT NULL, PRIMARY KEY (source_path, tracker));
CREATE INDEX idx_tracker_metadata_source_path ON tracker_metadata(source_path);
CREATE TABLE tracker_timestamps (tracker TEXT PRIMARY KEY, updated_at TEXT NOT NULL);
CREATE TABLE external_ids (source_path TEXT PRIMARY KEY, tmdb_id INTEGER NOT NULL DEFAULT 0,
  imdb_id INTEGER NOT NULL DEFAULT 0, tvdb_id INTEGER NOT NULL DEFAULT 0, tvmaze_id INTEGER NOT NULL DEFAULT 0,
  category TEXT NOT NULL DEFAULT '', source_tmdb TEXT NOT NULL DEFAULT '', source_imdb TEXT NOT NULL DEFAULT '',
  source_tvdb TEXT NOT NULL DEFAULT '', source_tvmaze TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL);
CREATE TABLE external_metadata (source_path TEXT PRIMARY KEY, tmdb_json TEXT NOT NULL DEFAULT '',
  imdb_json TEXT NOT NULL DEFAULT '', tvdb_json TEXT NOT NULL DEFAULT '', tvmaze_json TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL);
CREATE INDEX idx_external_ids_source_path ON external_ids(source_path);
CREATE INDEX idx_external_metadata_source_path ON external_metadata(source_path);
CREATE TABLE config_settings (section TEXT PRIMARY KEY, data TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE release_overrides (source_path TEXT PRIMARY KEY, category TEXT, release_type TEXT, release_source TEXT,
  release_resolution TEXT, tag TEXT, service TEXT, edition TEXT, season TEXT, episode TEXT, episode_title TEXT,
  manual_year INTEGER, manual_date TEXT, no_season INTEGER, no_year INTEGER, no_aka INTEGER, no_tag INTEGER,
  no_edition INTEGER, no_dub INTEGER, no_dual INTEGER, dual_audio INTEGER, region TEXT, use_season_episode INTEGER,
  updated_at TEXT NOT NULL);
CREATE TABLE screenshots (source_path TEXT NOT NULL, image_path TEXT NOT NULL PRIMARY KEY, timestamp REAL NOT NULL,
  frame_number INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL, purpose TEXT NOT NULL,
  captured_at TEXT NOT NULL);
CREATE INDEX idx_screenshots_source_path ON screenshots(source_path);
CREATE INDEX idx_screenshots_timestamp ON screenshots(source_path, timestamp);
CREATE TABLE screenshot_final_selections (source_path TEXT NOT NULL, image_path TEXT NOT NULL,
  sort_order INTEGER NOT NULL, source TEXT NOT NULL, selected_at TEXT NOT NULL, PRIMARY KEY (source_path, image_path));
CREATE INDEX idx_screenshot_final_path ON screenshot_final_selections(source_path);
CREATE INDEX idx_screenshot_final_order ON screenshot_final_selections(source_path, sort_order);
CREATE TABLE uploaded_images (id INTEGER PRIMARY KEY AUTOINCREMENT, source_path TEXT NOT NULL,
  image_path TEXT NOT NULL, host TEXT NOT NULL, img_url TEXT NOT NULL DEFAULT '', raw_url TEXT NOT NULL DEFAULT '',
  web_url TEXT NOT NULL DEFAULT '', size_bytes INTEGER NOT NULL DEFAULT 0, uploaded_at TEXT NOT NULL);
CREATE INDEX idx_uploaded_images_source_path ON uploaded_images(source_path);
CREATE INDEX idx_uploaded_images_source_host ON uploaded_images(source_path, host);
CREATE TABLE description_overrides (source_path TEXT PRIMARY KEY, description TEXT, updated_at TEXT);
CREATE INDEX idx_description_overrides_source_path ON description_overrides(source_path);
CREATE TABLE tracker_rule_failures (id INTEGER PRIMARY KEY AUTOINCREMENT, source_path TEXT NOT NULL,
  tracker TEXT NOT NULL, rule TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL);
CREATE INDEX idx_tracker_rule_failures_source_path ON tracker_rule_failures(source_path);
CREATE INDEX idx_tracker_rule_failures_tracker ON tracker_rule_failures(tracker);
CREATE TABLE playlist_selections (source_path TEXT PRIMARY KEY, selected_playlists TEXT NOT NULL DEFAULT '[]',
  use_all BOOLEAN NOT NULL DEFAULT 0, updated_at TEXT NOT NULL);
CREATE INDEX idx_playlist_selections_updated ON playlist_selections(updated_at);
CREATE TABLE dvd_dudivedod (source_path TEXT PRIMARY KEY, ifo_path TEXT NOT NULL DEFAULT '',
  vob_path TEXT NOT NULL DEFAULT '', vob_set TEXT NOT NULL DEFAULT '', width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0, frame_rate TEXT NOT NULL DEFAULT '', scan_type TEXT NOT NULL DEFAULT '',
  resolution TEXT NOT NULL DEFAULT '', high_frame_rate INTEGER NOT NULL DEFAULT 0,
  dudivedod_json TEXT NOT NULL DEFAULT '', dudivedod_text TEXT NOT NULL DEFAULT '',
  vob_dudivedod_raw TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL);
CREATE INDEX idx_dvd_dudivedod_vob_set ON dvd_dudivedod(vob_set);
CREATE INDEX idx_file_metadata_updated_at ON file_metadata(updated_at DESC);
CREATE INDEX idx_upload_records_source_created ON upload_records(source_path, created_at DESC);
PRAGMA user_version = 4;
)";

// Versions 5 to 8 on top of version 4.
constexpr std::string_view kLegacyV5ToV8 = R"(
ALTER TABLE uploaded_images ADD COLUMN usage_scope TEXT NOT NULL DEFAULT 'global';
CREATE INDEX idx_uploaded_images_source_scope ON uploaded_images(source_path, usage_scope);
CREATE UNIQUE INDEX idx_uploaded_images_unique ON uploaded_images(source_path, usage_scope, host, image_path);
CREATE TABLE screenshot_slots (source_path TEXT NOT NULL, slot_order INTEGER NOT NULL,
  source_kind TEXT NOT NULL DEFAULT '', original_key TEXT NOT NULL DEFAULT '', original_url TEXT NOT NULL DEFAULT '',
  original_host TEXT NOT NULL DEFAULT '', image_path TEXT NOT NULL DEFAULT '', from_description INTEGER NOT NULL DEFAULT 0,
  tracker TEXT NOT NULL DEFAULT '', section_kind TEXT NOT NULL DEFAULT '', render_in_screenshots INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (source_path, slot_order));
CREATE INDEX idx_screenshot_slots_source_order ON screenshot_slots(source_path, slot_order);
CREATE INDEX idx_screenshot_slots_source_key ON screenshot_slots(source_path, original_key);
CREATE TABLE screenshot_slot_variants (source_path TEXT NOT NULL, slot_order INTEGER NOT NULL, host TEXT NOT NULL,
  usage_scope TEXT NOT NULL DEFAULT 'global', image_path TEXT NOT NULL DEFAULT '', img_url TEXT NOT NULL DEFAULT '',
  raw_url TEXT NOT NULL DEFAULT '', web_url TEXT NOT NULL DEFAULT '', uploaded_at TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (source_path, slot_order, usage_scope, host));
CREATE INDEX idx_screenshot_slot_variants_source_slot ON screenshot_slot_variants(source_path, slot_order);
CREATE INDEX idx_screenshot_slot_variants_source_scope_host
  ON screenshot_slot_variants(source_path, slot_order, usage_scope, host);
DROP TABLE description_overrides;
CREATE TABLE description_overrides (source_path TEXT NOT NULL, group_key TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL, PRIMARY KEY (source_path, group_key));
CREATE INDEX idx_description_overrides_source_path ON description_overrides(source_path);
CREATE TABLE tracker_cookies (id INTEGER PRIMARY KEY AUTOINCREMENT, tracker_id TEXT NOT NULL,
  cookie_name TEXT NOT NULL, encrypted_value TEXT NOT NULL, nonce TEXT NOT NULL, auth_tag TEXT NOT NULL,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL, UNIQUE (tracker_id, cookie_name));
CREATE INDEX idx_tracker_cookies_tracker_id ON tracker_cookies(tracker_id);
CREATE INDEX idx_tracker_cookies_created_at ON tracker_cookies(created_at);
PRAGMA user_version = 8;
)";

// Column sets and index names of every table of a freshly migrated database.
struct SchemaShape {
  std::map<std::string, std::set<std::string>> columns;
  std::set<std::string> indexes;
};

SchemaShape ShapeOf(Conn& conn) {
  SchemaShape shape;
  for (const std::string& table : TableNames(conn)) {
    const auto cols = ColumnsOf(conn, table);
    shape.columns[table] = {cols.begin(), cols.end()};
  }
  shape.indexes = IndexNames(conn);
  return shape;
}

SchemaShape FreshShape() {
  static const SchemaShape shape = [] {
    TempDir dir;
    Store store(dir.File("fresh.sqlite"));
    EXPECT_TRUE(store.Migrate());
    return ShapeOf(*store.raw);
  }();
  return shape;
}

// ---- a new database ----

TEST(SchemaTest, NewDatabaseHoldsEveryTableAndIndex) {
  TempDir dir;
  Store store(dir.File("db.sqlite"));
  ASSERT_TRUE(store.Migrate());
  Conn& raw = *store.raw;
  EXPECT_EQ(TableNames(raw),
            (std::set<std::string>{
                "active_input", "config_activation", "config_activation_pending", "config_settings",
                "description_overrides", "description_reusable", "dvd_dudivedod", "external_ids", "external_metadata",
                "file_metadata", "input_records", "input_workflow_associations", "media_reusable_assets",
                "media_reusable_commits", "media_reusable_hosted_links", "media_reusable_tombstones",
                "metadata_evidence", "playlist_selections", "prepared_release_current", "release_overrides",
                "release_workflow_continuations", "release_workflow_effects", "release_workflow_events",
                "release_workflow_intents", "release_workflow_operations", "release_workflow_ownership",
                "release_workflow_receipts", "release_workflow_snapshot_refs", "release_workflow_snapshots",
                "release_workflow_sources", "release_workflow_states", "release_workflow_work", "schema_migrations",
                "screenshot_final_selections", "screenshot_slot_variants", "screenshot_slots", "screenshots",
                "submission_fences", "tracker_auth_state", "tracker_cookies", "tracker_metadata",
                "tracker_rule_failures", "tracker_timestamps", "upload_records", "uploaded_images",
            }));
  const std::set<std::string> want_indexes = {
      // baseline
      "idx_upload_records_status", "idx_upload_records_source_path", "idx_tracker_metadata_source_path",
      "idx_external_ids_source_path", "idx_external_metadata_source_path", "idx_screenshots_source_path",
      "idx_screenshots_timestamp", "idx_screenshot_final_path", "idx_screenshot_final_order",
      "idx_uploaded_images_source_path", "idx_uploaded_images_source_host", "idx_uploaded_images_source_scope",
      "idx_uploaded_images_unique", "idx_description_overrides_source_path", "idx_tracker_rule_failures_source_path",
      "idx_tracker_rule_failures_tracker", "idx_playlist_selections_updated",
      // later steps
      "idx_dvd_dudivedod_vob_set", "idx_file_metadata_updated_at", "idx_upload_records_source_created",
      "idx_prepared_release_current_generation", "idx_tracker_cookies_tracker_id", "idx_tracker_cookies_created_at",
      "idx_tracker_auth_state_tracker_id", "idx_tracker_auth_state_updated_at", "idx_screenshot_slots_source_order",
      "idx_screenshot_slots_source_key", "idx_screenshot_slot_variants_source_slot",
      "idx_screenshot_slot_variants_source_scope_host", "idx_media_reusable_assets_compatibility",
      "idx_media_reusable_tombstones_source_path", "idx_release_workflow_creation_key", "idx_release_workflow_effect_open_scope",
      "idx_release_workflow_retention", "idx_release_workflow_operation_active",
      "idx_release_workflow_operation_idempotency", "idx_release_workflow_operation_retention",
      "idx_release_workflow_events_operation", "idx_release_workflow_effect_semantic",
      "idx_release_workflow_effect_operation", "idx_release_workflow_work_lease", "idx_submission_fences_effect",
      "idx_release_workflow_sources_path", "idx_input_workflow_associations_workflow",
      "idx_release_workflow_snapshot_refs_digest"};
  EXPECT_EQ(IndexNames(raw), want_indexes);

  // Columns that later steps append keep their documented order on a new database.
  auto tail = [&](std::string_view table, size_t n) {
    auto cols = ColumnsOf(raw, table);
    return std::vector<std::string>(cols.end() - static_cast<long>(std::min(n, cols.size())), cols.end());
  };
  EXPECT_EQ(tail("file_metadata", 3), (std::vector<std::string>{"source_size", "release_cut", "release_category"}));
  EXPECT_EQ(tail("screenshots", 7),
            (std::vector<std::string>{"captured_at", "prepared_media_fingerprint", "prepared_generation", "disc_id",
                                      "processing_json", "tonemapping", "content_sha256"}));
  EXPECT_EQ(tail("uploaded_images", 6),
            (std::vector<std::string>{"uploaded_at", "prepared_media_fingerprint", "prepared_generation", "disc_id",
                                      "tonemapping", "content_sha256"}));
  EXPECT_EQ(tail("media_reusable_assets", 4),
            (std::vector<std::string>{"captured_at", "imported", "processing_json", "tonemapping"}));
  EXPECT_EQ(ColumnsOf(raw, "media_reusable_tombstones"),
            (std::vector<std::string>{"source_path", "compatibility_key", "capture_fingerprint", "content_sha256",
                                      "deleted_at"}));
  EXPECT_EQ(tail("tracker_metadata", 3), (std::vector<std::string>{"updated_at", "torrent_url", "image_previews"}));
  EXPECT_EQ(tail("playlist_selections", 1), std::vector<std::string>{"source_fingerprint"});
  EXPECT_EQ(tail("input_workflow_associations", 1), std::vector<std::string>{"hdr_analysis_id"});
  EXPECT_EQ(ColumnsOf(raw, "external_ids").size(), 22u);
  EXPECT_EQ(ColumnsOf(raw, "external_metadata").size(), 11u);
  EXPECT_EQ(ColumnsOf(raw, "release_overrides").size(), 28u);
  EXPECT_EQ(ColumnsOf(raw, "config_activation").size(), 9u);

  // Seed rows, and nothing else.
  EXPECT_EQ(QueryText(raw, "SELECT revision || ' ' || fence || ' ' || CAST(record_json AS TEXT) FROM active_input"),
            "0 0 {\"State\":\"empty\"}");
  EXPECT_EQ(QueryText(raw, "SELECT generation || ' ' || CAST(impacts_json AS TEXT) || ' ' || updated_at || ' ' || "
                           "CAST(failed_impacts_json AS TEXT) FROM config_activation"),
            "0 [] 1970-01-01T00:00:00Z []");
  EXPECT_EQ(QueryInt(raw, "SELECT COUNT(*) FROM file_metadata"), 0);
  EXPECT_EQ(QueryInt(raw, "SELECT COUNT(*) FROM input_workflow_associations"), 0);
}

// ---- legacy databases ----

TEST(SchemaTest, LegacyVersionFourMigratesToTheCurrentShape) {
  TempDir dir;
  Store store(dir.File("db.sqlite"));
  Script(*store.raw, kLegacyV4);
  Script(*store.raw, R"(
    INSERT INTO uploaded_images (source_path, image_path, host, img_url, uploaded_at)
      VALUES ('/src/a', '/img/1.png', 'ptpimg', 'old', '2024-01-01T00:00:00Z'),
             ('/src/a', '/img/1.png', 'ptpimg', 'new', '2024-02-01T00:00:00Z'),
             ('/src/a', '/img/2.png', 'ptpimg', 'other', '2024-02-01T00:00:00Z');
    INSERT INTO description_overrides VALUES ('  /src/a  ', 'desc', '');
    INSERT INTO file_metadata (path, updated_at, release_title) VALUES ('/src/a', '2024-01-01T00:00:00Z', 'Film');
  )");
  ASSERT_TRUE(store.Migrate()) << "migration failed";
  Conn& raw = *store.raw;
  EXPECT_EQ(QueryInt(raw, "PRAGMA user_version"), 8);
  EXPECT_EQ(QueryInt(raw, "SELECT COUNT(*) FROM schema_migrations"), 48);
  const SchemaShape fresh = FreshShape();
  const SchemaShape got = ShapeOf(raw);
  for (const auto& [table, columns] : fresh.columns) EXPECT_EQ(got.columns.at(table), columns) << table;
  EXPECT_EQ(got.indexes, fresh.indexes);

  // Duplicates that the unique index forbids: the newest row stays.
  EXPECT_EQ(QueryTexts(raw, "SELECT image_path || ' ' || img_url || ' ' || usage_scope FROM uploaded_images ORDER BY id"),
            (std::vector<std::string>{"/img/1.png new global", "/img/2.png other global"}));
  // The older description overrides were rebuilt with a group key and a trimmed path.
  EXPECT_EQ(QueryText(raw, "SELECT source_path || '|' || group_key || '|' || description FROM description_overrides"),
            "/src/a||desc");
  const std::string stamped = QueryText(raw, "SELECT updated_at FROM description_overrides");
  EXPECT_EQ(stamped.size(), std::string("2026-01-01T00:00:00.000000000Z").size()) << stamped;
  EXPECT_TRUE(Time::ParseRFC3339(stamped)) << stamped;
  EXPECT_EQ(QueryText(raw, "SELECT release_title || release_category || release_cut FROM file_metadata"), "Film[]");
}

TEST(SchemaTest, LegacyVersionEightRecordsItsStepsWithoutRunningThem) {
  TempDir dir;
  Store store(dir.File("db.sqlite"));
  Script(*store.raw, kLegacyV4);
  Script(*store.raw, kLegacyV5ToV8);
  Script(*store.raw, R"(
    INSERT INTO external_ids (source_path, tmdb_id, imdb_id, category, updated_at)
      VALUES ('/movie', 603, 0, 'movie', 'x'), ('/anime', 0, 0, 'tv', 'x'), ('/broken', 0, 0, '', 'x'),
             ('/zero', 0, 0, '', 'x');
    INSERT INTO external_metadata (source_path, tmdb_json, updated_at)
      VALUES ('/anime', '{"MALID": 21, "Title": "A"}', 'x'), ('/broken', '{not json', 'x'),
             ('/zero', '{"MALID": 0}', 'x');
    INSERT INTO tracker_rule_failures (source_path, tracker, rule, created_at) VALUES ('/movie', 'PTP', 'r1', 'x');
    INSERT INTO release_overrides (source_path, category, no_year, updated_at) VALUES ('/movie', 'movie', 1, 'x');
  )");
  ASSERT_TRUE(store.Migrate());
  Conn& raw = *store.raw;
  EXPECT_EQ(QueryInt(raw, "SELECT COUNT(*) FROM schema_migrations"), 48);
  const SchemaShape fresh = FreshShape();
  const SchemaShape got = ShapeOf(raw);
  for (const auto& [table, columns] : fresh.columns) EXPECT_EQ(got.columns.at(table), columns) << table;
  EXPECT_EQ(got.indexes, fresh.indexes);

  // MAL ids come from valid TMDB documents only; provenance of older rows is "legacy".
  EXPECT_EQ(QueryTexts(raw,
                       "SELECT source_path || ' ' || mal_id || ' ' || source_mal || '|' || source_tmdb || '|' || "
                       "source_imdb || '|' || category_provenance || '|' || contract_version FROM external_ids "
                       "ORDER BY source_path"),
            (std::vector<std::string>{
                "/anime 21 tmdb|||legacy|legacy",
                "/broken 0 ||||legacy",
                "/movie 0 |legacy||legacy|legacy",
                "/zero 0 ||||legacy",
            }));
  EXPECT_EQ(QueryText(raw, "SELECT severity || ' ' || disposition || ' ' || authorized FROM tracker_rule_failures"),
            "blocking waivable 0");
  // Older override rows now hold their corrections document at revision 1.
  EXPECT_EQ(QueryText(raw, "SELECT corrections_revision || ' ' || json_extract(corrections_json, '$.version') || ' ' || "
                           "json_extract(corrections_json, '$.releaseName.Category') FROM release_overrides"),
            "1 1 movie");
}

TEST(SchemaTest, BaselineBuildsTheUniqueIndexOverDuplicateRows) {
  // An unversioned database whose hosted-image table predates the unique index.
  TempDir dir;
  Store store(dir.File("db.sqlite"));
  Script(*store.raw, R"(
    CREATE TABLE uploaded_images (id INTEGER PRIMARY KEY AUTOINCREMENT, source_path TEXT NOT NULL,
      image_path TEXT NOT NULL, host TEXT NOT NULL, usage_scope TEXT NOT NULL DEFAULT 'global',
      purpose TEXT NOT NULL DEFAULT 'final', account_scope TEXT NOT NULL DEFAULT '', img_url TEXT NOT NULL DEFAULT '',
      raw_url TEXT NOT NULL DEFAULT '', web_url TEXT NOT NULL DEFAULT '', size_bytes INTEGER NOT NULL DEFAULT 0,
      uploaded_at TEXT NOT NULL);
    INSERT INTO uploaded_images (source_path, image_path, host, img_url, uploaded_at)
      VALUES ('/a', '/1.png', 'h', 'first', 't'), ('/a', '/1.png', 'h', 'second', 't');
  )");
  ASSERT_TRUE(store.Migrate());
  EXPECT_EQ(QueryTexts(*store.raw, "SELECT img_url FROM uploaded_images"), std::vector<std::string>{"second"});
}

TEST(SchemaTest, BaselineFailureNamesTheStatement) {
  TempDir dir;
  Store store(dir.File("db.sqlite"));
  Script(*store.raw, "CREATE TABLE upload_records (id INTEGER PRIMARY KEY, tracker TEXT, status TEXT, created_at TEXT)");
  auto result = store.Migrate();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "db migrate 2026_04_baseline_schema: db bootstrap statement 4: no such column: source_path");
  EXPECT_EQ(TableNames(*store.raw), std::set<std::string>{"upload_records"});
}

// ---- single steps over prepared tables ----

class StepTest : public ::testing::Test {
 protected:
  void SetUp() override { raw_ = testing::OpenRaw(dir_.File("step.sqlite")); }
  TempDir dir_;
  std::unique_ptr<Conn> raw_;
};

TEST_F(StepTest, ReleaseOverrideStepsWithoutTheTable) {
  EXPECT_TRUE(migrateAddReleaseOmissionControls(Bg(), *raw_));
  EXPECT_TRUE(migrateAddReleaseCorrections(Bg(), *raw_));
  auto failed = migrateAddReleaseOverrideUseSeasonEpisode(Bg(), *raw_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "db: no such table: release_overrides");
}

TEST_F(StepTest, RuleDispositionFollowsSeverity) {
  Script(*raw_,
         "CREATE TABLE tracker_rule_failures (id INTEGER PRIMARY KEY AUTOINCREMENT, source_path TEXT NOT NULL, "
         "tracker TEXT NOT NULL, rule TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '', "
         "severity TEXT NOT NULL DEFAULT 'blocking', created_at TEXT NOT NULL);"
         "INSERT INTO tracker_rule_failures (source_path, tracker, rule, severity, created_at) VALUES "
         "('/a', 'T', 'r', 'warning', 'x'), ('/a', 'T', 'r', 'blocking', 'x'), ('/a', 'T', 'r', '', 'x'), "
         "('/a', 'T', 'r', 'fatal', 'x');");
  ASSERT_TRUE(migrateAddTrackerRuleDisposition(Bg(), *raw_));
  EXPECT_EQ(QueryTexts(*raw_, "SELECT disposition || ' ' || authorized FROM tracker_rule_failures ORDER BY id"),
            (std::vector<std::string>{"advisory 0", "waivable 0", "waivable 0", "strict 0"}));
}

TEST_F(StepTest, DescriptionOverridesRebuild) {
  Script(*raw_,
         "CREATE TABLE description_overrides (source_path TEXT PRIMARY KEY, description TEXT, updated_at TEXT);"
         "INSERT INTO description_overrides VALUES ('  /a  ', 'first', '2024-01-01T00:00:00Z');"
         "INSERT INTO description_overrides VALUES ('/a', 'second', NULL);"
         "INSERT INTO description_overrides VALUES ('   ', 'dropped', 'x');"
         "INSERT INTO description_overrides VALUES ('/b', NULL, '2024-03-03T00:00:00Z');");
  ASSERT_TRUE(migrateNormalizeDescriptionOverrides(Bg(), *raw_));
  EXPECT_EQ(QueryTexts(*raw_, "SELECT source_path || '|' || group_key || '|' || description FROM "
                              "description_overrides ORDER BY source_path"),
            (std::vector<std::string>{"/a||second", "/b||"}));
  EXPECT_EQ(QueryText(*raw_, "SELECT updated_at FROM description_overrides WHERE source_path = '/b'"),
            "2024-03-03T00:00:00Z");
  EXPECT_EQ(TableNames(*raw_), std::set<std::string>{"description_overrides"});
  EXPECT_EQ(IndexNames(*raw_), std::set<std::string>{"idx_description_overrides_source_path"});
  // A second run finds the group key and changes nothing.
  ASSERT_TRUE(migrateNormalizeDescriptionOverrides(Bg(), *raw_));
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM description_overrides"), 2);
}

TEST_F(StepTest, UsageScopeBackfillMergesCollidingRows) {
  Script(*raw_,
         "CREATE TABLE uploaded_images (id INTEGER PRIMARY KEY AUTOINCREMENT, source_path TEXT NOT NULL, "
         "image_path TEXT NOT NULL, host TEXT NOT NULL, usage_scope TEXT NOT NULL DEFAULT 'global', "
         "img_url TEXT NOT NULL DEFAULT '', uploaded_at TEXT NOT NULL);"
         "CREATE UNIQUE INDEX idx_uploaded_images_unique ON uploaded_images(source_path, usage_scope, host, image_path);"
         "INSERT INTO uploaded_images (source_path, image_path, host, usage_scope, img_url, uploaded_at) VALUES "
         "('/a', '/1.png', 'h', 'global', 'kept-older', 'x'), ('/a', '/1.png', 'h', '  ', 'blank-newer', 'x'), "
         "('/a', '/2.png', 'h', '', 'alone', 'x'), ('/a', '/2.png', 'h', 'tracker:PTP', 'scoped', 'x');");
  ASSERT_TRUE(migrateBackfillUploadedImageUsageScope(Bg(), *raw_));
  EXPECT_EQ(QueryTexts(*raw_, "SELECT image_path || ' ' || usage_scope || ' ' || img_url FROM uploaded_images ORDER BY id"),
            (std::vector<std::string>{"/1.png global blank-newer", "/2.png global alone", "/2.png tracker:PTP scoped"}));
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_uploaded_images_unique'"), 1);
}

TEST_F(StepTest, TombstonesSurviveTheirRebuild) {
  ASSERT_TRUE(migrateAddMediaReuseAssociations(Bg(), *raw_));
  Script(*raw_, "INSERT INTO media_reusable_tombstones VALUES ('key', 'capture', 'abc', '2024-01-01T00:00:00Z')");
  ASSERT_TRUE(migrateAddReusableMediaTombstoneSources(Bg(), *raw_));
  EXPECT_EQ(QueryText(*raw_, "SELECT '[' || source_path || '] ' || compatibility_key || ' ' || content_sha256 "
                             "FROM media_reusable_tombstones"),
            "[] key abc");
  // Already rebuilt: only the index is ensured.
  ASSERT_TRUE(migrateAddReusableMediaTombstoneSources(Bg(), *raw_));
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM media_reusable_tombstones"), 1);

  // The origin column is added without a check, so an existing one fails the step.
  ASSERT_TRUE(migrateAddReusableMediaOrigin(Bg(), *raw_));
  auto again = migrateAddReusableMediaOrigin(Bg(), *raw_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "db: add reusable media origin: duplicate column name: imported");
}

TEST_F(StepTest, ExternalMetadataCreatedWhenMissing) {
  ASSERT_TRUE(migrateAddAniListExternalMetadata(Bg(), *raw_));
  EXPECT_EQ(ColumnsOf(*raw_, "external_metadata").size(), 11u);
  EXPECT_TRUE(migrateIdentityCandidates(Bg(), *raw_));
  EXPECT_TRUE(migrateImportedScreenshotEvidence(Bg(), *raw_));
  EXPECT_EQ(ColumnsOf(*raw_, "external_metadata").size(), 11u);
}

// ---- workflow tables ----

class WorkflowSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<Store>(dir_.File("db.sqlite"));
    ASSERT_TRUE(store_->Migrate());
    raw_ = store_->raw.get();
    Script(*raw_, "PRAGMA foreign_keys = ON");
  }
  Result<int64_t> Exec(std::string_view sql) { return raw_->Exec(Bg(), sql); }
  void AddState(std::string_view workflow, std::string_view doc, std::string_view updated_at = "2024-01-01T00:00:00Z") {
    auto done = raw_->Exec(Bg(),
                           "INSERT INTO release_workflow_states (owner_id, workflow_id, revision, status, state_json, "
                           "created_at, updated_at) VALUES ('owner', ?, 1, 'active', CAST(? AS BLOB), ?, ?)",
                           {workflow, doc, updated_at, updated_at});
    ASSERT_TRUE(done) << done.error().message();
  }
  void AddOperation(std::string_view workflow, std::string_view op, std::string_view status, std::string_view key,
                    bool want_ok) {
    auto done = raw_->Exec(Bg(),
                           "INSERT INTO release_workflow_operations (owner_id, workflow_id, operation_id, "
                           "expected_revision, idempotency_key, command_fingerprint, command_name, process_epoch, "
                           "status, sequence, operation_json, started_at, updated_at) "
                           "VALUES ('owner', ?, ?, 1, ?, 'fp', 'prepare_release', 'process_x', ?, 1, x'7b7d', 't', 't')",
                           {workflow, op, key, status});
    EXPECT_EQ(done.has_value(), want_ok) << op << (done ? "" : ": " + done.error().message());
  }

  TempDir dir_;
  std::unique_ptr<Store> store_;
  Conn* raw_ = nullptr;
};

TEST_F(WorkflowSchemaTest, OperationConstraintsAndCascades) {
  AddState("wf1", "{}");
  AddOperation("wf1", "op1", "running", "", true);
  AddOperation("wf1", "op2", "queued", "", false);    // one live operation per workflow
  AddOperation("wf1", "op3", "completed", "", true);  // finished ones may sit beside it
  AddOperation("wf1", "op4", "completed", "", true);  // empty keys never collide
  AddOperation("wf1", "op5", "completed", "k1", true);
  AddOperation("wf1", "op6", "completed", "k1", false);  // same command and key
  ASSERT_TRUE(Exec("INSERT INTO release_workflow_work VALUES ('owner', 'wf1', 'op1', 'lease', 't', x'7b7d', 't', NULL)"));
  ASSERT_TRUE(Exec("INSERT INTO release_workflow_events VALUES ('owner', 'wf1', 1, 'e1', 'op1', x'7b7d', 't')"));
  ASSERT_TRUE(Exec("INSERT INTO release_workflow_intents VALUES ('owner', 'wf1', 'k', 'fp', 'goal', x'7b7d', 't')"));
  ASSERT_TRUE(Exec("INSERT INTO release_workflow_continuations VALUES ('owner', 'wf1', 1, x'7b7d', 't')"));
  ASSERT_TRUE(Exec("INSERT INTO release_workflow_effects VALUES ('owner', 'wf1', 'op1', 'ef1', 'tracker_submission', "
                   "'PTP', 'fp', 'started', 't', 't', NULL, 0)"));
  ASSERT_TRUE(Exec("DELETE FROM release_workflow_states WHERE workflow_id = 'wf1'"));
  for (std::string_view table : {"release_workflow_operations", "release_workflow_work", "release_workflow_events",
                                 "release_workflow_intents", "release_workflow_continuations",
                                 "release_workflow_effects"}) {
    EXPECT_EQ(QueryInt(*raw_, fmt::format("SELECT COUNT(*) FROM {}", table)), 0) << table;
  }

  ASSERT_TRUE(Exec("INSERT INTO input_records VALUES ('in1', '/src/a', 'v1', x'00', 't')"));
  ASSERT_TRUE(Exec("INSERT INTO input_workflow_associations (canonical_path, owner_id, source_version, workflow_id, "
                   "updated_at) VALUES ('/src/a', 'owner', 'v1', 'wf9', 't')"));
  ASSERT_TRUE(Exec("DELETE FROM input_records WHERE id = 'in1'"));
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(*) FROM input_workflow_associations"), 0);
}

// The association backfill over stored workflow states (run directly: on a migrated
// database the table already exists, so the rows are cleared first).
class RetainInputWorkflowTest : public WorkflowSchemaTest {
 protected:
  void SetUp() override {
    WorkflowSchemaTest::SetUp();
    ASSERT_TRUE(Exec("INSERT INTO input_records VALUES ('in1', '/src/a', 'v7', x'00', '2024-06-01T00:00:00.5Z')"));
  }
  std::vector<std::string> Backfill() {
    EXPECT_TRUE(Exec("DELETE FROM input_workflow_associations"));
    auto done = migrateRetainInputWorkflow(Bg(), *raw_);
    EXPECT_TRUE(done) << done.error().message();
    return QueryTexts(*raw_,
                      "SELECT canonical_path || ' ' || owner_id || ' ' || workflow_id || ' ' || audio_analysis_id "
                      "|| ' ' || source_version FROM input_workflow_associations ORDER BY canonical_path");
  }
};

std::string StateDoc(std::string_view analyses, std::string_view receipts = "{}") {
  return fmt::format(R"({{"SourcePath":"/src/a","AudioAnalyses":{},"Receipts":{}}})", analyses, receipts);
}

TEST_F(RetainInputWorkflowTest, NewestAnalysisAfterTheInputRecordWins) {
  // Times with different fraction lengths: as text ".1Z" sorts after ".12Z"; as instants it
  // comes first.
  AddState("wf_old", StateDoc(R"({"aa_1":{"createdAt":"2024-06-01T00:00:01.1Z","revision":3}})"));
  AddState("wf_new", StateDoc(R"({"aa_2":{"createdAt":"2024-06-01T00:00:01.12Z","revision":1}})"));
  AddState("wf_stale", StateDoc(R"({"aa_3":{"createdAt":"2024-06-01T00:00:00.4Z","revision":9}})"));
  EXPECT_EQ(Backfill(), std::vector<std::string>{"/src/a owner wf_new aa_2 v7"});
}

TEST_F(RetainInputWorkflowTest, AnalysisSwitchedOffLaterIsNeverChosen) {
  AddState("wf_off", StateDoc(R"({"aa_1":{"createdAt":"2024-07-01T00:00:00Z","revision":2}})",
                              R"({"set_audio_analysis_enabled:1":{"Result":{"workflow":{"revision":5,"audioAnalysisEnabled":false}}}})"));
  AddState("wf_on", StateDoc(R"({"aa_2":{"createdAt":"2024-06-15T00:00:00Z","revision":2}})",
                             R"({"set_audio_analysis_enabled:1":{"Result":{"workflow":{"revision":5,"audioAnalysisEnabled":true}}}})"));
  EXPECT_EQ(Backfill(), std::vector<std::string>{"/src/a owner wf_on aa_2 v7"});
}

TEST_F(RetainInputWorkflowTest, OddDocumentsAreSkipped) {
  AddState("wf_text", "not json at all");
  AddState("wf_array", R"(["x"])");
  AddState("wf_scalar_analyses", R"({"SourcePath":"/src/a","AudioAnalyses":{"aa":"2025-01-01T00:00:00Z"}})");
  AddState("wf_other_path", R"({"SourcePath":"/src/b","AudioAnalyses":{"aa":{"createdAt":"2025-01-01T00:00:00Z"}}})");
  EXPECT_EQ(Backfill(), std::vector<std::string>{});
  // An existing association is left alone.
  AddState("wf_good", StateDoc(R"({"aa":{"createdAt":"2025-01-01T00:00:00Z","revision":1}})"));
  ASSERT_TRUE(Exec("DELETE FROM input_workflow_associations"));
  ASSERT_TRUE(Exec("INSERT INTO input_workflow_associations (canonical_path, owner_id, source_version, workflow_id, "
                   "updated_at) VALUES ('/src/a', 'owner', 'v0', 'kept', 't')"));
  ASSERT_TRUE(migrateRetainInputWorkflow(Bg(), *raw_));
  EXPECT_EQ(QueryText(*raw_, "SELECT workflow_id FROM input_workflow_associations"), "kept");
}

}  // namespace schema_test
}  // namespace strev::db
