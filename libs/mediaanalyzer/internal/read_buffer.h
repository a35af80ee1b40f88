// A large buffer for one bounded read of a file region (up to tens of MiB). Its pages are not
// cleared first and are backed by huge pages where the system allows it: most of the cost of
// such a read is otherwise faulting in and zeroing memory that the read overwrites anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace strev::mediaanalyzer {

class ReadBuffer {
 public:
  explicit ReadBuffer(size_t size);
  ~ReadBuffer();
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  std::span<uint8_t> span() { return {data_, size_}; }
  std::span<const uint8_t> span() const { return {data_, size_}; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // bytes mapped; 0 when the buffer came from the heap
};

}  // namespace strev::mediaanalyzer
