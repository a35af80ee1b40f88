// The Segment metadata of a Matroska file that is not about tracks: the Info element (duration,
// timestamp scale and the General facts it gives) and the Chapters element, whose editions
// become one "Menu" stream each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/ebml.h"
#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

struct MatroskaInfo {
  uint64_t timecodeScale = 0;  // nanoseconds per tick; 0 when the Info gave nothing
  int durationPrecision = 0;   // 3 for a 4-byte Duration, 9 for an 8-byte one
  std::vector<Field> fields;   // General facts in element order
  bool ok = false;
  double durationSeconds = 0;
};

// Reads an Info payload. Without a positive duration the element gives nothing at all (not
// ok, no fields, scale 0).
MatroskaInfo ParseMatroskaInfo(EbmlBytes payload);

// "YYYY-MM-DD hh:mm:ss UTC" for a DateUTC value: signed nanoseconds from 2001-01-01 00:00:00
// UTC, so dates before 2001 are valid and nothing wraps in 2106.
std::string FormatMatroskaDateUTC(int64_t nanoseconds);
// "<decimal> (0x<HEX>)" for the SegmentUID bytes read as one big-endian integer of any
// length; empty for no bytes.
std::string FormatSegmentUID(EbmlBytes bytes);

struct MatroskaChapter {
  int64_t startMs = 0;
  std::string name;
  std::string lang;
};
using MatroskaEdition = std::vector<MatroskaChapter>;

// The editions of a Chapters payload that hold at least one chapter, in file order. The scale
// is carried for callers' symmetry: chapter times are stored in nanoseconds.
std::vector<MatroskaEdition> ParseMatroskaChapterEditions(EbmlBytes payload, uint64_t scale);
MatroskaEdition ParseMatroskaEditionEntry(EbmlBytes payload, uint64_t scale);
// The chapter of a ChapterAtom; nothing without a ChapterTimeStart.
std::optional<MatroskaChapter> ParseMatroskaChapterAtom(EbmlBytes payload);
struct MatroskaChapterDisplay {
  std::string name;
  std::string lang;
};
MatroskaChapterDisplay ParseMatroskaChapterDisplay(EbmlBytes payload);

// Appends one "Menu" stream per edition with chapters.
void AppendMatroskaChapterMenus(std::vector<Stream>& streams, const std::vector<MatroskaEdition>& editions);
// "hh:mm:ss.mmm" (hours grow past two digits; negative times count as 0).
std::string FormatMatroskaChapterTimeMs(int64_t ms);
// The "extra" object of a Menu stream: one member per chapter, keyed by its label.
StructuredNode MatroskaMenuExtraNode(const MatroskaEdition& chapters);

}  // namespace strev::mediaanalyzer
