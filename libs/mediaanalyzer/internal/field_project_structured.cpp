#include "mediaanalyzer/internal/field_project_structured.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include "base/strings.h"
#include "mediaanalyzer/internal/field_store.h"
#include "mediaanalyzer/internal/numbers.h"

namespace strev::mediaanalyzer {

std::string ProjectCanonicalStructuredValue(std::string_view kind, const FieldEntry& entry) {
  const std::optional<FieldSpec> spec = LookupFieldSpec(kind, entry.Name);
  if (!spec) return entry.Value;
  if (spec->Measure == FieldMeasure::kDuration) {
    if (std::optional<double> ms = ParseFloat(entry.Value)) {
      return FormatFixed(*ms / 1000, entry.StructuredDecimals > 0 ? entry.StructuredDecimals : 3);
    }
    return entry.Value;
  }
  if (entry.Name == "FrameRate_Mode") {
    const std::string lower = ToLower(entry.Value);
    if (lower == "constant") return "CFR";
    if (lower == "variable") return "VFR";
  } else if (entry.Name == "BitRate_Mode" || entry.Name == "OverallBitRate_Mode") {
    const std::string lower = ToLower(entry.Value);
    if (lower == "constant") return "CBR";
    if (lower == "variable") return "VBR";
  }
  return entry.Value;
}

StructuredProjection ProjectStructuredStore(const FieldStore& store, ProjectionMode mode) {
  std::shared_lock lock(store.projectionMu);
  std::vector<size_t> order(store.streams.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return store.streams[a].StructuredSequence < store.streams[b].StructuredSequence;
  });

  StructuredProjection out;
  out.Ref = store.ref;
  out.Streams.reserve(order.size());
  for (size_t index : order) {
    const StoredStream& s = store.streams[index];
    struct Kept {
      const FieldEntry* entry;
      std::optional<int64_t> rank;
    };
    std::vector<Kept> kept;
    kept.reserve(s.Fields.size());
    for (const FieldEntry& e : s.Fields) {
      if (mode == ProjectionMode::kJSON ? e.Options.ShowStructured : e.Options.ShowXML) kept.push_back({&e, {}});
    }
    if (!s.StructuredAlreadyOrdered) {
      for (Kept& k : kept) {
        const std::string_view key = k.entry->Key();
        if (s.StructuredOrder != nullptr) {
          k.rank = s.StructuredOrder->Find(key);
        } else if (StructuredSpecLookup lookup = StructuredFieldSpec(s.Kind, key); lookup.Known) {
          k.rank = lookup.Spec.Order;
        }
      }
      std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.rank.has_value() != b.rank.has_value()) return a.rank.has_value();
        if (a.rank && *a.rank != *b.rank) return *a.rank < *b.rank;
        return a.entry->Sequence < b.entry->Sequence;
      });
    }
    StructuredStream& view = out.Streams.emplace_back();
    view.Kind = s.Kind;
    view.TypeOrder = s.TypeOrder;
    view.Fields.reserve(kept.size());
    for (const Kept& k : kept) {
      const FieldEntry& e = *k.entry;
      StructuredField& f = view.Fields.emplace_back();
      f.Key = e.Key();
      if (e.StructuredOverride) {
        f.Value = *e.StructuredOverride;
      } else if (e.Node) {
        f.Value = *e.Node;
      } else if (e.Projected) {
        f.Value = StructuredNode::String(e.Value);
      } else {
        f.Value = StructuredNode::String(ProjectCanonicalStructuredValue(s.Kind, e));
      }
    }
  }
  return out;
}

}  // namespace strev::mediaanalyzer
