#include "mediaanalyzer/internal/raw_text_formatters.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "base/strings.h"
#include "mediaanalyzer/internal/language.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/ogg_library.h"
#include "mediaanalyzer/internal/xvid_builds.h"

namespace strev::mediaanalyzer {

namespace {

// The text read directly as the nearest single-precision number.
std::optional<float> ParseFloat32(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::strtof(std::string(text).c_str(), nullptr);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::string DateForm(std::string_view yyyymmdd) {
  return std::string(yyyymmdd.substr(0, 4)) + "-" + std::string(yyyymmdd.substr(4, 2)) + "-" +
         std::string(yyyymmdd.substr(6, 2));
}

std::string WithVersionDate(std::string_view name, const XvidLibEntry& entry) {
  std::string out = std::string(name) + " " + entry.Version;
  if (!entry.Date.empty()) out += " (" + entry.Date + ")";
  return out;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, from.size()) == from) {
      out += to;
      i += from.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::optional<std::string> VorbisLibrary(std::string_view rest) {
  const size_t space = rest.find(' ');
  const std::string_view date = space == std::string_view::npos ? rest : rest.substr(0, space);
  if (date.size() != 8) return std::nullopt;
  if (rest == "20020717") return "libVorbis 1.0 (2002-07-17)";
  if (rest == date) return "libVorbis " + std::string(date) + " (" + DateForm(date) + ")";
  return "libVorbis " + std::string(TrimSpace(rest.substr(8))) + " (" + std::string(rest) + ")";
}

std::optional<std::string> AoTuVLibrary(std::string_view rest) {
  const size_t open = rest.find('[');
  const size_t close = rest.find(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open || close - open - 1 != 8) {
    return std::nullopt;
  }
  const std::string_view date = rest.substr(open + 1, 8);
  const std::string_view name = TrimSpace(rest.substr(0, open));
  if (!name.empty()) return "aoTuV " + std::string(name) + "  (" + DateForm(date) + ")";
  return "aoTuV " + std::string(date) + " (" + DateForm(date) + ")";
}

std::optional<std::string> FLACLibrary(std::string_view s) {
  if (HasPrefix(s, "reference ")) s.remove_prefix(10);
  const std::vector<std::string_view> fields = Fields(s);
  if (fields.size() != 3 || fields[0].size() < 7 || !HasPrefix(fields[0], "libFLAC") || fields[2].size() != 8 ||
      !ParseInt(fields[2])) {
    return std::nullopt;
  }
  const std::string_view d = fields[2];
  return std::string(fields[0]) + " " + std::string(fields[1]) + " (" + std::string(d.substr(0, 4)) + "-" +
         std::string(d.substr(4, 2)) + "-" + std::string(d.substr(6, 2)) + ")";
}

}  // namespace

std::string FormatRawTextAspectRatio(std::string_view ratio) {
  const std::optional<double> a = ParseFloat(ratio);
  if (!a) return std::string(ratio);
  if (std::fabs(*a - 4.0 / 3.0) < 0.01) return "4:3";
  if (std::fabs(*a - 16.0 / 9.0) < 0.01) return "16:9";
  return std::string(ratio);
}

std::string FormatRawTextAVIAspectRatio(std::string_view ratio) {
  const std::optional<double> a = ParseFloat(ratio);
  if (!a) return std::string(ratio);
  if (std::fabs(*a - 1.25) < 0.01) return "5:4";
  if (std::fabs(*a - 16.0 / 9.0) < 0.05) return "16:9";
  return FormatRawTextAspectRatio(ratio);
}

bool RawTextAVIVisual(const RawTextValues& values) {
  if (values.Get("Format") != "MPEG-4 Visual") return false;
  const std::string id = ToUpper(values.Get("CodecID"));
  return id == "FMP4" || id == "MP4V" || id == "XVID" || id == "DIVX" || id == "DX50";
}

std::string FormatRawTextProfile(std::string_view kind, const RawTextValues& values, std::string_view profile) {
  std::string out(profile);
  if (kind != kKindVideo || profile.empty()) return out;
  const std::string_view level = values.Get("Format_Level");
  if (!level.empty() && out.find("@" + std::string(level)) == std::string::npos &&
      out.find("@L" + std::string(level)) == std::string::npos) {
    out += "@L";
    out += HasPrefix(level, "L") ? level.substr(1) : level;
  }
  const std::string_view tier = values.Get("Format_Tier");
  if (!tier.empty() && out.find("@" + std::string(tier)) == std::string::npos) {
    out += "@";
    out += tier;
  }
  return out;
}

std::string FormatRawTextSettings(const RawTextValues& values) {
  if (const std::string_view s = values.Get("Format_Settings"); !s.empty()) return std::string(s);
  const std::string_view format = values.Get("Format");
  if (format == "MPEG Audio") {
    std::vector<std::string> parts;
    for (std::string_view key : {"Format_Settings_Mode", "Format_Settings_ModeExtension"}) {
      if (const std::string_view v = values.Get(key); !v.empty()) parts.emplace_back(v);
    }
    return Join(parts, " / ");
  }
  if (format == "AAC") {
    const std::string_view sbr = values.Get("Format_Settings_SBR");
    if (HasPrefix(sbr, "Yes (") && HasSuffix(sbr, ")")) return std::string(sbr.substr(5, sbr.size() - 6));
    if (sbr == "No (Explicit)" && values.Get("BitRate").empty() && values.Get("Title").empty()) return "PNS / PNS";
  }
  const std::string_view endianness = values.Get("Format_Settings_Endianness");
  const std::string_view sign = values.Get("Format_Settings_Sign");
  if (!endianness.empty() && !sign.empty()) return std::string(endianness) + " / " + std::string(sign);
  if (const std::string_view mode = values.Get("Format_Settings_Mode");
      !mode.empty() && (format == "AC-3" || format == "AC-3 Dep" || format == "E-AC-3")) {
    return std::string(mode);
  }
  const std::string_view matrix = values.Get("Format_Settings_Matrix");
  const std::string_view bvop = values.Get("Format_Settings_BVOP");
  if (HasPrefix(matrix, "Custom") && RawTextAVIVisual(values)) {
    std::vector<std::string> parts;
    if (!bvop.empty() && bvop != "No" && bvop != "0") parts.push_back(bvop == "Yes" ? "BVOP" : "BVOP" + std::string(bvop));
    parts.emplace_back("Custom Matrix");
    return Join(parts, " / ");
  }
  if (HasPrefix(matrix, "Custom") && !bvop.empty()) return "CustomMatrix / BVOP";
  if (bvop.empty()) return {};
  if (bvop == "Yes") return "BVOP";
  return "BVOP" + std::string(bvop);
}

std::string FormatRawTextBitRate(std::string_view bits_per_second) {
  const std::optional<float> v = ParseFloat32(bits_per_second);
  if (!v || !(*v > 0)) return {};
  if (*v <= 10000.0F) return FormatFixed(*v, 0) + " bps";
  if (*v <= 100000.0F) return FormatFixed(*v / 1000.0F, 1) + " Kbps";
  return FormatFixed(*v / 1000.0F, 0) + " Kbps";
}

std::string FormatRawTextDerivedBitRate(std::string_view bits_per_second) {
  const std::optional<float> v = ParseFloat32(bits_per_second);
  if (!v || !(*v > 0)) return {};
  if (*v > 100000000.0F) return FormatFixed(*v / 1000000.0F, 0) + " Mbps";
  if (*v > 10000000.0F) return FormatFixed(*v / 1000000.0F, 1) + " Mbps";
  return FormatRawTextBitRate(bits_per_second);
}

std::string FormatRawTextPCMBitRate(std::string_view bits_per_second) {
  const std::optional<double> v = ParseFloat(bits_per_second);
  if (!v || !(*v > 0)) return {};
  if (std::fmod(*v, 1000.0) == 0) return FormatRawTextBitRate(bits_per_second);
  return FormatFixed(*v / 1000, 1) + " Kbps";
}

std::string StripRawTextDigitGrouping(std::string_view text) {
  std::string current(text);
  for (;;) {
    std::string next = current;
    for (char a = '0'; a <= '9'; ++a) {
      for (char b = '0'; b <= '9'; ++b) {
        const char from[] = {a, ' ', b};
        const char to[] = {a, b};
        next = ReplaceAll(next, std::string_view(from, 3), std::string_view(to, 2));
      }
    }
    if (next == current) return current;
    current = std::move(next);
  }
}

std::string FormatRawTextDelay(std::string_view seconds) {
  const std::optional<double> s = ParseFloat(seconds);
  if (!s || *s == 0) return {};
  const int64_t ms = TruncateToInt64(RoundHalfAwayFromZero(*s * 1000));
  if (ms >= -999 && ms <= 999) return std::to_string(ms) + "ms";
  const uint64_t magnitude = ms < 0 ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
  return std::string(ms < 0 ? "-" : "") + std::to_string(magnitude / 1000) + "s " + std::to_string(magnitude % 1000) +
         "ms";
}

std::string FormatRawTextDuration(double milliseconds) {
  int64_t ms = TruncateToInt64(RoundHalfAwayFromZero(milliseconds));
  if (ms < 0) ms = 0;
  const int64_t hours = ms / 3600000;
  const int64_t minutes = (ms / 60000) % 60;
  const int64_t seconds = (ms / 1000) % 60;
  if (hours > 0) return std::to_string(hours) + "h " + std::to_string(minutes) + "mn";
  if (minutes > 0) return std::to_string(minutes) + "mn " + std::to_string(seconds) + "s";
  return std::to_string(seconds) + "s " + std::to_string(ms % 1000) + "ms";
}

std::string FormatRawTextServiceKind(std::string_view service_kind) {
  if (service_kind.empty()) return {};
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"CM", "Complete Main"},  {"ME", "Music and Effects"}, {"VI", "Visually Impaired"},
      {"HI", "Hearing Impaired"}, {"D", "Dialogue"},        {"C", "Commentary"},
      {"E", "Emergency"},       {"VO", "Voice Over"},        {"O", "Original"},
  };
  std::vector<std::string> items;
  for (std::string_view item : Split(service_kind, " / ")) {
    std::string named(item);
    for (const auto& [code, name] : kNames) {
      if (item == code) named = name;
    }
    items.push_back(std::move(named));
  }
  return Join(items, " / ");
}

