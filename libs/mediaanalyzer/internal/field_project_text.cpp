#include "mediaanalyzer/internal/field_project_text.h"

#include <algorithm>
#include <numeric>

#include "mediaanalyzer/internal/field_store.h"

namespace strev::mediaanalyzer {

TextProjection ProjectTextStore(const FieldStore* store, std::string_view fallback_ref) {
  TextProjection out;
  if (store == nullptr) {
    out.Ref = fallback_ref;
    return out;
  }
  std::shared_lock lock(store->projectionMu);
  std::vector<size_t> order(store->streams.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return store->streams[a].TextSequence < store->streams[b].TextSequence; });

  out.Ref = store->ref;
  out.Streams.reserve(order.size());
  for (size_t index : order) {
    const StoredStream& s = store->streams[index];
    std::vector<const FieldEntry*> kept;
    kept.reserve(s.Fields.size());
    for (const FieldEntry& e : s.Fields) {
      if (e.Options.ShowText) kept.push_back(&e);
    }
    if (!s.TextAlreadyOrdered) {
      const OrderTable& table = TextFieldOrder(s.Kind);
      std::vector<std::pair<int64_t, const FieldEntry*>> ranked;
      ranked.reserve(kept.size());
      for (const FieldEntry* e : kept) ranked.emplace_back(table.Rank(e->Label()), e);
      std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second->Sequence < b.second->Sequence;
      });
      for (size_t i = 0; i < kept.size(); ++i) kept[i] = ranked[i].second;
    }
    TextStreamProjection& view = out.Streams.emplace_back();
    view.Kind = s.TextKind;
    view.Fields.reserve(kept.size());
    for (const FieldEntry* e : kept) view.Fields.push_back({std::string(e->Label()), e->Value});
  }
  return out;
}

}  // namespace strev::mediaanalyzer
