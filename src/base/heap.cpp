#include "base/heap.h"

#include <malloc.h>

namespace strev {

void TuneHeap() {
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

}  // namespace strev
