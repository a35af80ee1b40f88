#include "mediaanalyzer/internal/h264_encoder_sniff.h"

#include <string_view>

#include "base/strings.h"

namespace strev::mediaanalyzer {

namespace {
std::string_view AsText(std::span<const uint8_t> data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}
}  // namespace

std::string FindH264WritingLibrary(std::span<const uint8_t> data) {
  constexpr std::string_view kZencoder = "Zencoder Video Encoding System";
  if (AsText(data).find(kZencoder) != std::string_view::npos) return std::string(kZencoder);
  return FindBiliBiliH264Encoder(data);
}

std::string FindBiliBiliH264Encoder(std::span<const uint8_t> data) {
  constexpr std::string_view kMarker = "BiliBili H264 Encoder";
  const std::string_view text = AsText(data);
  const size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return {};
  size_t end = at;
  while (end < text.size() && end - at < 128 && text[end] >= 0x20 && text[end] <= 0x7E) ++end;
  const std::string_view found = TrimSpace(text.substr(at, end - at));
  if (found == kMarker) return {};
  return std::string(found);
}

}  // namespace strev::mediaanalyzer