std::string FormatRawTextLanguage(std::string_view code, std::string_view fallback) {
  if (code.find(" / ") != std::string_view::npos) {
    std::vector<std::string> items;
    for (std::string_view item : Split(code, " / ")) {
      items.push_back(item.empty() ? std::string() : FormatRawTextLanguage(item, item));
    }
    return Join(items, " / ");
  }
  const std::string n = NormalizeLanguageCode(code);
  const std::vector<std::string_view> parts = Split(n, "-");
  if (parts.size() == 2) return std::string(parts[0]) + " (" + std::string(parts[1]) + ")";
  if (parts.size() > 2) return n;
  return n.empty() ? std::string(fallback) : n;
}

std::string FormatRawTextEncodedLibrary(std::string_view s) {
  if (HasPrefix(s, "x264 - ")) return "x264 " + std::string(s.substr(7));
  if (HasPrefix(s, "x265 - ")) return "x265 " + std::string(s.substr(7));
  if (HasPrefix(s, "XviD")) {
    if (std::optional<XvidLibEntry> lib = XvidLibraryVersionDate(s)) return WithVersionDate("XviD", *lib);
  }
  if (HasPrefix(s, "DivX")) {
    if (std::optional<XvidLibEntry> lib = DivxLibraryVersionDate(s)) return WithVersionDate("DivX", *lib);
  }
  if (HasPrefix(s, "libmakemkv v")) return "libmakemkv " + std::string(s.substr(12));
  if (HasPrefix(s, "encoded by TMPGEnc ")) {
    const std::string_view rest = s.substr(11);
    if (HasPrefix(rest, "TMPGEnc (ver. ")) {
      std::string_view version = rest.substr(14);
      if (HasSuffix(version, ")")) version.remove_suffix(1);
      return "TMPGEnc " + std::string(version);
    }
    return std::string(rest);
  }
  if (HasPrefix(s, "Xiph.Org libVorbis I ")) {
    if (std::optional<std::string> lib = VorbisLibrary(s.substr(21))) return *lib;
  }
  if (HasPrefix(s, "AO; aoTuV ")) {
    if (std::optional<std::string> lib = AoTuVLibrary(s.substr(10))) return *lib;
  }
  if (std::optional<std::string> lib = FLACLibrary(s)) return *lib;
  return std::string(s);
}

