#include "mediaanalyzer/internal/json_values.h"

#include <cmath>
#include <vector>

#include "base/strings.h"
#include "mediaanalyzer/internal/numbers.h"

namespace strev::mediaanalyzer {

namespace {

std::string JoinWords(const std::vector<std::string_view>& words, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += words[i];
  return out;
}

struct UnitScale {
  std::string_view unit;
  double scale;
};

template <size_t N>
std::optional<double> ScaleOf(const UnitScale (&units)[N], std::string_view unit) {
  for (const UnitScale& u : units) {
    if (u.unit == unit) return u.scale;
  }
  return std::nullopt;
}

std::string_view TrimLeft(std::string_view text, std::string_view chars) {
  const size_t start = text.find_first_not_of(chars);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace

std::string FormatJSONFloat(double value) { return FormatFixed(value, 3); }

std::string FormatJSONSeconds(double seconds) { return FormatFixed(seconds, 3); }

std::string TrimFloat(double value) {
  if (std::isfinite(value) && value == std::trunc(value)) return FormatFixed(value, 0);
  return FormatFixed(value, 3);
}

std::string MapBitrateMode(std::string_view text) {
  const std::string lower = ToLower(text);
  if (lower == "constant") return "CBR";
  if (lower == "variable") return "VBR";
  return std::string(text);
}

std::string ChannelPositionsFromCount(std::string_view count) {
  if (count == "1") return "Front: C";
  if (count == "2") return "Front: L R";
  if (count == "3") return "Front: L C R";
  if (count == "5") return "Front: L C R, Side: L R";
  if (count == "6") return "Front: L C R, Side: L R, LFE";
  return {};
}

std::optional<double> ParseDurationSeconds(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double sign = 1;
  if (text[0] == '-') {
    sign = -1;
    text.remove_prefix(1);
  }
  const std::vector<std::string_view> words = Fields(text);
  if (words.size() == 1) {
    if (std::optional<double> ms = ParseFloat(words[0])) return *ms * sign / 1000;
  }
  double sum = 0;
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    const std::optional<double> n = ParseFloat(words[i]);
    if (!n) continue;
    static constexpr UnitScale kUnits[] = {{"h", 60 * 60 * 1000}, {"min", 60 * 1000}, {"s", 1000}, {"ms", 1}};
    if (std::optional<double> scale = ScaleOf(kUnits, words[i + 1])) sum += *n * *scale;
  }
  if (sum == 0) return std::nullopt;
  return sum * sign / 1000;
}

std::optional<int64_t> ParseBitrateBps(std::string_view text) {
  const std::vector<std::string_view> words = Fields(text);
  if (words.size() < 2) return std::nullopt;
  static constexpr UnitScale kUnits[] = {{"Mb/s", 1000.0 * 1000.0}, {"kb/s", 1000.0}};
  const std::optional<double> scale = ScaleOf(kUnits, words.back());
  if (!scale) return std::nullopt;
  const std::optional<double> n = ParseFloat(JoinWords(words, words.size() - 1));
  if (!n) return std::nullopt;
  return TruncateToInt64(*n * *scale);
}

std::optional<int64_t> ParseSizeBytes(std::string_view text) {
  const std::vector<std::string_view> words = Fields(text);
  if (words.size() < 2) return std::nullopt;
  size_t unit_index = words.size() - 1;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].starts_with("(")) {
      if (i == 0) return std::nullopt;
      unit_index = i - 1;
      break;
    }
  }
  if (unit_index == 0) return std::nullopt;
  static constexpr UnitScale kUnits[] = {
      {"B", 1}, {"KiB", 1024.0}, {"MiB", 1024.0 * 1024.0}, {"GiB", 1024.0 * 1024.0 * 1024.0}};
  const std::optional<double> scale = ScaleOf(kUnits, words[unit_index]);
  if (!scale) return std::nullopt;
  const std::optional<double> n = ParseFloat(JoinWords(words, unit_index));
  if (!n) return std::nullopt;
  return TruncateToInt64(*n * *scale);
}

std::optional<int64_t> ParseSampleRate(std::string_view text) {
  const std::vector<std::string_view> words = Fields(text);
  if (words.size() < 2) return std::nullopt;
  const std::optional<double> n = ParseFloat(words[0]);
  if (!n) return std::nullopt;
  if (words[1] == "Hz") return TruncateToInt64(*n);
  if (words[1] == "kHz") return TruncateToInt64(*n * 1000);
  return std::nullopt;
}

