// Language codes and names as the analyser reports them: the canonical tag stored as a
// stream's "Language" and the English display name shown beside it. Pure functions over
// constant tables.
#pragma once

#include <string>
#include <string_view>

namespace strev::mediaanalyzer {

// The canonical BCP 47 form of a language text: "_" read as "-", the primary subtag in lower
// case with ISO 639-2 codes replaced by their ISO 639-1 code ("eng" → "en"), up to three
// extended subtags and variants in lower case, the script in title case, the region in upper
// case, extensions and private use in lower case ("zh_hant_tw" → "zh-Hant-TW"). The empty text
// for an empty input and for "und" (with anything after it); the trimmed input unchanged when
// it is not a well-formed tag.
std::string NormalizeLanguageCode(std::string_view text);

// The English display name: the whole-tag name when there is one ("es-419" → "Spanish (Latin
// America)"), else the primary subtag's name with the remaining subtags in brackets
// ("zh-Hant-TW" → "Chinese (Hant-TW)"). The input itself when no table names the language;
// empty when the normalised code is empty.
std::string FormatLanguage(std::string_view text);

// Two letters, or three digits.
bool IsLanguageRegionSubtag(std::string_view subtag);
// Five to eight alphanumerics, or four of which the first is a digit.
bool IsLanguageVariantSubtag(std::string_view subtag);
// One alphanumeric other than "x" or "X".
bool IsLanguageExtensionSingleton(std::string_view subtag);

}  // namespace strev::mediaanalyzer
