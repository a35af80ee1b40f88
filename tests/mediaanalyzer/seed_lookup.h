// Reading a canonical seed the way the report views do: the structured value under a key, the
// text shown under a label, and the order of keys.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer::testing {

// A stream of `kind` with ID 1 and the given seed values (no text lines), the way the Matroska
// track reader leaves one before its probes are applied.
inline Stream SeededStream(std::string kind, std::initializer_list<std::pair<const char*, const char*>> values) {
  Stream s;
  s.Kind = std::move(kind);
  ReplaceCanonicalSeedFill(&s, "ID", "1", "ID", "1");
  for (const auto& [k, v] : values) ReplaceCanonicalSeedFill(&s, k, v, "", "");
  return s;
}

inline std::optional<std::string> SeedValue(const std::vector<FieldEntry>& seed, std::string_view key) {
  Stream s;
  s.canonicalSeed = seed;
  return CanonicalSeedValue(key, &s);
}

inline std::optional<std::string> SeedText(const std::vector<FieldEntry>& seed, std::string_view label) {
  for (const FieldEntry& e : seed) {
    if (e.Options.ShowText && e.Label() == label) return e.Value;
  }
  return std::nullopt;
}

// Whether the key's first structured entry is also shown in XML.
inline std::optional<bool> SeedShownInXML(const std::vector<FieldEntry>& seed, std::string_view key) {
  for (const FieldEntry& e : seed) {
    if (e.Options.ShowStructured && e.Key() == key) return e.Options.ShowXML;
  }
  return std::nullopt;
}

inline std::optional<uint8_t> SeedDecimals(const std::vector<FieldEntry>& seed, std::string_view key) {
  for (const FieldEntry& e : seed) {
    if (e.Options.ShowStructured && e.Key() == key) return e.StructuredDecimals;
  }
  return std::nullopt;
}

// The structured keys in seed order (each once).
inline std::vector<std::string> SeedKeys(const std::vector<FieldEntry>& seed) {
  std::vector<std::string> keys;
  for (const FieldEntry& e : seed) {
    if (!e.Options.ShowStructured) continue;
    const std::string key(e.Key());
    bool seen = false;
    for (const auto& k : keys) seen = seen || k == key;
    if (!seen) keys.push_back(key);
  }
  return keys;
}

inline std::string FieldText(const std::vector<Field>& fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.Name == name) return f.Value;
  }
  return "<absent>";
}

inline std::vector<std::string> FieldNames(const std::vector<Field>& fields) {
  std::vector<std::string> names;
  for (const Field& f : fields) names.push_back(f.Name);
  return names;
}

}  // namespace strev::mediaanalyzer::testing
