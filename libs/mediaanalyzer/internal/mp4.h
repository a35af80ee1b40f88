// The MP4 and QuickTime reader: the records it returns, the box header rules every level
// shares, and the walk over the top-level boxes. Every integer of the format is big-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "mediaanalyzer/internal/canonical_facts.h"
#include "mediaanalyzer/internal/dolby_vision.h"
#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/h264.h"
#include "mediaanalyzer/internal/hevc_sei.h"
#include "mediaanalyzer/internal/stream_stats.h"

namespace strev::mediaanalyzer {

class MatroskaSource;

// The largest movie box (and file-type box) payload read into memory.
inline constexpr uint64_t kMP4MovieLimit = 16 * 1024 * 1024;

inline uint16_t MP4U16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
inline uint32_t MP4U32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline uint64_t MP4U64(std::span<const uint8_t> b, size_t at) {
  return (uint64_t{MP4U32(b, at)} << 32) | MP4U32(b, at + 4);
}
inline bool MP4TypeIs(std::span<const uint8_t> b, size_t at, std::string_view type) {
  if (type.size() != 4 || at > b.size() || b.size() - at < 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (static_cast<uint8_t>(type[i]) != b[at + i]) return false;
  }
  return true;
}

struct MP4EditEntry {
  uint64_t duration = 0;  // movie ticks
  int64_t mediaTime = 0;  // media ticks; -1 marks an empty edit
  int32_t rate = 0;       // 16.16 fixed point; 65536 is the normal rate
  friend bool operator==(const MP4EditEntry&, const MP4EditEntry&) = default;
};

struct MP4SampleToChunkEntry {
  uint32_t firstChunk = 0;  // chunks count from 1
  uint32_t samplesPerChunk = 0;
  friend bool operator==(const MP4SampleToChunkEntry&, const MP4SampleToChunkEntry&) = default;
};

struct MP4Chapter {
  int64_t startMs = 0;
  std::string title;
  friend bool operator==(const MP4Chapter&, const MP4Chapter&) = default;
};

// What a sample table (and its sample description) tells of a track; the members fill the
// track members of the same names.
struct MP4SampleInfo {
  std::string Format;
  std::vector<Field> Fields;
  uint64_t SampleCount = 0;
  uint64_t SampleBytes = 0;
  std::vector<uint32_t> SampleSizeHead;
  std::vector<uint32_t> SampleSizeTail;
  uint32_t SampleDelta = 0;
  uint64_t sampleDurationTicks = 0;
  uint32_t LastSampleDelta = 0;
  bool VariableDeltas = false;
  uint32_t MinimumSampleDelta = 0;
  uint32_t MaximumSampleDelta = 0;
  uint64_t FirstChunkOff = 0;
  uint64_t Width = 0;
  uint64_t Height = 0;
  std::vector<FieldEntry> canonicalSeed;
  std::string sampleEntryType;
  uint64_t nonEmptySampleCount = 0;
  std::vector<uint64_t> chunkOffsetsHead;
  std::vector<MP4SampleToChunkEntry> sampleToChunk;
  int hevcNALLengthSize = 0;
  int avcNALLengthSize = 0;
  H264SPSInfo avcSPS;
  std::vector<uint8_t> avcParameterSets;
  HEVCHDRInfo hevcSEI;
  std::vector<uint64_t> sampleStartsHead;
  DolbyVisionConfig dolbyVision;
  bool hasDolbyVision = false;
  bool hevcContainerMastering = false;
  bool hevcContainerCLL = false;
};

// One usable track of the movie box.
struct MP4Track {
  uint32_t ID = 0;
  StreamKind Kind;
  std::string Format;
  std::string HandlerName;
  std::string HandlerType;
  std::string LanguageCode;
  uint64_t CreationTime = 0;      // seconds since 1904-01-01 00:00:00 UTC
  uint64_t ModificationTime = 0;  // the same unit
  std::vector<Field> Fields;
  uint64_t SampleCount = 0;
  uint64_t SampleBytes = 0;
  std::vector<uint32_t> SampleSizeHead;
  std::vector<uint32_t> SampleSizeTail;
  uint32_t SampleDelta = 0;
  uint32_t LastSampleDelta = 0;
  bool VariableDeltas = false;
  uint32_t MinimumSampleDelta = 0;
  uint32_t MaximumSampleDelta = 0;
  uint64_t FirstChunkOff = 0;
  double DurationSeconds = 0;  // media header
  double EditDuration = 0;     // seconds of the edit list's non-empty normal-rate edits
  int64_t EditMediaTime = 0;
  bool Default = false;
  uint16_t AlternateGroup = 0;
  uint32_t Timescale = 0;  // media ticks per second
  uint64_t Width = 0;
  uint64_t Height = 0;
  uint64_t mediaDurationTicks = 0;
  uint64_t sampleDurationTicks = 0;
  uint64_t trackDurationTicks = 0;  // movie ticks; 0 when unknown
  uint32_t movieTimescale = 0;      // set only when a track header parsed
  std::vector<FieldEntry> canonicalSeed;
  std::string sampleEntryType;
  uint64_t nonEmptySampleCount = 0;
  std::vector<uint64_t> chunkOffsetsHead;
  std::vector<MP4SampleToChunkEntry> sampleToChunk;
  int hevcNALLengthSize = 0;
  int avcNALLengthSize = 0;
  H264SPSInfo avcSPS;
  std::vector<uint8_t> avcParameterSets;
  HEVCHDRInfo hevcSEI;
  DolbyVisionConfig dolbyVision;
  bool hasDolbyVision = false;
  bool hevcContainerMastering = false;
  bool hevcContainerCLL = false;
  std::vector<uint32_t> chapterTrackRefs;
  uint32_t menuForTrackID = 0;
  std::vector<uint64_t> sampleStartsHead;
  std::string trackTitle;
  std::vector<MP4EditEntry> editList;
};

// What a sample entry parser (visual or audio) gives.
struct MP4SampleEntryInfo {
  std::vector<Field> Fields;
  std::string Format;
  uint64_t Width = 0;
  uint64_t Height = 0;
  std::vector<FieldEntry> canonicalSeed;
  int hevcNALLengthSize = 0;
  int avcNALLengthSize = 0;
  H264SPSInfo avcSPS;
  std::vector<uint8_t> avcParameterSets;  // Annex B, a start code before each set
  HEVCHDRInfo hevcSEI;
  DolbyVisionConfig dolbyVision;
  bool hasDolbyVision = false;
  bool hevcContainerMastering = false;
  bool hevcContainerCLL = false;
};

struct MP4Info {
  ContainerInfo Container;  // only DurationSeconds: the movie header's duration
  std::vector<Field> General;
  std::vector<MP4Track> Tracks;
  uint32_t MovieTimescale = 0;
  uint64_t MovieCreationTime = 0;
  uint64_t MovieModificationTime = 0;
  std::vector<MP4Chapter> Chapters;
  std::vector<JsonKV> GeneralExtra;
};

// One stream's structured facts, seeded from the track's canonical seed.
class MP4StructuredFacts {
 public:
  MP4StructuredFacts() = default;
  // The seed entries shown in structured output that carry a plain non-empty value, each as a
  // fact with that canonical value and no projection.
  explicit MP4StructuredFacts(const std::vector<FieldEntry>& seed);
  // Records the value as both forms, replacing a fact of the name; nothing for an empty name or value.
  void Set(std::string_view name, std::string_view value);
  // The canonical value of the name; empty when there is none.
  std::string Get(std::string_view name) const;
  CanonicalStructuredFacts& facts() { return facts_; }
  const CanonicalStructuredFacts& facts() const { return facts_; }

