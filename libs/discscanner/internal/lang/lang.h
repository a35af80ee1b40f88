// Language names of the three-letter codes that Blu-ray clip information and playlists carry.
//
// The table is built once, on first use, and is read-only afterwards, so lookups are safe from
// any number of threads.
#pragma once

#include <string>
#include <string_view>

namespace strev::discscanner::lang {

// The English name of `code`, compared exactly (the table holds lower-case codes), or the code
// itself when the table does not know it: CodeName("ger") is "German", CodeName("ENG") is "ENG".
std::string CodeName(std::string_view code);

}  // namespace strev::discscanner::lang
