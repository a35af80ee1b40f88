#include "mediaanalyzer/internal/language.h"

#include <algorithm>
#include <vector>

#include "base/strings.h"
#include "mediaanalyzer/internal/language_tables.h"

namespace strev::mediaanalyzer {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsLetter(c) || IsDigit(c); }

bool AllOf(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }

bool Letters(std::string_view s, size_t min, size_t max) {
  return s.size() >= min && s.size() <= max && AllOf(s, IsLetter);
}
bool Alnums(std::string_view s, size_t min, size_t max) {
  return s.size() >= min && s.size() <= max && AllOf(s, IsAlnum);
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Whether the subtag starts or ends with white space.
bool HasOuterSpace(std::string_view s) { return TrimSpace(s).size() != s.size(); }

// The canonical subtags of a well-formed tag, or nullopt when it is not one. `undetermined`
// is set for a primary subtag "und".
std::optional<std::vector<std::string>> CanonicalSubtags(std::string_view trimmed, bool& undetermined) {
  std::string dashed(trimmed);
  std::replace(dashed.begin(), dashed.end(), '_', '-');
  const std::vector<std::string_view> subtags = Split(dashed, "-");
  for (std::string_view s : subtags) {
    if (s.empty() || HasOuterSpace(s)) return std::nullopt;
  }

  std::vector<std::string> out;
  std::string primary = AsciiLower(subtags[0]);
  if (primary == "und") {
    undetermined = true;
    return std::nullopt;
  }
  if (!Letters(primary, 2, 8)) return std::nullopt;
  if (std::optional<std::string_view> alias = LanguageISO6391Code(primary)) primary = *alias;
  out.push_back(std::move(primary));

  size_t i = 1;
  auto next = [&]() -> std::string_view { return i < subtags.size() ? subtags[i] : std::string_view(); };

  for (int extlangs = 0; extlangs < 3 && Letters(next(), 3, 3); ++extlangs) out.push_back(AsciiLower(subtags[i++]));
  if (Letters(next(), 4, 4)) {
    std::string script = AsciiLower(subtags[i++]);
    script[0] = static_cast<char>(script[0] - 'a' + 'A');
    out.push_back(std::move(script));
  }
  if (!next().empty() && IsLanguageRegionSubtag(next())) out.push_back(AsciiUpper(subtags[i++]));

  std::vector<std::string> variants;
  while (!next().empty() && IsLanguageVariantSubtag(next())) {
    std::string variant = AsciiLower(subtags[i++]);
    if (std::find(variants.begin(), variants.end(), variant) != variants.end()) return std::nullopt;
    variants.push_back(variant);
    out.push_back(std::move(variant));
  }

  std::vector<std::string> singletons;
  while (!next().empty() && IsLanguageExtensionSingleton(next())) {
    std::string singleton = AsciiLower(subtags[i++]);
    if (std::find(singletons.begin(), singletons.end(), singleton) != singletons.end()) return std::nullopt;
    singletons.push_back(singleton);
    out.push_back(std::move(singleton));
    size_t taken = 0;
    while (Alnums(next(), 2, 8)) {
      out.push_back(AsciiLower(subtags[i++]));
      ++taken;
    }
    if (taken == 0) return std::nullopt;
  }

  if (next() == "x" || next() == "X") {
    ++i;
    out.emplace_back("x");
    size_t taken = 0;
    while (Alnums(next(), 1, 8)) {
      out.push_back(AsciiLower(subtags[i++]));
      ++taken;
    }
    if (taken == 0) return std::nullopt;
  }

  if (i != subtags.size()) return std::nullopt;
  return out;
}

std::string JoinDashed(const std::vector<std::string>& parts, size_t from) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += '-';
    out += parts[i];
  }
  return out;
}

}  // namespace

bool IsLanguageRegionSubtag(std::string_view s) {
  return (s.size() == 2 && AllOf(s, IsLetter)) || (s.size() == 3 && AllOf(s, IsDigit));
}

bool IsLanguageVariantSubtag(std::string_view s) {
  return Alnums(s, 5, 8) || (s.size() == 4 && AllOf(s, IsAlnum) && IsDigit(s[0]));
}

bool IsLanguageExtensionSingleton(std::string_view s) {
  return s.size() == 1 && IsAlnum(s[0]) && s[0] != 'x' && s[0] != 'X';
}

std::string NormalizeLanguageCode(std::string_view text) {
  const std::string_view trimmed = TrimSpace(text);
  if (trimmed.empty()) return {};
  bool undetermined = false;
  std::optional<std::vector<std::string>> subtags = CanonicalSubtags(trimmed, undetermined);
  if (undetermined) return {};
  if (!subtags) return std::string(trimmed);
  return JoinDashed(*subtags, 0);
}

std::string FormatLanguage(std::string_view text) {
  const std::string code = NormalizeLanguageCode(text);
  if (code.empty()) return {};
  if (std::optional<std::string_view> name = LanguageTagName(code)) return std::string(*name);
  const std::vector<std::string_view> parts = Split(code, "-");
  std::optional<std::string_view> name = LanguageName(parts[0]);
  if (!name) name = LanguageISO6392Name(parts[0]);
  if (!name) return std::string(text);
  if (parts.size() == 1) return std::string(*name);
  std::string rest;
  for (size_t i = 1; i < parts.size(); ++i) {
    if (i > 1) rest += '-';
    rest += parts[i];
  }
  return std::string(*name) + " (" + rest + ")";
}

}  // namespace strev::mediaanalyzer
