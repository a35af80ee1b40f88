// The three Portuguese dictionaries, built once on first use and only read afterwards.
#pragma once

#include <map>
#include <string>

namespace strev::metautil::internal {

using Table = std::map<std::string, std::string, std::less<>>;

// Lower-case ISO 639-1 code to the language's Portuguese name; 186 entries.
const Table& PortugueseLanguages();
// Upper-case ISO 3166-1 alpha-2 code to the country's Portuguese name; 249 entries.
const Table& PortugueseCountries();
// Lower-case English genre to its lower-case Portuguese name; 86 entries.
const Table& PortugueseGenres();

}  // namespace strev::metautil::internal
