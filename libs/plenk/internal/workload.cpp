#include "plenk/internal/workload.h"

namespace strev::plenk {

namespace {
constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * kKiB;
constexpr int64_t kGiB = 1024 * kMiB;
}  // namespace

Workload optimizeForWorkload(const std::vector<fileEntry>& files, int processors) {
  if (files.empty()) return {0, 0};
  int64_t total = 0;
  for (const fileEntry& f : files) total += f.length;
  if (files.size() == 1) {
    if (total < kMiB) return {64 * kKiB, 1};
    if (total < kGiB) return {4 * kMiB, processors};
    return {8 * kMiB, 2 * processors};
  }
  const int64_t average = total / static_cast<int64_t>(files.size());
  if (average < kMiB) return {256 * kKiB, processors};
  if (average < 10 * kMiB) return {1 * kMiB, processors};
  if (average < kGiB) return {4 * kMiB, 2 * processors};
  return {8 * kMiB, 2 * processors};
}

BufferPool::Lease::~Lease() {
  if (!data_) return;
  std::lock_guard lock(pool_->mu_);
  pool_->free_.push_back(std::move(data_));
}

BufferPool::Lease BufferPool::Get() {
  {
    std::lock_guard lock(mu_);
    if (!free_.empty()) {
      std::unique_ptr<char[]> data = std::move(free_.back());
      free_.pop_back();
      return Lease(this, std::move(data));
    }
  }
  // Not zeroed: every byte is written by a read before it is hashed.
  return Lease(this, std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size_)));
}

}  // namespace strev::plenk
