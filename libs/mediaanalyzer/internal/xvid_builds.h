// The Xvid build table: the release version and date of each Xvid build number, read by the
// AVI reader's encoder attribution. Built once, read-only afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace strev::mediaanalyzer {

struct XvidLibEntry {
  std::string Version;
  std::string Date;  // "YYYY-MM-DD", "YYYY-MM", or empty
  friend bool operator==(const XvidLibEntry&, const XvidLibEntry&) = default;
};

// The table by build number text ("1" to "50" and "55").
const std::unordered_map<std::string, XvidLibEntry>& XvidLibraries();

// Parses "build;version;date" lines: each line trimmed, empty lines skipped, split at the first
// two ";" with each part trimmed; a line without a build or a version is skipped.
std::unordered_map<std::string, XvidLibEntry> ParseXvidLibraries(std::string_view text);

}  // namespace strev::mediaanalyzer
