// The top of a Matroska file as far as the head buffer reaches: the EBML header, the Segment,
// its SeekHead and its level-1 elements, handed to their readers. Matroska and WebM are read
// alike (the DocType is not examined).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/ebml.h"
#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_attachments.h"
#include "mediaanalyzer/internal/matroska_tag_fields.h"
#include "mediaanalyzer/internal/matroska_tags.h"

namespace strev::mediaanalyzer {

inline constexpr uint64_t kMatroskaSegmentID = 0x18538067;
inline constexpr uint64_t kMatroskaTracksID = 0x1654AE6B;
inline constexpr uint64_t kMatroskaTagsID = 0x1254C367;
inline constexpr uint64_t kMatroskaChaptersID = 0x1043A770;

// The Matroska parse's result: created by the segment walk, completed by the parse driver.
struct MatroskaParseResult {
  double durationSeconds = 0;
  std::vector<Field> general;  // "Format version", Info fields, error-detection fields
  std::vector<Stream> streams;  // track entries in file order, then one Menu per edition
  int64_t segmentOffset = 0;   // file offset of the Segment's payload; 0 without a Segment
  int64_t segmentSize = 0;     // declared payload size; 0 for the reserved "no size"
  uint64_t timecodeScale = 0;  // 0 when Info gave no usable duration
  int durationPrecision = 0;
  MatroskaTagStatsMap tagStats;
  std::map<std::string, std::string> generalTags;  // file-level tag values by tag key
  MatroskaScopedTags scopedTags;
  std::vector<std::string> attachmentNames;
  std::vector<MatroskaAttachment> attachments;
};

// The walk of the head buffer (file offset 0); none when no Segment yields a duration or a stream.
std::optional<MatroskaParseResult> ParseMatroskaWithBudget(EbmlBytes head, EmbeddedAssetBudget& budget);
// "Format version" = "Version <DocTypeVersion>" when that is non-zero.
std::vector<Field> ParseMatroskaHeader(EbmlBytes payload);
std::optional<MatroskaParseResult> ParseMatroskaSegmentWithBudget(EbmlBytes payload, EmbeddedAssetBudget& budget);

// The distinct seek positions (relative to the Segment payload) of an element ID named by the
// SeekHeads in the buffer from `segmentOffset` on, first-seen order; at most 16 for Attachments.
std::vector<uint64_t> FindMatroskaSeekPositions(EbmlBytes buffer, int64_t segmentOffset, uint64_t id);
std::optional<uint64_t> FindMatroskaSeekPosition(EbmlBytes buffer, int64_t segmentOffset, uint64_t id);
std::vector<uint64_t> ParseMatroskaSeekHeadPositions(EbmlBytes payload, uint64_t id);
struct MatroskaSeekEntry {
  uint64_t id = 0;
  uint64_t position = 0;
};
std::optional<MatroskaSeekEntry> ParseMatroskaSeekEntry(EbmlBytes payload);

}  // namespace strev::mediaanalyzer
