// Statistics into a Matroska stream's fields.
#include "mediaanalyzer/internal/matroska_stats.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_tracks.h"
#include "mediaanalyzer/internal/matroska_video_rates.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/mpeg_ps_stream.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace {

std::optional<double> StatsParseDouble(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int64_t> StatsParseInt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

void SetFill(Stream& s, std::string_view name, std::string_view value, std::string_view label = {},
             std::string_view display = {}) {
  ReplaceCanonicalSeedFill(&s, name, value, label, display);
}

bool IsAACStream(const Stream& s) {
  const std::string codec = MatroskaStreamDisplay("Codec ID", s);
  return MatroskaStreamDisplay("Format", s).find("AAC") != std::string::npos ||
         (codec.size() >= 5 && codec.starts_with("A_AAC"));
}

// Seconds of the structured "Duration" as printed, when above 0.
double ProjectedDurationSeconds(const Stream& s) {
  const auto projected = ProjectedCanonicalSeedValue("Duration", &s);
  if (!projected) return 0;
  const auto v = StatsParseDouble(*projected);
  return v && *v > 0 ? *v : 0;
}

void ApplyStreamStats(Stream& s, const MatroskaTrackStats& st, int64_t fileSize) {
  const std::string& kind = s.Kind;
  if (st.dataBytes > 0) {
    SetFill(s, "StreamSize", std::to_string(st.dataBytes), "Stream size", FormatStreamSize(st.dataBytes, fileSize));
  }
  if (kind == "Audio" && st.blockCount > 0) {
    const std::string format = MatroskaStreamScalar("Format", s);
    if (format == "AC-3" || format == "E-AC-3") SetFill(s, "FrameCount", std::to_string(st.blockCount));
  }
  double d = 0;
  if (st.hasTime) {
    int64_t end = st.maxTimeNs;
    if (st.hasEnd) end = std::max(end, st.maxEndNs);
    // Both are int64: the difference is taken in double so that extreme values cannot overflow.
    if (st.minTimeNs < end) d = (static_cast<double>(end) - static_cast<double>(st.minTimeNs)) / 1e9;
  }
  const MatroskaRate rate = MatroskaCanonicalFrameRate(s);
  if (kind == "Video" && st.blockCount > 0 && rate.ok) {
    const double frames = static_cast<double>(st.blockCount);
    if (d <= 0) {
      d = frames / rate.value;
    } else if (st.blockCount > 1 && std::fabs(d - (frames - 1) / rate.value) < 0.002) {
      d = frames / rate.value;
    }
  }
  if (d > 0) {
    if (kind == "Video") d = std::floor(d * 1000 + 0.000001) / 1000;
    if (kind == "Video" || kind == "Text") {
      ReplaceCanonicalSeedProjection(&s, "Duration", fmt::format("{}", d * 1000), fmt::format("{:.9f}", d),
                                     "Duration", FormatDuration(d));
    } else if (kind == "Audio") {
      const auto projected = ProjectedCanonicalSeedValue("Duration", &s);
      if (MatroskaStreamDisplay("Duration", s).empty() && (!projected || projected->empty())) {
        const std::string secs = fmt::format("{:.3f}", d);
        if (const auto ms = DecimalSecondsToMilliseconds(secs)) {
          ReplaceCanonicalSeedProjection(&s, "Duration", *ms, secs, "Duration", FormatDuration(d));
        }
      }
    }
  }
  if (kind == "Audio" && st.dataBytes > 0 &&
      !(StreamBitRateMode(s) == "Constant" && !MatroskaStreamScalar("BitRate", s).empty())) {
    double seconds = ProjectedDurationSeconds(s);
    if (seconds <= 0) {
      const MatroskaRate declared = MatroskaStreamDurationSeconds(s);
      if (declared.ok) seconds = declared.value;
    }
    if (seconds > 0) {
      int64_t bitRate = ClampToInt64(std::floor(8.0 * static_cast<double>(st.dataBytes) / seconds + 1e-9));
      if (IsAACStream(s)) bitRate = NormalizeAACBitRate(bitRate);
      if (bitRate > 0) SetFill(s, "BitRate", std::to_string(bitRate));
    }
  }
  if (st.blockCount > 0 && (kind == "Video" || kind == "Text")) {
    SetFill(s, "FrameCount", std::to_string(st.blockCount));
    if (kind == "Text") SetFill(s, "ElementCount", std::to_string(st.blockCount));
  }
  if (kind == "Text") {
    if (st.blockCount > 0) ReplaceCanonicalSeedText(&s, "Count of elements", std::to_string(st.blockCount));
    if (d > 0 && st.blockCount > 0) {
      const double f = static_cast<double>(st.blockCount) / d;
      const auto [num, den] = MatroskaFrameRateRatio(f);  // (0, 0) when neither whole nor 1000/1001
      std::string display;
      if (num > 0 && den > 0) {
        display = FormatFrameRateRatio(static_cast<uint32_t>(std::min<int64_t>(num, UINT32_MAX)),
                                       static_cast<uint32_t>(std::min<int64_t>(den, UINT32_MAX)));
      } else if (f > 0) {
        display = fmt::format("{:.3f} FPS", f);
      }
      SetFill(s, "FrameRate", fmt::format("{:.3f}", f), "Frame rate", display);
      ClearCanonicalSeedField(&s, "FrameRate_Num", "");
      ClearCanonicalSeedField(&s, "FrameRate_Den", "");
      if (num > 0 && den > 0) {
        SetFill(s, "FrameRate_Num", std::to_string(num));
        SetFill(s, "FrameRate_Den", std::to_string(den));
      }
    }
    if (d > 0 && st.dataBytes > 0) {
      const double bps = 8.0 * static_cast<double>(st.dataBytes) / d;
      SetFill(s, "BitRate", std::to_string(ClampToInt64(bps)), "Bit rate", FormatBitrate(bps));
    }
  }
  if (kind == "Video") {
    double seconds = ProjectedDurationSeconds(s);
    if (seconds <= 0) seconds = d;
    if (seconds > 0 && st.dataBytes > 0) {
      const double measured = 8.0 * static_cast<double>(st.dataBytes) / seconds;
      ApplyMatroskaMeasuredVideoBitRate(s, ClampToInt64(measured));
      const uint64_t width = ParsePixels(MatroskaStreamScalar("Width", s));
      const uint64_t height = ParsePixels(MatroskaStreamScalar("Height", s));
      double bitRate = measured;
      if (const auto stored = StatsParseInt(MatroskaStreamScalar("BitRate", s)); stored && *stored > 0) {
        bitRate = static_cast<double>(*stored);
      }
      const std::string bpp = FormatBitsPerPixelFrame(width, height, bitRate, MatroskaCanonicalFrameRate(s).value);
      if (!bpp.empty()) ReplaceCanonicalSeedText(&s, "Bits/(Pixel*Frame)", bpp);
    }
  }
  if (kind == "Audio" && d > 0 && st.dataBytes > 0 && MatroskaStreamScalar("BitRate", s).empty()) {
    double bps = 8.0 * static_cast<double>(st.dataBytes) / d;
    if (IsAACStream(s)) bps = static_cast<double>(NormalizeAACBitRate(ClampToInt64(bps)));
    SetFill(s, "BitRate", std::to_string(ClampToInt64(bps)), "Bit rate", FormatBitrate(bps));
  }
}

}  // namespace

