// The raw text report's naming: the records of its rows, the table from text labels (and extra
// member keys) to raw names, the rule table derived from the field schema, the order lists, and
// the helpers that name an entry, gather a stream's structured values, find and print its
// "extra" members and expand conformance results. Tables are built once and only read after.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mediaanalyzer/internal/field_store.h"
#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// One row of the raw text report.
struct RawTextFieldProjection {
  std::string Label;  // the raw name printed
  std::string Value;
  int64_t Order = kUnlistedRank;  // the label's place in its kind's order list
  uint32_t Sequence = 0;          // tie-break between equal orders
  bool Extension = false;         // a stored entry for which the rule table holds no rule
  friend bool operator==(const RawTextFieldProjection&, const RawTextFieldProjection&) = default;
};

struct RawTextStreamProjection {
  StreamKind Kind;  // the stored stream's TextKind
  std::vector<RawTextFieldProjection> Fields;
};

struct RawTextFieldRule {
  std::string Label;
  bool Visible = false;
};

struct RawTextDerivedField {
  std::string Label;
  std::string Value;
  friend bool operator==(const RawTextDerivedField&, const RawTextDerivedField&) = default;
};

// A stream's structured values by key; a key no entry supplies reads as the empty text.
class RawTextValues {
 public:
  RawTextValues() = default;
  // Keeps the first value given for a key.
  void Add(std::string_view key, std::string_view value);
  // Sets a key (tests and derived values).
  void Set(std::string_view key, std::string_view value);
  std::string_view Get(std::string_view key) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> values_;
};

// The raw name of a text label or extra-member key; empty when the table has none.
std::string_view RawTextLabelName(std::string_view label);
// The rule of a field name, when the rule table has one.
const RawTextFieldRule* RawTextRule(std::string_view name);
size_t RawTextRuleCount();
// The place of a raw name in the order list of the kind ("General", "Image", "Text" have their
// own lists, every other kind the common one); kUnlistedRank when the list lacks it.
int64_t RawTextOrder(std::string_view kind, std::string_view label);
// Whether an extra member is kept out of the raw text report.
bool RawTextExtraKeyHidden(std::string_view key, std::string_view text);

// The structured "Format" of the store's first General stream; empty without one.
std::string RawTextGeneralFormat(const FieldStore* store);

struct RawTextNamed {
  std::string Label;
  bool Visible = false;
  bool Known = false;  // the rule table holds a rule for the entry
};
// The raw name of a stored entry by the rule of its name, then of its key, else the raw name
// of its label (or the label itself).
RawTextNamed RawTextProjectionRule(std::string_view kind, const FieldEntry& entry);

// The values of the entries shown in the structured view without a node: readers' values first,
// then projected ones (a projected duration turned back into milliseconds); the first value of a
// key wins.
RawTextValues RawTextStructuredValues(const StoredStream& stream);
// The stream's "extra" object: the first reader-recorded one, else the last projected one.
const StructuredNode* RawTextExtraNode(const StoredStream& stream);
// The printed value of an extra member (dB and channel units, the Dolby Surround mode).
std::string RawTextExtraValue(std::string_view key, std::string_view text);
// The rows of a conformance result ("ConformanceErrors" and "ConformanceInfos" members).
std::vector<RawTextDerivedField> RawTextConformanceFields(const StructuredNode& node);
std::vector<RawTextDerivedField> RawTextConformanceInfoFields(const StructuredNode& node);

// " Bytes" written " Byte"; a Text stream of at most two elements writes a whole byte count
// below 1000 with ".0".
std::string FormatRawTextByteUnits(std::string_view kind, std::string_view text, std::string_view element_count);

}  // namespace strev::mediaanalyzer
