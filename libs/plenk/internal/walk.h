// The content walk of a creation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "plenk/file_entry.h"
#include "plenk/options.h"

namespace strev::plenk {

struct WalkedContent {
  std::vector<fileEntry> files;  // in walk order, offsets as met
  int64_t total = 0;
};

// Walks `root` (the root first, then each directory's entries in byte order, depth first,
// not descending into links to directories) with relative paths taken against `base`.
// Entries that cannot be looked up or resolved are skipped with a warning to `warnings`.
// Failures: a directory that cannot be read ends the walk with its error; the texts of the
// pattern, relative-path and size checks.
Result<WalkedContent> walkContent(const Context& ctx, const std::string& root, const std::string& base,
                                  const std::vector<std::string>& include_patterns, const WarningSink& warnings,
                                  bool anchored_patterns = false);

}  // namespace strev::plenk
