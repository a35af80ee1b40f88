// Steps for tracker data, cookies and authentication state, rule failures, description
// overrides, reusable descriptions and the history listing indexes.
#include "services/db/internal/steps.h"

namespace strev::db {

namespace {

constexpr std::string_view kRuleFailureSourceIndex =
    "CREATE INDEX IF NOT EXISTS idx_tracker_rule_failures_source_path ON tracker_rule_failures(source_path)";
constexpr std::string_view kRuleFailureTrackerIndex =
    "CREATE INDEX IF NOT EXISTS idx_tracker_rule_failures_tracker ON tracker_rule_failures(tracker)";

constexpr std::string_view kDescriptionOverridesShape = R"((
  source_path TEXT NOT NULL,
  group_key TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  PRIMARY KEY (source_path, group_key)
))";
constexpr std::string_view kDescriptionOverridesIndex =
    "CREATE INDEX IF NOT EXISTS idx_description_overrides_source_path ON description_overrides(source_path)";

Result<void> addTrackerMetadataColumn(const Context& ctx, migrationExecutor& exec, std::string_view column,
                                      std::string_view declaration, std::string_view failure) {
  if (!TRY(tableExists(ctx, exec, "tracker_metadata"))) return Ok();
  if (TRY(tableColumnExists(ctx, exec, "tracker_metadata", column))) return Ok();
  if (auto added = addColumn(ctx, exec, "tracker_metadata", column, declaration); !added) {
    return Wrap(added.error(), failure);
  }
  return Ok();
}

}  // namespace

Result<void> migrateAddTrackerTorrentURL(const Context& ctx, migrationExecutor& exec) {
  return addTrackerMetadataColumn(ctx, exec, "torrent_url", "TEXT NOT NULL DEFAULT ''", "db: add tracker torrent URL");
}

Result<void> migrateAddTrackerImagePreviews(const Context& ctx, migrationExecutor& exec) {
  return addTrackerMetadataColumn(ctx, exec, "image_previews", "TEXT NOT NULL DEFAULT '{}'",
                                  "db: add tracker image previews");
}

Result<void> migrateAddTrackerCookies(const Context& ctx, migrationExecutor& exec) {
  auto made = execAll(ctx, exec,
                      {R"(CREATE TABLE IF NOT EXISTS tracker_cookies (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tracker_id TEXT NOT NULL,
  cookie_name TEXT NOT NULL,
  encrypted_value TEXT NOT NULL,
  nonce TEXT NOT NULL,
  auth_tag TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (tracker_id, cookie_name)
))",
                       "CREATE INDEX IF NOT EXISTS idx_tracker_cookies_tracker_id ON tracker_cookies(tracker_id)",
                       "CREATE INDEX IF NOT EXISTS idx_tracker_cookies_created_at ON tracker_cookies(created_at)"});
  if (!made) return Wrap(made.error(), "db");
  return Ok();
}

Result<void> migrateAddTrackerAuthState(const Context& ctx, migrationExecutor& exec) {
  auto made =
      execAll(ctx, exec,
              {R"(CREATE TABLE IF NOT EXISTS tracker_auth_state (
  tracker_id TEXT NOT NULL,
  state_key TEXT NOT NULL,
  encrypted_value TEXT NOT NULL,
  nonce TEXT NOT NULL,
  auth_tag TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (tracker_id, state_key)
))",
               "CREATE INDEX IF NOT EXISTS idx_tracker_auth_state_tracker_id ON tracker_auth_state(tracker_id)",
               "CREATE INDEX IF NOT EXISTS idx_tracker_auth_state_updated_at ON tracker_auth_state(updated_at)"});
  if (!made) return Wrap(made.error(), "db");
  return Ok();
}

Result<void> migrateAddTrackerRuleFailureSeverity(const Context& ctx, migrationExecutor& exec) {
  constexpr std::string_view kFailure = "db: add tracker rule failure severity";
  if (TRY(tableExists(ctx, exec, "tracker_rule_failures"))) {
    if (TRY(tableColumnExists(ctx, exec, "tracker_rule_failures", "severity"))) return Ok();
    if (auto added = addColumn(ctx, exec, "tracker_rule_failures", "severity", "TEXT NOT NULL DEFAULT 'blocking'");
        !added) {
      return Wrap(added.error(), kFailure);
    }
    return Ok();
  }
  auto made = execAll(ctx, exec,
                      {R"(CREATE TABLE IF NOT EXISTS tracker_rule_failures (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_path TEXT NOT NULL,
  tracker TEXT NOT NULL,
  rule TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  severity TEXT NOT NULL DEFAULT 'blocking',
  created_at TEXT NOT NULL
))",
                       kRuleFailureSourceIndex, kRuleFailureTrackerIndex});
  if (!made) return Wrap(made.error(), kFailure);
  return Ok();
}

