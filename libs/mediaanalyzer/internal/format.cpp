#include "mediaanalyzer/internal/format.h"

#include <cstring>

namespace strev::mediaanalyzer {

namespace format_detail {

std::string LowerExtension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool At(std::span<const uint8_t> head, size_t offset, std::string_view bytes) {
  return head.size() >= offset + bytes.size() && std::memcmp(head.data() + offset, bytes.data(), bytes.size()) == 0;
}

}  // namespace format_detail

std::string DetectFormat(std::span<const uint8_t> head, std::string_view path) {
  using namespace format_detail;
  if (head.empty()) return "Unknown";
  const std::string ext = LowerExtension(path);
  if (ext == ".ifo" || ext == ".bup") return "DVD Video";
  if (ext == ".vob") return "MPEG-PS";
  if (ext == ".m2ts" || ext == ".mts" || ext == ".m2t") return "BDAV";
  if (At(head, 0, "\x1A\x45\xDF\xA3")) return "Matroska";
  if (head.size() >= 12) {
    if (At(head, 4, "ftyp")) return At(head, 8, "qt  ") ? "QuickTime" : "MPEG-4";
    if (At(head, 0, "RIFF") && At(head, 8, "AVI ")) return "AVI";
    if (At(head, 0, "RIFF") && At(head, 8, "WAVE")) return "Wave";
    if (At(head, 0, "FORM") && At(head, 8, "AIFF")) return "AIFF";
  }
  if (At(head, 0, "fLaC")) return "FLAC";
  if (At(head, 0, "OggS")) return "Ogg";
  if (At(head, 0, "ID3") || (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)) return "MPEG Audio";
  if (head.size() >= 377 && head[0] == 0x47 && head[188] == 0x47 && head[376] == 0x47) return "MPEG-TS";
  if (head.size() >= 389 && head[4] == 0x47 && head[196] == 0x47 && head[388] == 0x47) return "BDAV";
  if (At(head, 0, std::string_view("\x00\x00\x01\xB3", 4))) return "MPEG Video";
  if (At(head, 0, std::string_view("\x00\x00\x01\xBA", 4))) return "MPEG-PS";
  return "Unknown";
}

}  // namespace strev::mediaanalyzer
