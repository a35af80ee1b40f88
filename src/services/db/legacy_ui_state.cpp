// The older "ui_states" table: the present schema never creates it, but a database may still
// hold it, in one of three layouts (a source_path column; id and data; id only). Its rows name
// source paths that history listings and purges must take into account.
#include "services/db/internal/legacy_ui_state.h"

#include "base/strings.h"
#include "json/value.h"
#include "pathing/filepath.h"
#include "pathing/pathing.h"
#include "services/db/history_store.h"
#include "services/db/migrate.h"
#include "services/db/workflow_storage.h"

namespace strev::db {

namespace {

// Keys that name a source path inside a legacy document, in the order they are tried.
constexpr std::string_view kPathKeys[] = {"sourcePath", "SourcePath", "source_path", "path", "Path"};

void legacyUIStateValueSourcePaths(const json::Value& value, std::vector<std::string>& out) {
  if (value.is_array()) {
    for (const json::Value& item : value.as_array()) legacyUIStateValueSourcePaths(item, out);
    return;
  }
  if (!value.is_object()) return;
  for (std::string_view key : kPathKeys) {
    for (const auto& member : value.as_object()) {
      if (member.key == key && member.value.is_string() && !IsBlank(member.value.as_string())) {
        out.emplace_back(TrimSpace(member.value.as_string()));
      }
    }
  }
  for (const auto& member : value.as_object()) legacyUIStateValueSourcePaths(member.value, out);
}

Result<bool> uiStatesExists(const Context& ctx, Conn& conn) {
  auto row = conn.QueryRow(ctx, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'ui_states'");
  if (!row) return row.error();
  return row->Int64(0) > 0;
}

// Deletes the rows one statement each; a failure is wrapped with `failure`.
Result<int64_t> deleteLegacyUIStateRowIDs(const Context& ctx, Conn& tx, const std::vector<int64_t>& rowids,
                                          std::string_view failure) {
  int64_t removed = 0;
  for (int64_t rowid : rowids) {
    auto deleted = tx.Exec(ctx, "DELETE FROM ui_states WHERE rowid = ?", {static_cast<long long>(rowid)});
    if (!deleted) return Wrap(deleted.error(), failure);
    removed += *deleted;
  }
  return removed;
}

Result<int64_t> purgeLegacyUIStateIDData(const Context& ctx, Conn& tx, std::string_view path) {
  auto has_id = tableColumnExists(ctx, tx, "ui_states", "id");
  if (!has_id) return Wrap(has_id.error(), "db purge content: inspect legacy ui_states id");
  if (!*has_id) return 0;
  auto has_data = tableColumnExists(ctx, tx, "ui_states", "data");
  if (!has_data) return Wrap(has_data.error(), "db purge content: inspect legacy ui_states data");
  std::vector<int64_t> matching;
  if (!*has_data) {
    auto rows = tx.Query(ctx, "SELECT rowid, id FROM ui_states");
    if (!rows) return Wrap(rows.error(), "db purge content: read legacy ui_states id");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db purge content: iterate legacy ui_states id");
      if (!*next) break;
      if (pathing::SamePath(rows->Text(1), path)) matching.push_back(rows->Int64(0));
    }
  } else {
    auto rows = tx.Query(ctx, "SELECT rowid, id, data FROM ui_states");
    if (!rows) return Wrap(rows.error(), "db purge content: read legacy ui_states");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db purge content: iterate legacy ui_states");
      if (!*next) break;
      if (pathing::SamePath(rows->Text(1), path) || legacyUIStateDataMatchesPath(rows->Text(2), path)) {
        matching.push_back(rows->Int64(0));
      }
    }
  }
  // Rows are deleted by rowid: the id of an older row need not be unique or of one type.
  return deleteLegacyUIStateRowIDs(ctx, tx, matching, "db purge content: delete legacy ui_states id");
}

}  // namespace