std::string MatroskaStreamScalar(std::string_view key, const Stream& stream) {
  return CanonicalSeedValue(key, &stream).value_or("");
}

std::string MatroskaStreamDisplay(std::string_view label, const Stream& stream) {
  for (const FieldEntry& e : stream.canonicalSeed) {
    if (e.Options.ShowText && e.Label() == label) return e.Value;
  }
  return {};
}

MatroskaRate MatroskaStreamDurationSeconds(const Stream& stream) {
  const auto v = StatsParseDouble(MatroskaStreamScalar("Duration", stream));
  if (!v || *v / 1000 <= 0) return {};
  return {*v / 1000, true};
}

MatroskaRate MatroskaCanonicalFrameRate(const Stream& stream) {
  const auto num = StatsParseDouble(MatroskaStreamScalar("FrameRate_Num", stream));
  const auto den = StatsParseDouble(MatroskaStreamScalar("FrameRate_Den", stream));
  if (num && den && *num > 0 && *den > 0) return {*num / *den, true};
  const auto rate = StatsParseDouble(MatroskaStreamScalar("FrameRate", stream));
  if (rate && *rate > 0) return {*rate, true};
  return {rate.value_or(0), false};
}

uint64_t ParsePixels(std::string_view text) {
  uint64_t v = 0;
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (v > (UINT64_MAX - 9) / 10) return 0;
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    ++i;
  }
  return i == 0 ? 0 : v;
}

