#include "mediaanalyzer/internal/field_store.h"

namespace strev::mediaanalyzer {

StoredStream* FieldStore::StreamAt(StreamRef ref) {
  if (ref < 0 || static_cast<size_t>(ref) >= streams.size()) return nullptr;
  return &streams[static_cast<size_t>(ref)];
}

const StoredStream* FieldStore::StreamAt(StreamRef ref) const {
  if (ref < 0 || static_cast<size_t>(ref) >= streams.size()) return nullptr;
  return &streams[static_cast<size_t>(ref)];
}

StreamRef FieldStore::AddStream(std::string_view kind) {
  const auto index = static_cast<int>(streams.size());
  StoredStream& s = streams.emplace_back();
  s.Kind = kind;
  s.TextKind = kind;
  s.TextSequence = index;
  s.StructuredSequence = index;
  return index;
}

void FieldStore::AppendEntry(StoredStream& stream, FieldEntry entry) {
  entry.Sequence = nextSequence++;
  stream.Fields.push_back(std::move(entry));
}

void FieldStore::Fill(StreamRef ref, std::string_view name, std::string_view value, FillMode mode) {
  StoredStream* s = StreamAt(ref);
  if (s == nullptr) return;
  for (FieldEntry& e : s->Fields) {
    if (e.Name != name) continue;
    switch (mode) {
      case FillMode::kReplace:
        e.Value = value;
        break;
      case FillMode::kKeepFirst:
        if (e.Value.empty() && !value.empty()) e.Value = value;
        break;
      case FillMode::kJoin:
        if (e.Value.empty()) {
          e.Value = value;
        } else if (!value.empty()) {
          e.Value = e.Value + " / " + std::string(value);
        }
        break;
    }
    return;
  }
  std::optional<FieldSpec> found = LookupFieldSpec(s->Kind, name);
  FieldSpec spec;
  if (found) {
    spec = std::move(*found);
  } else {
    spec.Name = name;
    spec.Options = {.ShowText = true, .ShowStructured = true, .ShowXML = true, .ValueType = kValueText};
    spec.StructuredKey = name;
    spec.TextLabel = name;
  }
  FieldEntry e;
  e.Name = name;
  e.Value = value;
  e.Dynamic = !found.has_value();
  e.Options = spec.Options;
  e.TextLabel = spec.TextLabel;
  e.StructuredKey = spec.StructuredKey;
  e.DeriveString = !spec.StringSibling.empty();
  AppendEntry(*s, std::move(e));
}

void FieldStore::AppendCanonicalSeed(StreamRef ref, const std::vector<FieldEntry>& seed) {
  StoredStream* s = StreamAt(ref);
  if (s == nullptr) return;
  for (const FieldEntry& e : seed) {
    if (e.Options.ShowStructured) {
      const std::string_view key = e.Key();
      if (key == "@type" || key == "@typeorder") continue;
      if (key == "StreamOrder" && s->SkipStreamOrder) continue;
    }
    AppendEntry(*s, e);
  }
}

void FieldStore::PrepareOnce(const std::function<void(FieldStore&)>& prepare) {
  std::call_once(xmlOnce_, [&] {
    std::unique_lock lock(projectionMu);
    prepare(*this);
  });
}

}  // namespace strev::mediaanalyzer
