#include "mediaanalyzer/internal/hevc_x265.h"

#include <cstring>

#include "base/strings.h"
#include "mediaanalyzer/internal/bit_reader.h"
#include "mediaanalyzer/internal/h264_annexb.h"

namespace strev::mediaanalyzer {

namespace {

std::string_view X265Text(std::span<const uint8_t> data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

std::string_view TrimBytesBelow(std::string_view text, unsigned char limit) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) < limit) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) < limit) text.remove_suffix(1);
  return text;
}

}  // namespace

void ParseHEVCUserDataUnregistered(std::span<const uint8_t> payload, HEVCHDRInfo* info) {
  if (info == nullptr || payload.size() <= 15) return;
  static constexpr uint8_t kX265[] = {0x2C, 0xA2, 0xDE, 0x09, 0xB5, 0x17, 0x47, 0xDB};
  static constexpr uint8_t kATEME[] = {0x42, 0x7F, 0xCC, 0x9B, 0xB8, 0x92, 0x48, 0x21};
  const auto data = payload.subspan(16);
  if (std::memcmp(payload.data(), kX265, 8) == 0) {
    ParseX265InfoString(data, info);
    return;
  }
  if (std::memcmp(payload.data(), kATEME, 8) != 0) return;
  std::string_view text = X265Text(data);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  text = TrimSpace(text);
  constexpr std::string_view kPrefix = "ATEME Titan KFE ";
  if (text.size() < 16 || !HasPrefix(text, kPrefix)) return;
  info->encoderLibrary = std::string(text);
  info->encoderName = "ATEME Titan KFE";
  info->encoderVersion = std::string(TrimSpace(text.substr(15)));
}

std::string ParseX265Options(std::string_view text) {
  std::string out;
  for (const std::string_view word : Fields(text)) {
    if (word == "options:" || (word.front() >= '0' && word.front() <= '9') || HasPrefix(word, "fps=") ||
        HasPrefix(word, "bitdepth=")) {
      continue;
    }
    if (!out.empty()) out += " / ";
    out += word;
  }
  return out;
}

void ParseX265InfoString(std::span<const uint8_t> data, HEVCHDRInfo* info) {
  if (info == nullptr || info->x265Seen || data.empty()) return;
  std::string_view text = X265Text(data);
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    if (nul != text.size() - 1) return;
    text = text.substr(0, nul);
  }
  std::string library;
  std::string settings;
  size_t start = 0;
  for (int index = 0;; ++index) {
    const size_t sep = text.find(" - ", start);
    const std::string_view segment = text.substr(start, sep == std::string_view::npos ? sep : sep - start);
    if (HasPrefix(text.substr(start), "options: ")) {
      settings = ParseX265Options(text.substr(start));
    } else if (index == 0) {
      std::string_view name = TrimBytesBelow(segment, '0');
      library = std::string(name.substr(0, name.find(' ')));
    } else if (index == 1 && library.size() >= 4 && HasPrefix(library, "x265")) {
      library += " - " + std::string(segment.substr(0, segment.find(" 8bpp")));
    }
    if (sep == std::string_view::npos) break;
    start = sep + 3;
  }
  if (library.size() < 4 || !HasPrefix(library, "x265")) return;
  info->x265Seen = true;
  if (const size_t at = library.find("x265 - "); at != std::string::npos) library.replace(at, 7, "x265 ");
  info->x265Library = std::move(library);
  info->x265Settings = std::move(settings);
}

void ParseHEVCTimeCode(std::span<const uint8_t> payload, HEVCHDRInfo* info) {
  if (info == nullptr || payload.empty() || !info->timeCode.empty()) return;
  BitReader r(payload);
  const auto read = [&r](int n, int64_t& out) {
    out = r.ReadBitsValue(n);
    return out != kBitsPastEnd;
  };
  int64_t num_clock_ts = 0;
  if (!read(2, num_clock_ts) || num_clock_ts == 0) return;
  for (int64_t i = 0; i < num_clock_ts; ++i) {
    int64_t flag = 0, ignored = 0;
    if (!read(1, flag)) return;
    if (flag == 0) continue;
    int64_t counting_type = 0, full = 0, n_frames = 0;
    if (!read(1, ignored) || !read(5, counting_type) || !read(1, full) || !read(1, ignored) || !read(1, ignored) ||
        !read(9, n_frames)) {
      return;
    }
    // The three values read past the end as all ones, which the range test refuses.
    int64_t seconds = 0, minutes = 0, hours = 0;
    bool complete = false;
    if (full == 1) {
      seconds = r.ReadBitsValue(6);
      minutes = r.ReadBitsValue(6);
      hours = r.ReadBitsValue(5);
      complete = true;
    } else {
      if (!read(1, flag)) return;
      if (flag == 1) {
        seconds = r.ReadBitsValue(6);
        if (!read(1, flag)) return;
        if (flag == 1) {
          minutes = r.ReadBitsValue(6);
          if (!read(1, flag)) return;
          if (flag == 1) {
            hours = r.ReadBitsValue(5);
            complete = true;
          }
        }
      }
    }
    const auto in_range = [](int64_t v, int64_t max) { return v >= 0 && v <= max; };
    if (complete && in_range(seconds, 59) && in_range(minutes, 59) && in_range(hours, 31) && in_range(n_frames, 511)) {
      info->timeCode = FormatTimeCode(hours, minutes, seconds, n_frames, counting_type);
      return;
    }
    int64_t offset_length = 0;
    if (!read(5, offset_length)) return;
    if (offset_length != 0 && !read(static_cast<int>(offset_length), ignored)) return;
  }
}

}  // namespace strev::mediaanalyzer
