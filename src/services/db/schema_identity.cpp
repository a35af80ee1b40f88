// Steps for the external identity and provider metadata tables, the current prepared
// generation of each source and the metadata evidence cache.
#include "services/db/internal/steps.h"

namespace strev::db {

namespace {

struct ColumnDecl {
  std::string_view name;
  std::string_view declaration;
};

constexpr std::string_view kExternalMetadataTable = R"(CREATE TABLE IF NOT EXISTS external_metadata (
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
))";
constexpr std::string_view kExternalMetadataIndex =
    "CREATE INDEX IF NOT EXISTS idx_external_metadata_source_path ON external_metadata(source_path)";

Result<void> createExternalMetadataSchema(const Context& ctx, migrationExecutor& exec) {
  if (auto made = execAll(ctx, exec, {kExternalMetadataTable, kExternalMetadataIndex}); !made) {
    return Wrap(made.error(), "db");
  }
  return Ok();
}

Result<void> backfillExternalIDsMALFromMetadata(const Context& ctx, migrationExecutor& exec) {
  auto exists = tableExists(ctx, exec, "external_metadata");
  if (!exists) return Wrap(exists.error(), "db: inspect external_metadata table");
  if (!*exists) return Ok();
  // The JSON is read only where it is valid: json_extract fails on invalid text.
  constexpr std::string_view kMALFromTMDB =
      "(SELECT CAST(CASE WHEN json_valid(m.tmdb_json) THEN json_extract(m.tmdb_json, '$.MALID') END AS INTEGER) "
      "FROM external_metadata m WHERE m.source_path = external_ids.source_path)";
  const std::string update = fmt::format(
      "UPDATE external_ids SET mal_id = {0}, source_mal = 'tmdb' WHERE mal_id = 0 AND COALESCE({0}, 0) > 0",
      kMALFromTMDB);
  if (auto ran = exec.Exec(ctx, update); !ran) return Wrap(ran.error(), "db: backfill external_ids mal from metadata");
  return Ok();
}

Result<void> ensurePreparedExternalIDsSchema(const Context& ctx, migrationExecutor& exec) {
  auto exists = tableExists(ctx, exec, "external_ids");
  if (!exists) return Wrap(exists.error(), "db: inspect external_ids for prepared release");
  if (!*exists) {
    auto made = exec.Exec(ctx, R"(CREATE TABLE external_ids (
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
  resolved_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
))");
    if (!made) return Wrap(made.error(), "db: create external_ids for prepared release");
    return Ok();
  }
  auto columns = tableColumns(ctx, exec, "external_ids");
  if (!columns) return Wrap(columns.error(), "db: inspect external_ids columns for prepared release");
  static constexpr ColumnDecl kColumns[] = {
      {"generation", "INTEGER NOT NULL DEFAULT 0"},     {"category_provenance", "TEXT NOT NULL DEFAULT ''"},
      {"override_json", "TEXT NOT NULL DEFAULT '{}'"},  {"conflict_status", "TEXT NOT NULL DEFAULT 'none'"},
      {"source_fingerprint", "TEXT NOT NULL DEFAULT ''"}, {"intent_fingerprint", "TEXT NOT NULL DEFAULT ''"},
      {"contract_version", "TEXT NOT NULL DEFAULT 'legacy'"}, {"resolved_at", "TEXT NOT NULL DEFAULT ''"},
      {"dependency_json", "TEXT NOT NULL DEFAULT '{}'"},
  };
  for (const ColumnDecl& column : kColumns) {
    if (columns->contains(std::string(column.name))) continue;
    if (auto added = addColumn(ctx, exec, "external_ids", column.name, column.declaration); !added) {
      return Wrapf(added.error(), "db: add external_ids.{}", column.name);
    }
    columns->insert(std::string(column.name));
  }
  return Ok();
}

