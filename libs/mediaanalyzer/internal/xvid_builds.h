// The Xvid and DivX build tables: the release version and date of each encoder build number,
// read by the AVI reader's encoder attribution and the raw text report. Built once, read-only
// afterwards.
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

// The version and date of an Xvid library text ("XviD" followed by the build number, "C"
// characters and leading zeros ignored): the table's row, or the build itself as the version
// with no date for a build the table lacks; nullopt without "XviD" or a build.
std::optional<XvidLibEntry> XvidLibraryVersionDate(std::string_view library);

// The version and date of a DivX library text ("DivX503b", the build number, an optional "p");
// nullopt for any build the DivX table lacks.
std::optional<XvidLibEntry> DivxLibraryVersionDate(std::string_view library);

}  // namespace strev::mediaanalyzer
