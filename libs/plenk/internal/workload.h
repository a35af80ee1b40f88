// Read sizes, worker counts and read buffers shared by hashing and verification.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "plenk/file_entry.h"

namespace strev::plenk {

struct Workload {
  int64_t readSize = 0;
  int workers = 0;
};

// The read size and worker count for these files on `processors` logical processors:
//   one file:  < 1 MiB: 64 KiB, 1 worker; < 1 GiB: 4 MiB, P; else 8 MiB, 2P
//   several, by average size: < 1 MiB: 256 KiB, P; < 10 MiB: 1 MiB, P; < 1 GiB: 4 MiB, 2P;
//   else 8 MiB, 2P.
// More workers than processors for large content lets reading and hashing overlap.
Workload optimizeForWorkload(const std::vector<fileEntry>& files, int processors);

// Read buffers of one size, made on demand and handed back for the next taker. Safe for
// concurrent use.
class BufferPool {
 public:
  explicit BufferPool(int64_t size) : size_(size) {}

  // A buffer that returns to the pool when it goes.
  class Lease {
   public:
    Lease(BufferPool* pool, std::unique_ptr<char[]> data) : pool_(pool), data_(std::move(data)) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    char* data() const { return data_.get(); }
    int64_t size() const { return pool_->size_; }

   private:
    BufferPool* pool_;
    std::unique_ptr<char[]> data_;
  };

  Lease Get();

 private:
  const int64_t size_;
  std::mutex mu_;
  std::vector<std::unique_ptr<char[]>> free_;  // guarded by mu_
};

}  // namespace strev::plenk