Result<void> ensurePreparedExternalMetadataSchema(const Context& ctx, migrationExecutor& exec) {
  auto exists = tableExists(ctx, exec, "external_metadata");
  if (!exists) return Wrap(exists.error(), "db: inspect external_metadata for prepared release");
  if (!*exists) TRY(createExternalMetadataSchema(ctx, exec));
  auto present = tableColumnExists(ctx, exec, "external_metadata", "generation");
  if (!present) return Wrap(present.error(), "db: inspect external_metadata.generation");
  if (*present) return Ok();
  if (auto added = addColumn(ctx, exec, "external_metadata", "generation", "INTEGER NOT NULL DEFAULT 0"); !added) {
    return Wrap(added.error(), "db: add external_metadata.generation");
  }
  return Ok();
}

}  // namespace

Result<void> migrateAddExternalIDsMAL(const Context& ctx, migrationExecutor& exec) {
  auto exists = tableExists(ctx, exec, "external_ids");
  if (!exists) return Wrap(exists.error(), "db: inspect external_ids table");
  if (!*exists) {
    auto made = execAll(ctx, exec,
                        {R"(CREATE TABLE IF NOT EXISTS external_ids (
  source_path TEXT PRIMARY KEY,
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
  updated_at TEXT NOT NULL
))",
                         "CREATE INDEX IF NOT EXISTS idx_external_ids_source_path ON external_ids(source_path)"});
    if (!made) return Wrap(made.error(), "db: create external_ids for mal migration");
    return Ok();
  }
  auto columns = tableColumns(ctx, exec, "external_ids");
  if (!columns) return Wrap(columns.error(), "db: inspect external_ids columns for mal migration");
  for (const ColumnDecl& column :
       {ColumnDecl{"mal_id", "INTEGER NOT NULL DEFAULT 0"}, ColumnDecl{"source_mal", "TEXT NOT NULL DEFAULT ''"}}) {
    if (columns->contains(std::string(column.name))) continue;
    if (auto added = addColumn(ctx, exec, "external_ids", column.name, column.declaration); !added) {
      return Wrapf(added.error(), "db: add external_ids.{}", column.name);
    }
    columns->insert(std::string(column.name));
  }
  return backfillExternalIDsMALFromMetadata(ctx, exec);
}

Result<void> migrateAddBlurayExternalMetadata(const Context& ctx, migrationExecutor& exec) {
  if (!TRY(tableExists(ctx, exec, "external_metadata"))) return Ok();
  if (TRY(tableColumnExists(ctx, exec, "external_metadata", "bluray_json"))) return Ok();
  if (auto added = addColumn(ctx, exec, "external_metadata", "bluray_json", "TEXT NOT NULL DEFAULT ''"); !added) {
    return Wrap(added.error(), "db");
  }
  return Ok();
}

Result<void> migrateAddAniListExternalMetadata(const Context& ctx, migrationExecutor& exec) {
  if (!TRY(tableExists(ctx, exec, "external_metadata"))) return createExternalMetadataSchema(ctx, exec);
  if (TRY(tableColumnExists(ctx, exec, "external_metadata", "anilist_json"))) return Ok();
  if (auto added = addColumn(ctx, exec, "external_metadata", "anilist_json", "TEXT NOT NULL DEFAULT ''"); !added) {
    return Wrap(added.error(), "db");
  }
  return Ok();
}

