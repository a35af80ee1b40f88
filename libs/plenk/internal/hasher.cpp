#include "plenk/internal/hasher.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "metainfo/sha1.h"
#include "plenk/internal/sys.h"
#include "plenk/internal/ticker.h"
#include "plenk/internal/workload.h"

namespace strev::plenk {

pieceHasher::pieceHasher(std::vector<fileEntry> files, int64_t piece_length, int64_t num_pieces, Displayer* display)
    : display_(display), files_(std::move(files)), pieceLen_(piece_length), numPieces_(num_pieces) {
  for (const fileEntry& f : files_) totalSize_ += f.length;
  if (numPieces_ <= 0) return;
  lastPieceLength_ = std::clamp<int64_t>(totalSize_ - pieceLen_ * (numPieces_ - 1), 0, pieceLen_);
  pieceStartFiles_.resize(static_cast<size_t>(numPieces_));
  size_t file = 0;
  for (int64_t j = 0; j < numPieces_; ++j) {
    const int64_t start = j * pieceLen_;
    while (file < files_.size() && start >= files_[file].offset + files_[file].length) ++file;  // empty files skipped
    pieceStartFiles_[static_cast<size_t>(j)] = file;
  }
  storage_.resize(static_cast<size_t>(numPieces_) * 20);
}

Result<void> pieceHasher::hashPiecesContext(const Context& ctx) {
  Workload w = optimizeForWorkload(files_, LogicalProcessors());
  w.readSize = std::min(w.readSize, pieceLen_);
  w.workers = static_cast<int>(std::min<int64_t>(w.workers, numPieces_));
  if (numPieces_ > 0 && w.workers == 0) w.workers = 1;
  return hashPieces(ctx, w.workers, std::max<int64_t>(w.readSize, 1));
}

Result<void> pieceHasher::hashPieces(const Context& ctx, int workers, int64_t read_size) {
  if (numPieces_ <= 0) {
    display_->ShowProgress(0);
    display_->FinishProgress();
    return Ok();
  }
  workers = std::max(workers, 1);
  BufferPool pool(std::max<int64_t>(read_size, 1));
  startTime_ = std::chrono::steady_clock::now();
  bytesProcessed_ = 0;
  display_->ShowFiles(files_, workers);
  std::atomic<int64_t> completed{0};
  std::mutex errors_mu;
  std::vector<Error> errors;  // guarded by errors_mu; in the order the workers failed
  errors.reserve(static_cast<size_t>(workers));
  display_->ShowProgress(numPieces_);

  const int64_t per = (numPieces_ + workers - 1) / workers;
  const std::stop_token stop = ctx.StopToken();
  {
    Ticker progress(kProgressInterval, [&] {
      const int64_t done = completed.load();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime_).count();
      display_->UpdateProgress(done, seconds > 0 ? static_cast<double>(bytesProcessed_.load()) / seconds : 0);
      return done < numPieces_;
    });
    {
      std::vector<std::jthread> threads;
      threads.reserve(static_cast<size_t>(workers));
      for (int i = 0; i < workers; ++i) {
        const int64_t first = std::min(i * per, numPieces_);
        const int64_t end = std::min((i + 1) * per, numPieces_);
        threads.emplace_back([&, first, end] {
          if (first >= end) return;
          if (auto r = hashPieceRange(ctx, stop, pool, first, end, completed); !r) {
            std::lock_guard lock(errors_mu);
            errors.push_back(r.error());
          }
        });
      }
    }  // every worker has ended
    progress.Stop();
  }
  if (auto err = ctx.Err()) return *err;
  if (!errors.empty()) return errors.front();
  display_->FinishProgress();
  if (auto err = ctx.Err()) return *err;
  return Ok();
}

Result<void> pieceHasher::hashPieceRange(const Context& ctx, std::stop_token stop, BufferPool& pool, int64_t first,
                                         int64_t end, std::atomic<int64_t>& completed) {
  const BufferPool::Lease buffer = pool.Get();
  metainfo::Sha1Hasher sha;
  ReadOnlyFile file;  // the one open file, closed when the worker ends
  size_t open_index = files_.size();

  for (int64_t index = first; index < end; ++index) {
    const int64_t length = index == numPieces_ - 1 ? lastPieceLength_ : pieceLen_;
    sha.Reset();
    int64_t position = index * pieceLen_;
    int64_t remaining = length;
    for (size_t i = pieceStartFiles_[static_cast<size_t>(index)]; i < files_.size() && remaining > 0; ++i) {
      const fileEntry& f = files_[i];
      if (position >= f.offset + f.length) continue;
      int64_t within = std::max<int64_t>(position - f.offset, 0);
      int64_t count = std::min(remaining, f.length - within);
      if (count <= 0) continue;
      if (open_index != i) {
        file.Close();
        open_index = files_.size();
        if (auto r = file.Open(f.path); !r) return Wrapf(r.error(), "failed to open file {}", f.path);
        open_index = i;
      }
      while (count > 0) {
        if (stop.stop_requested()) return ctx.Err().value_or(ErrCanceled);
        const int64_t want = std::min(buffer.size(), count);
        const int64_t got = file.ReadAt(buffer.data(), want, within);
        if (got < 0) return Wrapf(PathError("read", f.path, errno), "failed to read file {}", f.path);
        // A short read is accepted for what it delivered; the next read then meets the end.
        if (got == 0) return Wrapf(ErrEndOfFile, "failed to read file {}", f.path);
        sha.Update(buffer.data(), static_cast<size_t>(got));
        within += got;
        position += got;
        remaining -= got;
        count -= got;
      }
    }
    if (remaining > 0) {
      return Errorf("failed to hash piece {} completely: {} bytes remaining", index, remaining);
    }
    bytesProcessed_.fetch_add(length, std::memory_order_relaxed);
    sha.Final(storage_.data() + index * 20);
    completed.fetch_add(1, std::memory_order_relaxed);
  }
  return Ok();
}

}  // namespace strev::plenk
