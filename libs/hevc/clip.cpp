#include "hevc/clip.h"

#include <cstring>

namespace strev::hevc {

sharedBytes::sharedBytes(std::span<const uint8_t> bytes) : size_(bytes.size()) {
  if (bytes.empty()) return;
  auto data = std::make_shared_for_overwrite<uint8_t[]>(bytes.size());
  std::memcpy(data.get(), bytes.data(), bytes.size());
  data_ = std::move(data);
}

}  // namespace strev::hevc
