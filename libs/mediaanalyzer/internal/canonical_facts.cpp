#include "mediaanalyzer/internal/canonical_facts.h"

#include <algorithm>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/field_schema.h"
#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/mpeg_ts_canonical.h"

namespace strev::mediaanalyzer {

namespace {

// The structured decimals a fact asks for: the projected value's decimals when the fact is a
// duration and it has more than three; 0 otherwise.
uint8_t DurationDecimals(std::string_view kind, const CanonicalStructuredFact& fact) {
  const StructuredSpecLookup lookup = StructuredFieldSpec(kind, fact.name);
  if (!lookup.Known || lookup.Spec.Measure != FieldMeasure::kDuration) return 0;
  const int digits = DecimalFractionDigits(fact.projection);
  return digits > 3 ? static_cast<uint8_t>(digits) : 0;
}

}  // namespace

void CanonicalStructuredFacts::Record(std::string_view name, std::string_view canonical, std::string_view projection) {
  for (CanonicalStructuredFact& f : values_) {
    if (f.name == name) {
      f.canonical = canonical;
      f.projection = projection;
      return;
    }
  }
  values_.push_back({std::string(name), std::string(canonical), std::string(projection)});
}

void CanonicalStructuredFacts::Set(std::string_view name, std::string_view canonical, std::string_view projection) {
  if (name.empty() || canonical.empty() || projection.empty()) return;
  Record(name, canonical, projection);
}

void CanonicalStructuredFacts::SetSame(std::string_view name, std::string_view value) {
  if (name.empty() || value.empty()) return;
  Record(name, value, value);
}

void CanonicalStructuredFacts::SetCanonical(std::string_view name, std::string_view canonical) {
  if (name.empty() || canonical.empty()) return;
  Record(name, canonical, "");
}

void CanonicalStructuredFacts::Delete(std::string_view name) {
  if (name.empty()) return;
  std::erase_if(values_, [&](const CanonicalStructuredFact& f) { return f.name == name; });
}

std::string CanonicalStructuredFacts::Canonical(std::string_view name) const {
  for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
    if (it->name == name) return it->canonical;
  }
  return {};
}

std::string CanonicalStructuredFacts::Projection(std::string_view name) const {
  for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
    if (it->name == name) return it->projection;
  }
  return {};
}

std::vector<CanonicalStructuredFact> CanonicalStructuredFacts::Ordered(std::string_view kind) const {
  const OrderTable& table = StructuredFieldOrder(kind);
  std::vector<std::pair<int64_t, CanonicalStructuredFact>> ranked;
  ranked.reserve(values_.size());
  for (const CanonicalStructuredFact& f : values_) ranked.emplace_back(table.Rank(f.name), f);
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.name < b.second.name;
  });
  std::vector<CanonicalStructuredFact> out;
  out.reserve(ranked.size());
  for (auto& [rank, fact] : ranked) out.push_back(std::move(fact));
  return out;
}

void CanonicalStructuredFacts::Apply(CanonicalStreamBuilder* builder) const {
  if (builder == nullptr) return;
  const StoredStream* s = builder->stream();
  if (s == nullptr) return;
  const std::string kind = s->Kind;
  for (const CanonicalStructuredFact& fact : Ordered(kind)) {
    if (!builder->HasStructured(fact.name)) builder->DirectStructured(fact.name, fact.canonical);
    if (const uint8_t decimals = DurationDecimals(kind, fact); decimals > 0) {
      builder->SetStructuredDecimals(fact.name, decimals);
    }
  }
}

void CanonicalStructuredFacts::ApplyToStream(Stream* stream) const {
  if (stream == nullptr) return;
  for (const CanonicalStructuredFact& fact : Ordered(stream->Kind)) {
    ReplaceCanonicalSeedFill(stream, fact.name, fact.canonical, "", "");
    const uint8_t decimals = DurationDecimals(stream->Kind, fact);
    if (decimals == 0) continue;
    for (FieldEntry& e : stream->canonicalSeed) {
      if (e.Options.ShowStructured && e.Key() == fact.name) {
        e.StructuredDecimals = decimals;
        break;
      }
    }
  }
}

}  // namespace strev::mediaanalyzer
