// Finalisation of a field store: the facts that no reader records itself (the General
// stream's counts, file extension, size and dates; every stream's "@type", "@typeorder" and
// "StreamOrder"), the computed video facts (frame count, sampled size, pixel aspect ratio) and
// the "/String" display siblings of measured fields. Runs on the thread that built the store,
// before the store is shared; it takes no lock.
#pragma once

#include <string>
#include <string_view>

#include "mediaanalyzer/internal/field_store.h"

namespace strev::mediaanalyzer {

// Finalises the store once; later calls, and a null store, do nothing. Facts recorded after
// it get no generated or derived companions.
void FinalizeFieldStore(FieldStore* store);

// The generated and computed facts and the numbering of the streams (StructuredSequence,
// TypeOrder). Streams other than General are numbered in the stable order of their kind rank.
void FinalizeGeneratedReportFields(FieldStore& store);

// Appends a generated structured-only entry unless the stream already has an entry of exactly
// that name (whatever its visibility). The value is taken as it is, even when empty.
void FillGeneratedStructured(FieldStore& store, StreamRef ref, std::string_view name, std::string_view value);

// Frame count, sampled size and pixel aspect ratio of a Video stream without SkipComputed.
void FinalizeComputedStreamFacts(FieldStore& store, StreamRef ref);

// The display text of a canonical measured value; empty for measure 0, a value that does not
// parse, and a value the measure has no text for.
std::string FormatCanonicalDisplay(FieldMeasure measure, std::string_view value);

}  // namespace strev::mediaanalyzer
