// The one rule set for language values: turning a free-form language text into a canonical
// code, an English display name or a label, and comparing and counting languages. No other
// module compares language texts by itself.
//
// A language value is an ISO 639-1, 639-2/T or 639-2/B code, a BCP 47 tag ("pt-BR",
// "zh_Hant"), an English name ("German"), an old catalogue name ("Chinese (Simplified)") or a
// label made here ("Portuguese [pt-BR]"), optionally followed by a subtitle suffix
// ("English (Forced)", "French - Full").
//
// Nothing here fails: a value that does not resolve gives an empty text, a false flag or, in
// list normalisation, its trimmed raw text. Every function may be called from any number of
// threads at once; the only mutable state is a name dictionary built once, on first use, by
// the calls that look names up (codes alone never build it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace strev::languageutil {

// A BCP 47 language tag. The zero value is the undetermined tag "und" with nothing else set;
// failed parses give it.
struct Tag {
  // The primary language in its shortest ISO 639 form ("fr", not "fra"); "und" when none.
  std::string base = "und";
  // The whole tag in canonical BCP 47 text form ("pt-BR", "zh-Hans").
  std::string text = "und";

  bool IsZero() const { return text == "und"; }
  friend bool operator==(const Tag&, const Tag&) = default;
};

// A tag and whether it resolved to a language with a display name.
struct TagResult {
  Tag tag;
  bool ok = false;
};

// A language value split from its subtitle suffix.
struct SubtitleParts {
  std::string base;
  std::string suffix;  // "Full", "Forced" or empty
};

// The base language code of LanguageTag(value): "pt" for "Brazilian Portuguese", "fr" for
// "fre"; empty when the value does not resolve.
std::string NormalizeLanguageCode(std::string_view value);

// The complete resolution of the value's base part (its subtitle suffix removed): as a code,
// else as a known language name, else as a label made by NormalizeLanguageLabel.
TagResult LanguageTag(std::string_view value);

// The English display name of LanguageTag(value)'s base language; empty when it does not
// resolve.
std::string NormalizeLanguageDisplay(std::string_view value);

// The label of the resolved base part: the plain English name ("French") when it names the
// tag unambiguously, else name plus the tag in brackets ("Portuguese [pt-BR]"); followed by
// " (Full)" or " (Forced)" when the value carries a subtitle suffix. Empty when the value does
// not resolve. Every label resolves back to its own tag.
std::string NormalizeLanguageLabel(std::string_view value);

// As NormalizeLanguageLabel, but a base part with upper-case letters is looked up as a name
// before it is tried as a code ("Ga" is the Ga language, not Irish).
std::string NormalizeLanguageName(std::string_view value);

// Each value normalised with NormalizeLanguageLabel; a value that does not resolve whole is
// split at "," and its parts normalised. Unresolvable parts stay as trimmed text, empty parts
// are dropped, and of values with the same name key the first wins. Input order is kept.
std::vector<std::string> NormalizeLanguageList(const std::vector<std::string>& values);

// As NormalizeLanguageList, with NormalizeLanguageName as the normaliser.
std::vector<std::string> NormalizeLanguageNames(const std::vector<std::string>& values);

// Splits a trailing subtitle suffix off the trimmed value: " (Full)", " - Full", " Full" and
// the same for "Forced", in any letter case. The bare " Full"/" Forced" form splits only when
// the rest resolves as a language ("Klingonish forced" stays whole). The suffix is spelled
// "Full" or "Forced"; without one it is empty and the base is the trimmed value.
SubtitleParts SubtitleLanguageParts(std::string_view value);

// True when the value names one real language: its code is not empty, not "und", "mul" or
// "mis", and not a collection of languages. "zxx" counts as identified.
bool IsIdentifiedLanguage(std::string_view value);

// True when both values denote the same language. Subtitle suffixes are ignored. When either
// resolves, both must resolve to the same code; when neither does, two non-empty values match
// when their name keys are equal (two unknown names can still match).
bool SameLanguage(std::string_view a, std::string_view b);

// True when some element of the list is SameLanguage with the value; false for an empty list.
bool ContainsLanguage(const std::vector<std::string>& values, std::string_view value);

// The number of distinct identified languages (by code) among the values.
std::size_t LanguageIdentityCount(const std::vector<std::string>& values);

// For each value, the code of its base part or, when that does not resolve, the base part's
// name key; empty keys and repeats are dropped, input order is kept.
std::vector<std::string> LanguageMatchKeys(const std::vector<std::string>& values);

}  // namespace strev::languageutil
