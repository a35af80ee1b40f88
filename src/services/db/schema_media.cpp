// Steps for screenshots, hosted images, screenshot slots and reusable media.
#include <span>

#include "services/db/internal/steps.h"

namespace strev::db {

namespace {

struct ColumnDecl {
  std::string_view name;
  std::string_view declaration;
};

constexpr ColumnDecl kBindingColumns[] = {
    {"prepared_media_fingerprint", "TEXT NOT NULL DEFAULT ''"},
    {"prepared_generation", "INTEGER NOT NULL DEFAULT 0"},
    {"disc_id", "TEXT NOT NULL DEFAULT ''"},
};

// Adds each missing column to each table that exists; the failure texts name the table and
// column ("db: inspect %s.%s", "db: add %s.%s"), the table check its own prefix.
Result<void> addColumnsWhereTablesExist(const Context& ctx, migrationExecutor& exec, std::string_view table,
                                        std::span<const ColumnDecl> columns, std::string_view table_check_failure) {
  auto exists = tableExists(ctx, exec, table);
  if (!exists) return Wrapf(exists.error(), "{} {}", table_check_failure, table);
  if (!*exists) return Ok();
  for (const ColumnDecl& column : columns) {
    auto present = tableColumnExists(ctx, exec, table, column.name);
    if (!present) return Wrapf(present.error(), "db: inspect {}.{}", table, column.name);
    if (*present) continue;
    if (auto added = addColumn(ctx, exec, table, column.name, column.declaration); !added) {
      return Wrapf(added.error(), "db: add {}.{}", table, column.name);
    }
  }
  return Ok();
}

}  // namespace

Result<void> migrateBackfillUploadedImageUsageScope(const Context& ctx, migrationExecutor& exec) {
  if (!TRY(tableColumnExists(ctx, exec, "uploaded_images", "usage_scope"))) {
    if (auto added = addColumn(ctx, exec, "uploaded_images", "usage_scope", "TEXT NOT NULL DEFAULT 'global'");
        !added) {
      return Wrap(added.error(), "db");
    }
  }
  // The unique index goes first: blank scopes that become "global" can collide with rows
  // already "global", and older tables may hold duplicates anyway. With the index in place
  // the update would fail, and without the clean-up the new index would: either way every
  // start would fail. The newest row of each group is kept.
  if (auto dropped = exec.Exec(ctx, "DROP INDEX IF EXISTS idx_uploaded_images_unique"); !dropped) {
    return Wrap(dropped.error(), "db");
  }
  if (auto scoped = exec.Exec(ctx, "UPDATE uploaded_images SET usage_scope = 'global' WHERE TRIM(usage_scope) = ''");
      !scoped) {
    return Wrap(scoped.error(), "db");
  }
  if (auto deduped = dedupeUploadedImages(ctx, exec); !deduped) return Wrap(deduped.error(), "db");
  auto indexed = execAll(ctx, exec,
                         {"CREATE INDEX IF NOT EXISTS idx_uploaded_images_source_scope "
                          "ON uploaded_images(source_path, usage_scope)",
                          "CREATE UNIQUE INDEX idx_uploaded_images_unique "
                          "ON uploaded_images(source_path, usage_scope, host, image_path)"});
  if (!indexed) return Wrap(indexed.error(), "db");
  return Ok();
}

Result<void> migrateMarkUploadedAudioAnalysis(const Context& ctx, migrationExecutor& exec) {
  if (!TRY(tableExists(ctx, exec, "uploaded_images"))) return Ok();
  if (TRY(tableColumnExists(ctx, exec, "uploaded_images", "purpose"))) return Ok();
  if (auto added = addColumn(ctx, exec, "uploaded_images", "purpose", "TEXT NOT NULL DEFAULT 'final'"); !added) {
    return Wrap(added.error(), "db: mark uploaded image purpose");
  }
  return Ok();
}

Result<void> migrateUploadedImageAccountScope(const Context& ctx, migrationExecutor& exec) {
  if (!TRY(tableExists(ctx, exec, "uploaded_images"))) return Ok();
  if (TRY(tableColumnExists(ctx, exec, "uploaded_images", "account_scope"))) return Ok();
  if (auto added = addColumn(ctx, exec, "uploaded_images", "account_scope", "TEXT NOT NULL DEFAULT ''"); !added) {
    return Wrap(added.error(), "db add uploaded image account scope");
  }
  return Ok();
}

Result<void> migrateAddScreenshotSlotTables(const Context& ctx, migrationExecutor& exec) {
  auto made = execAll(ctx, exec,
                      {R"(CREATE TABLE IF NOT EXISTS screenshot_slots (
  source_path TEXT NOT NULL,
  slot_order INTEGER NOT NULL,
  source_kind TEXT NOT NULL DEFAULT '',
  original_key TEXT NOT NULL DEFAULT '',
  original_url TEXT NOT NULL DEFAULT '',
  original_host TEXT NOT NULL DEFAULT '',
  image_path TEXT NOT NULL DEFAULT '',
  from_description INTEGER NOT NULL DEFAULT 0,
  tracker TEXT NOT NULL DEFAULT '',
  section_kind TEXT NOT NULL DEFAULT '',
  render_in_screenshots INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (source_path, slot_order)
))",
                       "CREATE INDEX IF NOT EXISTS idx_screenshot_slots_source_order "
                       "ON screenshot_slots(source_path, slot_order)",
                       "CREATE INDEX IF NOT EXISTS idx_screenshot_slots_source_key "
                       "ON screenshot_slots(source_path, original_key)",
                       R"(CREATE TABLE IF NOT EXISTS screenshot_slot_variants (
  source_path TEXT NOT NULL,
  slot_order INTEGER NOT NULL,
  host TEXT NOT NULL,
  usage_scope TEXT NOT NULL DEFAULT 'global',
  image_path TEXT NOT NULL DEFAULT '',
  img_url TEXT NOT NULL DEFAULT '',
  raw_url TEXT NOT NULL DEFAULT '',
  web_url TEXT NOT NULL DEFAULT '',
  uploaded_at TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (source_path, slot_order, usage_scope, host)
))",
                       "CREATE INDEX IF NOT EXISTS idx_screenshot_slot_variants_source_slot "
                       "ON screenshot_slot_variants(source_path, slot_order)",
                       "CREATE INDEX IF NOT EXISTS idx_screenshot_slot_variants_source_scope_host "
                       "ON screenshot_slot_variants(source_path, slot_order, usage_scope, host)"});
  if (!made) return Wrap(made.error(), "db");
  return Ok();
}