std::optional<double> ParseFloatValue(std::string_view text) {
  const std::vector<std::string_view> words = Fields(text);
  if (words.empty()) return std::nullopt;
  return ParseFloat(words[0]);
}

std::optional<double> ParseRatioFloat(std::string_view text) {
  const std::vector<std::string_view> parts = Split(text, ":");
  if (parts.size() == 1) {
    const std::optional<double> v = ParseFloat(TrimSpace(text));
    if (!v || !(*v > 0)) return std::nullopt;
    return v;
  }
  if (parts.size() != 2) return std::nullopt;
  const std::optional<double> a = ParseFloat(parts[0]);
  const std::optional<double> b = ParseFloat(parts[1]);
  if (!a || !b || *b == 0) return std::nullopt;
  return *a / *b;
}

std::optional<FrameRateRatio> ParseFrameRateRatio(std::string_view text) {
  const size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = text.find(')', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view inner = TrimSpace(text.substr(open + 1, close - open - 1));
  const size_t slash = inner.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::optional<int64_t> n = ParseInt(TrimSpace(inner.substr(0, slash)));
  const std::optional<int64_t> d = ParseInt(TrimSpace(inner.substr(slash + 1)));
  if (!n || !d || *n <= 0 || *d <= 0) return std::nullopt;
  return FrameRateRatio{*n, *d};
}

FrameRateRatio RationalizeFrameRate(double rate) {
  if (!(rate > 0)) return {};
  static constexpr FrameRateRatio kKnown[] = {
      {24, 1}, {25, 1}, {30, 1}, {50, 1}, {60, 1}, {24000, 1001}, {30000, 1001}, {60000, 1001},
  };
  for (const FrameRateRatio& known : kKnown) {
    const double value = static_cast<double>(known.Numerator) / static_cast<double>(known.Denominator);
    if (std::abs(value - rate) < 0.0005) return known;
  }
  return {TruncateToInt64(RoundHalfAwayFromZero(rate)), 1};
}

std::string ExtractLeadingNumber(std::string_view text) {
  text = TrimSpace(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || c == '.') {
      out += c;
    } else if (c == ' ') {
      continue;
    } else if (c == '-' && i == 0) {
      out += c;
    } else {
      break;
    }
  }
  return out;
}

std::string ExtractVersionNumber(std::string_view text) {
  const std::vector<std::string_view> words = Fields(text);
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    std::string number = ExtractLeadingNumber(*it);
    if (!number.empty()) return number;
  }
  return ExtractLeadingNumber(text);
}

std::pair<std::string, std::string> SplitCodecID(std::string_view text) {
  const size_t open = text.find('(');
  if (open == std::string_view::npos) return {std::string(TrimSpace(text)), {}};
  std::string_view info = TrimSpace(text.substr(open + 1));
  if (info.ends_with(")")) info.remove_suffix(1);
  return {std::string(TrimSpace(text.substr(0, open))), std::string(info)};
}

std::pair<std::string, std::string> SplitProfileLevel(std::string_view text) {
  if (text.find(" / ") != std::string_view::npos) return {std::string(TrimSpace(text)), {}};
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return {std::string(TrimSpace(text)), {}};
  std::string_view level = TrimSpace(text.substr(at + 1));
  if (level.starts_with("L")) level.remove_prefix(1);
  return {std::string(TrimSpace(text.substr(0, at))), std::string(level)};
}

std::pair<std::string, std::string> SplitAACFormat(std::string_view text) {
  if (text.starts_with("AAC ")) return {"AAC", std::string(TrimSpace(text.substr(4)))};
  return {std::string(text), {}};
}

std::pair<std::string, std::string> SplitEncodedLibrary(std::string_view text) {
  if (text == "Zencoder Video Encoding System") return {std::string(text), {}};
  if (text.starts_with("x264")) {
    if (text.starts_with("x264 - ")) text.remove_prefix(7);
    if (text.starts_with("x264 ")) text.remove_prefix(5);
    return {"x264", std::string(TrimLeft(text, " \t\r\n"))};
  }
  if (text.starts_with("x265")) {
    std::string_view version;
    if (text.starts_with("x265 - ")) {
      version = TrimSpace(text.substr(7));
    } else if (text.starts_with("x265 ")) {
      version = TrimSpace(text.substr(5));
    }
    return {"x265", std::string(version)};
  }
  return {};
}

}  // namespace strev::mediaanalyzer
