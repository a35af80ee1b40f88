#include "mediaanalyzer/internal/output_safety.h"

#include <array>
#include <cmath>
#include <optional>

#include "base/strings.h"
#include "mediaanalyzer/internal/numbers.h"

#ifndef STREV_MEDIAANALYZER_VERSION
#define STREV_MEDIAANALYZER_VERSION "dev"
#endif

namespace strev::mediaanalyzer {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, std::string_view prefix, unsigned value) {
  out += prefix;
  out += kHex[(value >> 4) & 0xF];
  out += kHex[value & 0xF];
}

// Whether a decoded character (or invalid byte) needs escaping in a line-oriented report.
bool NeedsEscape(const DecodedRune& r) {
  if (r.rune == kRuneError && r.size == 1) return true;
  const char32_t c = r.rune;
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// The measurement units that may follow a signed number in a CSV cell.
bool IsMeasurementUnit(std::string_view word) {
  static constexpr std::string_view kUnits[] = {
      "%",    "h",     "s",    "Hz",    "LU",    "dB",    "ms",    "ns",      "us",      "FPS",   "\u00B5s",
      "GHz",  "MHz",   "SPF",  "b/s",   "bit",   "bps",   "fps",   "kHz",     "min",     "Byte",  "Gb/s",
      "Gbps", "Kbps",  "LUFS", "Mb/s",  "Mbps",  "bits",  "dBFS",  "kb/s",    "Bytes",   "cd/m2", "frame",
      "pixel", "frames", "pixels", "sample", "channel", "samples", "channels",
  };
  for (std::string_view unit : kUnits) {
    if (word == unit) return true;
  }
  return false;
}

// The text after the leading formula filler characters.
std::string_view SkipPadding(std::string_view text) {
  while (!text.empty()) {
    const DecodedRune r = DecodeRune(text);
    if (r.rune == kRuneError && r.size == 1) break;
    if (!CSVFormulaPadding(r.rune)) break;
    text.remove_prefix(static_cast<size_t>(r.size));
  }
  return text;
}

}  // namespace

std::string PrintedVersion(std::string_view setting) {
  if (setting.empty() || setting == "dev") return "dev";
  if (setting[0] == 'v') return std::string(setting);
  return "v" + std::string(setting);
}

const std::string& LibraryVersion() {
  static const std::string version = PrintedVersion(STREV_MEDIAANALYZER_VERSION);
  return version;
}

std::string EscapeOutputControls(std::string_view text) {
  size_t first = text.size();
  for (size_t i = 0; i < text.size();) {
    const DecodedRune r = DecodeRune(text.substr(i));
    if (NeedsEscape(r)) {
      first = i;
      break;
    }
    i += static_cast<size_t>(r.size);
  }
  if (first == text.size()) return std::string(text);

  std::string out(text.substr(0, first));
  out.reserve(text.size() + 16);
  for (size_t i = first; i < text.size();) {
    const std::string_view rest = text.substr(i);
    const DecodedRune r = DecodeRune(rest);
    const auto size = static_cast<size_t>(r.size);
    if (r.rune == kRuneError && r.size == 1) {
      AppendHexByte(out, "\\x", static_cast<unsigned char>(rest[0]));
    } else if (r.rune == '\t') {
      out += "\\t";
    } else if (r.rune == '\n') {
      out += "\\n";
    } else if (r.rune == '\r') {
      out += "\\r";
    } else if (r.rune < 0x20 || r.rune == 0x7F) {
      AppendHexByte(out, "\\x", static_cast<unsigned>(r.rune));
    } else if (r.rune >= 0x80 && r.rune <= 0x9F) {
      AppendHexByte(out, "\\u00", static_cast<unsigned>(r.rune));
    } else if (r.rune == 0x2028) {
      out += "\\u2028";
    } else if (r.rune == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(rest.substr(0, size));
    }
    i += size;
  }
  return out;
}

bool CSVFormulaPadding(char32_t rune) {
  return IsSpace(rune) || rune < 0x20 || rune == 0x7F || rune == 0x200B || rune == 0x200C || rune == 0x200D ||
         rune == 0x2060 || rune == 0xFEFF;
}

bool IsCSVDisplayNumber(std::string_view text, bool sign_required) {
  if (text.empty()) return false;
  if (sign_required) {
    if (text[0] != '+' && text[0] != '-') return false;
    text.remove_prefix(1);
    if (text.empty()) return false;
  }
  bool digit = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '+' && c != '-' && c != '.' && c != 'E' && c != 'e') {
      // Digits of other scripts pass this test elsewhere but never read as a number, so any
      // other character already decides.
      return false;
    }
  }
  if (!digit) return false;
  const std::optional<double> v = ParseFloat(text);
  return v.has_value() && std::isfinite(*v);
}

bool IsSignedMeasurement(std::string_view text) {
  const std::vector<std::string_view> words = Fields(text);
  if (words.empty()) return false;
  std::string_view first = words[0];
  const bool percent = HasSuffix(first, "%");
  if (percent) first.remove_suffix(1);
  if (!IsCSVDisplayNumber(first, true)) return false;
  if (words.size() == 1) return true;
  if (percent) return false;
  for (size_t i = 1; i < words.size(); i += 2) {
    if (!IsMeasurementUnit(words[i])) return false;
    if (i + 1 == words.size()) return true;
    if (!IsCSVDisplayNumber(words[i + 1], false)) return false;
  }
  return false;  // ends in a number
}

bool CSVFormulaCandidate(std::string_view text) {
  const std::string_view rest = SkipPadding(text);
  if (rest.empty()) return false;
  switch (rest[0]) {
    case '=':
    case '@':
      return true;
    case '+':
    case '-':
      return !IsSignedMeasurement(rest);
    default:
      return false;
  }
}

bool CSVInjectedFormulaCandidate(std::string_view text) {
  for (size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',', comma + 1)) {
    std::string_view rest = SkipPadding(text.substr(comma + 1));
    while (!rest.empty() && rest[0] == '"') rest.remove_prefix(1);
    if (CSVFormulaCandidate(SkipPadding(rest))) return true;
  }
  return false;
}

std::string SafeCSVOutputValue(std::string_view text) {
  std::string escaped = EscapeOutputControls(text);
  const bool candidate = CSVFormulaCandidate(text);
  if (candidate) escaped.insert(escaped.begin(), '\'');
  // Any comma, quote or line break is quoted, so a cell can never shift the columns after it.
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos || CSVInjectedFormulaCandidate(text);
  if (!quote) return escaped;
  std::string out;
  out.reserve(escaped.size() + 2);
  out += '"';
  for (const char c : escaped) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace strev::mediaanalyzer
