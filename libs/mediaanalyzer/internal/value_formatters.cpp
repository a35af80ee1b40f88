#include "mediaanalyzer/internal/value_formatters.h"

#include <fmt/format.h>

#include <array>

#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/numbers.h"

namespace strev::mediaanalyzer {

std::string FormatThousands(int64_t n) {
  std::string text = std::to_string(n);
  for (auto pos = static_cast<int64_t>(text.size()) - 3; pos > 0; pos -= 3) {
    text.insert(static_cast<size_t>(pos), 1, ' ');
  }
  return text;
}

std::string FormatByteValue(double v) {
  if (v >= 100) return FormatFixed(v, 0);
  if (v >= 10) return FormatFixed(v, 1);
  return FormatFixed(v, 2);
}

std::string FormatBytes(int64_t n) {
  if (n < 1024) return fmt::format("{} Bytes", n);
  static constexpr std::array<std::string_view, 5> kUnits = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  auto v = static_cast<double>(n);
  size_t divisions = 0;
  while (v >= 1024 && divisions < kUnits.size()) {
    v *= 1.0 / 1024;
    ++divisions;
  }
  return FormatByteValue(v) + " " + std::string(kUnits[divisions - 1]);
}

std::string FormatDuration(double seconds) {
  if (!(seconds > 0)) return {};
  const int64_t ms = TruncateToInt64(RoundHalfAwayFromZero(seconds * 1000));
  if (ms < 1000) return fmt::format("{} ms", ms);
  int64_t secs = ms / 1000;
  int64_t rest = ms - secs * 1000;
  if (secs == 59 && rest >= 500) {
    secs = 60;
    rest = 0;
  }
  if (secs < 60) return fmt::format("{} s {} ms", secs, rest);
  if (secs < 3600) return fmt::format("{} min {} s", secs / 60, secs % 60);
  return fmt::format("{} h {} min", secs / 3600, (secs % 3600) / 60);
}

std::string ScaleBitrate(int64_t b, int64_t divisor, std::string_view unit) {
  // Single precision on purpose: the reports print what a float32 quotient gives.
  const float v = static_cast<float>(b) / static_cast<float>(divisor);
  std::string number;
  if (b <= 100 * divisor) {
    number = FormatFixed(static_cast<double>(v), 1);
  } else {
    number = FormatThousands(TruncateToInt64(RoundHalfEven(static_cast<double>(v))));
  }
  return number + " " + std::string(unit);
}

std::string FormatBitrate(double bits_per_second) {
  if (!(bits_per_second > 0)) return {};
  const int64_t b = TruncateToInt64(bits_per_second);
  if (b > 10'000'000'000) return ScaleBitrate(b, 1'000'000'000, "Gb/s");
  if (b > 10'000'000) return ScaleBitrate(b, 1'000'000, "Mb/s");
  if (b <= 10'000) return FormatThousands(b) + " b/s";
  return ScaleBitrate(b, 1000, "kb/s");
}

std::string FormatBitrateKbps(int64_t kilobits_per_second) {
  return FormatBitrate(static_cast<double>(kilobits_per_second) * 1000);
}

std::string FormatPixels(uint64_t n) {
  if (n == 0) return {};
  return FormatThousands(static_cast<int64_t>(n)) + " pixels";
}

std::string FormatChannels(uint64_t n) {
  if (n == 0) return {};
  if (n == 1) return "1 channel";
  return fmt::format("{} channels", n);
}

std::string FormatBitDepth(uint8_t bits) {
  if (bits == 0) return {};
  return fmt::format("{} bits", bits);
}

std::string FormatSampleRate(double hertz) {
  if (!(hertz > 0)) return {};
  if (hertz >= 1000) return FormatFixed(hertz / 1000, 1) + " kHz";
  return FormatFixed(hertz, 0) + " Hz";
}

std::string FormatAspectRatio(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return {};
  struct Row {
    double from, to;
    std::string_view text;
  };
  static constexpr Row kRows[] = {
      {0.54, 0.58, "9:16"},    {1.23, 1.27, "5:4"},   {1.3, 1.37, "4:3"},    {1.45, 1.55, "3:2"},
      {1.55, 1.65, "16:10"},   {1.65, 1.7, "5:3"},    {1.74, 1.82, "16:9"},  {1.82, 1.88, "1.85:1"},
      {2.15, 2.22, "2.2:1"},   {2.23, 2.3, "2.25:1"}, {2.3, 2.37, "2.35:1"}, {2.37, 2.395, "2.39:1"},
      {2.395, 2.45, "2.40:1"},
  };
  const double r = static_cast<double>(width) / static_cast<double>(height);
  for (const Row& row : kRows) {
    if (r >= row.from && r < row.to) return std::string(row.text);
  }
  return FormatFixed(r, 3);
}

std::string FormatBitsPerPixelFrame(uint64_t width, uint64_t height, double bit_rate, double frame_rate) {
  if (!(bit_rate > 0) || width == 0 || height == 0 || !(frame_rate > 0)) return {};
  const float pixels = static_cast<float>(height) * static_cast<float>(width);
  const float q = static_cast<float>(bit_rate) / (pixels * static_cast<float>(frame_rate));
  return FormatFixed(static_cast<double>(q), 3);
}

std::string FormatStreamSize(int64_t size, int64_t total) {
  if (size <= 0 || total <= 0) return {};
  const int64_t p =
      TruncateToInt64(RoundHalfAwayFromZero(static_cast<double>(size) * 100.0 / static_cast<double>(total)));
  return fmt::format("{} ({}%)", FormatBytes(size), p);
}

std::string FormatID(uint64_t id) { return fmt::format("{} (0x{:X})", id, id); }

std::string FormatIDPair(uint64_t id, uint64_t sub) { return fmt::format("{} (0x{:X})-{} (0x{:X})", id, id, sub, sub); }

std::string FormatFrameRate(double fps) {
  if (!(fps > 0)) return {};
  return FormatFixed(fps, 3) + " FPS";
}

std::string FormatFrameRateRatio(uint32_t numerator, uint32_t denominator) {
  if (numerator == 0 || denominator == 0) return {};
  const double x = static_cast<double>(numerator) / static_cast<double>(denominator);
  if (denominator != 1) return fmt::format("{} ({}/{}) FPS", FormatFixed(x, 3), numerator, denominator);
  return FormatFixed(x, 3) + " FPS";
}

std::string FormatFrameRateWithRatio(double fps) {
  if (!(fps > 0)) return {};
  const FrameRateRatio ratio = RationalizeFrameRate(fps);
  if (ratio.Numerator > 0 && ratio.Denominator > 1) {
    return FormatFrameRateRatio(static_cast<uint32_t>(ratio.Numerator), static_cast<uint32_t>(ratio.Denominator));
  }
  return FormatFixed(fps, 3) + " FPS";
}

namespace {
constexpr std::array<std::string_view, 8> kChannelLayouts = {
    "M", "L R", "C L R", "L R Ls Rs", "C L R Ls Rs", "C L R Ls Rs LFE", "C L R Ls Rs Lb Rb", "C L R Ls Rs Lb Rb LFE",
};
}  // namespace

std::string ChannelLayout(uint64_t channels) {
  if (channels < 1 || channels > kChannelLayouts.size()) return {};
  return std::string(kChannelLayouts[channels - 1]);
}

std::vector<Field> AppendChannelFields(std::vector<Field> fields, uint64_t channels) {
  if (channels == 0) return fields;
  fields.push_back({"Channel(s)", FormatChannels(channels)});
  if (channels <= kChannelLayouts.size()) fields.push_back({"Channel layout", ChannelLayout(channels)});
  return fields;
}

int64_t NormalizeAACBitRate(int64_t bits_per_second) {
  struct Band {
    int64_t lowest, nominal, highest;
  };
  static constexpr Band kBands[] = {
      {46000, 48000, 50000},    {64827, 66150, 67473},    {70560, 72000, 73440},    {94080, 96000, 97920},
      {129654, 132300, 134946}, {141120, 144000, 146880}, {188160, 192000, 195840}, {259308, 264600, 269892},
      {282240, 288000, 293760}, {345744, 352800, 359856}, {376320, 384000, 391680}, {518616, 529200, 539784},
      {564480, 576000, 587520}, {648270, 661500, 674730},
  };
  for (const Band& band : kBands) {
    if (band.lowest <= bits_per_second && bits_per_second <= band.highest) return band.nominal;
  }
  return bits_per_second;
}

}  // namespace strev::mediaanalyzer