std::string FormatRawTextEncodedLibraryForStream(std::string_view library, const RawTextValues& values) {
  const std::string_view format = values.Get("Format");
  if (values.Get("CodecID").empty() && values.Get("StreamOrder").empty() && (format == "Theora" || format == "Vorbis")) {
    return FormatOggLibraryDisplay(format, library);
  }
  return FormatRawTextEncodedLibrary(library);
}

std::string TrimRawTextHexPadding(std::string_view text) {
  const size_t open = text.find("(0x");
  if (open == std::string_view::npos || !HasSuffix(text, ")")) return std::string(text);
  const size_t start = open + 3;
  const size_t end = text.size() - 1;
  if (end < start) return std::string(text);
  std::string_view digits = text.substr(start, end - start);
  while (!digits.empty() && digits[0] == '0') digits.remove_prefix(1);
  return std::string(text.substr(0, start)) + (digits.empty() ? "0" : std::string(digits)) + ")";
}

std::string RawTextDolbyVisionCommercialProfile(std::string_view profile) {
  const std::vector<std::string_view> items = Split(profile, " / ");
  std::string_view p = items.empty() ? std::string_view() : items[0];
  if (HasPrefix(p, "dvhe.")) p.remove_prefix(5);
  if (HasPrefix(p, "dvh1.")) p.remove_prefix(5);
  if (p.empty()) return {};
  std::string_view number = p.substr(0, p.find('.'));
  while (!number.empty() && number[0] == '0') number.remove_prefix(1);
  if (number.empty()) return {};
  return "Profile " + std::string(number);
}

