// The baseline schema: the fourteen tables of the older layout and their seventeen indexes.
// Every statement is "IF NOT EXISTS", so the step passes over a database that already holds
// them; later steps add what older shapes lack.
#include <array>

#include "services/db/internal/steps.h"

namespace strev::db {

namespace {

constexpr std::array<std::string_view, 31> kBaselineStatements = {
    // 1
    R"(CREATE TABLE IF NOT EXISTS file_metadata (
  path TEXT PRIMARY KEY,
  info_hash TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  disc_type TEXT NOT NULL DEFAULT '',
  video_path TEXT NOT NULL DEFAULT '',
  file_list TEXT NOT NULL DEFAULT '[]',
  scene INTEGER NOT NULL DEFAULT 0,
  scene_name TEXT NOT NULL DEFAULT '',
  scene_imdb INTEGER NOT NULL DEFAULT 0,
  release_type TEXT NOT NULL DEFAULT '',
  release_artist TEXT NOT NULL DEFAULT '',
  release_title TEXT NOT NULL DEFAULT '',
  release_subtitle TEXT NOT NULL DEFAULT '',
  release_alt TEXT NOT NULL DEFAULT '',
  release_year INTEGER NOT NULL DEFAULT 0,
  release_month INTEGER NOT NULL DEFAULT 0,
  release_day INTEGER NOT NULL DEFAULT 0,
  release_source TEXT NOT NULL DEFAULT '',
  release_resolution TEXT NOT NULL DEFAULT '',
  release_codec TEXT NOT NULL DEFAULT '[]',
  release_audio TEXT NOT NULL DEFAULT '[]',
  release_hdr TEXT NOT NULL DEFAULT '[]',
  release_ext TEXT NOT NULL DEFAULT '',
  release_language TEXT NOT NULL DEFAULT '[]',
  release_site TEXT NOT NULL DEFAULT '',
  release_genre TEXT NOT NULL DEFAULT '',
  release_channels TEXT NOT NULL DEFAULT '',
  release_collection TEXT NOT NULL DEFAULT '',
  release_region TEXT NOT NULL DEFAULT '',
  release_size TEXT NOT NULL DEFAULT '',
  release_group TEXT NOT NULL DEFAULT '',
  release_disc TEXT NOT NULL DEFAULT '',
  release_edition TEXT NOT NULL DEFAULT '[]',
  release_other TEXT NOT NULL DEFAULT '[]',
  source_size INTEGER NOT NULL DEFAULT 0
))",
    // 2
    R"(CREATE TABLE IF NOT EXISTS upload_records (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tracker TEXT NOT NULL,
  status TEXT NOT NULL,
  created_at TEXT NOT NULL,
  source_path TEXT NOT NULL DEFAULT ''
))",
    // 3
    "CREATE INDEX IF NOT EXISTS idx_upload_records_status ON upload_records(status)",
    // 4
    "CREATE INDEX IF NOT EXISTS idx_upload_records_source_path ON upload_records(source_path)",
    // 5
    R"(CREATE TABLE IF NOT EXISTS tracker_metadata (
  source_path TEXT NOT NULL,
  tracker TEXT NOT NULL,
  tracker_id TEXT NOT NULL DEFAULT '',
  info_hash TEXT NOT NULL DEFAULT '',
  tmdb_id INTEGER NOT NULL DEFAULT 0,
  imdb_id INTEGER NOT NULL DEFAULT 0,
  tvdb_id INTEGER NOT NULL DEFAULT 0,
  mal_id INTEGER NOT NULL DEFAULT 0,
  category TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  image_urls TEXT NOT NULL DEFAULT '[]',
  filename TEXT NOT NULL DEFAULT '',
  matched INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (source_path, tracker)
))",
    // 6
    "CREATE INDEX IF NOT EXISTS idx_tracker_metadata_source_path ON tracker_metadata(source_path)",
    // 7
    R"(CREATE TABLE IF NOT EXISTS tracker_timestamps (
  tracker TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL
))",
    // 8
    R"(CREATE TABLE IF NOT EXISTS external_ids (
  source_path TEXT PRIMARY KEY,
  generation INTEGER NOT NULL DEFAULT 0,
  tmdb_id INTEGER NOT NULL DEFAULT 0,
  imdb_id INTEGER NOT NULL DEFAULT 0,
  tvdb_id INTEGER NOT NULL DEFAULT 0,
  tvmaze_id INTEGER NOT NULL DEFAULT 0,
  mal_id INTEGER NOT NULL DEFAULT 0,
  category TEXT NOT NULL DEFAULT '',
  source_tmdb TEXT NOT NULL DEFAULT '',
  source_imdb TEXT NOT NULL DEFAULT '',
  source_tvdb TEXT NOT NULL DEFAULT '',
  source_tvmaze TEXT NOT NULL DEFAULT '',
  source_mal TEXT NOT NULL DEFAULT '',
  category_provenance TEXT NOT NULL DEFAULT '',
  override_json TEXT NOT NULL DEFAULT '{}',
  conflict_status TEXT NOT NULL DEFAULT 'none',
  source_fingerprint TEXT NOT NULL DEFAULT '',
  intent_fingerprint TEXT NOT NULL DEFAULT '',
  contract_version TEXT NOT NULL DEFAULT 'legacy',
  dependency_json TEXT NOT NULL DEFAULT '{}',
  resolved_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
))",
    // 9
    R"(CREATE TABLE IF NOT EXISTS external_metadata (
  source_path TEXT PRIMARY KEY,
  generation INTEGER NOT NULL DEFAULT 0,
  tmdb_json TEXT NOT NULL DEFAULT '',
  imdb_json TEXT NOT NULL DEFAULT '',
  tvdb_json TEXT NOT NULL DEFAULT '',
  tvmaze_json TEXT NOT NULL DEFAULT '',
  anilist_json TEXT NOT NULL DEFAULT '',
  bluray_json TEXT NOT NULL DEFAULT '',
  imported_screenshot_evidence_json TEXT NOT NULL DEFAULT '',
  identity_candidates_json TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
))",
    // 10
    "CREATE INDEX IF NOT EXISTS idx_external_ids_source_path ON external_ids(source_path)",
    // 11
    "CREATE INDEX IF NOT EXISTS idx_external_metadata_source_path ON external_metadata(source_path)",
    // 12
    R"(CREATE TABLE IF NOT EXISTS config_settings (
  section TEXT PRIMARY KEY,
  data TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
    // 13
    R"(CREATE TABLE IF NOT EXISTS release_overrides (
  source_path TEXT PRIMARY KEY,
  category TEXT,
  release_type TEXT,
  release_source TEXT,
  release_resolution TEXT,
  tag TEXT,
  service TEXT,
  edition TEXT,
  season TEXT,
  episode TEXT,
  episode_title TEXT,
  manual_year INTEGER,
  manual_date TEXT,
  no_season INTEGER,
  no_year INTEGER,
  no_aka INTEGER,
  no_tag INTEGER,
  no_episode_title INTEGER,
  no_distributor INTEGER,
  no_edition INTEGER,
  no_dub INTEGER,
  no_dual INTEGER,
  dual_audio INTEGER,
  region TEXT,
  use_season_episode INTEGER,
  corrections_json TEXT,
  corrections_revision INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
))",
    // 14
    R"(CREATE TABLE IF NOT EXISTS screenshots (
  source_path TEXT NOT NULL,
  image_path TEXT NOT NULL PRIMARY KEY,
  timestamp REAL NOT NULL,
  frame_number INTEGER NOT NULL,
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  purpose TEXT NOT NULL,
  captured_at TEXT NOT NULL
))",
    // 15
    "CREATE INDEX IF NOT EXISTS idx_screenshots_source_path ON screenshots(source_path)",
    // 16
    "CREATE INDEX IF NOT EXISTS idx_screenshots_timestamp ON screenshots(source_path, timestamp)",
    // 17
    R"(CREATE TABLE IF NOT EXISTS screenshot_final_selections (
  source_path TEXT NOT NULL,
  image_path TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  source TEXT NOT NULL,
  selected_at TEXT NOT NULL,
  PRIMARY KEY (source_path, image_path)
))",
    // 18
    "CREATE INDEX IF NOT EXISTS idx_screenshot_final_path ON screenshot_final_selections(source_path)",
    // 19
    "CREATE INDEX IF NOT EXISTS idx_screenshot_final_order ON screenshot_final_selections(source_path, sort_order)",
    // 20
    R"(CREATE TABLE IF NOT EXISTS uploaded_images (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_path TEXT NOT NULL,
  image_path TEXT NOT NULL,
  host TEXT NOT NULL,
  usage_scope TEXT NOT NULL DEFAULT 'global',
  purpose TEXT NOT NULL DEFAULT 'final',
  account_scope TEXT NOT NULL DEFAULT '',
  img_url TEXT NOT NULL DEFAULT '',
  raw_url TEXT NOT NULL DEFAULT '',
  web_url TEXT NOT NULL DEFAULT '',
  size_bytes INTEGER NOT NULL DEFAULT 0,
  uploaded_at TEXT NOT NULL
))",
    // 21
    "CREATE INDEX IF NOT EXISTS idx_uploaded_images_source_path ON uploaded_images(source_path)",
    // 22
    "CREATE INDEX IF NOT EXISTS idx_uploaded_images_source_host ON uploaded_images(source_path, host)",
    // 23
    "CREATE INDEX IF NOT EXISTS idx_uploaded_images_source_scope ON uploaded_images(source_path, usage_scope)",
    // 24
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_uploaded_images_unique "
    "ON uploaded_images(source_path, usage_scope, host, image_path)",
    // 25
    R"(CREATE TABLE IF NOT EXISTS description_overrides (
  source_path TEXT NOT NULL,
  group_key TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  PRIMARY KEY (source_path, group_key)
))",
    // 26
    "CREATE INDEX IF NOT EXISTS idx_description_overrides_source_path ON description_overrides(source_path)",
    // 27
    R"(CREATE TABLE IF NOT EXISTS tracker_rule_failures (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_path TEXT NOT NULL,
  tracker TEXT NOT NULL,
  rule TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  severity TEXT NOT NULL DEFAULT 'blocking',
  disposition TEXT NOT NULL DEFAULT 'waivable',
  authorized INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
))",
    // 28
    "CREATE INDEX IF NOT EXISTS idx_tracker_rule_failures_source_path ON tracker_rule_failures(source_path)",
    // 29
    "CREATE INDEX IF NOT EXISTS idx_tracker_rule_failures_tracker ON tracker_rule_failures(tracker)",
    // 30
    R"(CREATE TABLE IF NOT EXISTS playlist_selections (
  source_path TEXT PRIMARY KEY,
  selected_playlists TEXT NOT NULL DEFAULT '[]',
  use_all BOOLEAN NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
))",
    // 31
    "CREATE INDEX IF NOT EXISTS idx_playlist_selections_updated ON playlist_selections(updated_at)",
};

