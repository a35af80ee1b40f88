// Image decoding for the evidence checks: PNG, JPEG, GIF and WebP, told apart by their
// content. Only these four decoders exist; any other content is an unknown format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace strev::imageevidence {

// What an image header says: its decoder's name ("png", "jpeg", "gif", "webp") and size.
struct ImageConfig {
  std::string Format;
  int64_t Width = 0;
  int64_t Height = 0;
};

// A decoded picture: 8-bit red, green, blue and alpha per pixel (straight alpha), rows top
// to bottom.
struct Image {
  std::string Format;
  int64_t Width = 0;
  int64_t Height = 0;
  std::vector<uint8_t> RGBA;
};

// The header only. Failures: "image: unknown format" and the decoder's own message.
Result<ImageConfig> DecodeConfig(std::string_view data);
// The whole picture (a GIF's first frame on its logical screen).
Result<Image> DecodeImage(std::string_view data);

}  // namespace strev::imageevidence
