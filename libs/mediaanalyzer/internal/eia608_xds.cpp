#include "mediaanalyzer/internal/eia608_xds.h"

namespace strev::mediaanalyzer {

namespace {

constexpr size_t kMaxPacket = 35;

std::string ContentAdvisory(uint8_t a, uint8_t b) {
  switch ((a >> 3) & 3) {
    case 0:
    case 2: {
      static const char* const kMPA[8] = {"N/A", "G", "PG", "PG-13", "R", "NC-17", "C", ""};
      return kMPA[a & 7];
    }
    case 1: {
      static const char* const kTV[8] = {"None", "TV-Y", "TV-Y7", "TV-G", "TV-PG", "TV-14", "TV-MA", "None"};
      const int rating = b & 7;
      std::string letters;
      if ((a & 0x20) != 0) letters += "D";
      if ((b & 0x08) != 0) letters += "L";
      if ((b & 0x10) != 0) letters += "S";
      if ((b & 0x20) != 0) letters += rating == 2 ? "FV" : "V";
      std::string out = kTV[rating];
      if (!letters.empty()) out += " (" + letters + ")";
      return out;
    }
    default: {
      if ((b & 0x08) != 0) return "(Reserved)";
      static const char* const kFrench[8] = {"E", "G", "8+", "13+", "16+", "18+", "", ""};
      static const char* const kEnglish[8] = {"E", "C", "C8+", "G", "PG", "14+", "18+", ""};
      return (a & 0x20) != 0 ? kFrench[b & 7] : kEnglish[b & 7];
    }
  }
}

}  // namespace

void EIA608XDS::Init() {
  if (!initialised_) {
    if (level_ == 0 && data_.empty()) level_ = -1;
    initialised_ = true;
  }
}

XDSResult EIA608XDS::Feed(uint8_t byte1, uint8_t byte2) {
  Init();
  const uint8_t b1 = byte1 & 0x7F;
  const uint8_t b2 = byte2 & 0x7F;
  if (b1 >= 0x01 && b1 <= 0x0F) {
    if (b1 == 0x0F) {
      if (level_ < 0) return {};
      auto& packet = data_[static_cast<size_t>(level_)];
      packet.push_back(0x0F);
      packet.push_back(b2);
      if (packet.size() <= kMaxPacket) return DecodeAndClear();
      packet.clear();
      level_ = -1;
      return {};
    }
    const uint8_t startCode = (b1 & 1) != 0 ? b1 : static_cast<uint8_t>(b1 - 1);
    int found = -1;
    for (size_t i = 0; i < data_.size(); ++i) {
      if (data_[i].size() >= 2 && data_[i][0] == startCode && data_[i][1] == b2) found = static_cast<int>(i);
    }
    if ((b1 & 1) == 0) {
      level_ = found;
      return {};
    }
    if (found < 0) {
      // An emptied buffer is reused before a new one is added.
      for (size_t i = 0; i < data_.size() && found < 0; ++i) {
        if (data_[i].empty()) found = static_cast<int>(i);
      }
      if (found < 0) {
        data_.emplace_back();
        found = static_cast<int>(data_.size() - 1);
      }
    }
    level_ = found;
    auto& packet = data_[static_cast<size_t>(level_)];
    packet.clear();
    packet.push_back(b1);
    packet.push_back(b2);
    return {};
  }
  if (level_ >= 0 && b1 >= 0x20) {
    auto& packet = data_[static_cast<size_t>(level_)];
    packet.push_back(b1);
    packet.push_back(b2);
    if (packet.size() > kMaxPacket) {
      packet.clear();
      level_ = -1;
    }
  }
  return {};
}

XDSResult EIA608XDS::DecodeAndClear() {
  Init();
  if (level_ < 0 || static_cast<size_t>(level_) >= data_.size()) return {};
  std::vector<uint8_t> packet;
  packet.swap(data_[static_cast<size_t>(level_)]);
  level_ = -1;
  if (packet.size() <= 3 || packet[0] != 0x01) return {};
  if (packet[1] == 0x03) {
    std::string name;
    for (size_t i = 2; i + 2 < packet.size(); ++i) {
      if (packet[i] != 0) name += static_cast<char>(packet[i]);
    }
    if (name.empty()) return {};
    return {name, "", true};
  }
  if (packet[1] == 0x05 && packet.size() == 6) {
    std::string rating = ContentAdvisory(packet[2], packet[3]);
    if (rating.empty()) return {};
    return {"", rating, true};
  }
  return {};
}

}  // namespace strev::mediaanalyzer