// The statement that builds idx_uploaded_images_unique.
constexpr size_t kUploadedImagesUniqueStatement = 24;

}  // namespace

// Keeps the newest row (highest id) of every group of hosted images that share source path,
// usage scope, host and image path, so that the unique index over them can be built.
// Older databases could hold such duplicates, and a failing index would fail every start.
Result<void> dedupeUploadedImages(const Context& ctx, migrationExecutor& exec) {
  auto removed = exec.Exec(ctx,
                           "DELETE FROM uploaded_images WHERE id NOT IN ("
                           "SELECT MAX(id) FROM uploaded_images GROUP BY source_path, usage_scope, host, image_path)");
  if (!removed) return removed.error();
  return Ok();
}

Result<void> createBaselineSchema(const Context& ctx, migrationExecutor& exec) {
  for (size_t i = 0; i < kBaselineStatements.size(); ++i) {
    const size_t number = i + 1;
    if (number == kUploadedImagesUniqueStatement) {
      // A table that predates the index may hold rows it would refuse.
      auto indexed = exec.QueryRow(
          ctx, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'idx_uploaded_images_unique'");
      if (!indexed) return Wrapf(indexed.error(), "db bootstrap statement {}", number);
      const bool present = indexed->Int64(0) > 0;
      indexed->Close();
      if (!present) {
        if (auto deduped = dedupeUploadedImages(ctx, exec); !deduped) {
          return Wrapf(deduped.error(), "db bootstrap statement {}", number);
        }
      }
    }
    if (auto ran = exec.Exec(ctx, kBaselineStatements[i]); !ran) {
      return Wrapf(ran.error(), "db bootstrap statement {}", number);
    }
  }
  return Ok();
}

}  // namespace strev::db