std::string StreamBitRateMode(const Stream& stream) {
  std::string mode = MatroskaStreamScalar("BitRate_Mode", stream);
  std::string upper = mode;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CBR") return "Constant";
  if (upper == "VBR") return "Variable";
  return mode;
}

void ApplyMatroskaStats(std::vector<Stream>& streams, const MatroskaStatsMap& stats, int64_t fileSize) {
  if (stats.empty()) return;
  for (Stream& s : streams) {
    const auto it = stats.find(StreamTrackNumber(s));
    if (it == stats.end() || StreamTrackNumber(s) == 0) continue;
    ApplyStreamStats(s, it->second, fileSize);
  }
}

void ApplyMatroskaCounts(std::vector<Stream>& streams, const MatroskaStatsMap& stats) {
  for (Stream& s : streams) {
    if (s.Kind != "Video" && s.Kind != "Text") continue;
    const auto it = stats.find(StreamTrackNumber(s));
    if (it == stats.end() || it->second.blockCount <= 0) continue;
    const std::string count = std::to_string(it->second.blockCount);
    SetFill(s, "FrameCount", count);
    if (s.Kind == "Text") {
      SetFill(s, "ElementCount", count);
      ReplaceCanonicalSeedText(&s, "Count of elements", count);
    }
  }
}

bool MatroskaNominalBitRateMerges(int64_t actual, int64_t nominal) {
  if (actual <= 0 || nominal <= 0) return false;
  const double a = static_cast<double>(actual);
  const double n = static_cast<double>(nominal);
  return 0.95 * a < n && n < 1.05 * a;
}

void ApplyMatroskaMeasuredVideoBitRate(Stream& s, int64_t measured) {
  if (measured <= 0) return;
  int64_t nominal = StatsParseInt(MatroskaStreamScalar("BitRate_Nominal", s)).value_or(0);
  if (nominal < 1 && StreamBitRateMode(s) == "Constant") {
    nominal = StatsParseInt(MatroskaStreamScalar("BitRate", s)).value_or(0);
  }
  if (MatroskaNominalBitRateMerges(measured, nominal)) {
    SetFill(s, "BitRate", std::to_string(nominal), "Bit rate", FormatBitrate(static_cast<double>(nominal)));
    ClearCanonicalSeedField(&s, "BitRate_Nominal", "Nominal bit rate");
    return;
  }
  SetFill(s, "BitRate", std::to_string(measured), "Bit rate", FormatBitrate(static_cast<double>(measured)));
  if (nominal > 0 && nominal != measured) {
    SetFill(s, "BitRate_Nominal", std::to_string(nominal), "Nominal bit rate",
            FormatBitrate(static_cast<double>(nominal)));
  }
}

