// Lexical handling of "/"-separated paths, as the disc file systems name files.
#pragma once

#include <string>
#include <string_view>

namespace strev::discscanner::util {

// The shortest equivalent path: repeated "/" collapse, "." elements go, "name/.." pairs go
// (".." at the root is dropped), a trailing "/" goes; "." for an empty result.
std::string CleanPath(std::string_view path);
// The cleaned joint of two paths; an empty element is left out.
std::string JoinPath(std::string_view a, std::string_view b);
// The last element, trailing "/" ignored: "." for an empty path, "/" for a path of "/" only.
std::string BaseName(std::string_view path);

}  // namespace strev::discscanner::util
