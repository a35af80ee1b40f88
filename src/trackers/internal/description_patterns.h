// The image patterns of tracker descriptions, shared by the slot parser and the imported-image
// filters, and a leftmost-first search for all their matches.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace strev::trackers::internal {

// A bare image address ending in .png, .jpg, .jpeg, .gif or .webp, optionally with a query.
const re2::RE2& ImageURLPattern();
// [url=target][img...]reference[/img][/url]: group 1 the link target, group 2 the reference.
const re2::RE2& LinkedImagePattern();
// [img...]reference[/img]: group 1 the reference.
const re2::RE2& PlainImagePattern();

// One match; offsets are bytes into the searched text. groups[i] is capture group i + 1.
struct PatternMatch {
  size_t begin = 0;
  size_t end = 0;
  std::string_view whole;
  std::vector<std::string_view> groups;
  std::vector<size_t> group_begin;
};

// Every non-overlapping match, leftmost first.
std::vector<PatternMatch> FindAllSubmatches(const re2::RE2& pattern, std::string_view text);

}  // namespace strev::trackers::internal