Result<void> migrateAddTrackerRuleDisposition(const Context& ctx, migrationExecutor& exec) {
  if (!TRY(tableExists(ctx, exec, "tracker_rule_failures"))) {
    auto made = execAll(ctx, exec,
                        {R"(CREATE TABLE tracker_rule_failures (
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
                         kRuleFailureSourceIndex, kRuleFailureTrackerIndex});
    if (!made) return Wrap(made.error(), "db: add tracker rule disposition table");
    return Ok();
  }
  if (!TRY(tableColumnExists(ctx, exec, "tracker_rule_failures", "disposition"))) {
    if (auto added = addColumn(ctx, exec, "tracker_rule_failures", "disposition", "TEXT NOT NULL DEFAULT 'waivable'");
        !added) {
      return Wrap(added.error(), "db: add tracker rule disposition");
    }
  }
  if (!TRY(tableColumnExists(ctx, exec, "tracker_rule_failures", "authorized"))) {
    if (auto added = addColumn(ctx, exec, "tracker_rule_failures", "authorized", "INTEGER NOT NULL DEFAULT 0");
        !added) {
      return Wrap(added.error(), "db: add tracker rule authorization");
    }
  }
  auto backfilled = exec.Exec(ctx,
                              "UPDATE tracker_rule_failures SET disposition = CASE "
                              "WHEN severity = 'warning' THEN 'advisory' "
                              "WHEN severity = 'blocking' OR severity = '' THEN 'waivable' "
                              "ELSE 'strict' END");
  if (!backfilled) return Wrap(backfilled.error(), "db: backfill tracker rule disposition");
  return Ok();
}

Result<void> migrateNormalizeDescriptionOverrides(const Context& ctx, migrationExecutor& exec) {
  if (!TRY(tableExists(ctx, exec, "description_overrides"))) {
    auto made = execAll(
        ctx, exec,
        {fmt::format("CREATE TABLE IF NOT EXISTS description_overrides {}", kDescriptionOverridesShape),
         kDescriptionOverridesIndex});
    if (!made) return Wrap(made.error(), "db");
    return Ok();
  }
  if (TRY(tableColumnExists(ctx, exec, "description_overrides", "group_key"))) return Ok();
  // The older table was keyed by source path alone. Rows are copied in row order, so of two
  // paths that trim alike the later one is kept. A blank time becomes the time of the
  // migration, written with nine fraction digits like every other stored time.
  const std::string create = fmt::format("CREATE TABLE description_overrides {}", kDescriptionOverridesShape);
  auto rebuilt = execAll(ctx, exec,
                         {"ALTER TABLE description_overrides RENAME TO description_overrides_legacy", create,
                          "INSERT OR REPLACE INTO description_overrides (source_path, group_key, description, "
                          "updated_at) "
                          "SELECT TRIM(source_path), '', COALESCE(description, ''), "
                          "CASE WHEN updated_at IS NULL OR TRIM(updated_at) = '' "
                          "THEN strftime('%Y-%m-%dT%H:%M:%f', 'now') || '000000Z' ELSE updated_at END "
                          "FROM description_overrides_legacy "
                          "WHERE source_path IS NOT NULL AND TRIM(source_path) <> '' ORDER BY rowid",
                          "DROP TABLE description_overrides_legacy", kDescriptionOverridesIndex});
  if (!rebuilt) return Wrap(rebuilt.error(), "db");
  return Ok();
}

Result<void> migrateAddReusableDescriptions(const Context& ctx, migrationExecutor& exec) {
  auto made = exec.Exec(ctx, R"(CREATE TABLE IF NOT EXISTS description_reusable (
  source_path TEXT PRIMARY KEY,
  data_json TEXT NOT NULL
))");
  if (!made) return Wrap(made.error(), "db: add reusable descriptions");
  return Ok();
}

Result<void> migrateAddHistoryIndexes(const Context& ctx, migrationExecutor& exec) {
  auto made = execAll(ctx, exec,
                      {"CREATE INDEX IF NOT EXISTS idx_file_metadata_updated_at ON file_metadata(updated_at DESC)",
                       "CREATE INDEX IF NOT EXISTS idx_upload_records_source_created "
                       "ON upload_records(source_path, created_at DESC)"});
  if (!made) return Wrap(made.error(), "db");
  return Ok();
}

}  // namespace strev::db