Result<void> migrateAddCanonicalReleaseGenerations(const Context& ctx, migrationExecutor& exec) {
  auto made = exec.Exec(ctx, R"(CREATE TABLE IF NOT EXISTS prepared_release_current (
  source_path TEXT PRIMARY KEY,
  generation INTEGER NOT NULL,
  source_fingerprint TEXT NOT NULL,
  fact_instruction_fingerprint TEXT NOT NULL,
  policy_fingerprint TEXT NOT NULL,
  contract_version TEXT NOT NULL,
  source_json TEXT NOT NULL,
  naming_json TEXT NOT NULL,
  episode_json TEXT NOT NULL,
  media_json TEXT NOT NULL,
  disc_json TEXT NOT NULL,
  assessments_json TEXT NOT NULL,
  prepared_at TEXT NOT NULL
))");
  if (!made) return Wrap(made.error(), "db: create prepared release current");
  auto indexed = exec.Exec(ctx,
                           "CREATE INDEX IF NOT EXISTS idx_prepared_release_current_generation "
                           "ON prepared_release_current(source_path, generation)");
  if (!indexed) return Wrap(indexed.error(), "db: index prepared release current");
  TRY(ensurePreparedExternalIDsSchema(ctx, exec));
  TRY(ensurePreparedExternalMetadataSchema(ctx, exec));
  auto seeded = exec.Exec(ctx, R"(UPDATE external_ids SET
  source_tmdb = CASE WHEN tmdb_id > 0 AND source_tmdb = '' THEN 'legacy' ELSE source_tmdb END,
  source_imdb = CASE WHEN imdb_id > 0 AND source_imdb = '' THEN 'legacy' ELSE source_imdb END,
  source_tvdb = CASE WHEN tvdb_id > 0 AND source_tvdb = '' THEN 'legacy' ELSE source_tvdb END,
  source_tvmaze = CASE WHEN tvmaze_id > 0 AND source_tvmaze = '' THEN 'legacy' ELSE source_tvmaze END,
  source_mal = CASE WHEN mal_id > 0 AND source_mal = '' THEN 'legacy' ELSE source_mal END,
  category_provenance = CASE WHEN category <> '' AND category_provenance = '' THEN 'legacy'
                             ELSE category_provenance END,
  contract_version = CASE WHEN contract_version = '' THEN 'legacy' ELSE contract_version END)");
  if (!seeded) return Wrap(seeded.error(), "db: seed legacy external identity lineage");
  return Ok();
}

Result<void> migrateAddExternalIdentityDependencies(const Context& ctx, migrationExecutor& exec) {
  auto exists = tableExists(ctx, exec, "external_ids");
  if (!exists) return Wrap(exists.error(), "db: inspect external ids for dependencies");
  if (!*exists) return Ok();
  auto present = tableColumnExists(ctx, exec, "external_ids", "dependency_json");
  if (!present) return Wrap(present.error(), "db: inspect external_ids.dependency_json");
  if (*present) return Ok();
  if (auto added = addColumn(ctx, exec, "external_ids", "dependency_json", "TEXT NOT NULL DEFAULT '{}'"); !added) {
    return Wrap(added.error(), "db: add external_ids.dependency_json");
  }
  return Ok();
}

Result<void> migrateIdentityCandidates(const Context& ctx, migrationExecutor& exec) {
  auto present = tableColumnExists(ctx, exec, "external_metadata", "identity_candidates_json");
  if (!present) return Wrap(present.error(), "db inspect identity candidates column");
  if (*present) return Ok();
  if (auto added =
          addColumn(ctx, exec, "external_metadata", "identity_candidates_json", "TEXT NOT NULL DEFAULT ''");
      !added) {
    return Wrap(added.error(), "db add identity candidates");
  }
  return Ok();
}

Result<void> migrateImportedScreenshotEvidence(const Context& ctx, migrationExecutor& exec) {
  auto exists = tableExists(ctx, exec, "external_metadata");
  if (!exists) return Wrap(exists.error(), "db inspect imported screenshot evidence table");
  if (!*exists) return Ok();
  auto present = tableColumnExists(ctx, exec, "external_metadata", "imported_screenshot_evidence_json");
  if (!present) return Wrap(present.error(), "db inspect imported screenshot evidence column");
  if (*present) return Ok();
  if (auto added = addColumn(ctx, exec, "external_metadata", "imported_screenshot_evidence_json",
                             "TEXT NOT NULL DEFAULT ''");
      !added) {
    return Wrap(added.error(), "db add imported screenshot evidence");
  }
  return Ok();
}

Result<void> migrateAddMetadataEvidence(const Context& ctx, migrationExecutor& exec) {
  auto made = exec.Exec(ctx, R"(CREATE TABLE IF NOT EXISTS metadata_evidence (
  source_path TEXT NOT NULL,
  source_fingerprint TEXT NOT NULL,
  domain TEXT NOT NULL,
  query_key TEXT NOT NULL,
  outcome TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  PRIMARY KEY (source_path, source_fingerprint, domain, query_key)
))");
  if (!made) return Wrap(made.error(), "db: add metadata evidence");
  return Ok();
}

}  // namespace strev::db