Result<void> migrateBindPreparedMediaAssets(const Context& ctx, migrationExecutor& exec) {
  for (std::string_view table :
       {"screenshots", "screenshot_final_selections", "uploaded_images", "screenshot_slots", "screenshot_slot_variants"}) {
    TRY(addColumnsWhereTablesExist(ctx, exec, table, kBindingColumns, "db: inspect media table"));
  }
  return Ok();
}

Result<void> migrateAddMediaReuseAssociations(const Context& ctx, migrationExecutor& exec) {
  auto made = execAll(ctx, exec,
                      {R"(CREATE TABLE IF NOT EXISTS media_reusable_assets (
  source_path TEXT NOT NULL,
  prepared_media_fingerprint TEXT NOT NULL,
  prepared_generation INTEGER NOT NULL,
  compatibility_key TEXT NOT NULL,
  capture_fingerprint TEXT NOT NULL,
  content_sha256 TEXT NOT NULL,
  kind TEXT NOT NULL,
  purpose TEXT NOT NULL,
  disc_id TEXT NOT NULL DEFAULT '',
  image_path TEXT NOT NULL,
  image_index INTEGER NOT NULL DEFAULT 0,
  timestamp_seconds REAL NOT NULL DEFAULT 0,
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  size_bytes INTEGER NOT NULL DEFAULT 0,
  selected INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL DEFAULT 0,
  captured_at TEXT NOT NULL,
  PRIMARY KEY (source_path, prepared_media_fingerprint, prepared_generation, image_path)
))",
                       "CREATE INDEX IF NOT EXISTS idx_media_reusable_assets_compatibility "
                       "ON media_reusable_assets(compatibility_key, capture_fingerprint, sort_order)",
                       R"(CREATE TABLE IF NOT EXISTS media_reusable_tombstones (
  compatibility_key TEXT NOT NULL,
  capture_fingerprint TEXT NOT NULL,
  content_sha256 TEXT NOT NULL,
  deleted_at TEXT NOT NULL,
  PRIMARY KEY (compatibility_key, capture_fingerprint, content_sha256)
))",
                       R"(CREATE TABLE IF NOT EXISTS media_reusable_hosted_links (
  source_path TEXT NOT NULL,
  prepared_media_fingerprint TEXT NOT NULL,
  prepared_generation INTEGER NOT NULL,
  compatibility_key TEXT NOT NULL,
  capture_fingerprint TEXT NOT NULL,
  content_sha256 TEXT NOT NULL,
  host TEXT NOT NULL,
  usage_scope TEXT NOT NULL,
  account_scope TEXT NOT NULL,
  img_url TEXT NOT NULL DEFAULT '',
  raw_url TEXT NOT NULL DEFAULT '',
  web_url TEXT NOT NULL DEFAULT '',
  size_bytes INTEGER NOT NULL DEFAULT 0,
  uploaded_at TEXT NOT NULL,
  PRIMARY KEY (source_path, prepared_media_fingerprint, prepared_generation, capture_fingerprint, content_sha256,
               host, usage_scope, account_scope)
))"});
  if (!made) return Wrap(made.error(), "db: add media reuse associations");
  return Ok();
}

