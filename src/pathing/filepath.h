// Lexical operations on native file-system paths (the host's separator, "/" here).
//
// None of these touch the file system except `Abs`, which reads the working directory.
// `Clean` follows the usual lexical rules: repeated separators collapse, "." elements go,
// ".." removes the preceding element (and is dropped at the root), a trailing separator goes
// and an empty result becomes ".". Every function is safe to call from any thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/result.h"

namespace strev::pathing::filepath {

inline constexpr char kSeparator = '/';

std::string Clean(std::string_view path);
bool IsAbs(std::string_view path);
// The non-empty elements joined with the separator and cleaned; "" when all are empty.
std::string Join(std::initializer_list<std::string_view> elements);
// The absolute, cleaned form; a relative path is taken against the working directory.
Result<std::string> Abs(std::string_view path);
// Everything but the last element, cleaned ("." when there is no directory part).
std::string Dir(std::string_view path);
// The last element after trailing separators are dropped; "." for "" and "/" for a path of
// separators only.
std::string Base(std::string_view path);
// The suffix of the last element from its last "." on; "" when it has none.
std::string Ext(std::string_view path);
// The lexical path of `target` relative to `base`, such that Join(base, result) names
// target. Fails when one is absolute and the other is not, or when it would need to know
// the working directory (base climbs above target with "..").
Result<std::string> Rel(std::string_view base, std::string_view target);

}  // namespace strev::pathing::filepath
