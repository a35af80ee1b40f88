// Glob matching of "/"-separated paths: "*" any run of characters within one element, "?"
// one character, "[...]" one character of a class ("[!...]" or "[^...]" negated, "a-z"
// ranges), "{a,b}" any of the alternatives (nested braces allowed), and "**" as a whole
// element any number of elements, none included. Characters are Unicode code points.
#pragma once

#include <string_view>

#include "base/result.h"

namespace strev::plenk {

// "syntax error in pattern": an unclosed "[" or "{", or a "}" without its "{".
inline const Error ErrBadPattern = Error::Sentinel("syntax error in pattern");

// Whether the whole of `path` matches `pattern`; ErrBadPattern for a malformed pattern.
Result<bool> GlobMatch(std::string_view pattern, std::string_view path);

}  // namespace strev::plenk
