#include "languageutil/languageutil.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "languageutil/internal/bcp47.h"
#include "languageutil/internal/language.h"
#include "languageutil/internal/registry.h"

namespace strev::languageutil {
namespace internal {
namespace {

// Name key to tag text; an empty tag text marks a name that several tags claim.
using languageNameMap = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// parseLanguageCode together with the display name it computes for ok.
struct NamedTag {
  TagResult parsed;
  std::string name;
};

bool isRejectedTag(std::string_view lowerTag) {
  return std::ranges::find(rejectedLanguageTags, lowerTag) != std::end(rejectedLanguageTags);
}

std::string_view bibliographicToAlpha2(std::string_view lowerCode) {
  for (const auto& [bibliographic, alpha2] : bibliographicLanguageCodes) {
    if (bibliographic == lowerCode) return alpha2;
  }
  return {};
}

// qaa..qtz: languages for private use, which no registry entry describes.
bool isPrivateUseLanguage(std::string_view base) {
  return base.size() == 3 && base[0] == 'q' && base[1] >= 'a' && base[1] <= 't' && base[2] >= 'a' &&
         base[2] <= 'z';
}

NamedTag parseNamedLanguageCode(std::string_view text) {
  std::string code(TrimSpace(text));
  std::ranges::replace(code, '_', '-');
  if (isRejectedTag(ToLower(code))) return {};

  std::size_t dash = code.find('-');
  std::string base = code.substr(0, dash);
  std::string rest = dash == std::string::npos ? std::string() : code.substr(dash);  // with its "-"
  std::string lowerBase = ToLower(base);
  if (std::string_view alpha2 = bibliographicToAlpha2(lowerBase); !alpha2.empty()) {
    base = alpha2;
    lowerBase = alpha2;
  }
  if (const languageRecord* record = findLanguage(lowerBase); record != nullptr && !record->preferred.empty()) {
    base = record->preferred;
  }

  std::optional<Tag> tag = parseTag(base + rest);
  if (!tag) return {};
  // A base language nobody knows is no code; the text may still be a name.
  if (tag->base != "und" && findLanguage(tag->base) == nullptr && !isPrivateUseLanguage(tag->base)) return {};
  // An undetermined language with a script or region says nothing about the language.
  if (tag->base == "und" && tag->text != "und") return {};
  std::string name = languageDisplayName(*tag);
  bool ok = !name.empty();
  return {.parsed = {.tag = std::move(*tag), .ok = ok}, .name = std::move(name)};
}


// Every insertion obeys one rule, so the result does not depend on the order of the sources:
// a new key takes the tag, the same tag again changes nothing, a different tag makes the key
// ambiguous for good.
void insertName(languageNameMap& map, std::string key, const std::string& tag) {
  if (key.empty()) return;
  auto [it, inserted] = map.try_emplace(std::move(key), tag);
  if (!inserted && it->second != tag) it->second.clear();
}

languageNameMap buildLanguageNameMap() {
  languageNameMap map;
  for (const auto& [subtag, record] : registry()) {
    NamedTag named = parseNamedLanguageCode(subtag);
    if (!named.parsed.ok) continue;
    const std::string& text = named.parsed.tag.text;
    insertName(map, languageNameKey(named.name), text);
    for (const std::string& name : record.names) insertName(map, languageNameKey(name), text);
  }
  for (const Tag& tag : supportedLocaleTags()) {
    if (tag.text == tag.base) continue;
    std::string name = englishTagName(tag);
    if (!name.empty()) insertName(map, languageNameKey(name), tag.text);
  }
  for (const LegacyLanguageName& legacy : legacyLanguageNames) {
    TagResult parsed = parseLanguageCode(legacy.tag);
    if (parsed.ok) insertName(map, languageNameKey(legacy.name), parsed.tag.text);
  }
  return map;
}

// Constant-initialised, so a caller running during static initialisation finds them ready.
// The map is never freed: threads may still read it while the process exits.
constinit std::once_flag nameMapOnce;
constinit const languageNameMap* nameMap = nullptr;
constinit std::atomic<bool> nameMapReady = false;

const languageNameMap& languageNames() {
  std::call_once(nameMapOnce, [] {
    nameMap = new languageNameMap(buildLanguageNameMap());
    nameMapReady.store(true, std::memory_order_release);
  });
  return *nameMap;
}

std::string withSuffix(std::string label, std::string_view suffix) {
  if (!suffix.empty()) {
    label += " (";
    label += suffix;
    label += ')';
  }
  return label;
}

// The same answer as lower-casing the whole text first: no other letter lower-cases to one of
// the ASCII letters the endings use.
bool endsWithIgnoringASCIICase(std::string_view text, std::string_view lowerEnding) {
  if (text.size() < lowerEnding.size()) return false;
  std::string_view tail = text.substr(text.size() - lowerEnding.size());
  return std::ranges::equal(tail, lowerEnding, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

bool isIdentifiedCode(std::string_view code) {
  if (code.empty() || code == "und" || code == "mul" || code == "mis") return false;
  const languageRecord* record = findLanguage(code);
  return record == nullptr || record->scope != "collection";
}

}  // namespace

TagResult parseLanguageCode(std::string_view text) { return parseNamedLanguageCode(text).parsed; }

std::string languageDisplayName(const Tag& tag) {
  const std::string& base = tag.base;
  if (base == "mul") return "Multiple Languages";
  if (base == "und") return "Undetermined";
  if (base == "zxx") return "ZXX";
  const languageRecord* record = findLanguage(base);
  if (record == nullptr) return {};
  // Collections, macrolanguages and codes that full canonicalisation folds into another
  // language ("cmn" into "zh") keep the registry's own name: the platform would name the
  // language they fold into.
  if (record->scope == "collection" || record->scope == "macrolanguage" || fullyCanonicalBase(base) != base) {
    return record->names.front();
  }
  std::string name(TrimSpace(englishLanguageName(base)));
  return name.empty() ? record->names.front() : name;
}

std::string languageLabel(const Tag& tag) {
  std::string name = languageDisplayName(tag);
  std::string mapped = lookupLanguageName(languageNameKey(name));
  bool plain = tag.text == tag.base && mapped == tag.base;
  if (plain) {
    TagResult asCode = parseLanguageCode(name);
    plain = asCode.tag.IsZero() || asCode.tag.text == tag.base;
  }
  if (plain) return name;
  return name + " [" + tag.text + "]";
}

TagResult resolveCompleteLanguageTag(std::string_view text) {
  std::string_view trimmed = TrimSpace(text);
  if (trimmed.empty()) return {};
  TagResult parsed = parseLanguageCode(trimmed);
  if (parsed.ok) return parsed;
  if (parsed.tag.IsZero()) {
    std::string mapped = lookupLanguageName(languageNameKey(trimmed));
    if (!mapped.empty()) return parseLanguageCode(mapped);
  }
  // A label of languageLabel: "Name [tag]" whose name is the tag's own display name.
  if (trimmed.back() == ']') {
    std::size_t open = trimmed.rfind(" [");
    if (open != std::string_view::npos) {
      std::string_view inner = trimmed.substr(open + 2, trimmed.size() - 1 - (open + 2));
      TagResult labelled = parseLanguageCode(inner);
      if (labelled.ok &&
          languageNameKey(trimmed.substr(0, open)) == languageNameKey(languageDisplayName(labelled.tag))) {
        return labelled;
      }
    }
  }
  return {};
}

std::string languageNameKey(std::string_view text) {
  std::vector<std::string_view> fields = Fields(text);
  std::string joined;
  for (std::string_view field : fields) {
    if (!joined.empty()) joined += ' ';
    joined += field;
  }
  return ToLower(normalizeNFC(joined));
}

std::vector<std::string> normalizeLanguageList(const std::vector<std::string>& values,
                                               languageNormaliser normaliser) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seenKeys;
  auto add = [&](std::string candidate) {
    if (seenKeys.insert(languageNameKey(candidate)).second) out.push_back(std::move(candidate));
  };
  for (const std::string& value : values) {
    if (std::string whole = normaliser(value); !whole.empty()) {
      add(std::move(whole));
      continue;
    }
    for (std::string_view part : Split(value, ",")) {
      part = TrimSpace(part);
      if (part.empty()) continue;
      std::string candidate = normaliser(part);
      add(candidate.empty() ? std::string(part) : std::move(candidate));
    }
  }
  return out;
}

std::string lookupLanguageName(std::string_view key) {
  const languageNameMap& map = languageNames();
  auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}

bool languageNameMapBuilt() { return nameMapReady.load(std::memory_order_acquire); }

}  // namespace internal

using namespace internal;

std::string NormalizeLanguageCode(std::string_view value) {
  TagResult resolved = LanguageTag(value);
  return resolved.ok ? resolved.tag.base : std::string();
}

TagResult LanguageTag(std::string_view value) {
  return resolveCompleteLanguageTag(SubtitleLanguageParts(value).base);
}

std::string NormalizeLanguageDisplay(std::string_view value) {
  TagResult resolved = LanguageTag(value);
  return resolved.ok ? languageDisplayName(resolved.tag) : std::string();
}

std::string NormalizeLanguageLabel(std::string_view value) {
  SubtitleParts parts = SubtitleLanguageParts(value);
  TagResult resolved = resolveCompleteLanguageTag(parts.base);
  if (!resolved.ok) return {};
  return withSuffix(languageLabel(resolved.tag), parts.suffix);
}

std::string NormalizeLanguageName(std::string_view value) {
  SubtitleParts parts = SubtitleLanguageParts(value);
  // A lower-case text is tried as a code first; a capitalised one is read as a name first,
  // so "Ga" is the Ga language rather than the code of Irish.
  if (ToLower(parts.base) == parts.base) {
    if (TagResult code = parseLanguageCode(parts.base); code.ok) {
      return withSuffix(languageLabel(code.tag), parts.suffix);
    }
  }
  if (std::string mapped = lookupLanguageName(languageNameKey(parts.base)); !mapped.empty()) {
    if (TagResult named = parseLanguageCode(mapped); named.ok) {
      return withSuffix(languageLabel(named.tag), parts.suffix);
    }
  }
  return NormalizeLanguageLabel(value);
}

std::vector<std::string> NormalizeLanguageList(const std::vector<std::string>& values) {
  return normalizeLanguageList(values, [](std::string_view value) { return NormalizeLanguageLabel(value); });
}

std::vector<std::string> NormalizeLanguageNames(const std::vector<std::string>& values) {
  return normalizeLanguageList(values, [](std::string_view value) { return NormalizeLanguageName(value); });
}

SubtitleParts SubtitleLanguageParts(std::string_view value) {
  std::string_view trimmed = TrimSpace(value);
  for (std::string_view suffix : {std::string_view("Full"), std::string_view("Forced")}) {
    std::string lower = ToLower(suffix);
    const std::string endings[] = {" (" + lower + ")", " - " + lower, " " + lower};
    for (std::size_t i = 0; i < std::size(endings); ++i) {
      if (!endsWithIgnoringASCIICase(trimmed, endings[i])) continue;
      std::string_view base = TrimSpace(trimmed.substr(0, trimmed.size() - endings[i].size()));
      // A bare trailing word is a suffix only when what precedes it is a language:
      // "Klingonish forced" is left whole.
      bool bare = i == std::size(endings) - 1;
      if (!bare || resolveCompleteLanguageTag(base).ok) {
        return {.base = std::string(base), .suffix = std::string(suffix)};
      }
    }
  }
  return {.base = std::string(trimmed), .suffix = {}};
}

bool IsIdentifiedLanguage(std::string_view value) { return isIdentifiedCode(NormalizeLanguageCode(value)); }

bool SameLanguage(std::string_view a, std::string_view b) {
  std::string baseA = SubtitleLanguageParts(a).base;
  std::string baseB = SubtitleLanguageParts(b).base;
  std::string codeA = NormalizeLanguageCode(baseA);
  std::string codeB = NormalizeLanguageCode(baseB);
  if (!codeA.empty() || !codeB.empty()) return !codeA.empty() && codeA == codeB;
  if (baseA.empty()) return false;
  return languageNameKey(baseA) == languageNameKey(baseB);
}

bool ContainsLanguage(const std::vector<std::string>& values, std::string_view value) {
  return std::ranges::any_of(values, [&](const std::string& element) { return SameLanguage(element, value); });
}

std::size_t LanguageIdentityCount(const std::vector<std::string>& values) {
  std::unordered_set<std::string> codes;
  for (const std::string& value : values) {
    std::string code = NormalizeLanguageCode(value);
    if (isIdentifiedCode(code)) codes.insert(std::move(code));
  }
  return codes.size();
}

std::vector<std::string> LanguageMatchKeys(const std::vector<std::string>& values) {
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;
  for (const std::string& value : values) {
    std::string base = SubtitleLanguageParts(value).base;
    std::string key = NormalizeLanguageCode(base);
    if (key.empty()) key = languageNameKey(base);
    if (!key.empty() && seen.insert(key).second) keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace strev::languageutil
