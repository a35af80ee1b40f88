#include "mediaanalyzer/internal/mpeg2_header_bytes.h"

#include <algorithm>
#include <vector>

namespace strev::mediaanalyzer {

namespace {

void KeepTail(std::vector<uint8_t>& carry, const std::vector<uint8_t>& buffer) {
  const size_t keep = std::min<size_t>(3, buffer.size());
  carry.assign(buffer.end() - static_cast<std::ptrdiff_t>(keep), buffer.end());
}

bool IsStartCode(const std::vector<uint8_t>& b, size_t p) { return b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1; }

}  // namespace

void ConsumeMPEG2HeaderBytes(PSStream* stream, std::span<const uint8_t> bytes, bool hasPTS) {
  if (stream == nullptr || bytes.empty()) return;
  PSStream& s = *stream;
  std::vector<uint8_t> buffer = s.videoHeaderCarry;
  buffer.insert(buffer.end(), bytes.begin(), bytes.end());
  for (size_t p = 0; p + 4 <= buffer.size(); ++p) {
    if (!IsStartCode(buffer, p)) continue;
    const uint8_t c = buffer[p + 3];
    if (c <= 0xAF) {
      s.videoHeaderBytes += 6;
    } else if (c == 0xB3) {
      s.videoHeaderBytes += 12;
      if (hasPTS) s.videoSeqExtBytes += 12;
    } else if (c == 0xB5) {
      s.videoHeaderBytes += 4;
      if (hasPTS) s.videoSeqExtBytes += 4;
    } else if (c == 0xB8) {
      s.videoHeaderBytes += 8;
      s.videoGOPBytes += 8;
    }
  }
  KeepTail(s.videoHeaderCarry, buffer);
}

void ConsumeMPEG2FrameBytes(PSStream* stream, std::span<const uint8_t> bytes) {
  if (stream == nullptr || stream->videoFrameBytesCount >= 2) return;
  PSStream& s = *stream;
  std::vector<uint8_t> buffer = s.videoFrameCarry;
  buffer.insert(buffer.end(), bytes.begin(), bytes.end());
  const int64_t start = s.videoFramePos - static_cast<int64_t>(s.videoFrameCarry.size());
  for (size_t i = 0; i + 4 <= buffer.size() && s.videoFrameBytesCount < 2; ++i) {
    if (!IsStartCode(buffer, i) || buffer[i + 3] != 0x00) continue;
    const int64_t o = start + static_cast<int64_t>(i);
    if (!s.videoFrameStartSet) {
      s.videoFrameStartSet = true;
      s.videoFrameStart = o;
      continue;
    }
    if (o - s.videoFrameStart > 0) {
      s.videoFrameBytes += static_cast<uint64_t>(o - s.videoFrameStart);
      ++s.videoFrameBytesCount;
    }
    s.videoFrameStart = o;
  }
  KeepTail(s.videoFrameCarry, buffer);
  s.videoFramePos += static_cast<int64_t>(bytes.size());
}

}  // namespace strev::mediaanalyzer
