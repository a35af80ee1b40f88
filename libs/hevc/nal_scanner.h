// Cuts an HEVC elementary stream into NAL units, in Annex B framing (start codes) or in
// length-prefixed framing (1 to 4-byte big-endian lengths, as in MP4 and Matroska).
//
// Every byte of every unit is checked against the emulation-prevention rules, also where
// the scanner skips bytes it does not store. Only what later stages parse is stored: the
// parameter sets, SEI units (and for Dolby Vision the RPU, type 62) whole under their byte
// limits, slice segments only until their header is complete, everything else as its two
// header bytes. The result never depends on how the stream is cut into chunks.
//
// A scanner belongs to one stream, driven by one caller at a time. After a failure, or
// after finish, it is not used again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "base/result.h"
#include "hevc/flavour.h"

namespace strev::hevc {

class nalScanner {
 public:
  // Receives every finished unit: its stored bytes (the whole unit, escaped, when their
  // length equals `size`, else a prefix), the stream offset of its first header byte and
  // its full size. The bytes are reused once the call returns. A failure stops the scan
  // and is returned unchanged.
  using EndFn = std::function<Result<void>(std::span<const uint8_t> stored, uint64_t nalOffset, uint64_t size)>;
  // Asked before the store grows to `capacity` bytes: the owner charges the new capacity
  // and releases the charge of the old one. A failure stops the scan unchanged.
  using GrowFn = std::function<Result<void>(uint64_t capacity)>;
  // Asked whether the stored prefix of a base-layer slice segment holds its whole header.
  using PrefixFn = std::function<Result<bool>(std::span<const uint8_t> stored)>;

  // lengthSize 0 selects Annex B; 1 to 4 the length-prefixed framing. The three limits
  // bound the stored bytes of parameter sets (and the other kinds 32 to 37), of slice
  // prefixes, and of SEI units (and RPU units where the flavour keeps them). `grow` and
  // `prefix` may be empty.
  nalScanner(const Flavour& flavour, int64_t lengthSize, int64_t maxParameter, int64_t maxSlice, int64_t maxSEI,
             EndFn end, GrowFn grow = nullptr, PrefixFn prefix = nullptr);

  // Consumes one chunk in stream order; the first failure stops at its byte.
  Result<void> push(std::span<const uint8_t> chunk);
  // Ends the input: finishes the last unit or reports the unfinished one.
  Result<void> finish();

  // The framing chosen by a codec configuration record before the first byte.
  void setLengthSize(int64_t lengthSize) { lengthSize_ = lengthSize; }
  int64_t lengthSize() const { return lengthSize_; }
  // Length-prefixed framing: a length field or a unit body is in progress, so the stream
  // does not stand on a unit boundary.
  bool midUnit() const { return lengthSize_ > 0 && (lengthRead_ > 0 || remaining_ > 0); }
  // Stream bytes consumed so far.
  uint64_t offset() const { return offset_; }
  // Capacity of the store.
  uint64_t capacity() const { return capacity_; }

 private:
  Result<void> byte(uint8_t b);
  Result<void> finishNAL();
  int64_t limit() const;
  unsigned kind() const { return (data_[0] >> 1) & 0x3F; }
  unsigned layer() const { return ((data_[0] & 1u) << 5) | (data_[1] >> 3); }
  bool vcl() const { return stored_ >= 2 && kind() <= 31; }
  // A unit of which only the two header bytes are kept.
  bool headerOnly() const;
  // True when nothing more of the current unit will be stored.
  bool storeDone() const;
  // How many of the next `available` bytes can be consumed at once without per-byte work.
  uint64_t skippable(const uint8_t* from, uint64_t available) const;

  const Flavour* flavour_;
  int64_t lengthSize_;
  int64_t lengthRead_ = 0;
  uint64_t length_ = 0;
  uint64_t remaining_ = 0;
  uint64_t zeros_ = 0;
  int64_t ebspZeros_ = 0;
  bool prevention_ = false;
  uint8_t last_ = 0;
  bool headerComplete_ = false;
  bool started_ = false;
  std::unique_ptr<uint8_t[]> data_;
  uint64_t stored_ = 0;
  uint64_t capacity_ = 0;
  uint64_t size_ = 0;
  uint64_t offset_ = 0;
  uint64_t nalOffset_ = 0;
  int64_t maxParameter_;
  int64_t maxSlice_;
  int64_t maxSEI_;
  EndFn end_;
  GrowFn grow_;
  PrefixFn prefix_;
};

}  // namespace strev::hevc
