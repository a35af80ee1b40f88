#include "mediaanalyzer/internal/field_stream_builder.h"

#include "mediaanalyzer/internal/field_finalize.h"
#include "mediaanalyzer/internal/field_project_structured.h"
#include "mediaanalyzer/internal/field_project_text.h"
#include "mediaanalyzer/internal/legacy_report_adapter.h"
#include "mediaanalyzer/internal/structured_node.h"

namespace strev::mediaanalyzer {

namespace {

FieldEntry* FirstStructured(StoredStream& s, std::string_view key) {
  for (FieldEntry& e : s.Fields) {
    if (e.Options.ShowStructured && e.Key() == key) return &e;
  }
  return nullptr;
}

FieldEntry* FirstNamedStructured(StoredStream& s, std::string_view name) {
  for (FieldEntry& e : s.Fields) {
    if (e.Options.ShowStructured && e.Name == name) return &e;
  }
  return nullptr;
}

FieldEntry* FirstTextLine(StoredStream& s, std::string_view label) {
  for (FieldEntry& e : s.Fields) {
    if (e.Options.ShowText && e.TextLabel == label) return &e;
  }
  return nullptr;
}

}  // namespace

CanonicalStreamBuilder CanonicalStreamBuilder::New(std::string_view kind) {
  CanonicalStreamBuilder b;
  b.store = std::make_shared<FieldStore>();
  b.ref = b.store->AddStream(kind);
  return b;
}

StoredStream* CanonicalStreamBuilder::stream() const { return store == nullptr ? nullptr : store->StreamAt(ref); }

void CanonicalStreamBuilder::Fill(std::string_view name, std::string_view value, std::string_view text_label,
                                  std::string_view text_value) {
  StoredStream* s = stream();
  if (s == nullptr || value.empty()) return;
  if (FieldEntry* e = FirstNamedStructured(*s, name)) {
    e->Value = value;
    e->Options.ShowText = false;
    e->Options.ShowStructured = true;
    e->Options.ShowXML = true;
    e->TextLabel = text_label;
    e->StructuredKey = name;
    e->Projected = false;
    e->DeriveString = false;
  } else {
    store->Fill(ref, name, value, FillMode::kReplace);
    if (FieldEntry* f = FirstNamedStructured(*s, name)) {
      f->Options.ShowText = false;
      f->Options.ShowXML = true;
      f->TextLabel = text_label;
      f->StructuredKey = name;
      f->DeriveString = false;
    }
  }
  if (text_value.empty()) return;
  const std::string sibling = std::string(name) + "/String";
  if (FieldEntry* line = FirstTextLine(*s, text_label)) {
    line->Name = sibling;
    line->Value = text_value;
    line->Dynamic = false;
    line->Projected = false;
    return;
  }
  FieldEntry e;
  e.Name = sibling;
  e.Value = text_value;
  e.Options = {.ShowText = true};
  e.TextLabel = text_label;
  store->AppendEntry(*s, std::move(e));
}

void CanonicalStreamBuilder::Text(std::string_view label, std::string_view value) {
  StoredStream* s = stream();
  if (s == nullptr || value.empty()) return;
  FieldEntry e;
  e.Name = "Text/" + std::string(label);
  e.Value = value;
  e.Dynamic = true;
  e.Options = {.ShowText = true};
  e.TextLabel = label;
  store->AppendEntry(*s, std::move(e));
}

void CanonicalStreamBuilder::ReplaceText(std::string_view label, std::string_view value) {
  StoredStream* s = stream();
  if (s == nullptr || value.empty()) return;
  if (FieldEntry* line = FirstTextLine(*s, label)) {
    line->Value = value;
    return;
  }
  Text(label, value);
}

void CanonicalStreamBuilder::DirectStructured(std::string_view key, std::string_view value) {
  StoredStream* s = stream();
  if (s == nullptr || value.empty()) return;
  if (FieldEntry* e = FirstStructured(*s, key)) {
    e->Name = key;
    e->Value = value;
    e->Node.reset();
    e->Options.ShowXML = true;
    e->StructuredKey = key;
    e->Projected = false;
    return;
  }
  const StructuredSpecLookup lookup = StructuredFieldSpec(s->Kind, key);
  FieldEntry e;
  e.Name = key;
  e.Value = value;
  e.Dynamic = !lookup.Known;
  e.Options = {.ShowText = false, .ShowStructured = true, .ShowXML = true, .ValueType = lookup.Spec.Options.ValueType};
  e.StructuredKey = key;
  store->AppendEntry(*s, std::move(e));
}

void CanonicalStreamBuilder::Structured(std::string_view key, std::string_view value) {
  if (stream() == nullptr || value.empty()) return;
  FillGeneratedStructured(*store, ref, key, value);
}

void CanonicalStreamBuilder::StructuredJSONOnly(std::string_view key, std::string_view value) {
  StoredStream* s = stream();
  if (s == nullptr || value.empty()) return;
  if (FieldEntry* e = FirstStructured(*s, key)) {
    e->Name = key;
    e->Value = value;
    e->Node.reset();
    e->Options.ShowXML = false;
    e->StructuredKey = key;
    e->Projected = false;
    return;
  }
  FillGeneratedStructured(*store, ref, key, value);
  if (FieldEntry* e = FirstStructured(*stream(), key)) e->Options.ShowXML = false;
}

void CanonicalStreamBuilder::OverrideStructured(std::string_view key, std::string_view value) {
  StoredStream* s = stream();
  if (s == nullptr || value.empty()) return;
  if (FieldEntry* e = FirstStructured(*s, key)) {
    if (!e->Node && ProjectCanonicalStructuredValue(s->Kind, *e) == value) return;
    e->StructuredOverride = mediaanalyzer::StructuredNode::String(std::string(value));
    return;
  }
  FillGeneratedStructured(*store, ref, key, value);
}

void CanonicalStreamBuilder::SetStructuredDecimals(std::string_view key, uint8_t decimals) {
  StoredStream* s = stream();
  if (s == nullptr || decimals == 0) return;
  if (FieldEntry* e = FirstStructured(*s, key)) e->StructuredDecimals = decimals;
}

void CanonicalStreamBuilder::StructuredNode(std::string_view key, mediaanalyzer::StructuredNode node) {
  StoredStream* s = stream();
  if (s == nullptr) return;
  FieldEntry e;
  e.Name = key;
  e.Value = StructuredNodeText(node);
  e.Dynamic = true;
  e.Options = {.ShowText = false, .ShowStructured = true, .ShowXML = true, .ValueType = kValueNode};
  e.StructuredKey = key;
  e.Node = std::move(node);
  store->AppendEntry(*s, std::move(e));
}

void CanonicalStreamBuilder::OverrideStructuredNode(std::string_view key, mediaanalyzer::StructuredNode node) {
  StoredStream* s = stream();
  if (s == nullptr) return;
  bool matched = false;
  std::vector<FieldEntry> kept;
  kept.reserve(s->Fields.size());
  for (FieldEntry& e : s->Fields) {
    if (!(e.Options.ShowStructured && e.Key() == key)) {
      kept.push_back(std::move(e));
      continue;
    }
    if (matched) continue;  // later entries of the key are dropped
    matched = true;
    // The entry is rebuilt around the node; only its place and these parts of it stay.
    FieldEntry rebuilt;
    rebuilt.Name = key;
    rebuilt.Value = StructuredNodeText(node);
    rebuilt.Dynamic = e.Dynamic;
    rebuilt.Options = {.ShowText = e.Options.ShowText, .ShowStructured = true, .ShowXML = true, .ValueType = kValueNode};
    rebuilt.Sequence = e.Sequence;
    rebuilt.TextLabel = std::move(e.TextLabel);
    rebuilt.StructuredKey = key;
    rebuilt.Node = node;
    rebuilt.StructuredOverride = std::move(e.StructuredOverride);
    rebuilt.StructuredDecimals = e.StructuredDecimals;
    kept.push_back(std::move(rebuilt));
  }
  s->Fields = std::move(kept);
  if (!matched) StructuredNode(key, std::move(node));
}

bool CanonicalStreamBuilder::HasStructured(std::string_view key) const {
  StoredStream* s = stream();
  return s != nullptr && FirstStructured(*s, key) != nullptr;
}

void CanonicalStreamBuilder::ImportCanonicalSeed(const std::vector<FieldEntry>& seed) {
  if (stream() == nullptr || seed.empty()) return;
  store->AppendCanonicalSeed(ref, seed);
}

Stream CanonicalStreamBuilder::Snapshot(bool skip_stream_order, bool skip_computed, bool dvd_order,
                                        bool hide_type_order_xml) {
  return CanonicalStreamSnapshot(store.get(), ref, skip_stream_order, skip_computed, dvd_order, hide_type_order_xml);
}

Stream CanonicalStreamSnapshot(FieldStore* store, StreamRef ref, bool skip_stream_order, bool skip_computed,
                               bool dvd_order, bool hide_type_order_xml) {
  Stream out;
  if (store == nullptr || store->StreamAt(ref) == nullptr) return out;
  {
    StoredStream& s = *store->StreamAt(ref);
    s.SkipStreamOrder = skip_stream_order;
    s.SkipComputed = skip_computed;
    s.HideTypeOrderXML = hide_type_order_xml;
  }
  FinalizeFieldStore(store);

  const StoredStream& s = *store->StreamAt(ref);
  TextProjection text = ProjectTextStore(store, "");
  for (TextStreamProjection& view : text.Streams) {
    if (view.Kind == s.Kind) {
      out.Fields = std::move(view.Fields);
      break;
    }
  }
  out.Kind = s.Kind;
  out.canonicalPolicy = {.SkipStreamOrder = skip_stream_order,
                         .SkipComputed = skip_computed,
                         .DVDOrder = dvd_order,
                         .HideTypeOrderXML = hide_type_order_xml};
  out.canonicalSeed.reserve(s.Fields.size());
  for (const FieldEntry& e : s.Fields) {
    const std::string_view key = e.Key();
    if (e.Generated && (key == "@type" || key == "@typeorder" || key == "StreamOrder")) continue;
    out.canonicalSeed.push_back(e);
  }
  return PublishCanonicalStreamCompatibilitySnapshot(store, std::move(out));
}

}  // namespace strev::mediaanalyzer