MatroskaRate MatroskaStatisticsFrameRate(int64_t frames, uint64_t defaultDurationNs, double seconds) {
  if (frames < 1 || !(seconds > 0)) return {};
  const double f = static_cast<double>(frames);
  double d = f / seconds;
  if (d == std::floor(d)) return {d, true};
  const double n = RoundHalfAwayFromZero(d);
  if (std::fabs(n - 1.001 * d) >= 0.0001) return {d, false};
  bool decided = false;
  const double first = f / n * 1.001;
  const double second = f / n * 1.001001;
  if (1e4 * std::fabs(first - second) >= 15) {
    const std::string want = fmt::format("{:.3f}", seconds);
    const bool a = fmt::format("{:.3f}", first) == want;
    const bool b = fmt::format("{:.3f}", second) == want;
    if (a != b) {
      d = a ? n / 1.001 : n / 1.001001;
      decided = true;
    }
  }
  if (!decided && defaultDurationNs != 0) {
    const double o = 1e9 / static_cast<double>(defaultDurationNs);
    const double w = RoundHalfAwayFromZero(o);
    if (std::fabs(w - 1.001 * o) < 0.000002) d = n / 1.001;
    if (std::fabs(w - 1.001001 * o) < 0.000002) d = n / 1.001001;
  }
  return {d, true};
}

void DeriveCBRAudioStreamSizes(std::vector<Stream>& streams, int64_t fileSize) {
  for (Stream& s : streams) {
    if (s.Kind != "Audio" || !MatroskaStreamScalar("StreamSize", s).empty()) continue;
    if (StreamBitRateMode(s) != "Constant") continue;
    const auto rate = StatsParseInt(MatroskaStreamScalar("BitRate", s));
    if (!rate || *rate <= 0) continue;
    const auto duration = StatsParseDouble(MatroskaStreamScalar("Duration", s));
    if (!duration || *duration <= 0) continue;
    const double ms = RoundHalfAwayFromZero(*duration);
    if (ms <= 0) continue;
    const int64_t size = ClampToInt64(RoundHalfEven(static_cast<double>(*rate) * ms / 8000));
    if (size > 0) SetFill(s, "StreamSize", std::to_string(size), "Stream size", FormatStreamSize(size, fileSize));
  }
}

void ApplyMatroskaTrackDelays(std::vector<Stream>& streams, const MatroskaStatsMap& stats) {
  if (streams.empty() || stats.empty()) return;
  bool haveVideo = false;
  int64_t videoStart = 0;
  int64_t videoOffset = 0;
  for (const Stream& s : streams) {
    if (s.Kind != "Video") continue;
    const auto it = stats.find(StreamTrackNumber(s));
    if (it == stats.end() || !it->second.hasTime) continue;
    if (!haveVideo || it->second.minTimeNs < videoStart) {
      videoStart = it->second.minTimeNs;
      videoOffset = MatroskaCarryOf(s).trackOffsetNs;
      haveVideo = true;
    }
  }
  if (!haveVideo) return;
  for (Stream& s : streams) {
    if (s.Kind != "Video" && s.Kind != "Audio") continue;
    const uint64_t track = StreamTrackNumber(s);
    const auto it = stats.find(track);
    if (track == 0 || it == stats.end() || !it->second.hasTime) continue;
    const int64_t start = SaturatingAdd(MatroskaCarryOf(s).trackOffsetNs, it->second.minTimeNs);
    SetFill(s, "Delay", fmt::format("{:.3f}", static_cast<double>(start) / 1e9));
    SetFill(s, "Delay_Source", "Container");
    if (s.Kind != "Audio") continue;
    const double x = (static_cast<double>(start) - static_cast<double>(videoStart) - static_cast<double>(videoOffset)) / 1e9;
    const std::string text = fmt::format("{:.3f}", x);
    const double m = RoundHalfAwayFromZero(x * 1000);
    if (m != 0) {
      SetFill(s, "Video_Delay", text, "Delay relative to video", FormatDelayMs(ClampToInt64(m)));
    } else {
      SetFill(s, "Video_Delay", text);
    }
  }
}

}  // namespace strev::mediaanalyzer
