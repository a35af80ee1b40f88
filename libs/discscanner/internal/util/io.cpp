#include "discscanner/internal/util/io.h"

namespace strev::discscanner::util {

Result<Bytes> ReadAll(ReadCloser& reader) {
  Bytes data;
  constexpr size_t kChunk = 64 * 1024;
  for (;;) {
    const size_t old = data.size();
    data.resize(old + kChunk);
    auto n = reader.Read(data.data() + old, kChunk);
    if (!n) return n.error();
    data.resize(old + *n);
    if (*n == 0) return data;
  }
}

}  // namespace strev::discscanner::util
