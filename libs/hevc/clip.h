// What a push stream records for the picture resolver: its NAL events and timing markers.
//
// Both extractors record the same events and markers; only their public marker numbering
// differs, so a stream stores markers with the neutral kinds below and the resolver reads
// them without knowing which extractor made them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "hevc/errors.h"
#include "hevc/picture.h"

namespace strev::hevc {

// Immutable bytes shared by reference count: an event's RBSP stays alive as long as a
// resolver, a parameter-set table or a result still refers to it.
class sharedBytes {
 public:
  sharedBytes() = default;
  explicit sharedBytes(std::span<const uint8_t> bytes);
  std::span<const uint8_t> span() const { return {data_.get(), size_}; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::shared_ptr<const uint8_t[]> data_;
  size_t size_ = 0;
};

enum class markerKind : uint8_t {
  sample,         // a container sample (one access unit) starts here
  discontinuity,  // the source is discontinuous here (never recorded)
  pesTiming,      // a PES packet's payload starts here
  sourceEnd,      // the source ends here
};

// One accepted marker, without its PES header.
struct timingMarker {
  uint64_t ESOffset = 0;
  markerKind Kind = markerKind::sample;
  Timestamp PTS;
  Timestamp DTS;
  bool SuppressOutput = false;
  bool Modulo33 = false;  // 33-bit values of the 90 kHz transport clock
  uint64_t PacketIndex = 0;
  uint64_t SourceOffset = 0;
  bool HasSourcePosition = false;
};

// A half-open range of source packet indices and the transport clock anchor of a playlist
// occurrence.
struct PacketRange {
  uint64_t Start = 0;
  uint64_t End = 0;
  Timestamp ClockAnchor;
};

// One recorded NAL unit.
struct nalEvent {
  sharedBytes data;  // the RBSP as far as kept; empty for SEI and metadata units
  uint64_t offset = 0;     // elementary-stream offset of the first header byte
  uint64_t endOffset = 0;  // offset + the unit's full size
  uint8_t kind = 0;
  uint8_t temporal = 0;
  std::shared_ptr<const void> update;  // the extractor's parsed metadata of a metadata unit
  bool truncated = false;  // fewer bytes were kept than the unit has (slice segments only)
};

// The clip that one resolve call walks.
struct clipView {
  StreamKey key;
  std::span<const nalEvent> events;
  std::span<const timingMarker> markers;  // in ESOffset order
  const PacketRange* packetRange = nullptr;
};

}  // namespace strev::hevc
