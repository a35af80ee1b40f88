#include "services/db/migrate.h"

#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "services/db/internal/content_rows.h"
#include "services/db/repository.h"

namespace strev::db {

namespace {


Result<void> visitForCycles(const std::string& id, const std::unordered_map<std::string, const migrationStep*>& byID,
                            std::unordered_set<std::string>& inProgress, std::unordered_set<std::string>& done) {
  if (inProgress.contains(id)) return Errorf("db migrate: dependency cycle detected at migration {}", Quote(id));
  if (done.contains(id)) return Ok();
  inProgress.insert(id);
  for (const std::string& dep : byID.at(id)->dependsOn) TRY(visitForCycles(dep, byID, inProgress, done));
  inProgress.erase(id);
  done.insert(id);
  return Ok();
}

Result<void> recordApplied(const Context& ctx, migrationExecutor& exec, const std::string& id) {
  auto recorded = exec.Exec(ctx, "INSERT OR IGNORE INTO schema_migrations (id, applied_at) VALUES (?, ?)",
                            {id, FormatWorkflowStateTime(Time::Now())});
  if (!recorded) return Wrapf(recorded.error(), "db migrate: record applied migration {}", Quote(id));
  return Ok();
}

Result<std::set<std::string>> readAppliedMigrationIDs(const Context& ctx, migrationExecutor& exec) {
  auto rows = exec.Query(ctx, "SELECT id FROM schema_migrations");
  if (!rows) return Wrap(rows.error(), "db migrate: read schema_migrations");
  std::set<std::string> applied;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db migrate: iterate schema_migrations");
    if (!*next) break;
    if (rows->IsNull(0)) return Error::New("db migrate: scan schema_migrations: id is NULL");
    applied.insert(rows->Text(0));
  }
  return applied;
}

Result<int64_t> readUserVersion(const Context& ctx, migrationExecutor& exec) {
  auto row = exec.QueryRow(ctx, "PRAGMA user_version");
  if (!row) return Wrap(row.error(), "db migrate: read user_version");
  return row->Int64(0);
}

Result<void> bridgeLegacyVersion(const Context& ctx, migrationExecutor& exec,
                                 const std::unordered_map<std::string, const migrationStep*>& byID,
                                 std::set<std::string>& applied) {
  const int64_t version = TRY(readUserVersion(ctx, exec));
  if (version == 0) return Ok();
  const auto& legacy = legacyMigrationIDs();
  if (version < 1 || version > static_cast<int64_t>(legacy.size())) {
    return Errorf("db migrate: unsupported legacy schema version {} for schema_migrations bridge", version);
  }
  for (int64_t i = 0; i < version; ++i) {
    const std::string& id = legacy[i];
    if (!byID.contains(id)) return Errorf("db migrate: legacy migration {} is not registered", Quote(id));
    TRY(recordApplied(ctx, exec, id));
    applied.insert(id);
  }
  return Ok();
}

Result<void> applyPendingMigrations(const Context& ctx, migrationExecutor& exec,
                                    const std::vector<migrationStep>& registry, std::set<std::string>& applied) {
  while (true) {
    std::vector<std::string> pending;
    bool progress = false;
    for (const migrationStep& step : registry) {
      if (applied.contains(step.id)) continue;
      pending.push_back(step.id);
      bool ready = true;
      for (const std::string& dep : step.dependsOn) {
        if (!applied.contains(dep)) {
          ready = false;
          break;
        }
      }
      if (!ready) continue;
      if (auto done = step.apply(ctx, exec); !done) return Wrapf(done.error(), "db migrate {}", step.id);
      TRY(recordApplied(ctx, exec, step.id));
      applied.insert(step.id);
      progress = true;
    }
    if (pending.empty()) return Ok();
    if (!progress) {
      return Errorf("db migrate: pending migrations have unmet dependencies: {}", Join(pending, ", "));
    }
  }
}

Result<void> migrateInTransaction(const Context& ctx, migrationExecutor& exec,
                                  const std::vector<migrationStep>& given) {
  const std::vector<migrationStep> registry = TRY(validatedMigrationRegistry(given));
  std::unordered_map<std::string, const migrationStep*> byID;
  for (const migrationStep& step : registry) byID.emplace(step.id, &step);

  if (auto made = exec.Exec(ctx,
                            "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
                            "  id TEXT PRIMARY KEY,\n"
                            "  applied_at TEXT NOT NULL\n"
                            ")");
      !made) {
    return Wrap(made.error(), "db migrate: ensure schema_migrations table");
  }

  std::set<std::string> applied = TRY(readAppliedMigrationIDs(ctx, exec));
  if (applied.empty()) TRY(bridgeLegacyVersion(ctx, exec, byID, applied));

  for (const std::string& id : applied) {
    auto it = byID.find(id);
    if (it == byID.end()) continue;  // recorded by a newer build; kept and ignored
    for (const std::string& dep : it->second->dependsOn) {
      if (!applied.contains(dep)) {
        return Errorf("db migrate: applied migration {} is missing dependency {}", Quote(id), Quote(dep));
      }
    }
  }

  TRY(applyPendingMigrations(ctx, exec, registry, applied));

  if (TRY(readUserVersion(ctx, exec)) != kLegacyCompatibilityVersion) {
    auto written = exec.Exec(ctx, fmt::format("PRAGMA user_version = {}", kLegacyCompatibilityVersion));
    if (!written) return Wrap(written.error(), "db migrate: write user_version");
  }
  return Ok();
}

}  // namespace

