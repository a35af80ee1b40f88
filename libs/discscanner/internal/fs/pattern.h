// Shell patterns over single file names.
#pragma once

#include <string_view>

#include "base/result.h"

namespace strev::discscanner::fs {

inline const Error ErrBadPattern = Error::Sentinel("syntax error in pattern");

// Whether the whole name matches: "*" any run of characters, "?" one character, "[...]" one
// character of a class (ranges "a-z", "^" right after "[" negates), "\" quotes the next
// character. Characters are UTF-8 code points; matching is case-sensitive. ErrBadPattern for
// a malformed pattern.
Result<bool> MatchPattern(std::string_view pattern, std::string_view name);

}  // namespace strev::discscanner::fs
