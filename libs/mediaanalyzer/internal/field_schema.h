// The field schema and the order tables: which facts the analyser knows, under which text
// label and structured key each is shown, what it measures, and in which order the entries
// of a stream appear in the text and structured views.
//
// Every table is built once, on first use, and is read-only afterwards, so any number of
// analyses may read them at once without locking. References returned here stay valid for
// the life of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// A map from a key (a text label or a structured key) to a rank; several keys may share one.
class OrderTable {
 public:
  OrderTable() = default;
  // Sets the rank of a key, replacing an earlier one.
  void Set(std::string_view key, int64_t rank);
  std::optional<int64_t> Find(std::string_view key) const;
  // The key's rank, or kUnlistedRank when the table lacks it.
  int64_t Rank(std::string_view key) const { return Find(key).value_or(kUnlistedRank); }
  bool Contains(std::string_view key) const { return Find(key).has_value(); }
  size_t size() const { return ranks_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, int64_t, Hash, std::equal_to<>> ranks_;
};

// Each key ranked by its position from 0; a key given twice keeps its last position.
OrderTable MakeStructuredFieldOrder(std::span<const std::string_view> keys);

// The report-order rank of a stream kind: General 0, Video 1, Audio 2, Text 3, Image 4,
// Menu 5; any other kind 0. Streams are sorted stably by it.
int StreamKindRank(std::string_view kind);

// Schema constructors. A measured field is shown in the structured and XML views; the text
// view shows its "/String" display sibling instead.
FieldSpec MeasuredField(std::string_view name, std::string_view label, FieldMeasure measure, FieldValueType value_type);
// A measured field without label or sibling: structured views only.
FieldSpec StructuredMeasuredField(std::string_view name, FieldMeasure measure, FieldValueType value_type);

// The 39 schema entries by name (Order 0 in each), and the label index from text label to
// field name. Which of the two label-less entries the empty label finds is not fixed.
const std::unordered_map<std::string, FieldSpec>& FieldSchema();
const FieldSpec* FindSchemaField(std::string_view name);
std::optional<FieldName> FieldNameByTextLabel(std::string_view label);

// The text order of a kind's text view: the General table for "General", the shared table
// for every other kind. Keys are text labels.
const OrderTable& TextFieldOrder(std::string_view kind);

// The default structured order of a kind: General, Audio, Text and Menu have their own
// tables; "Video", "Image" and any other kind use the Video table.
const OrderTable& StructuredFieldOrder(std::string_view kind);

// The structured order of a stream of `kind` in a file whose General "Format" is exactly
// `container` ("AVI", "Ogg", "BDAV", "MPEG-TS", "MPEG-4", "QuickTime", "Matroska"; any other
// text, the empty one included, selects the default tables).
const OrderTable& StructuredFieldOrderForContainer(std::string_view kind, std::string_view container);

// The order of a stream whose policy asks for the DVD order: the DVD Audio and DVD Text
// tables, the default table for every other kind.
const OrderTable& StructuredDVDFieldOrderPolicy(std::string_view kind);

// Whether the structured report knows `key` as a field of `kind` (its default table or its
// Matroska table); "extra", "@type" and "@typeorder" never count.
bool IsKnownStructuredField(std::string_view kind, std::string_view key);

// The schema entry of a recorded name. A name ending in "/String" whose base is a
// schema name is a text-only display sibling ranked by the base's label in the kind's text
// order; any other schema name ranks by its key in the kind's structured order.
std::optional<FieldSpec> LookupFieldSpec(std::string_view kind, std::string_view name);

struct StructuredSpecLookup {
  FieldSpec Spec;
  bool Known = false;
};
// LookupFieldSpec of the key when it finds one (Known); otherwise a structured-only spec
// named after the key, Known exactly when the kind's structured order lists the key.
StructuredSpecLookup StructuredFieldSpec(std::string_view kind, std::string_view key);

struct TextNameLookup {
  FieldName Name;
  bool Known = false;
  FieldSpec Spec;
};
// The field name behind a text label: a measured field's label names its "/String" sibling
// ("Bit rate" gives "BitRate/String"), a plain field's label the field itself; a label the
// schema lacks gives "Text/" + label with a text-only spec (not Known).
TextNameLookup TextFieldName(std::string_view kind, std::string_view label);

}  // namespace strev::mediaanalyzer