 private:
  CanonicalStructuredFacts facts_;
};

// A box header at a file offset.
struct MP4BoxHeader {
  uint64_t size = 0;  // the whole box, header included
  std::string type;
  uint64_t headerLength = 0;
};

// The header at `offset` of a file of `size` bytes. Nothing for an invalid header, fewer than 8
// bytes left or end of file; a read error other than end of file is returned.
Result<std::optional<MP4BoxHeader>> ReadMP4BoxHeader(MatroskaSource& reader, int64_t offset, int64_t size);
// The same rules on a buffer; an invalid header has size 0.
MP4BoxHeader ReadMP4BoxHeaderFrom(std::span<const uint8_t> buffer, size_t offset);
// The payload of a box starting at `start` whose header was read; empty when the range does not fit.
std::span<const uint8_t> SliceMP4Box(std::span<const uint8_t> buffer, size_t start, const MP4BoxHeader& header);

// The payload of the first child of the type; 32-bit sizes only (0 and 1 stop the search).
std::optional<std::span<const uint8_t>> FindMP4Box(std::span<const uint8_t> buffer, std::string_view type);
// The first box of the type among the consecutive boxes from `start`; 0 and 1 sizes followed.
std::optional<std::span<const uint8_t>> FindMP4ChildBox(std::span<const uint8_t> bytes, int64_t start,
                                                        std::string_view type);
// The first plausible box of the type found by searching the bytes for its code.
std::optional<std::span<const uint8_t>> FindMP4BoxByName(std::span<const uint8_t> bytes, std::string_view type);

// Calls `visit(header, payload)` for each child box of the payload, by the box rules, until an
// invalid header or the end.
template <typename Visit>
void WalkMP4Boxes(std::span<const uint8_t> payload, Visit&& visit) {
  size_t offset = 0;
  while (offset + 8 <= payload.size()) {
    MP4BoxHeader header = ReadMP4BoxHeaderFrom(payload, offset);
    if (header.size == 0) return;
    visit(header, SliceMP4Box(payload, offset, header));
    offset += header.size;
  }
}

// The walk over the file's top-level boxes. Nothing when no usable movie box was found, the
// movie box is larger than the limit, or it could not be read; a read error other than end of
// file (the analysis's context ending included) is returned.
Result<std::optional<MP4Info>> ParseMP4(MatroskaSource& reader, int64_t size);
std::optional<MP4Info> ParseMoov(std::span<const uint8_t> payload);
std::optional<MP4Track> ParseTrak(std::span<const uint8_t> payload, uint32_t movieTimescale);
std::optional<MP4Track> ParseMdia(std::span<const uint8_t> payload);

struct MP4TrackHeader {
  uint32_t id = 0;
  bool enabled = false;
  uint16_t alternateGroup = 0;
  uint64_t creation = 0;
  uint64_t modification = 0;
  uint64_t duration = 0;  // 0 for the all-ones "unknown"
};
std::optional<MP4TrackHeader> ParseTkhd(std::span<const uint8_t> payload);
// The non-zero IDs of the "chap" reference, in stored order.
std::vector<uint32_t> ParseMP4ChapterTrackRefs(std::span<const uint8_t> payload);
// Every track named as a chapter track becomes "Menu" for the track that names it (the last wins).
void MarkMP4ChapterTracks(std::vector<MP4Track>& tracks);
// "Video", "Audio", "Text" for the handler type; empty for any other.
std::string MapHandlerType(std::string_view type);

}  // namespace strev::mediaanalyzer
