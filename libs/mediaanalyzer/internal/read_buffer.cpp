#include "mediaanalyzer/internal/read_buffer.h"

#include <sys/mman.h>

#include <new>

namespace strev::mediaanalyzer {

namespace read_buffer_detail {
constexpr size_t kHugePage = size_t{2} << 20;
}

ReadBuffer::ReadBuffer(size_t size) : size_(size) {
  using read_buffer_detail::kHugePage;
  if (size >= kHugePage) {
    const size_t length = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      ::madvise(p, length, MADV_HUGEPAGE);
      data_ = static_cast<uint8_t*>(p);
      mapped_ = length;
      return;
    }
  }
  data_ = new uint8_t[size > 0 ? size : 1]();
}

ReadBuffer::~ReadBuffer() {
  if (mapped_ > 0) {
    ::munmap(data_, mapped_);
  } else {
    delete[] data_;
  }
}

}  // namespace strev::mediaanalyzer
