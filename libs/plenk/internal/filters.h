// Which entries of a content walk enter a torrent: built-in ignore lists (system and
// thumbnail files, NAS metadata directories, other torrents) and the caller's include
// patterns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace strev::plenk {

// True when an element of the path (split at "/" or "\") is an ignored directory name.
bool shouldIgnoreDir(std::string_view path);

// Whether a walk entry is left out: never the root (empty or "."); anything below an
// ignored directory; a file with an ignored name ending; with include patterns, a file that
// no pattern matches (directories are not tested against patterns). A malformed pattern is
// an error. `anchored` patterns are matched as written (see matchPattern).
Result<bool> shouldIgnoreEntry(std::string_view relative_path, bool is_directory,
                               const std::vector<std::string>& include_patterns, bool anchored = false);

// Splits at commas outside braces, trims each piece and drops empty ones.
std::vector<std::string> splitPatterns(std::string_view text);

// Trimmed, "\" as "/", and "**/" in front of a bare name so that it matches at any depth.
std::string normalizePattern(std::string_view pattern);

// Case-insensitive glob match of a normalised pattern against a relative path; no match
// when either is empty. An `anchored` pattern is trimmed and its "\" turned into "/", but a
// bare name does not gain the "**/" prefix: it matches at the top level only.
Result<bool> matchPattern(std::string_view pattern, std::string_view relative_path, bool anchored = false);

}  // namespace strev::plenk
