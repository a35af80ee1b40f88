// Release-group patterns of published custom-format documents: each is a regular expression
// (RE2 syntax with Perl extensions) that names a small set of groups, such as
// "\b(FOO|BAR)\b". Expanding a pattern lists every text it can match when that set is small
// and finite; a pattern that cannot be expanded within the limits falls back to its text with
// the regular-expression syntax stripped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strev::trackers {

// Strings one pattern node may produce.
inline constexpr size_t kMaxPatternExpansion = 512;
// Code points a character-class range may span above its first.
inline constexpr char32_t kMaxPatternRangeSpan = 16;

// The group names of one pattern: the expansion, normalised as a banned-group list, or the
// stripped text as the only name; nothing for a blank pattern.
std::vector<std::string> trashGuideReleaseGroupNames(std::string_view pattern);

// Every text the pattern matches, trimmed, empty ones dropped; nothing when the pattern does
// not parse, contains an unbounded repetition, or passes the limits.
std::optional<std::vector<std::string>> expandTRaSHReleaseGroupPattern(std::string_view pattern);

// The pattern trimmed, "\b" removed, then every "\", "^", "$", "(", ")", "[", "]" and "|"
// deleted, and the white-space separated pieces joined with single spaces.
std::string stripTRaSHReleaseGroupPattern(std::string_view pattern);

}  // namespace strev::trackers
