// Steps for the source facts, release-name overrides and disc data tables.
#include "base/strings.h"
#include "services/db/internal/steps.h"

namespace strev::db {

Result<void> addColumn(const Context& ctx, migrationExecutor& exec, std::string_view table, std::string_view column,
                       std::string_view declaration) {
  auto added = exec.Exec(ctx, fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column, declaration));
  if (!added) return added.error();
  return Ok();
}

Result<void> execAll(const Context& ctx, migrationExecutor& exec, std::initializer_list<std::string_view> statements) {
  for (std::string_view statement : statements) {
    if (auto ran = exec.Exec(ctx, statement); !ran) return ran.error();
  }
  return Ok();
}

Result<void> migratePreserveReleaseCut(const Context& ctx, migrationExecutor& exec) {
  if (!TRY(tableExists(ctx, exec, "file_metadata"))) return Ok();
  if (TRY(tableColumnExists(ctx, exec, "file_metadata", "release_cut"))) return Ok();
  if (auto added = addColumn(ctx, exec, "file_metadata", "release_cut", "TEXT NOT NULL DEFAULT '[]'"); !added) {
    return Wrap(added.error(), "db: preserve release cut");
  }
  return Ok();
}

Result<void> migrateAddReleaseCategory(const Context& ctx, migrationExecutor& exec) {
  if (!TRY(tableExists(ctx, exec, "file_metadata"))) return Ok();
  if (TRY(tableColumnExists(ctx, exec, "file_metadata", "release_category"))) return Ok();
  if (auto added = addColumn(ctx, exec, "file_metadata", "release_category", "TEXT NOT NULL DEFAULT ''"); !added) {
    return Wrap(added.error(), "db");
  }
  return Ok();
}

Result<void> migrateAddDVDDudivEdod(const Context& ctx, migrationExecutor& exec) {
  auto made = execAll(ctx, exec,
                      {R"(CREATE TABLE IF NOT EXISTS dvd_dudivedod (
  source_path TEXT PRIMARY KEY,
  ifo_path TEXT NOT NULL DEFAULT '',
  vob_path TEXT NOT NULL DEFAULT '',
  vob_set TEXT NOT NULL DEFAULT '',
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  frame_rate TEXT NOT NULL DEFAULT '',
  scan_type TEXT NOT NULL DEFAULT '',
  resolution TEXT NOT NULL DEFAULT '',
  high_frame_rate INTEGER NOT NULL DEFAULT 0,
  dudivedod_json TEXT NOT NULL DEFAULT '',
  dudivedod_text TEXT NOT NULL DEFAULT '',
  vob_dudivedod_raw TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
))",
                       "CREATE INDEX IF NOT EXISTS idx_dvd_dudivedod_vob_set ON dvd_dudivedod(vob_set)"});
  if (!made) return Wrap(made.error(), "db");
  return Ok();
}

Result<void> migrateAddReleaseOverrideUseSeasonEpisode(const Context& ctx, migrationExecutor& exec) {
  // A missing table also lacks the column; the statement then fails, as it should.
  if (TRY(tableColumnExists(ctx, exec, "release_overrides", "use_season_episode"))) return Ok();
  if (auto added = addColumn(ctx, exec, "release_overrides", "use_season_episode", "INTEGER"); !added) {
    return Wrap(added.error(), "db");
  }
  return Ok();
}

Result<void> migrateAddReleaseOmissionControls(const Context& ctx, migrationExecutor& exec) {
  if (!TRY(tableExists(ctx, exec, "release_overrides"))) return Ok();
  for (std::string_view column : {"no_episode_title", "no_distributor"}) {
    if (TRY(tableColumnExists(ctx, exec, "release_overrides", column))) continue;
    if (auto added = addColumn(ctx, exec, "release_overrides", column, "INTEGER"); !added) {
      return Wrapf(added.error(), "db: add release override {}", column);
    }
  }
  return Ok();
}

Result<void> migrateAddReleaseCorrections(const Context& ctx, migrationExecutor& exec) {
  auto exists = tableExists(ctx, exec, "release_overrides");
  if (!exists) return Wrap(exists.error(), "db: inspect release overrides");
  if (!*exists) return Ok();
  struct Column {
    std::string_view name;
    std::string_view declaration;
  };
  for (const Column& column : {Column{"corrections_json", "TEXT"},
                               Column{"corrections_revision", "INTEGER NOT NULL DEFAULT 0"}}) {
    auto present = tableColumnExists(ctx, exec, "release_overrides", column.name);
    if (!present) return Wrapf(present.error(), "db: inspect release corrections column {}", column.name);
    if (*present) continue;
    if (auto added = addColumn(ctx, exec, "release_overrides", column.name, column.declaration); !added) {
      return Wrapf(added.error(), "db: add release corrections column {}", column.name);
    }
  }
  return backfillLegacyReleaseCorrections(ctx, exec);
}

Result<void> migrateAddMultiDiscMediaBinding(const Context& ctx, migrationExecutor& exec) {
  auto made = exec.Exec(ctx, R"(CREATE TABLE IF NOT EXISTS playlist_selections (
  source_path TEXT PRIMARY KEY,
  selected_playlists TEXT NOT NULL DEFAULT '[]',
  use_all INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
))");
  if (!made) return Wrap(made.error(), "db: ensure playlist selections");
  auto present = tableColumnExists(ctx, exec, "playlist_selections", "source_fingerprint");
  if (!present) return Wrap(present.error(), "db: inspect playlist selection fingerprint");
  if (*present) return Ok();
  if (auto added = addColumn(ctx, exec, "playlist_selections", "source_fingerprint", "TEXT NOT NULL DEFAULT ''");
      !added) {
    return Wrap(added.error(), "db: add playlist selection fingerprint");
  }
  return Ok();
}

}  // namespace strev::db
