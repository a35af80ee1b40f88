// Plain file operations on the source side of a release.
#pragma once

#include <string>

#include "base/result.h"

namespace strev::filesystem {

// Copies the content of `source` into `destination`, which is created (permission bits 0666
// before the umask) or truncated, then gives the destination the source's permission bits
// when the source can be inspected (a failure of that step is ignored). A failed copy leaves
// the partly written destination in place. Failures: "filesystem: open source file: %w",
// "filesystem: create destination file: %w", "filesystem: copy content: %w".
Result<void> CopyFile(const std::string& source, const std::string& destination);

}  // namespace strev::filesystem
