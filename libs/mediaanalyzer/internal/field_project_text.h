// The text view of a field store: label and display lines per stream, as the TEXT, CSV and
// HTML reports print them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

class FieldStore;

struct TextStreamProjection {
  StreamKind Kind;  // the stored stream's TextKind
  std::vector<Field> Fields;
};

struct TextProjection {
  std::string Ref;
  std::vector<TextStreamProjection> Streams;
};

// A fresh copy of the store's text view, built under the store's read lock. Streams come in
// ascending TextSequence; each keeps its entries shown in text, ordered by the rank of their
// label in the kind's text order (the General table when the stream's Kind is "General"),
// unlisted labels last, ties by Sequence, unless the stream is TextAlreadyOrdered. Without a
// store the view is the fallback reference and no streams.
TextProjection ProjectTextStore(const FieldStore* store, std::string_view fallback_ref);

}  // namespace strev::mediaanalyzer
