// Comparison blocks of a BBCode description: groups of screenshots that set two or more
// sources side by side, written as a comparison tag block ([comparison] or
// [comparison=Source, Encode] ... [/comparison]) or as a spoiler titled "comparison" or
// "comparisons". Cleaning and rewriting steps use these functions to leave such blocks byte
// for byte as they are.
//
// A block runs from its opening tag's "[" to just past the closing tag that balances it.
// Nested tags balance by kind (spoiler or comparison); a closing tag of the other kind inside
// a block is ignored, as are closing tags outside any block. A block that is never closed is
// no block: from its opening tag on, the text counts as outside. Tag names and titles match
// in any letter case.
//
// Everything here is pure and may run on any number of threads at once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace strev::bbcode::comparison {

// A half-open range of byte offsets [Start, End) into the description.
struct Range {
  size_t Start = 0;
  size_t End = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// The outermost comparison blocks in ascending order; empty when there are none.
std::vector<Range> BlockRanges(std::string_view description);

// The description with every stretch outside the blocks replaced by `transform` of it and
// every block copied unchanged. `transform` is called exactly once per gap, in text order,
// also for empty gaps (a block at the very start or end, or two touching blocks), so one
// more time than there are blocks; it may keep state across the calls.
std::string MapOutsideBlocks(std::string_view description,
                             const std::function<std::string(std::string_view)>& transform);

// The description with every block cut out; nothing trimmed or inserted in their place.
std::string RemoveComparisonBlocks(std::string_view description);

}  // namespace strev::bbcode::comparison