const std::vector<std::string>& legacyMigrationIDs() {
  static const std::vector<std::string> ids = {
      "2026_04_baseline_schema",
      "2026_04_add_dvd_dudivedod",
      "2026_04_add_release_override_use_season_episode",
      "2026_04_add_history_indexes",
      "2026_04_backfill_uploaded_image_usage_scope",
      "2026_04_add_screenshot_slot_tables",
      "2026_04_normalize_description_overrides",
      "2026_04_add_tracker_cookies",
  };
  return ids;
}

Result<std::vector<migrationStep>> validatedMigrationRegistry(const std::vector<migrationStep>& registry) {
  if (registry.empty()) return Error::New("db migrate: migration registry is empty");
  std::unordered_map<std::string, const migrationStep*> byID;
  for (const migrationStep& step : registry) {
    if (IsBlank(step.id)) return Error::New("db migrate: migration id cannot be blank");
    if (!step.apply) return Errorf("db migrate: nil migration function for id {}", Quote(step.id));
    if (!byID.emplace(step.id, &step).second) return Errorf("db migrate: duplicate migration id {}", Quote(step.id));
  }
  for (const migrationStep& step : registry) {
    for (const std::string& dep : step.dependsOn) {
      if (!byID.contains(dep)) {
        return Errorf("db migrate: migration {} depends on unknown migration {}", Quote(step.id), Quote(dep));
      }
    }
  }
  std::unordered_set<std::string> inProgress;
  std::unordered_set<std::string> done;
  for (const migrationStep& step : registry) TRY(visitForCycles(step.id, byID, inProgress, done));
  return registry;
}

Result<void> migrateContextWithRegistry(const Context& ctx, Database* db, const std::vector<migrationStep>& registry) {
  if (db == nullptr) return Error::New("db: nil connection");
  auto lease = db->Acquire(ctx);
  if (!lease) return Wrap(lease.error(), "db migrate conn");
  migrationExecutor& exec = lease->conn();

  if (auto begun = exec.Exec(ctx, "BEGIN IMMEDIATE"); !begun) return Wrap(begun.error(), "db migrate begin immediate");
  Result<void> migrated = migrateInTransaction(ctx, exec, registry);
  if (migrated) {
    auto committed = exec.Exec(ctx, "COMMIT");
    if (committed) return Ok();
    migrated = Wrap(committed.error(), "db migrate commit");
  }
  // The rollback must run even when the caller's context has ended; its outcome changes
  // nothing for the caller.
  if (exec.InTransaction()) (void)exec.Exec(ctx.Detached(kRollbackTimeout), "ROLLBACK");
  return migrated;
}

Result<bool> tableExists(const Context& ctx, migrationExecutor& exec, std::string_view table) {
  auto row = exec.QueryRow(ctx, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {table});
  if (!row) return Wrapf(row.error(), "check table {} exists", Quote(table));
  return row->Int64(0) > 0;
}

Result<std::set<std::string>> tableColumns(const Context& ctx, migrationExecutor& exec, std::string_view table) {
  auto rows = exec.Query(ctx, fmt::format("PRAGMA table_info({})", table));
  if (!rows) return Wrap(rows.error(), "db");
  std::set<std::string> columns;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrapf(next.error(), "iterate column metadata for table {}", Quote(table));
    if (!*next) break;
    if (rows->ColumnCount() < 6) {
      return Wrapf(Error::New("unexpected column count"), "scan column metadata for table {}", Quote(table));
    }
    columns.insert(ToLower(rows->Text(1)));
  }
  return columns;
}

Result<bool> tableColumnExists(const Context& ctx, migrationExecutor& exec, std::string_view table,
                               std::string_view column) {
  const std::set<std::string> columns = TRY(tableColumns(ctx, exec, table));
  return columns.contains(ToLower(column));
}

}  // namespace strev::db
