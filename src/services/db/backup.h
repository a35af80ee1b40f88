// Consistent read-only snapshots of a database file that may be in use, for isolated runs
// that must start from a copy of the user's database.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace strev::db {

// Copies the database at `source` into `destination` with SQLite's online backup, which
// yields one consistent state while other processes read and write the source. The source is
// opened read-only through a URI of its own and never written. `destination` must not exist:
// it is created exclusively with mode 0600 before the copy, and left in place when the copy
// fails (the caller removes it). The whole operation is bounded to 60 seconds; the copy runs
// 128 pages at a time and stops within one batch once the context ends.
// Failures: "snapshot source path: ...", "snapshot open source: ...", "snapshot reserve
// destination: ...", "snapshot close destination: ...", "snapshot backup: ..." around
// "snapshot initialize backup: ...", "snapshot copy pages: ..." or "snapshot canceled: ...".
Result<void> BackupReadOnly(const Context& ctx, std::string_view source, std::string_view destination);

// The read-only URI of an absolute path: backslashes made "/", a leading "/" added when
// missing, every byte outside letters, digits, "-", ".", "_", "~", "/" and ":" percent-encoded
// (so "?", "#" and "%" in a file name stay part of the path), then "file://" before and
// "?mode=ro" after.
std::string readOnlySQLiteURI(std::string_view absolute_path);

}  // namespace strev::db
