// Tag-list helpers shared by the builder's stages.
#pragma once

#include <algorithm>
#include <string_view>

#include "releasename/tag.h"

namespace strev::releasename::internal {

// Replaces the tag at i by a text tag that remembers its old type and find function.
inline void Demote(TagList& tags, int i) { tags[i] = tags[i].As(TagType::Text, nullptr); }

// The tag at j exists and is one of the types.
template <class... T>
bool Peek(const TagList& tags, int j, T... types) {
  return j >= 0 && j < static_cast<int>(tags.size()) && tags[j].Is(types...);
}

// The first position at or after `from` and before `to` whose tag is one of the types, or -1.
template <class... T>
int FirstOf(const TagList& tags, int from, int to, T... types) {
  for (int j = std::max(from, 0); j < to && j < static_cast<int>(tags.size()); ++j) {
    if (tags[j].Is(types...)) return j;
  }
  return -1;
}

std::string_view TrimLeftBy(std::string_view text, bool (*pred)(char32_t));
std::string_view TrimRightBy(std::string_view text, bool (*pred)(char32_t));

}  // namespace strev::releasename::internal
