// The state and steps of one verification run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "metainfo/metainfo.h"
#include "plenk/file_entry.h"
#include "plenk/options.h"
#include "plenk/progress.h"

namespace strev::plenk {

class BufferPool;
struct Workload;

// Bytes [start, end) of the torrent's content.
struct byteRange {
  int64_t start = 0;
  int64_t end = 0;
};

class pieceVerifier {
 public:
  pieceVerifier(metainfo::Info info, ProgressCallback progress);

  // Finds the data of a single-file torrent at or in `content_path` (cleaned).
  Result<void> locateSingleFile(const std::string& content_path);
  // Finds the data of a multi-file torrent under `content_path` (cleaned).
  Result<void> locateFiles(const Context& ctx, const std::string& content_path, const WarningSink& warnings);
  // The byte ranges of the missing and mis-sized files.
  void buildMissingRanges();

  // Read size and worker count from the found files, the workers capped at the piece count
  // (and at least 1 when there are pieces).
  Workload optimizeForWorkload(int processors) const;
  // Verifies every piece with the automatic workload.
  Result<void> verifyPiecesContext(const Context& ctx);
  // Verifies every piece on `workers` ranges (the first piece on the calling thread).
  Result<void> verifyPieces(const Context& ctx, int workers, int64_t read_size);

  int64_t numPieces() const { return numPieces_; }
  const std::vector<fileEntry>& files() const { return files_; }
  const std::vector<std::string>& missingFiles() const { return missingFiles_; }
  const std::vector<byteRange>& missingRanges() const { return missingRanges_; }
  uint64_t goodPieces() const { return goodPieces_; }
  uint64_t badPieces() const { return badPieces_; }
  uint64_t missingPieces() const { return missingPieces_; }
  std::vector<int64_t> badPieceIndices() const;

 private:
  Result<void> verifyPieceRange(const Context& ctx, std::stop_token stop, BufferPool& pool, int64_t first,
                                int64_t end, std::atomic<int64_t>& completed);
  bool overlapsMissing(int64_t start, int64_t stop) const;
  void countBad(int64_t index);
  double rate() const;

  metainfo::Info torrentInfo_;
  ProgressCallback progressCallback_;
  std::vector<fileEntry> files_;
  std::vector<std::string> missingFiles_;
  std::vector<byteRange> missingRanges_;
  int64_t pieceLen_ = 0;
  int64_t numPieces_ = 0;
  std::atomic<uint64_t> goodPieces_{0};
  std::atomic<uint64_t> badPieces_{0};
  std::atomic<uint64_t> missingPieces_{0};
  std::atomic<int64_t> bytesVerified_{0};
  mutable std::shared_mutex mutex_;                  // guards the two fields below
  std::vector<int64_t> badPieceIndices_;
  std::chrono::steady_clock::time_point startTime_;
};

}  // namespace strev::plenk
