#include "mediaanalyzer/internal/ogg_library.h"

#include <vector>

#include "base/strings.h"

namespace strev::mediaanalyzer {

namespace {

bool IsEightDigits(std::string_view word) {
  if (word.size() != 8) return false;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

OggLibrary SplitOggLibrary(std::string_view format, std::string_view vendor) {
  OggLibrary out;
  const std::vector<std::string_view> words = Fields(vendor);
  size_t date_word = words.size();
  for (size_t i = 0; i < words.size(); ++i) {
    if (IsEightDigits(words[i])) {
      date_word = i;
      const std::string_view w = words[i];
      out.Date = std::string(w.substr(0, 4)) + "-" + std::string(w.substr(4, 2)) + "-" + std::string(w.substr(6, 2));
      break;
    }
  }
  if (format == "Opus") {
    if (ToLower(vendor).find("opus") != std::string::npos) out.Name = "libopus";
  } else if (format == "Theora") {
    out.Name = "libTheora";
    if (date_word < words.size() && date_word + 3 < words.size()) {
      out.Version = std::string(words[date_word + 1]) + "." + std::string(words[date_word + 2]) + "." +
                    std::string(words[date_word + 3]);
    }
  } else if (format == "Vorbis") {
    out.Name = "libVorbis";
    if (vendor.find("20020717") != std::string_view::npos) {
      out.Version = "1.0";
    } else if (vendor.find("20070622") != std::string_view::npos) {
      out.Version = "1.2";
    }
  }
  return out;
}

std::string FormatOggLibraryDisplay(std::string_view format, std::string_view vendor) {
  const std::string_view trimmed = TrimSpace(vendor);
  const OggLibrary lib = SplitOggLibrary(format, trimmed);
  if (lib.Name.empty()) return std::string(trimmed);
  std::string out = lib.Name;
  if (!lib.Version.empty()) out += " " + lib.Version;
  if (!lib.Date.empty()) out += " (" + lib.Date + ")";
  return out;
}

}  // namespace strev::mediaanalyzer
