// The parallel piece hasher: SHA-1 of every piece of the concatenated content files.
//
// The pieces are split into contiguous ranges, one per worker. A worker reads its range
// front to back with one pooled buffer, one SHA-1 state and one open file at a time, using
// positioned reads, and writes each digest into its slot of one preallocated block, so that
// hashing allocates nothing per piece. Progress goes to a Displayer every 200 ms.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "plenk/file_entry.h"
#include "plenk/progress.h"

namespace strev::plenk {

class BufferPool;

class pieceHasher {
 public:
  // `files` in content order with their offsets; `display` must outlive the hasher.
  pieceHasher(std::vector<fileEntry> files, int64_t piece_length, int64_t num_pieces, Displayer* display);

  // Hashes every piece with the worker count and read size of optimizeForWorkload. A
  // cancelled context wins over worker errors; otherwise the first worker error in the
  // order they failed. FinishProgress is reported only on success.
  Result<void> hashPiecesContext(const Context& ctx);
  // As hashPiecesContext with a chosen worker count and read size (each at least 1).
  Result<void> hashPieces(const Context& ctx, int workers, int64_t read_size);

  // The digests in piece order, 20 bytes each.
  std::span<const uint8_t> pieceHashStorage() const { return storage_; }
  std::span<const uint8_t, 20> piece(int64_t index) const {
    return std::span<const uint8_t, 20>(storage_.data() + index * 20, 20);
  }
  int64_t lastPieceLength() const { return lastPieceLength_; }
  // For each piece, the index of the first file that holds any of its bytes.
  const std::vector<size_t>& pieceStartFiles() const { return pieceStartFiles_; }

 private:
  Result<void> hashPieceRange(const Context& ctx, std::stop_token stop, BufferPool& pool, int64_t first, int64_t end,
                              std::atomic<int64_t>& completed);

  Displayer* display_;
  std::vector<fileEntry> files_;
  int64_t pieceLen_;
  int64_t numPieces_;
  int64_t totalSize_ = 0;
  int64_t lastPieceLength_ = 0;
  std::vector<size_t> pieceStartFiles_;
  std::vector<uint8_t> storage_;  // numPieces × 20 bytes
  std::chrono::steady_clock::time_point startTime_;
  std::atomic<int64_t> bytesProcessed_{0};
};

}  // namespace strev::plenk
