#include "mediaanalyzer/internal/flac_metadata.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <vector>

#include "mediaanalyzer/internal/field_stream_builder.h"

namespace strev::mediaanalyzer {
namespace {

constexpr size_t kFLACStreamInfoSize = 34;
constexpr uint8_t kFLACStreamInfoBlock = 0;
constexpr uint8_t kFLACVorbisCommentBlock = 4;

FLACStreamInfo ReadFLACStreamInfo(std::span<const uint8_t> b) {
  FLACStreamInfo info;
  info.minBlockSize = static_cast<uint16_t>((b[0] << 8) | b[1]);
  info.maxBlockSize = static_cast<uint16_t>((b[2] << 8) | b[3]);
  info.sampleRate = (uint32_t{b[10]} << 12) | (uint32_t{b[11]} << 4) | (b[12] >> 4);
  info.channels = static_cast<uint8_t>(((b[12] >> 1) & 0x07) + 1);
  info.bitsPerSample = static_cast<uint8_t>((((b[12] & 0x01) << 4) | (b[13] >> 4)) + 1);
  info.totalSamples = (uint64_t{b[13] & 0x0Fu} << 32) | (uint64_t{b[14]} << 24) | (uint64_t{b[15]} << 16) |
                      (uint64_t{b[16]} << 8) | b[17];
  bool any = false;
  std::string md5;
  for (size_t i = 18; i < 34; ++i) {
    any = any || b[i] != 0;
    md5 += fmt::format("{:02x}", b[i]);
  }
  if (any) info.md5 = std::move(md5);
  return info;
}

uint32_t LE32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

bool KeyIs(std::string_view key, std::string_view want) {
  if (key.size() != want.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(key[i])) != want[i]) return false;
  }
  return true;
}

std::optional<uint64_t> ParseCommentNumber(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The vendor text and the two comments the analyser reads; a damaged block keeps what came
// before the damage.
void ReadFLACVorbisComment(std::span<const uint8_t> b, FLACMetadata& out) {
  if (b.size() < 4) return;
  const uint32_t vendorLength = LE32(b, 0);
  if (vendorLength > b.size() - 4) return;
  out.vendor.assign(b.begin() + 4, b.begin() + 4 + vendorLength);
  size_t pos = 4 + size_t{vendorLength};
  if (b.size() - pos < 4) return;
  const uint32_t count = LE32(b, pos);
  pos += 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (b.size() - pos < 4) return;
    const uint32_t length = LE32(b, pos);
    pos += 4;
    if (length > b.size() - pos) return;
    const std::string_view comment(reinterpret_cast<const char*>(b.data() + pos), length);
    pos += length;
    const size_t eq = comment.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = comment.substr(0, eq), value = comment.substr(eq + 1);
    if (KeyIs(key, "VALID_BITS")) {
      const auto bits = ParseCommentNumber(value);
      out.info.detectedBits = bits && *bits >= 1 && *bits <= 255 ? static_cast<uint8_t>(*bits) : 0;
    } else if (KeyIs(key, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK")) {
      if (const auto mask = ParseCommentNumber(value); mask && *mask <= UINT32_MAX) {
        out.info.channelMask = static_cast<uint32_t>(*mask);
        out.info.hasChannelMask = true;
      }
    }
  }
}

}  // namespace

FLACMetadata ParseFLACMetadataBlocks(std::span<const uint8_t> bytes) {
  FLACMetadata out;
  const bool marked = bytes.size() >= 4 && bytes[0] == 'f' && bytes[1] == 'L' && bytes[2] == 'a' && bytes[3] == 'C';
  if (!marked) {
    if (bytes.size() != kFLACStreamInfoSize) return out;
    out.info = ReadFLACStreamInfo(bytes);
    out.ok = true;
    return out;
  }
  FLACStreamInfo streamInfo;
  uint8_t detected = 0;
  size_t pos = 4;
  while (bytes.size() - pos >= 4) {
    const bool last = (bytes[pos] & 0x80) != 0;
    const uint8_t type = bytes[pos] & 0x7F;
    const size_t length = (size_t{bytes[pos + 1]} << 16) | (size_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
    pos += 4;
    if (length > bytes.size() - pos) break;
    const auto block = bytes.subspan(pos, length);
    pos += length;
    if (type == kFLACStreamInfoBlock && length >= kFLACStreamInfoSize) {
      streamInfo = ReadFLACStreamInfo(block);
      out.ok = true;
    } else if (type == kFLACVorbisCommentBlock) {
      ReadFLACVorbisComment(block, out);
    }
    if (last) break;
  }
  if (!out.ok) return FLACMetadata{};
  // The comments are read into out.info; STREAMINFO may come before or after them.
  detected = out.info.detectedBits;
  const uint32_t mask = out.info.channelMask;
  const bool hasMask = out.info.hasChannelMask;
  out.info = streamInfo;
  out.info.detectedBits = detected;
  out.info.channelMask = mask;
  out.info.hasChannelMask = hasMask;
  return out;
}

FLACEncodedLibrary SplitFLACEncodedLibrary(std::string_view vendor) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < vendor.size()) {
    while (i < vendor.size() && std::isspace(static_cast<unsigned char>(vendor[i]))) ++i;
    const size_t start = i;
    while (i < vendor.size() && !std::isspace(static_cast<unsigned char>(vendor[i]))) ++i;
    if (i > start) words.push_back(vendor.substr(start, i - start));
  }
  FLACEncodedLibrary out;
  for (size_t w = 0; w < words.size(); ++w) {
    if (words[w] != "libFLAC") continue;
    out.name = "libFLAC";
    if (w + 1 < words.size()) out.version = words[w + 1];
    for (size_t d = w + 1; d < words.size(); ++d) {
      const std::string_view word = words[d];
      bool digits = word.size() == 8;
      for (const char c : word) digits = digits && c >= '0' && c <= '9';
      if (digits) {
        out.date = fmt::format("{}-{}-{}", word.substr(0, 4), word.substr(4, 2), word.substr(6, 2));
        break;
      }
    }
    break;
  }
  return out;
}

void FillFLACEncodedLibrary(CanonicalStreamBuilder& builder, std::string_view vendor) {
  if (vendor.empty()) return;
  builder.Fill("Encoded_Library", vendor, "Writing library", vendor);
  const FLACEncodedLibrary parts = SplitFLACEncodedLibrary(vendor);
  builder.Structured("Encoded_Library_Name", parts.name);
  builder.Structured("Encoded_Library_Version", parts.version);
  builder.Structured("Encoded_Library_Date", parts.date);
}

}  // namespace strev::mediaanalyzer
