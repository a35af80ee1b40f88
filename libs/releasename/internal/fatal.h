// Programming faults of the parser's built-in tables and expressions stop the program: a
// malformed table or pattern is a fault of the build, never of the input.
#pragma once

#include <string_view>

namespace strev::releasename::internal {

[[noreturn]] void Fatal(std::string_view message);

}  // namespace strev::releasename::internal
