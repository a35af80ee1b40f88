// The fixed lists behind the language-code table, in table order: kCodes[i] is named kNames[i].
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace strev::discscanner::lang::internal {

inline constexpr size_t kTableSize = 459;

extern const std::array<std::string_view, kTableSize> kCodes;
extern const std::array<std::string_view, kTableSize> kNames;

}  // namespace strev::discscanner::lang::internal
