#include "config/internal/base64.h"

#include <array>
#include <cstdint>
#include <vector>

namespace strev::config::internal {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

Error Illegal(size_t offset) { return Errorf("illegal base64 data at input byte {}", offset); }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  // Symbols with their input offsets, line breaks skipped.
  std::string symbols;
  std::vector<size_t> offsets;
  symbols.reserve(text.size());
  offsets.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') continue;
    symbols += text[i];
    offsets.push_back(i);
  }
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (symbols[i] != '=' && kDecode[static_cast<unsigned char>(symbols[i])] < 0) return Illegal(offsets[i]);
  }
  if (symbols.size() % 4 != 0) return Illegal(symbols.empty() ? 0 : offsets.back() - offsets.back() % 4);
  std::string out;
  out.reserve(symbols.size() / 4 * 3);
  for (size_t q = 0; q < symbols.size(); q += 4) {
    const bool last = q + 4 == symbols.size();
    uint32_t v = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = symbols[q + k];
      if (c == '=') {
        // Padding only in the last quantum, in its last one or two places, and only padding after it.
        if (!last || k < 2) return Illegal(offsets[q + k]);
        for (int r = k; r < 4; ++r) {
          if (symbols[q + r] != '=') return Illegal(offsets[q + r]);
        }
        pad = 4 - k;
        break;
      }
      const int8_t d = kDecode[static_cast<unsigned char>(c)];
      if (d < 0) return Illegal(offsets[q + k]);
      v |= static_cast<uint32_t>(d) << (18 - 6 * k);
    }
    out += static_cast<char>((v >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(v & 0xff);
  }
  return out;
}

}  // namespace strev::config::internal