Result<void> migrateAddReusableMediaCommits(const Context& ctx, migrationExecutor& exec) {
  auto made = exec.Exec(ctx, R"(CREATE TABLE IF NOT EXISTS media_reusable_commits (
  source_path TEXT NOT NULL,
  prepared_media_fingerprint TEXT NOT NULL,
  prepared_generation INTEGER NOT NULL,
  workflow_id TEXT NOT NULL,
  media_id TEXT NOT NULL,
  media_revision INTEGER NOT NULL,
  committed_at TEXT NOT NULL,
  PRIMARY KEY (workflow_id, media_id, media_revision)
))");
  if (!made) return Wrap(made.error(), "db: add reusable media commits");
  return Ok();
}

Result<void> migrateAddReusableMediaTombstoneSources(const Context& ctx, migrationExecutor& exec) {
  constexpr std::string_view kIndex =
      "CREATE INDEX IF NOT EXISTS idx_media_reusable_tombstones_source_path ON media_reusable_tombstones(source_path)";
  auto present = tableColumnExists(ctx, exec, "media_reusable_tombstones", "source_path");
  if (!present) return Wrap(present.error(), "db: inspect reusable media tombstones");
  if (*present) {
    if (auto indexed = exec.Exec(ctx, kIndex); !indexed) {
      return Wrap(indexed.error(), "db: index reusable media tombstone sources");
    }
    return Ok();
  }
  auto rebuilt = execAll(ctx, exec,
                         {"ALTER TABLE media_reusable_tombstones RENAME TO media_reusable_tombstones_legacy",
                          R"(CREATE TABLE media_reusable_tombstones (
  source_path TEXT NOT NULL DEFAULT '',
  compatibility_key TEXT NOT NULL,
  capture_fingerprint TEXT NOT NULL,
  content_sha256 TEXT NOT NULL,
  deleted_at TEXT NOT NULL,
  PRIMARY KEY (compatibility_key, capture_fingerprint, content_sha256, source_path)
))",
                          "INSERT INTO media_reusable_tombstones "
                          "(source_path, compatibility_key, capture_fingerprint, content_sha256, deleted_at) "
                          "SELECT '', compatibility_key, capture_fingerprint, content_sha256, deleted_at "
                          "FROM media_reusable_tombstones_legacy",
                          "DROP TABLE media_reusable_tombstones_legacy", kIndex});
  if (!rebuilt) return Wrap(rebuilt.error(), "db: add reusable media tombstone sources");
  return Ok();
}

Result<void> migrateAddReusableMediaOrigin(const Context& ctx, migrationExecutor& exec) {
  // No check first: the step runs once, as its record in schema_migrations ensures.
  if (auto added = addColumn(ctx, exec, "media_reusable_assets", "imported", "INTEGER NOT NULL DEFAULT 0"); !added) {
    return Wrap(added.error(), "db: add reusable media origin");
  }
  return Ok();
}

Result<void> migrateAddScreenshotProvenance(const Context& ctx, migrationExecutor& exec) {
  static constexpr ColumnDecl kBoth[] = {{"tonemapping", "TEXT NOT NULL DEFAULT ''"},
                                         {"content_sha256", "TEXT NOT NULL DEFAULT ''"}};
  static constexpr ColumnDecl kToneOnly[] = {{"tonemapping", "TEXT NOT NULL DEFAULT ''"}};
  constexpr std::string_view kCheck = "db: inspect screenshot provenance table";
  TRY(addColumnsWhereTablesExist(ctx, exec, "screenshots", kBoth, kCheck));
  TRY(addColumnsWhereTablesExist(ctx, exec, "uploaded_images", kBoth, kCheck));
  TRY(addColumnsWhereTablesExist(ctx, exec, "media_reusable_assets", kToneOnly, kCheck));
  TRY(addColumnsWhereTablesExist(ctx, exec, "media_reusable_hosted_links", kToneOnly, kCheck));
  return Ok();
}

Result<void> migrateScreenshotRendererOutcomes(const Context& ctx, migrationExecutor& exec) {
  for (std::string_view table : {"screenshots", "media_reusable_assets"}) {
    if (!TRY(tableExists(ctx, exec, table))) continue;
    if (TRY(tableColumnExists(ctx, exec, table, "processing_json"))) continue;
    if (auto added = addColumn(ctx, exec, table, "processing_json", "TEXT NOT NULL DEFAULT ''"); !added) {
      return Wrap(added.error(), "db add screenshot renderer outcome");
    }
  }
  return Ok();
}

}  // namespace strev::db