std::vector<std::string> legacyUIStateSourceGroupForPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> group;
  for (const std::string& path : paths) addOrphanHistoryPath(group, path);
  return group;
}

bool legacyUIStateRecognizablePath(std::string_view path) { return pathing::filepath::IsAbs(TrimSpace(path)); }

std::vector<std::string> legacyUIStateDataSourcePaths(std::string_view data) {
  std::vector<std::string> paths;
  auto parsed = json::Parse(data);
  if (!parsed || !parsed->is_object()) return paths;
  legacyUIStateValueSourcePaths(*parsed, paths);
  return paths;
}

bool legacyUIStateDataMatchesPath(std::string_view data, std::string_view path) {
  for (const std::string& candidate : legacyUIStateDataSourcePaths(data)) {
    if (pathing::SamePath(candidate, path)) return true;
  }
  return false;
}

Result<std::vector<std::vector<std::string>>> listLegacyUIStateSourceGroups(const Context& ctx, Conn& conn) {
  std::vector<std::vector<std::string>> groups;
  auto exists = uiStatesExists(ctx, conn);
  if (!exists) return Wrap(exists.error(), "db list legacy ui_states: inspect table");
  if (!*exists) return groups;
  auto columns = tableColumns(ctx, conn, "ui_states");
  if (!columns) return Wrap(columns.error(), "db list legacy ui_states: inspect columns");
  if (columns->contains("source_path")) {
    auto rows = conn.Query(ctx, "SELECT source_path FROM ui_states");
    if (!rows) return Wrap(rows.error(), "db list legacy ui_states: read source_path");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db list legacy ui_states: iterate source_path");
      if (!*next) break;
      std::vector<std::string> group = legacyUIStateSourceGroupForPaths({rows->Text(0)});
      if (!group.empty()) groups.push_back(std::move(group));
    }
    return groups;
  }
  if (!columns->contains("id")) return groups;
  const bool with_data = columns->contains("data");
  auto rows = conn.Query(ctx, with_data ? "SELECT id, data FROM ui_states" : "SELECT id, '' FROM ui_states");
  if (!rows) return Wrap(rows.error(), "db list legacy ui_states: read id/data");
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db list legacy ui_states: iterate id/data");
    if (!*next) break;
    std::vector<std::string> candidates;
    if (const std::string id = rows->Text(0); legacyUIStateRecognizablePath(id)) candidates.push_back(id);
    for (std::string& path : legacyUIStateDataSourcePaths(rows->Text(1))) {
      if (legacyUIStateRecognizablePath(path)) candidates.push_back(std::move(path));
    }
    std::vector<std::string> group = legacyUIStateSourceGroupForPaths(candidates);
    if (!group.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

Result<int64_t> purgeLegacyUIState(const Context& ctx, Conn& tx, std::string_view path) {
  auto exists = uiStatesExists(ctx, tx);
  if (!exists) return Wrap(exists.error(), "db purge content: check legacy ui_states");
  if (!*exists) return 0;
  auto has_path = tableColumnExists(ctx, tx, "ui_states", "source_path");
  if (!has_path) return Wrap(has_path.error(), "db purge content: inspect legacy ui_states source_path");
  if (!*has_path) return purgeLegacyUIStateIDData(ctx, tx, path);
  std::vector<int64_t> matching;
  {
    auto rows = tx.Query(ctx, "SELECT rowid, source_path FROM ui_states");
    if (!rows) return Wrap(rows.error(), "db purge content: read legacy ui_states source_path");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db purge content: iterate legacy ui_states source_path");
      if (!*next) break;
      // A row without a path names no source; it must not stop every purge.
      if (rows->IsNull(1)) continue;
      if (pathing::SamePath(rows->Text(1), path)) matching.push_back(rows->Int64(0));
    }
  }
  return deleteLegacyUIStateRowIDs(ctx, tx, matching, "db purge content: delete legacy ui_states rowid");
}

}  // namespace strev::db
