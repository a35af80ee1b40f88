// File helpers of the configuration code (this module and the start-up store): atomic replacement of a file, bounded
// reads, and JSON indentation for files people read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace strev::config {

// Replaces `path` with `data`: a temporary file in the same directory is written, flushed to
// disk and renamed over the path, then the directory is synced. The file gets `mode`
// whatever mode an earlier file had. On failure the temporary file is removed and the old
// file is left as it was.
Result<void> WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode);

// Creates `dir` and its missing parents with `mode`; an existing directory is fine.
Result<void> MakeDirs(const std::string& dir, mode_t mode);

// The whole file when it holds at most `limit` bytes; nullopt (and `size` set) when it is
// larger. An error keeps errno's meaning in its text; a missing file gives ErrNotFound. Only
// a regular file is read ("read <path>: not a regular file"), and a FIFO or device is refused
// without waiting for it.
struct BoundedRead {
  std::optional<std::string> data;
  uint64_t size = 0;
};
Result<BoundedRead> ReadFileBounded(const std::string& path, size_t limit);

// Re-indents compact JSON text: two spaces per level, ": " after names, empty containers
// kept as "{}" and "[]".
std::string IndentJSON(std::string_view compact);

// The text from the last "." of the final path element (after the last "/" or "\") to its
// end, lower-cased; empty when that element has no dot.
std::string FileExtension(std::string_view name);

}  // namespace strev::config
