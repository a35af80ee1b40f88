// The raw text view of a report: every stream with its facts under their internal raw names,
// in the raw report's order, as the raw text writer prints them. Built under the store's read
// lock; any number may be built at once.
#pragma once

#include <string>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/raw_text_tables.h"

namespace strev::mediaanalyzer {

class FieldStore;

struct RawTextProjection {
  std::string Ref;
  std::vector<RawTextStreamProjection> Streams;
};

// The raw text view of the report's store (the report's own reference and no streams without
// one).
RawTextProjection ProjectRawTextReport(const AnalysisReport& report);
// The raw text view of a store; streams in ascending TextSequence, rows in raw order.
RawTextProjection ProjectRawTextStore(const FieldStore& store);

}  // namespace strev::mediaanalyzer