std::string FormatRawTextHDR(std::string_view value, const RawTextValues& values) {
  if (value.find("Dolby Vision") == std::string_view::npos) return std::string(value);
  const std::string_view hdr = values.Get("HDR_Format");
  if (hdr == "Dolby Vision / Dolby Vision" && value.find(" / ") == std::string_view::npos) {
    const std::string profile = RawTextDolbyVisionCommercialProfile(values.Get("HDR_Format_Profile"));
    std::string first(value);
    if (!profile.empty()) {
      const std::string needle = profile + ", ";
      if (const size_t at = first.find(needle); at != std::string::npos) first.erase(at, needle.size());
    }
    return first + " / " + std::string(value);
  }
  if (hdr.find("SMPTE ST 2086") != std::string_view::npos && value.find("SMPTE ST 2086") == std::string_view::npos) {
    return std::string(value) + " / SMPTE ST 2086, Version HDR10, HDR10 compatible";
  }
  if (hdr.find("SMPTE ST 2094 App 4") != std::string_view::npos) {
    const std::string p = values.Get("HDR_Format_Compatibility").find("HDR10+ Profile B") != std::string_view::npos
                              ? "HDR10+ Profile B"
                              : "HDR10+ Profile A";
    const std::string t = "SMPTE ST 2094 App 4, Version " + p + ", " + p + " compatible";
    if (const size_t at = value.find(" / SMPTE ST 2094 App 4"); at != std::string_view::npos) {
      return std::string(value.substr(0, at)) + " / " + t;
    }
    return std::string(value) + " / " + t;
  }
  return std::string(value);
}

std::string FormatRawTextDerivedHDR(const RawTextValues& values) {
  if (values.Get("HDR_Format") == "SMPTE ST 2086" &&
      values.Get("HDR_Format_Compatibility").find("HDR10") != std::string_view::npos) {
    return "SMPTE ST 2086, HDR10 compatible";
  }
  return {};
}

}  // namespace strev::mediaanalyzer
