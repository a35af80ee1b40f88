#include "mediaanalyzer/internal/canonical_seed.h"

#include <algorithm>

#include "mediaanalyzer/internal/field_project_structured.h"
#include "mediaanalyzer/internal/field_schema.h"
#include "mediaanalyzer/internal/mpeg_ts_canonical.h"
#include "mediaanalyzer/internal/structured_node.h"

namespace strev::mediaanalyzer {

namespace {

bool StructuredMatch(const FieldEntry& e, std::string_view key) { return e.Options.ShowStructured && e.Key() == key; }

bool TextMatch(const FieldEntry& e, std::string_view label) { return e.Options.ShowText && e.TextLabel == label; }

template <class Seed>
auto FirstStructuredMatch(Seed& seed, std::string_view key) -> decltype(&seed[0]) {
  for (auto& e : seed) {
    if (StructuredMatch(e, key)) return &e;
  }
  return nullptr;
}

uint32_t NextSeedSequence(const std::vector<FieldEntry>& seed) { return static_cast<uint32_t>(seed.size()); }

// A structured-only entry named after the key, as the kind's spec gives it.
FieldEntry NewStructuredEntry(std::string_view kind, std::string_view key, std::string_view value, bool show_xml,
                              const std::vector<FieldEntry>& seed) {
  const StructuredSpecLookup lookup = StructuredFieldSpec(kind, key);
  FieldEntry e;
  e.Name = lookup.Spec.Name;
  e.Value = value;
  e.Dynamic = !lookup.Known;
  e.Options = {
      .ShowText = false, .ShowStructured = true, .ShowXML = show_xml, .ValueType = lookup.Spec.Options.ValueType};
  e.StructuredKey = key;
  e.Sequence = NextSeedSequence(seed);
  return e;
}

FieldEntry* ObjectEntry(std::vector<FieldEntry>& seed, std::string_view key) {
  for (FieldEntry& e : seed) {
    if (StructuredMatch(e, key) && e.Node && e.Node->Kind == StructuredNodeKind::kObject) return &e;
  }
  return nullptr;
}

void Rerender(FieldEntry& e) {
  e.Value = StructuredNodeText(*e.Node);
  e.Projected = false;
}

}  // namespace

std::optional<std::string> CanonicalSeedValue(std::string_view key, const Stream* stream) {
  if (stream == nullptr) return std::nullopt;
  for (const FieldEntry& e : stream->canonicalSeed) {
    if (StructuredMatch(e, key) && !e.Node) return e.Value;
  }
  return std::nullopt;
}

std::optional<std::string> ProjectedCanonicalSeedValue(std::string_view key, const Stream* stream) {
  if (stream == nullptr) return std::nullopt;
  for (const FieldEntry& e : stream->canonicalSeed) {
    if (StructuredMatch(e, key) && !e.Node) return ProjectCanonicalStructuredValue(stream->Kind, e);
  }
  return std::nullopt;
}

std::optional<std::string> CanonicalSeedJSONOnlyValue(std::string_view key, const Stream* stream) {
  if (stream == nullptr) return std::nullopt;
  for (const FieldEntry& e : stream->canonicalSeed) {
    if (StructuredMatch(e, key) && !e.Options.ShowXML) return ProjectCanonicalStructuredValue(stream->Kind, e);
  }
  return std::nullopt;
}

const StructuredNode* CanonicalSeedStructuredNode(const Stream* stream, std::string_view key) {
  if (stream == nullptr) return nullptr;
  const FieldEntry* e = FirstStructuredMatch(stream->canonicalSeed, key);
  return (e != nullptr && e->Node) ? &*e->Node : nullptr;
}

void OverrideCanonicalSeedStructured(Stream* stream, std::string_view key, std::string_view value) {
  if (stream == nullptr || stream->canonicalSeed.empty() || value.empty()) return;
  std::vector<FieldEntry>& seed = stream->canonicalSeed;
  if (FieldEntry* e = FirstStructuredMatch(seed, key)) {
    e->Value = value;
    e->Node.reset();
    e->Projected = true;
    return;
  }
  FieldEntry e = NewStructuredEntry(stream->Kind, key, value, true, seed);
  e.Projected = true;
  seed.push_back(std::move(e));
}

void ReplaceCanonicalSeedFill(Stream* stream, std::string_view name, std::string_view value,
                              std::string_view text_label, std::string_view text_value) {
  if (stream == nullptr || value.empty()) return;
  std::vector<FieldEntry>& seed = stream->canonicalSeed;
  const bool with_text = !text_value.empty();
  bool structured_matched = false;
  bool text_matched = false;
  for (FieldEntry& e : seed) {
    if (StructuredMatch(e, name)) {
      structured_matched = true;
      e.Name = name;
      e.Value = value;
      e.Node.reset();
      e.StructuredOverride.reset();
      e.Projected = false;
      if (with_text) {
        e.Options.ShowXML = true;
        if (e.Options.ShowText && e.TextLabel == text_label) {
          e.Options.ShowText = false;
          e.DeriveString = false;
        }
      }
    }
    if (with_text && TextMatch(e, text_label)) {
      text_matched = true;
      e.Value = text_value;
      e.Projected = false;
    }
  }
  if (!structured_matched) seed.push_back(NewStructuredEntry(stream->Kind, name, value, true, seed));
  if (with_text && !text_matched) {
    const TextNameLookup lookup = TextFieldName(stream->Kind, text_label);
    FieldEntry e;
    e.Name = lookup.Name;
    e.Value = text_value;
    e.Dynamic = !lookup.Known;
    e.Options = {.ShowText = true};
    e.TextLabel = text_label;
    e.Sequence = NextSeedSequence(seed);
    seed.push_back(std::move(e));
  }
}

void ReplaceCanonicalSeedProjection(Stream* stream, std::string_view name, std::string_view canonical,
                                    std::string_view projected, std::string_view text_label,
                                    std::string_view text_value) {
  ReplaceCanonicalSeedFill(stream, name, canonical, text_label, text_value);
  if (stream == nullptr) return;
  const int digits = DecimalFractionDigits(projected);
  if (digits < 1) return;
  if (FieldEntry* e = FirstStructuredMatch(stream->canonicalSeed, name)) {
    e->StructuredDecimals = static_cast<uint8_t>(digits);
  }
}

void ReplaceCanonicalSeedJSONOnly(Stream* stream, std::string_view key, std::string_view value) {
  if (stream == nullptr || value.empty()) return;
  std::vector<FieldEntry>& seed = stream->canonicalSeed;
  if (FieldEntry* e = FirstStructuredMatch(seed, key)) {
    e->Name = key;
    e->Value = value;
    e->Node.reset();
    e->Options.ShowXML = false;
    e->Projected = false;
    return;
  }
  seed.push_back(NewStructuredEntry(stream->Kind, key, value, false, seed));
}

void ReplaceCanonicalSeedText(Stream* stream, std::string_view label, std::string_view value) {
  if (stream == nullptr || stream->canonicalSeed.empty() || value.empty()) return;
  std::vector<FieldEntry>& seed = stream->canonicalSeed;
  for (FieldEntry& e : seed) {
    if (TextMatch(e, label)) {
      e.Value = value;
      e.Projected = false;
      return;
    }
  }
  const TextNameLookup lookup = TextFieldName(stream->Kind, label);
  FieldEntry e;
  e.Name = lookup.Name;
  e.Value = value;
  e.Dynamic = !lookup.Known;
  e.Options = {.ShowText = true, .ValueType = lookup.Spec.Options.ValueType};
  e.TextLabel = label;
  e.Sequence = NextSeedSequence(seed);
  seed.push_back(std::move(e));
}

void InsertCanonicalSeedTextBefore(Stream* stream, std::string_view label, std::string_view value,
                                   const std::vector<std::string>& labels) {
  if (stream == nullptr || stream->canonicalSeed.empty() || label.empty() || value.empty()) return;
  std::vector<FieldEntry>& seed = stream->canonicalSeed;
  const TextNameLookup lookup = TextFieldName(stream->Kind, label);
  FieldEntry line;
  line.Name = lookup.Name;
  line.Value = value;
  line.Dynamic = !lookup.Known;
  line.Options = lookup.Spec.Options;
  line.TextLabel = label;
  for (auto it = seed.begin(); it != seed.end(); ++it) {
    if (TextMatch(*it, label)) {
      line = *it;
      line.Value = value;
      line.Projected = false;
      seed.erase(it);
      break;
    }
  }
  size_t pos = seed.size();
  for (size_t i = 0; i < seed.size(); ++i) {
    const FieldEntry& e = seed[i];
    if (e.Options.ShowText && std::find(labels.begin(), labels.end(), e.TextLabel) != labels.end()) {
      pos = i;
      break;
    }
  }
  seed.insert(seed.begin() + static_cast<std::ptrdiff_t>(pos), std::move(line));
  for (size_t i = pos; i < seed.size(); ++i) seed[i].Sequence = static_cast<uint32_t>(i);
}

void AppendCanonicalSeedObjectMembers(Stream* stream, std::string_view key,
                                      const std::vector<StructuredMember>& members) {
  if (stream == nullptr || members.empty()) return;
  std::vector<FieldEntry>& seed = stream->canonicalSeed;
  if (FieldEntry* e = ObjectEntry(seed, key)) {
    e->Node->Object.insert(e->Node->Object.end(), members.begin(), members.end());
    Rerender(*e);
    return;
  }
  FieldEntry e;
  e.Name = key;
  e.Node = StructuredNode::MakeObject(members);
  e.Value = StructuredNodeText(*e.Node);
  e.Dynamic = true;
  e.Options = {.ShowText = false, .ShowStructured = true, .ShowXML = true, .ValueType = kValueNode};
  e.StructuredKey = key;
  e.Sequence = NextSeedSequence(seed);
  seed.push_back(std::move(e));
}

namespace {

// Inserts the members into the key's object entry at the position `where` picks, or appends a
// new object entry when there is none. Nothing for no members or an empty seed.
template <class Where>
void InsertObjectMembers(Stream* stream, std::string_view key, const std::vector<StructuredMember>& members,
                         Where where) {
  if (stream == nullptr || members.empty() || stream->canonicalSeed.empty()) return;
  FieldEntry* e = ObjectEntry(stream->canonicalSeed, key);
  if (e == nullptr) {
    AppendCanonicalSeedObjectMembers(stream, key, members);
    return;
  }
  std::vector<StructuredMember>& object = e->Node->Object;
  object.insert(where(object), members.begin(), members.end());
  Rerender(*e);
}

}  // namespace

void PrependCanonicalSeedObjectMembers(Stream* stream, std::string_view key,
                                       const std::vector<StructuredMember>& members) {
  InsertObjectMembers(stream, key, members, [](std::vector<StructuredMember>& object) { return object.begin(); });
}

void InsertCanonicalSeedObjectMembersBefore(Stream* stream, std::string_view key, std::string_view member_key,
                                            const std::vector<StructuredMember>& members) {
  InsertObjectMembers(stream, key, members, [&](std::vector<StructuredMember>& object) {
    return std::find_if(object.begin(), object.end(), [&](const StructuredMember& m) { return m.Key == member_key; });
  });
}

void ReplaceCanonicalSeedObjectValues(Stream* stream, std::string_view key,
                                      const std::unordered_map<std::string, std::string>& values) {
  if (stream == nullptr || values.empty() || stream->canonicalSeed.empty()) return;
  FieldEntry* e = ObjectEntry(stream->canonicalSeed, key);
  if (e == nullptr) return;
  bool changed = false;
  for (StructuredMember& m : e->Node->Object) {
    auto it = values.find(m.Key);
    if (it == values.end()) continue;
    m.Value = StructuredNode::String(it->second);
    changed = true;
  }
  if (changed) Rerender(*e);
}

void RemoveCanonicalSeedObjectMember(Stream* stream, std::string_view key, std::string_view member_key) {
  if (stream == nullptr || member_key.empty()) return;
  std::vector<FieldEntry>& seed = stream->canonicalSeed;
  FieldEntry* e = ObjectEntry(seed, key);
  if (e == nullptr) return;
  std::vector<StructuredMember>& object = e->Node->Object;
  const auto removed = std::erase_if(object, [&](const StructuredMember& m) { return m.Key == member_key; });
  if (object.empty()) {
    seed.erase(seed.begin() + (e - seed.data()));
  } else if (removed > 0) {
    Rerender(*e);
  }
}

void ClearCanonicalSeedField(Stream* stream, std::string_view key, std::string_view label) {
  if (stream == nullptr || stream->canonicalSeed.empty()) return;
  std::erase_if(stream->canonicalSeed, [&](const FieldEntry& e) {
    return StructuredMatch(e, key) || (!label.empty() && TextMatch(e, label));
  });
}

void ClearCanonicalSeedText(Stream* stream, std::string_view label) {
  if (stream == nullptr || label.empty()) return;
  std::erase_if(stream->canonicalSeed, [&](const FieldEntry& e) { return TextMatch(e, label); });
}

void SetCanonicalSeedXMLVisibility(Stream* stream, std::string_view key) {
  if (stream == nullptr) return;
  for (FieldEntry& e : stream->canonicalSeed) {
    if (StructuredMatch(e, key)) e.Options.ShowXML = true;
  }
}

void SetCanonicalSeedStructuredDecimals(Stream* stream, std::string_view key, uint8_t decimals) {
  if (stream == nullptr) return;
  if (FieldEntry* e = FirstStructuredMatch(stream->canonicalSeed, key)) e->StructuredDecimals = decimals;
}

void AppendFieldUnique(std::vector<Field>& fields, std::string_view name, std::string_view value) {
  for (const Field& f : fields) {
    if (f.Name == name) return;
  }
  fields.push_back({std::string(name), std::string(value)});
}

std::vector<Field> SetFieldValue(std::vector<Field> fields, std::string_view name, std::string_view value) {
  for (Field& f : fields) {
    if (f.Name == name) {
      f.Value = value;
      return fields;
    }
  }
  fields.push_back({std::string(name), std::string(value)});
  return fields;
}

std::vector<Field> InsertFieldBefore(std::vector<Field> fields, std::string_view name, std::string_view value,
                                     std::string_view before) {
  for (Field& f : fields) {
    if (f.Name == name) {
      f.Value = value;
      return fields;
    }
  }
  auto pos = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.Name == before; });
  fields.insert(pos, {std::string(name), std::string(value)});
  return fields;
}

void SortFields(std::string_view kind, std::vector<Field>& fields) {
  if (kind == kKindMenu) return;
  const OrderTable& table = TextFieldOrder(kind);
  std::vector<std::pair<std::optional<int64_t>, Field>> ranked;
  ranked.reserve(fields.size());
  for (Field& f : fields) ranked.emplace_back(table.Find(f.Name), std::move(f));
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
    if (a.first) return *a.first < *b.first;
    return a.second.Name < b.second.Name;
  });
  for (size_t i = 0; i < fields.size(); ++i) fields[i] = std::move(ranked[i].second);
}

}  // namespace strev::mediaanalyzer
