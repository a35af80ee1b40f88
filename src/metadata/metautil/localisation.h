// Lookup tables that metadata naming and the Portuguese-language trackers read: the
// streaming-service codes of release names, and Portuguese names of languages, countries and
// genres. The tables are built once and only read; every function may run on any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace strev::json {
class Value;
}

namespace strev::metautil {

// Service name (exact text, case-sensitive: "Netflix", "NF") to the code release names use
// ("NF"): 381 names, 229 codes. A new dictionary on every call; callers may change their copy.
std::map<std::string, std::string> ServiceCodeMap();

// The Portuguese name of an ISO 639-1 code (trimmed, lower-cased: " PT " gives "Português");
// `fallback` when the code is empty or not listed.
std::string ISO639PortugueseName(std::string_view code, std::string_view fallback);
// The Portuguese name of an ISO 3166-1 alpha-2 code (trimmed, upper-cased: "br" gives
// "Brasil"); `fallback` when the code is empty or not listed.
std::string ISO3166PortugueseName(std::string_view code, std::string_view fallback);
// The lower-case Portuguese genre of an English genre (trimmed, lower-cased); "" when the
// genre is not listed.
std::string TranslateGenreToPortugueseStrict(std::string_view genre);
// The trimmed genre with its first character in upper case, the rest unchanged.
std::string CapitalizeGenre(std::string_view genre);
// The ASCII digits of the value's text form (a string as it is, a number in its shortest
// decimal form: 1920 and "1920 px" give "1920", 23.976 gives "23976"); "" for null.
std::string ParseDimensionStr(const json::Value& value);

}  // namespace strev::metautil
