// Canonical stream facts of the transport-stream reader: the one builder that turns a
// stream's text lines, its structured facts and its PID record into a report stream, and two
// value functions that the rest of the analyser shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/canonical_facts.h"
#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

struct TSStream;

// The number of bytes after the first "." of the text (every byte counts, not only digits);
// 0 when there is no ".". "1.2.3" gives 3.
int DecimalFractionDigits(std::string_view text);

// "x264 core ..." becomes "x264 - core ..." (the same for "x265 "); a text already in that
// form, or any other text, is returned unchanged.
std::string CanonicalEncodedLibrary(std::string_view text);

// The structured facts a transport-stream stream collects: a duration key's seconds text is
// kept as milliseconds (its seconds text is the projection that decides the decimals).
class MPEGTSStructuredFacts {
 public:
  void Set(std::string_view name, std::string_view value);
  void Delete(std::string_view name) { facts_.Delete(name); }
  const CanonicalStructuredFacts& facts() const { return facts_; }

 private:
  CanonicalStructuredFacts facts_;
};

// The canonical value of a fact: the eight duration keys' seconds become milliseconds (a text
// that is no decimal number is kept); every other key keeps its text.
std::string CanonicalMPEGTSStructuredValue(std::string_view name, std::string_view value);

// The text label a structured key meets its text line under; empty for structured-only keys.
std::string_view MPEGTSStructuredTextLabel(std::string_view key);

// "4:2:2@Main" gives ("4:2:2", "Main"); "Main@L3" gives ("Main", "3"); no "@": the whole text.
std::pair<std::string, std::string> SplitMPEGTSProfileLevel(std::string_view text);

// One report stream of the kind from its text lines (display order), its facts, the facts its
// PID record gives (none for caption and Menu streams) and an optional "extra" object.
Stream BuildCanonicalMPEGTSStream(std::string_view kind, const TSStream* stream, const std::vector<Field>& fields,
                                  const MPEGTSStructuredFacts& facts, const std::optional<StructuredNode>& extra,
                                  bool bdav);

// Replaces one field of a built stream (canonical value, text label and display) and rebuilds
// its text view; nothing for a missing stream, name or value.
void ReplaceMPEGTSCanonicalSnapshotField(Stream* target, std::string_view name, std::string_view canonical,
                                         std::string_view label, std::string_view display);

}  // namespace strev::mediaanalyzer
