// Building the alternation patterns of the release-name lexers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "releasename/taginfo/taginfo.h"

namespace strev::releasename::reutil {

// The texts joined with "|"; with `quote` each is first wrapped as "\Q" + text + "\E".
std::string Join(bool quote, const std::vector<std::string>& texts);

// "(" + Join(...) + ")" with, in this fixed order, "(?i)" when flags holds 'i', "^" for '^'
// and "\b" for 'a' in front, and "\b" for 'b' and "$" for '$' behind. 'q' quotes the texts.
// Build("^ib", {"a", "b"}) is "(?i)^(a|b)\b".
std::string Build(std::string_view flags, const std::vector<std::string>& texts);

// Build over the `RE` text of each entry, in list order.
std::string Taginfo(std::string_view flags, const taginfo::Entries& entries);

}  // namespace strev::releasename::reutil
