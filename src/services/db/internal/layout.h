// Path helpers shared by the location functions and the opening of the database.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace strev::db {

// The path cleaned lexically: repeated separators and "." elements removed, ".." resolved
// without consulting the file system, no trailing separator; "" becomes ".".
std::string cleanPath(std::string_view path);
// The elements joined with "/" and cleaned; empty elements are skipped.
std::string joinPath(std::initializer_list<std::string_view> elements);
// The directory part of a cleaned path ("." when it has none).
std::string parentDir(std::string_view path);
// Creates the parent directory of `file_path` and its missing ancestors with mode 0700
// ("database: create root dir: ...").
Result<void> ensureDir(std::string_view file_path);
// Creates `dir` and its missing ancestors with mode 0700; an existing directory is fine.
Result<void> mkdirAll(const std::string& dir);

}  // namespace strev::db
