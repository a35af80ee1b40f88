// How alike two titles are: the gestalt pattern-matching ratio over Unicode characters.
#pragma once

#include <cstddef>
#include <string_view>

namespace strev::metautil {

// Characters of each text that the score looks at. Titles are a few dozen characters; a
// longer text from a provider is compared by its first kMaxSimilarityCharacters characters,
// so that time and memory stay bounded whatever a provider sends.
inline constexpr size_t kMaxSimilarityCharacters = 512;

// 2 * M / (characters of a + characters of b), where M counts the characters of the longest
// common block plus, recursively, the matches left and right of it; 0 when either text is
// empty. Characters are code points compared exactly (an invalid UTF-8 byte is one U+FFFD).
// Among equally long common blocks the one ending earliest in `a`, then in `b`, is taken:
// "abXcd" and "cdYab" give 0.4, "abcd" and "bcde" 0.75.
double SimilarityRatio(std::string_view a, std::string_view b);

}  // namespace strev::metautil
