// The codec buffers of the stream file scanner: fixed capacity, pooled process-wide by
// capacity so that the many stream files of a disc reuse them.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "discscanner/internal/bdrom/streamfile_scan.h"

namespace strev::discscanner::bdrom {

void codecBuffer::append(const uint8_t* data, size_t n) {
  const size_t take = std::min(n, capacity - size);
  std::memcpy(bytes.get() + size, data, take);
  size += take;
}

namespace {

struct codecPool {
  std::mutex mu;  // guards free
  std::vector<std::unique_ptr<codecBuffer>> free;
};

// Buffers kept per pool; more come back only when many scans run at once, and are dropped.
constexpr size_t kPoolKeep = 16;

codecPool* PoolFor(size_t capacity) {
  static codecPool large, medium, small;
  switch (capacity) {
    case 5242880: return &large;
    case 262144: return &medium;
    case 131072: return &small;
    default: return nullptr;
  }
}

}  // namespace

std::unique_ptr<codecBuffer> getCodecBuffer(size_t capacity) {
  if (codecPool* pool = PoolFor(capacity)) {
    std::lock_guard lock(pool->mu);
    if (!pool->free.empty()) {
      auto buffer = std::move(pool->free.back());
      pool->free.pop_back();
      buffer->size = 0;
      return buffer;
    }
  }
  return std::make_unique<codecBuffer>(capacity);
}

void putCodecBuffer(std::unique_ptr<codecBuffer> buffer) {
  if (!buffer) return;
  codecPool* pool = PoolFor(buffer->capacity);
  if (pool == nullptr) return;
  buffer->size = 0;
  std::lock_guard lock(pool->mu);
  if (pool->free.size() < kPoolKeep) pool->free.push_back(std::move(buffer));
}

size_t codecBufferCapacity(stream::StreamType type, bool has_record) {
  if (!has_record) return 131072;
  switch (type) {
    case 0x01: case 0x02: case 0x1B: case 0x20: case 0x24: case 0xEA:
      return 5242880;
    case 0x03: case 0x04: case 0x0F: case 0x11: case 0x80: case 0x81: case 0x82: case 0x83: case 0x84: case 0x85:
    case 0x86: case 0xA1: case 0xA2:
      return 262144;
    case 0x90: case 0x91:
      return 0;
    default:
      return 131072;
  }
}

}  // namespace strev::discscanner::bdrom
