// The language registry and the fixed tables behind the language rules.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace strev::languageutil::internal {

// One language entry of the IANA Language Subtag Registry.
struct languageRecord {
  std::string scope;               // "", "collection", "macrolanguage" or "special"
  std::string preferred;           // the replacement of a deprecated subtag, else empty
  std::vector<std::string> names;  // English descriptions, the primary one first; never empty
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Lower-case language subtag to its record. The private-use range has no entry.
using languageRegistry = std::unordered_map<std::string, languageRecord, StringHash, std::equal_to<>>;

// Reads the registry text: one entry per line as subtag TAB scope TAB preferred TAB
// descriptions (separated by "|"). Empty lines and lines beginning with "#" are skipped; a
// line is cut at its first three tabs and missing fields are empty; a later line with the
// same subtag replaces the earlier one. Never fails: a malformed line gives what it has.
languageRegistry parseLanguageRegistry(std::string_view text);

// The registry text embedded at build time.
std::string_view embeddedLanguageRegistry();

// The registry parsed from the embedded text.
languageRegistry loadLanguageRegistry();

// The process-wide registry, loaded on first use and read-only afterwards.
const languageRegistry& registry();

// The registry record of a lower-case subtag, or nullptr.
const languageRecord* findLanguage(std::string_view subtag);

// Tags that never resolve, in lower case with "-" separators: grandfathered tags without a
// usable replacement, which a tag parser would otherwise read as some language ("i-default"
// as English, "zh-min" as Min Nan).
inline constexpr std::string_view rejectedLanguageTags[] = {
    "cel-gaulish", "i-default", "i-enochian", "i-mingo", "zh-min",
};

// The ISO 639-2/B codes whose 639-2/T form differs, mapped straight to the ISO 639-1 code.
inline constexpr std::pair<std::string_view, std::string_view> bibliographicLanguageCodes[] = {
    {"alb", "sq"}, {"arm", "hy"}, {"baq", "eu"}, {"bur", "my"}, {"chi", "zh"},
    {"cze", "cs"}, {"dut", "nl"}, {"fre", "fr"}, {"geo", "ka"}, {"ger", "de"},
    {"gre", "el"}, {"ice", "is"}, {"mac", "mk"}, {"mao", "mi"}, {"may", "ms"},
    {"per", "fa"}, {"rum", "ro"}, {"slo", "sk"}, {"tib", "bo"}, {"wel", "cy"},
};

struct LegacyLanguageName {
  std::string_view name;
  std::string_view tag;
};

// Old catalogue names and the tags they stand for; they feed the name dictionary only.
extern const LegacyLanguageName legacyLanguageNames[104];

}  // namespace strev::languageutil::internal
