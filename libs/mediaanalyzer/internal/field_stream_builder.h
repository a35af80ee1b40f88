// The stream builder: the handle through which readers record the facts of one stream in a
// field store, and the snapshot that hands the finished stream on as a `Stream`.
//
// Every operation does nothing (answers false, or gives an empty Stream) when the builder has
// no store or its reference is out of range. Values are never refused: a name the schema does
// not know is recorded as a dynamic entry.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/field_store.h"
#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

class CanonicalStreamBuilder {
 public:
  std::shared_ptr<FieldStore> store;  // shared, not owned by the builder alone
  StreamRef ref = 0;

  // A builder over a new store that holds one empty stream of the kind.
  static CanonicalStreamBuilder New(std::string_view kind);

  // A fact shown in the structured views under `name` and, when `text_value` is not empty, in
  // the text view under `text_label` as the entry name + "/String" (which takes over an
  // earlier text line of that label). Nothing for an empty value.
  void Fill(std::string_view name, std::string_view value, std::string_view text_label, std::string_view text_value);

  // A text-only line "Text/" + label; two calls give two lines.
  void Text(std::string_view label, std::string_view value);
  // Sets the first text line of the label, or appends one as Text does.
  void ReplaceText(std::string_view label, std::string_view value);

  // Sets the first structured entry of the key (or appends a structured-only one).
  void DirectStructured(std::string_view key, std::string_view value);
  // Records a generated value unless an entry of that name exists: the first value stays.
  void Structured(std::string_view key, std::string_view value);
  // As DirectStructured, but shown in the JSON view only.
  void StructuredJSONOnly(std::string_view key, std::string_view value);
  // Makes the structured views print `value` for the key without touching its stored value
  // or text line; nothing when they print it already.
  void OverrideStructured(std::string_view key, std::string_view value);
  // The decimals of a duration's seconds in the structured views; nothing for 0.
  void SetStructuredDecimals(std::string_view key, uint8_t decimals);

  // Appends an entry holding a value tree (no search).
  void StructuredNode(std::string_view key, mediaanalyzer::StructuredNode node);
  // Puts the tree into the first structured entry of the key and removes later ones.
  void OverrideStructuredNode(std::string_view key, mediaanalyzer::StructuredNode node);

  // Whether some structured entry has the key.
  bool HasStructured(std::string_view key) const;

  // Appends a Stream's canonical seed to the builder's stream.
  void ImportCanonicalSeed(const std::vector<FieldEntry>& seed);

  // Finalises the store (once) and returns the stream's text view, seed and policy.
  Stream Snapshot(bool skip_stream_order, bool skip_computed, bool dvd_order, bool hide_type_order_xml);

  // The builder's stream, or nullptr.
  StoredStream* stream() const;
};

// The finished stream at the reference: sets the stream's policy flags, finalises the store
// once, copies the stream's text view and its entries (without the generated "@type",
// "@typeorder" and "StreamOrder") into the returned Stream, and fills its JSON maps from the
// store's structured view.
Stream CanonicalStreamSnapshot(FieldStore* store, StreamRef ref, bool skip_stream_order, bool skip_computed,
                               bool dvd_order, bool hide_type_order_xml);

}  // namespace strev::mediaanalyzer
