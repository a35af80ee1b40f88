// Pieces of the stream file scanner that its tests reach: the pooled codec buffers, the
// cursor over the clips that a timestamp falls into, and the PMT stream order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/context.h"
#include "discscanner/internal/bdrom/streamfile.h"
#include "discscanner/internal/fs/fs.h"

namespace strev::discscanner::bdrom {

struct StreamClip;
class ssifMVCProbe;

// A byte buffer of fixed capacity that never grows: bytes beyond it are dropped.
struct codecBuffer {
  explicit codecBuffer(size_t cap) : bytes(new uint8_t[cap]), capacity(cap) {}
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity;
  size_t size = 0;

  // Appends as much of `data` as fits.
  void append(const uint8_t* data, size_t n);
  std::span<const uint8_t> view() const { return {bytes.get(), size}; }
};

// Buffers of 5 MiB, 256 KiB and 128 KiB come from process-wide pools, safe for several scans
// at once; any other capacity is allocated afresh. A returned buffer is empty.
std::unique_ptr<codecBuffer> getCodecBuffer(size_t capacity);
// Returns a buffer to the pool of its capacity; others (and null) are dropped.
void putCodecBuffer(std::unique_ptr<codecBuffer> buffer);

// The capacity of the codec buffer for a stream type (0: none). Unknown types, and PIDs
// without a record (pass `has_record` false), get 128 KiB.
size_t codecBufferCapacity(stream::StreamType type, bool has_record);

// One clip of a playlist that plays the scanned file, and the stream table its streams are
// counted in (the playlist's, or an angle's).
struct scanClipTarget {
  StreamClip* clip = nullptr;
  StreamTable* streams = nullptr;
};

// The clip targets active at a time: binary search on start times, pruning by end times.
// Times that move forward advance the cursor; a time that goes back rebuilds it.
class clipTargetCursor {
 public:
  explicit clipTargetCursor(std::vector<scanClipTarget> targets);
  // Indices (in target order) of the targets whose clip covers `t`; every target for t = 0.
  const std::vector<size_t>& activeIndices(double t);
  const std::vector<scanClipTarget>& targets() const { return targets_; }

 private:
  void reset(double t);
  void advance(double t);
  void activate(size_t index);

  std::vector<scanClipTarget> targets_;
  std::vector<size_t> startOrder_;
  std::vector<size_t> allOrder_;
  std::vector<size_t> activeOrder_;
  size_t nextStart_ = 0;
  double lastTime_ = 0;
  bool hasLast_ = false;
};

// The PIDs of the file's PMT (sections 0 … last, in order), read from the start of the file,
// with an optional MVC probe fed every packet read; none when the PMT cannot be assembled
// within 32 reads.
std::optional<std::vector<uint16_t>> detectPMTStreamOrder(const Context& ctx, const fs::FileInfo& file,
                                                          ssifMVCProbe* probe);

}  // namespace strev::discscanner::bdrom
