// Header facts of the pictures that containers embed (cover art, thumbnails): JPEG, PNG and GIF.
// Only headers and small metadata chunks are read; no picture is decoded.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace strev::mediaanalyzer {

struct JPEGAttachmentHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0;
  std::string chromaSubsampling;
  std::string iccColorSpace;
  std::string iccDescription;
  int64_t metadataBytes = 0;  // APPn and COM segments, markers included
  bool ok = false;
};
JPEGAttachmentHeader ParseJPEGAttachment(std::span<const uint8_t> data);

struct PNGAttachmentHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0;
  std::string gamma;
  bool ok = false;
};
PNGAttachmentHeader ParsePNGAttachment(std::span<const uint8_t> data);

struct PNGAttachmentMetadata {
  std::string iccColorSpace;
  std::string iccDescription;
  int64_t textBytes = 0;  // tEXt, zTXt and iTXt chunks, headers included
};
// The largest decompressed colour profile examined.
inline constexpr size_t kPNGProfileLimit = 4194304;
PNGAttachmentMetadata ParsePNGAttachmentMetadata(std::span<const uint8_t> data);

struct GIFAttachmentHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string version;  // "87a" or "89a"
  bool ok = false;
};
GIFAttachmentHeader ParseGIFAttachment(std::span<const uint8_t> data);

struct EmbeddedImage {
  int kind = 0;  // 1 JPEG, 2 PNG, 3 GIF
  std::string mime;
  bool ok = false;
};
// The first of JPEG, PNG and GIF whose header parser finds a non-zero width and height.
EmbeddedImage DetectEmbeddedImage(std::span<const uint8_t> data);

}  // namespace strev::mediaanalyzer
