// The structured view of a field store: key and value-tree members per stream, as the JSON
// report (JSON mode) and the XML report (XML mode) print them.
#pragma once

#include <string>
#include <vector>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

class FieldStore;

// JSON mode keeps the entries shown in the structured view, XML mode those shown in XML.
enum class ProjectionMode { kJSON, kXML };

struct StructuredField {
  std::string Key;
  StructuredNode Value;
};

struct StructuredStream {
  StreamKind Kind;
  int TypeOrder = 0;
  std::vector<StructuredField> Fields;
};

struct StructuredProjection {
  std::string Ref;
  std::vector<StructuredStream> Streams;
};

// A fresh copy of the store's structured view, built under the store's read lock. Streams come
// in ascending StructuredSequence. Entries are ordered by their key's rank in the stream's own
// StructuredOrder when it has one, else in the kind's structured order (schema names by their
// spec); ranked entries before unranked ones, ties and unranked entries by Sequence; a stream
// that is StructuredAlreadyOrdered keeps its stored order. A member's value is the entry's
// override, else its node, else its value as stored (Projected) or in structured form.
StructuredProjection ProjectStructuredStore(const FieldStore& store, ProjectionMode mode);

// The structured form of a plain entry's value: a duration (stored in milliseconds) in seconds
// with the entry's decimals (three by default); "Constant"/"Variable" of the frame-rate mode as
// "CFR"/"VFR" and of the two bit-rate modes as "CBR"/"VBR" (any letter case); every other
// value unchanged.
std::string ProjectCanonicalStructuredValue(std::string_view kind, const FieldEntry& entry);

}  // namespace strev::mediaanalyzer
