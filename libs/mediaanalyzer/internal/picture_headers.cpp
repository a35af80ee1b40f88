#include "mediaanalyzer/internal/picture_headers.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <string_view>
#include <vector>

namespace strev::mediaanalyzer {

namespace picture_headers_detail {

constexpr std::string_view kSRGB = "sRGB IEC61966-2.1";
constexpr uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t BE16(std::span<const uint8_t> d, size_t at) { return (uint32_t{d[at]} << 8) | d[at + 1]; }
uint32_t BE32(std::span<const uint8_t> d, size_t at) {
  return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) | d[at + 3];
}

bool Contains(std::span<const uint8_t> d, std::string_view needle) {
  const std::string_view hay(reinterpret_cast<const char*>(d.data()), d.size());
  return hay.find(needle) != std::string_view::npos;
}

bool HasPNGSignature(std::span<const uint8_t> d) {
  return d.size() >= 8 && std::memcmp(d.data(), kPNGSignature, 8) == 0;
}

// Inflates a zlib stream through a cap of limit + 1 bytes; none when it fails or exceeds the limit.
std::optional<std::vector<uint8_t>> InflateCapped(std::span<const uint8_t> in, size_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out(std::min<size_t>(limit + 1, 65536));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  size_t produced = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (produced == out.size()) {
      if (out.size() >= limit + 1) break;
      out.resize(std::min(out.size() * 2, limit + 1));
    }
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(out.size() - produced);
    rc = inflate(&z, Z_NO_FLUSH);
    produced = out.size() - z.avail_out;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const bool ended = rc == Z_STREAM_END;
  inflateEnd(&z);
  if (!ended || produced > limit) return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace picture_headers_detail

JPEGAttachmentHeader ParseJPEGAttachment(std::span<const uint8_t> d) {
  using namespace picture_headers_detail;
  JPEGAttachmentHeader out;
  if (d.size() <= 3 || d[0] != 0xFF || d[1] != 0xD8) return out;
  const bool srgb = Contains(d, kSRGB);
  size_t pos = 2;
  while (d.size() - pos >= 4) {
    if (d[pos] != 0xFF) {
      ++pos;
      continue;
    }
    while (pos < d.size() && d[pos] == 0xFF) ++pos;
    if (pos >= d.size()) break;
    const uint8_t marker = d[pos++];
    if (marker == 0xD9 || marker == 0xDA) break;
    if (marker >= 0xD0 && marker <= 0xD7) continue;
    if (d.size() - pos < 2) break;
    const uint32_t length = BE16(d, pos);
    if (length < 2 || length > d.size() - pos) break;
    const std::span<const uint8_t> payload = d.subspan(pos + 2, length - 2);
    if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) out.metadataBytes += length + 2;
    if (marker == 0xE2 && Contains(payload, "ICC_PROFILE")) {
      out.iccColorSpace = "RGB";
      if (srgb) out.iccDescription = std::string(kSRGB);
    }
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC && length >= 10) {
      out.bitDepth = payload[0];
      out.height = BE16(payload, 1);
      out.width = BE16(payload, 3);
      out.ok = out.width != 0 && out.height != 0;
      const uint32_t count = payload[5];
      out.chromaSubsampling = "4:4:4";
      if (count >= 3 && length - 2 >= 3 * count + 6) {
        if (payload[7] == 0x21) out.chromaSubsampling = "4:2:2";
        if (payload[7] == 0x22) out.chromaSubsampling = "4:2:0";
      }
    }
    pos += length;
  }
  if (out.iccDescription.empty() && srgb) {
    out.iccColorSpace = "RGB";
    out.iccDescription = std::string(kSRGB);
  }
  return out;
}

PNGAttachmentHeader ParsePNGAttachment(std::span<const uint8_t> d) {
  using namespace picture_headers_detail;
  PNGAttachmentHeader out;
  if (d.size() < 33 || !HasPNGSignature(d)) return out;
  size_t pos = 8;
  while (d.size() - pos >= 12) {
    const uint32_t length = BE32(d, pos);
    if (length > d.size() - pos - 12) break;
    const std::string_view type(reinterpret_cast<const char*>(d.data() + pos + 4), 4);
    const std::span<const uint8_t> data = d.subspan(pos + 8, length);
    if (type == "IHDR" && length >= 13) {
      out.width = BE32(data, 0);
      out.height = BE32(data, 4);
      out.bitDepth = data[8];
      out.ok = out.width != 0 && out.height != 0;
    } else if (type == "gAMA" && length == 4) {
      std::string g = fmt::format("{:.3f}", BE32(data, 0) / 100000.0);
      while (!g.empty() && g.back() == '0') g.pop_back();
      if (!g.empty() && g.back() == '.') g.pop_back();
      out.gamma = g;
    }
    pos += 12 + length;
  }
  return out;
}

PNGAttachmentMetadata ParsePNGAttachmentMetadata(std::span<const uint8_t> d) {
  using namespace picture_headers_detail;
  PNGAttachmentMetadata out;
  if (!HasPNGSignature(d)) return out;
  bool sawProfile = false;
  size_t pos = 8;
  while (d.size() - pos >= 12) {
    const uint32_t length = BE32(d, pos);
    if (length > d.size() - pos - 12) break;
    const std::string_view type(reinterpret_cast<const char*>(d.data() + pos + 4), 4);
    if (type == "IEND") break;
    const std::span<const uint8_t> data = d.subspan(pos + 8, length);
    if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
      out.textBytes += int64_t{length} + 12;
    } else if (type == "iCCP" && !sawProfile) {
      sawProfile = true;
      const auto nul = std::find(data.begin(), data.end(), uint8_t{0});
      const size_t method = static_cast<size_t>(nul - data.begin()) + 1;
      if (nul != data.end() && method + 1 < data.size() && data[method] == 0) {
        const auto profile = InflateCapped(data.subspan(method + 1), kPNGProfileLimit);
        if (profile && Contains(*profile, kSRGB)) {
          out.iccColorSpace = "RGB";
          out.iccDescription = std::string(kSRGB);
        }
      }
    }
    pos += 12 + length;
  }
  return out;
}

GIFAttachmentHeader ParseGIFAttachment(std::span<const uint8_t> d) {
  GIFAttachmentHeader out;
  if (d.size() < 10 || (std::memcmp(d.data(), "GIF87a", 6) != 0 && std::memcmp(d.data(), "GIF89a", 6) != 0)) {
    return out;
  }
  out.version = std::string(reinterpret_cast<const char*>(d.data()) + 3, 3);
  out.width = uint32_t{d[6]} | (uint32_t{d[7]} << 8);
  out.height = uint32_t{d[8]} | (uint32_t{d[9]} << 8);
  out.ok = out.width != 0 && out.height != 0;
  return out;
}

EmbeddedImage DetectEmbeddedImage(std::span<const uint8_t> data) {
  if (ParseJPEGAttachment(data).ok) return {1, "image/jpeg", true};
  if (ParsePNGAttachment(data).ok) return {2, "image/png", true};
  if (ParseGIFAttachment(data).ok) return {3, "image/gif", true};
  return {};
}

}  // namespace strev::mediaanalyzer
