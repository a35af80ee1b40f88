#include "plenk/verify.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/strings.h"
#include "metainfo/sha1.h"
#include "plenk/internal/sys.h"
#include "plenk/internal/ticker.h"
#include "plenk/internal/verifier.h"
#include "plenk/internal/workload.h"

namespace strev::plenk {

namespace {
constexpr int64_t kMinReadBuffer = 64 * 1024;
}  // namespace

pieceVerifier::pieceVerifier(metainfo::Info info, ProgressCallback progress)
    : torrentInfo_(std::move(info)), progressCallback_(std::move(progress)) {
  pieceLen_ = torrentInfo_.PieceLength;
  numPieces_ = static_cast<int64_t>(torrentInfo_.Pieces.size() / 20);
}

std::vector<int64_t> pieceVerifier::badPieceIndices() const {
  std::shared_lock lock(mutex_);
  return badPieceIndices_;
}

Workload pieceVerifier::optimizeForWorkload(int processors) const {
  Workload w = plenk::optimizeForWorkload(files_, processors);
  w.workers = static_cast<int>(std::min<int64_t>(w.workers, numPieces_));
  if (w.workers == 0 && numPieces_ > 0) w.workers = 1;
  return w;
}

double pieceVerifier::rate() const {
  std::chrono::steady_clock::time_point start;
  {
    std::shared_lock lock(mutex_);
    start = startTime_;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds > 0 ? static_cast<double>(bytesVerified_.load()) / seconds : 0;
}

Result<void> pieceVerifier::verifyPiecesContext(const Context& ctx) {
  if (numPieces_ == 0) return Ok();
  const Workload w = optimizeForWorkload(LogicalProcessors());
  return verifyPieces(ctx, w.workers, w.readSize);
}

Result<void> pieceVerifier::verifyPieces(const Context& ctx, int workers, int64_t read_size) {
  if (numPieces_ == 0) return Ok();
  workers = std::max(workers, 1);
  BufferPool pool(std::max(read_size, kMinReadBuffer));
  {
    std::unique_lock lock(mutex_);
    startTime_ = std::chrono::steady_clock::now();
  }
  bytesVerified_ = 0;
  std::atomic<int64_t> completed{0};
  std::mutex errors_mu;
  std::vector<Error> errors;  // guarded by errors_mu; room for every range and the caller
  errors.reserve(static_cast<size_t>(workers) + 1);
  auto record = [&](Result<void> r) {
    if (r) return;
    std::lock_guard lock(errors_mu);
    errors.push_back(r.error());
  };
  const std::stop_token stop = ctx.StopToken();
  const int64_t per = (numPieces_ + workers - 1) / workers;

  record(verifyPieceRange(ctx, stop, pool, 0, 1, completed));
  {
    std::vector<std::jthread> tasks;
    tasks.reserve(static_cast<size_t>(workers));
    auto start = [&](int64_t first, int64_t end) {
      tasks.emplace_back([&, first, end] {
        if (first < end) record(verifyPieceRange(ctx, stop, pool, first, end, completed));
      });
    };
    if (per > 1) start(1, per);
    for (int i = 1; i < workers; ++i) start(per * i, std::min(per * i + per, numPieces_));
    Ticker progress(kProgressInterval, [&] {
      if (progressCallback_) progressCallback_(completed.load(), numPieces_, rate() / kBytesPerMiB);
      return true;
    });
    for (std::jthread& t : tasks) t.join();
    progress.Stop();
  }
  if (auto err = ctx.Err()) return *err;
  if (progressCallback_) progressCallback_(numPieces_, numPieces_, rate() / kBytesPerMiB);
  if (!errors.empty()) return errors.front();
  return Ok();
}

bool pieceVerifier::overlapsMissing(int64_t start, int64_t stop) const {
  return std::any_of(missingRanges_.begin(), missingRanges_.end(),
                     [&](const byteRange& r) { return start < r.end && r.start < stop; });
}

void pieceVerifier::countBad(int64_t index) {
  badPieces_.fetch_add(1);
  std::unique_lock lock(mutex_);
  badPieceIndices_.push_back(index);
}

Result<void> pieceVerifier::verifyPieceRange(const Context& ctx, std::stop_token stop, BufferPool& pool,
                                             int64_t first, int64_t end, std::atomic<int64_t>& completed) {
  const BufferPool::Lease buffer = pool.Get();
  metainfo::Sha1Hasher sha;
  // One open file at a time: a range over thousands of small files must not hold a
  // descriptor for each of them. The file under the cursor stays open while later pieces
  // still read it; it is closed once the cursor has passed it.
  ReadOnlyFile reader;
  size_t reader_index = files_.size();
  size_t cursor = 0;
  uint8_t digest[20];

  for (int64_t i = first; i < end; ++i) {
    if (stop.stop_requested()) return ctx.Err().value_or(ErrCanceled);
    const int64_t start = i * pieceLen_;
    const int64_t stop_at = start + pieceLen_;
    if (overlapsMissing(start, stop_at)) {
      missingPieces_.fetch_add(1);
      completed.fetch_add(1);
      continue;
    }
    sha.Reset();
    while (cursor < files_.size() && files_[cursor].offset + files_[cursor].length <= start) ++cursor;
    if (reader_index < cursor) {
      reader.Close();
      reader_index = files_.size();
    }
    if (cursor == files_.size()) {
      countBad(i);
      completed.fetch_add(1);
      continue;
    }
    int64_t pos = start;
    int64_t tally = 0;
    bool bad = false;
    for (size_t j = cursor; j < files_.size() && files_[j].offset < stop_at && !bad; ++j) {
      const fileEntry& f = files_[j];
      const int64_t within = f.offset < pos ? pos - f.offset : 0;
      const int64_t count = std::min(stop_at - f.offset, f.length) - within;
      if (count <= 0) continue;
      if (reader_index != j) {
        reader.Close();
        reader_index = files_.size();
        if (!reader.Open(f.path)) {
          bad = true;
          break;
        }
        reader_index = j;
      }
      int64_t remaining = count;
      int64_t at = within;
      while (remaining > 0) {
        if (stop.stop_requested()) return ctx.Err().value_or(ErrCanceled);
        const int64_t got = reader.ReadAt(buffer.data(), std::min(remaining, buffer.size()), at);
        if (got < 0) {
          bad = true;
          break;
        }
        if (got == 0) break;  // the file ended early: the digest will differ
        sha.Update(buffer.data(), static_cast<size_t>(got));
        at += got;
        remaining -= got;
        tally += got;
      }
      pos += count;
    }
    if (bad) {
      countBad(i);
      completed.fetch_add(1);
      continue;
    }
    if (tally > 0) bytesVerified_.fetch_add(tally);
    sha.Final(digest);
    if (std::memcmp(digest, torrentInfo_.Pieces.data() + i * 20, 20) == 0) {
      goodPieces_.fetch_add(1);
    } else {
      countBad(i);
    }
    completed.fetch_add(1);
  }
  return Ok();
}

Result<VerificationResult> VerifyDataContext(const Context& ctx, const std::string& torrent_path,
                                             const std::string& content_path, ProgressCallback progress,
                                             WarningSink warnings) {
  if (auto err = ctx.Err()) return *err;
  auto mi = metainfo::LoadFromFile(torrent_path);
  if (!mi) return Wrapf(mi.error(), "could not load torrent file {}", Quote(torrent_path));
  auto info = mi->UnmarshalInfo();
  if (!info) return Wrapf(info.error(), "could not unmarshal info dictionary from {}", Quote(torrent_path));
  const std::string content = CleanPath(content_path);
  const bool multi_file = info->IsDir();

  pieceVerifier v(std::move(*info), std::move(progress));
  if (multi_file) {
    TRY(v.locateFiles(ctx, content, warnings));
  } else {
    TRY(v.locateSingleFile(content));
  }
  v.buildMissingRanges();
  if (auto r = v.verifyPiecesContext(ctx); !r) return Wrap(r.error(), "verification failed");

  VerificationResult result;
  result.BadPieceIndices = v.badPieceIndices();
  result.MissingFiles = v.missingFiles();
  result.TotalPieces = v.numPieces();
  result.GoodPieces = static_cast<int64_t>(v.goodPieces());
  result.BadPieces = static_cast<int64_t>(v.badPieces());
  result.MissingPieces = static_cast<int64_t>(v.missingPieces());
  const int64_t present = result.TotalPieces - result.MissingPieces;
  if (present > 0) result.Completion = static_cast<double>(result.GoodPieces) / static_cast<double>(present) * 100;
  return result;
}

}  // namespace strev::plenk
