#include "mediaanalyzer/internal/video_frame_rate.h"

#include <cmath>
#include <fmt/format.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/legacy_report_adapter.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_video_rates.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace video_frame_rate_detail {

struct RateRow {
  double low, high, rate;
};
constexpr RateRow kStandardRates[] = {
    {9.99, 10.01, 10},       {11.984, 11.994, 11.988}, {11.994, 12.01, 12},     {14.98, 14.99, 14.985},
    {14.99, 15.01, 15},      {23.952, 23.988, 23.976}, {23.988, 24.024, 24},    {24.975, 25.025, 25},
    {29.94, 29.985, 29.97},  {29.97, 30.03, 30},       {47.904, 47.976, 47.952}, {47.976, 48.048, 48},
    {49.95, 50.05, 50},      {59.88, 59.97, 59.94},    {59.94, 60.06, 60},
};

double SinglePrecision(const std::string& text) {
  const auto v = ParseFloat(text);
  if (!v) return 0;
  return static_cast<double>(static_cast<float>(*v));
}

std::string Value(const Stream& s, std::string_view key) { return CanonicalSeedValue(key, &s).value_or(""); }

}  // namespace video_frame_rate_detail

double RoundVideoFrameRate(double x) {
  for (const auto& row : video_frame_rate_detail::kStandardRates) {
    if (x > row.low && x <= row.high) return std::fabs(row.rate - x) >= 0.000999999 ? row.rate : x;
  }
  return x;
}

void NormalizeVideoFrameRates(Stream* general, std::vector<Stream>& streams) {
  using namespace video_frame_rate_detail;
  const Stream* firstVideo = nullptr;
  for (Stream& s : streams) {
    if (s.Kind != kKindVideo) continue;
    bool changed = false;
    const std::string r0 = Value(s, "FrameRate");
    const double r0f = SinglePrecision(r0);
    const std::string nText = Value(s, "FrameRate_Nominal");
    const double n = SinglePrecision(nText);
    if (n > 0.9995 * r0f && n < 1.0005 * r0f) {
      ClearCanonicalSeedField(&s, "FrameRate_Nominal", "Nominal frame rate");
      std::string text = MatroskaStreamDisplay("Frame rate", s);
      if (!text.empty()) text = nText + " FPS";
      ReplaceCanonicalSeedFill(&s, "FrameRate", nText, "Frame rate", text);
      changed = true;
    }
    if (!CanonicalSeedValue("FrameRate_Original_Num", &s)) {
      static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
          {"FrameRate", "Frame rate"},
          {"FrameRate_Nominal", "Nominal frame rate"},
          {"FrameRate_Original", "Original frame rate"},
      };
      for (size_t i = 0; i < 3; ++i) {
        const auto [key, label] = kPairs[i];
        std::string v = Value(s, key);
        if (const auto vf = ParseFloat(v)) {
          const double rounded = RoundVideoFrameRate(*vf);
          if (std::fabs(rounded - *vf) >= 0.000999999) {
            const std::string text3 = fmt::format("{:.3f}", rounded);
            std::string text = MatroskaStreamDisplay(label, s);
            if (!text.empty()) text = text3 + " FPS";
            ReplaceCanonicalSeedFill(&s, key, text3, label, text);
            v = text3;
            changed = true;
          }
        }
        if (i > 0 && !v.empty() && v == Value(s, "FrameRate")) {
          ClearCanonicalSeedField(&s, key, label);
          changed = true;
        }
      }
    }
    const std::string r1 = Value(s, "FrameRate");
    if (r1 != r0) {
      const double f = ParseFloat(r1).value_or(0);
      const MatroskaRateRatio ratio = MatroskaFrameRateRatio(f);
      if (ratio.num < 1 || ratio.den < 1) {
        ClearCanonicalSeedField(&s, "FrameRate_Num", "");
        ClearCanonicalSeedField(&s, "FrameRate_Den", "");
      } else {
        ReplaceCanonicalSeedFill(&s, "FrameRate_Num", std::to_string(ratio.num), "", "");
        ReplaceCanonicalSeedFill(&s, "FrameRate_Den", std::to_string(ratio.den), "", "");
      }
      if (!MatroskaStreamDisplay("Frame rate", s).empty()) {
        std::string text;
        if (ratio.den > 1) {
          text = fmt::format("{} ({}/{}) FPS", r1, ratio.num, ratio.den);
        } else if (f > 0) {
          text = fmt::format("{:.3f} FPS", f);
        }
        ReplaceCanonicalSeedText(&s, "Frame rate", text);
      }
      double b = ParseFloat(Value(s, "BitRate")).value_or(0);
      if (b == 0) b = ParseFloat(Value(s, "BitRate_Nominal")).value_or(0);
      const uint64_t w = ParseUint(Value(s, "Width")).value_or(0);
      const uint64_t h = ParseUint(Value(s, "Height")).value_or(0);
      const std::string x = FormatBitsPerPixelFrame(w, h, b, f);
      if (!x.empty()) {
        if (CanonicalSeedValue("Bits-(Pixel*Frame)", &s)) {
          ReplaceCanonicalSeedFill(&s, "Bits-(Pixel*Frame)", x, "Bits/(Pixel*Frame)", x);
        } else {
          ReplaceCanonicalSeedText(&s, "Bits/(Pixel*Frame)", x);
        }
      }
      changed = true;
    }
    if (changed) RefreshCanonicalCompatibilitySnapshot(&s);
    if (firstVideo == nullptr) firstVideo = &s;
  }
  if (general == nullptr || firstVideo == nullptr) return;
  const std::string g = Value(*firstVideo, "FrameRate");
  ClearCanonicalSeedField(general, "FrameRate", "Frame rate");
  std::erase_if(general->Fields, [](const Field& f) { return f.Name == "Frame rate"; });
  if (!g.empty()) {
    ReplaceCanonicalSeedFill(general, "FrameRate", g, "Frame rate", g + " FPS");
    general->Fields.push_back({"Frame rate", g + " FPS"});
  }
}

}  // namespace strev::mediaanalyzer
