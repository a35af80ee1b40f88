// The path rules of the older "ui_states" table (services/db/legacy_ui_state.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "services/db/sql.h"

namespace strev::db {

// The trimmed, non-blank, distinct paths in first-seen order.
std::vector<std::string> legacyUIStateSourceGroupForPaths(const std::vector<std::string>& paths);
// The trimmed path is absolute.
bool legacyUIStateRecognizablePath(std::string_view path);
// The trimmed non-blank strings under the keys "sourcePath", "SourcePath", "source_path",
// "path" and "Path" of a JSON object document, at any depth and inside arrays; nothing for a
// document that is not an object.
std::vector<std::string> legacyUIStateDataSourcePaths(std::string_view data);
// One of the document's paths names the same location as `path`.
bool legacyUIStateDataMatchesPath(std::string_view data, std::string_view path);
// Deletes, inside the purge transaction, the rows that name the same location as `path`;
// returns how many. A row whose source_path is NULL names nothing.
Result<int64_t> purgeLegacyUIState(const Context& ctx, Conn& tx, std::string_view path);

}  // namespace strev::db
