// Where the database lives and the data directories beside it.
//
// Every file the system keeps outside the database lies in a directory beside the database
// file; these functions are the one place that derives that layout from a database path.
// They keep no state and may run on any thread. Directories they create get mode 0700 (owner
// only), with every missing ancestor; directories that exist are left as they are.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace strev::db {

// The default database file. With XDG_CONFIG_HOME set (call it X): X/strev/db.sqlite when
// that file exists, else an existing X/.strev/db.sqlite, else an existing HOME/.strev/db.sqlite
// when HOME names the same root as X (cleaned, letter case ignored), else X/strev/db.sqlite.
// Without XDG_CONFIG_HOME: HOME/.strev/db.sqlite. Only regular files count as existing.
// Creates nothing. Fails ("database: user home dir: ...") only when neither variable is set.
Result<std::string> DefaultPath();

// The directory that holds the database file of `db_path`, created when missing. A blank
// path, ":memory:" and any path beginning "file:" (exact, lower case) stand for DefaultPath.
Result<std::string> RootDir(std::string_view db_path);

// RootDir joined with `name` (which may hold separators; empty gives the root), created
// with every missing level.
Result<std::string> Subdir(std::string_view db_path, std::string_view name);

// Subdir(db_path, subdir) joined with `name`. The directory is created, never the file; an
// empty name gives the directory itself.
Result<std::string> FileInSubdir(std::string_view db_path, std::string_view subdir, std::string_view name);

}  // namespace strev::db
