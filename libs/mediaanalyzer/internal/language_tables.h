// The fixed language tables of the analyser's reports. Built once, read-only afterwards.
#pragma once

#include <optional>
#include <string_view>

namespace strev::mediaanalyzer {

// The ISO 639-1 code of a lower-case ISO 639-2 code (terminology or bibliographic form) or of
// one of the withdrawn codes "in", "iw", "ji" (207 rows).
std::optional<std::string_view> LanguageISO6391Code(std::string_view code);
// The English name of an ISO 639-1 code, or of "cmn", "fil" or "yue" (187 rows).
std::optional<std::string_view> LanguageName(std::string_view code);
// The name of a whole canonical tag: "es-419", "zh-Hans", "zh-Hant", "zh-TW".
std::optional<std::string_view> LanguageTagName(std::string_view tag);
// The name of a special three-letter code: "fil", "mis", "mul", "tlh", "zxx".
std::optional<std::string_view> LanguageISO6392Name(std::string_view code);

// Row counts, for the checks of the tables themselves.
size_t LanguageISO6391CodeCount();
size_t LanguageNameCount();

}  // namespace strev::mediaanalyzer
