#include "mediaanalyzer/internal/dvb_subtitle.h"

namespace strev::mediaanalyzer {

namespace {

constexpr size_t kMaxRegions = 16;
constexpr size_t kMaxPositions = 8;

uint16_t DVBWord(std::span<const uint8_t> data, size_t at) { return static_cast<uint16_t>((data[at] << 8) | data[at + 1]); }

template <typename T>
std::string DVBJoin(const std::vector<T>& values) {
  std::string out;
  for (const T v : values) {
    if (!out.empty()) out += " / ";
    out += std::to_string(v);
  }
  return out;
}

}  // namespace

void ConsumeDVBSubtitle(TSStream* stream, std::span<const uint8_t> payload) {
  if (stream == nullptr || payload.size() < 2 || payload[0] != 0x20) return;
  TSStream& s = *stream;
  if (s.dvbSubPageIDs.empty() && s.dvbSubRegionIDs.empty()) s.dvbSubStreamID = payload[1];
  size_t a = 2;
  while (a + 6 <= payload.size()) {
    if (payload[a] != 0x0F) {
      ++a;
      continue;
    }
    const uint8_t type = payload[a + 1];
    const uint16_t pageID = DVBWord(payload, a + 2);
    const size_t length = DVBWord(payload, a + 4);
    if (a + 6 + length > payload.size()) return;
    const auto data = payload.subspan(a + 6, length);
    if (type == 0x10) {
      if (s.dvbSubPageIDs.empty()) s.dvbSubPageIDs.push_back(pageID);
      if (length >= 2) {
        for (size_t e = 2; e + 6 <= length && s.dvbSubRegionX.size() < kMaxPositions && s.dvbSubRegionY.size() < kMaxPositions;
             e += 6) {
          s.dvbSubRegionX.push_back(DVBWord(data, e + 2) & 0x0FFF);
          s.dvbSubRegionY.push_back(DVBWord(data, e + 4) & 0x0FFF);
        }
      }
    } else if (type == 0x11) {
      if (length >= 8 && s.dvbSubRegionIDs.size() < kMaxRegions) {
        static const uint8_t kDepths[8] = {0, 2, 4, 8, 0, 0, 0, 0};
        s.dvbSubRegionIDs.push_back(data[0]);
        s.dvbSubRegionW.push_back(DVBWord(data, 2));
        s.dvbSubRegionH.push_back(DVBWord(data, 4));
        s.dvbSubRegionDepth.push_back(kDepths[(data[6] >> 2) & 7]);
      }
    }
    if (s.dvbSubRegionIDs.size() >= 4 && s.dvbSubRegionX.size() >= 2 && s.dvbSubRegionW.size() >= 4) return;
    a += 6 + length;
  }
}

std::string FormatByteList(const std::vector<uint8_t>& values) { return DVBJoin(values); }
std::string FormatUint16List(const std::vector<uint16_t>& values) { return DVBJoin(values); }
std::string FormatRepeatByte(uint8_t value, int n) {
  return n < 1 ? std::string() : DVBJoin(std::vector<uint8_t>(static_cast<size_t>(n), value));
}
std::string FormatRepeatUint16(uint16_t value, int n) {
  return n < 1 ? std::string() : DVBJoin(std::vector<uint16_t>(static_cast<size_t>(n), value));
}

}  // namespace strev::mediaanalyzer
