// The geometry and timing facts of the Matroska video seeds: picture and stored sizes, aspect
// ratios, the frame rate with its rational form, the frame count and bits per pixel.
#include <fmt/format.h>

#include <cmath>

#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/matroska_video_rates.h"
#include "mediaanalyzer/internal/matroska_video_seeds.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {
namespace {

constexpr double kExact23976 = 24000.0 / 1001.0;
constexpr double kNominal23976 = 23.976;
constexpr double kTimingEqual = 1e-9;

bool RateNear(double a, double b, double tolerance) { return std::abs(a - b) < tolerance; }

bool ExactStandardFrameRate(double f) {
  static constexpr double kRates[] = {24, 25, 30, 50, 60, 24000.0 / 1001, 30000.0 / 1001, 60000.0 / 1001};
  for (const double r : kRates) {
    if (std::abs(f - r) <= kTimingEqual) return true;
  }
  return false;
}

std::string TimingRatioText(int64_t n, int64_t d) {
  return FormatFrameRateRatio(static_cast<uint32_t>(n), static_cast<uint32_t>(d));
}

}  // namespace

MatroskaVideoDimensions MatroskaCanonicalVideoDimensions(const MatroskaVideoCanonicalInput& in) {
  MatroskaVideoDimensions d;
  d.width = in.sps.Width != 0 ? in.sps.Width : in.video.pixelWidth;
  d.height = in.sps.Height != 0 ? in.sps.Height : in.video.pixelHeight;
  d.storedWidth = in.video.storedWidth != 0 ? in.video.storedWidth : in.sps.CodedWidth != 0 ? in.sps.CodedWidth : d.width;
  d.storedHeight =
      in.video.storedHeight != 0 ? in.video.storedHeight : in.sps.CodedHeight != 0 ? in.sps.CodedHeight : d.height;
  return d;
}

void ApplyMatroskaStaticVideoGeometry(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in) {
  MatroskaVideoDimensions dim = MatroskaCanonicalVideoDimensions(in);
  const uint64_t w = dim.width, h = dim.height;
  if (w > 0) {
    b.Fill("Width", std::to_string(w), "Width", FormatPixels(w));
    b.Structured("Sampled_Width", std::to_string(w));
  }
  if (h > 0) {
    b.Fill("Height", std::to_string(h), "Height", FormatPixels(h));
    b.Structured("Sampled_Height", std::to_string(h));
  }
  if (dim.storedWidth > 0 && dim.storedWidth != w) b.Structured("Stored_Width", std::to_string(dim.storedWidth));
  if (dim.storedHeight == h && h > 0 && in.codecID == "V_MPEG4/ISO/AVC" && h % 16 != 0) {
    dim.storedHeight = (h + 15) / 16 * 16;
  }
  if (dim.storedHeight > 0 && dim.storedHeight != h) b.Structured("Stored_Height", std::to_string(dim.storedHeight));
  if (w == 0 || h == 0) return;
  if (w == 720 && (h == 480 || h == 576)) {
    const char* standard = h == 480 ? "NTSC" : "PAL";
    b.Fill("Standard", standard, "Standard", standard);
  }
  const MatroskaVideoInfo& v = in.video;
  const double wh = static_cast<double>(w) / static_cast<double>(h);
  uint64_t dw = w, dh = h;
  if (v.displayWidth > 0 && v.displayHeight > 0 &&
      std::abs(wh - static_cast<double>(v.displayWidth) / static_cast<double>(v.displayHeight)) >= 0.005) {
    dw = v.displayWidth, dh = v.displayHeight;
  }
  const double r0 = static_cast<double>(dw) / static_cast<double>(dh);
  const H264SPSInfo& sps = in.sps;
  const bool sarCounts = sps.HasSAR && sps.SARWidth > 0 && sps.SARHeight > 0 && sps.SARWidth != sps.SARHeight;
  const double s = sarCounts ? static_cast<double>(sps.SARWidth) / sps.SARHeight : 1;
  if (sarCounts && (dim.storedWidth != w || dim.storedHeight != h) && v.displayWidthPresent && v.displayHeightPresent &&
      v.displayWidth > 0 && v.displayHeight > 0 &&
      std::abs(static_cast<double>(v.displayWidth) / static_cast<double>(v.displayHeight) - wh * s) > kTimingEqual) {
    b.Structured("PixelAspectRatio", FormatMatroskaRatio(v.displayWidth * h, v.displayHeight * w));
    b.Structured("PixelAspectRatio_Original", FormatMatroskaRatio(sps.SARWidth, sps.SARHeight));
    b.Fill("DisplayAspectRatio", FormatMatroskaRatio(v.displayWidth, v.displayHeight), "Display aspect ratio",
           FormatAspectRatio(v.displayWidth, v.displayHeight));
    b.Structured("DisplayAspectRatio_Original", FormatMatroskaRatio(w * sps.SARWidth, h * sps.SARHeight));
    return;
  }
  double t = sarCounts ? s : 1;
  double r = sarCounts ? wh * s : r0;
  const std::string display = sarCounts ? FormatAspectRatio(w * sps.SARWidth, h * sps.SARHeight) : FormatAspectRatio(dw, dh);
  if ((in.format == "AVC" || in.format == "HEVC") && std::abs(t - 1) < 0.005) {
    const auto parsed = ParseRatioFloat(display);
    if (in.format == "HEVC" && parsed && std::abs(*parsed - wh) >= 0.003) {
      r = *parsed;
      t = *parsed / wh;
    } else {
      r = wh;
      t = 1;
    }
  }
  std::string pixel = FormatJSONFloat(t), ratio = FormatJSONFloat(r);
  if (t == 1) pixel = "1.000", ratio = FormatMatroskaRatio(w, h);
  b.Structured("PixelAspectRatio", pixel);
  b.Fill("DisplayAspectRatio", ratio, "Display aspect ratio", display);
}

void ApplyMatroskaStaticVideoTiming(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in) {
  if (in.defaultDuration == 0) return;
  const H264SPSInfo& sps = in.sps;
  const double f = sps.FrameRate;
  const double fps = 1e9 / static_cast<double>(in.defaultDuration);
  const bool avc = in.codecID == "V_MPEG4/ISO/AVC", hevc = in.codecID == "V_MPEGH/ISO/HEVC";
  const bool spsFixed = sps.HasFixedFrameRate && sps.FixedFrameRate;
  b.Fill("FrameRate_Mode", "Constant", "Frame rate mode", "Constant");
  const FrameRateRatio rational = RationalizeFrameRate(fps);
  int64_t n = rational.Numerator, d = rational.Denominator;
  auto take = [&](MatroskaRateRatio ratio) { n = ratio.num, d = ratio.den; };
  if (avc) {
    if (spsFixed && f > 0) {
      take(MatroskaFrameRateRatio(f));
    } else {
      const float m = MatroskaSinglePrecisionFrameRate(in.defaultDuration, in.timestampScale);
      if (m > 0 && std::isfinite(m) && m < 9.2233720368547758e18f) take(MatroskaFrameRateRatio(m));
    }
  } else if (hevc && f > 0) {
    take(MatroskaFrameRateRatio(f));
  }
  std::string text = FormatFrameRate(fps);
  if (n > 0 && d > 0) text = TimingRatioText(n, d);
  if (in.hrdDiscarded) text = FormatFrameRate(fps);
  const bool spsSays24 = RateNear(f, 24, kTimingEqual) && RateNear(fps, kExact23976, 0.005);
  if (spsSays24) text = FormatFrameRate(kExact23976);
  if (f > 0 && std::abs(f - kNominal23976) >= kTimingEqual && std::abs(f - kNominal23976) < 0.001 &&
      std::abs(f - kExact23976) >= kTimingEqual) {
    text = FormatFrameRate(f);
  }
  const bool nominal =
      f > 0 && RateNear(f, kNominal23976, 0.001) && (in.hrdDiscarded || std::abs(fps - kExact23976) >= 0.001);
  const std::string value = FormatJSONFloat(nominal ? f : fps);
  bool accepted = true;
  if (avc && f > 0 && spsFixed) {
    accepted = (ExactStandardFrameRate(f) && (std::abs(f - fps) <= 1e-5 || std::abs(2 * f - fps) <= 1e-5)) || spsSays24;
  }
  const bool jsonOnly = avc && RateNear(f, kNominal23976, 0.001) && std::abs(f - kNominal23976) >= kTimingEqual &&
                        std::abs(f - kExact23976) >= kTimingEqual;
  if (accepted && spsSays24) {
    text = TimingRatioText(23976, 1000);
    b.Structured("FrameRate_Original", "24.000");
    n = 23976, d = 1000;
  }
  if (accepted && avc && RateNear(f, kExact23976, kTimingEqual)) {
    text = TimingRatioText(24000, 1001);
    n = 24000, d = 1001;
  }
  if (accepted && nominal) {
    text = TimingRatioText(23976, 1000);
    n = 23976, d = 1000;
  }
  if (in.hrdDiscarded || !accepted) text = FormatFrameRate(fps);
  b.Fill("FrameRate", value, "Frame rate", text);
  if (accepted && n > 0 && d > 0) {
    if (jsonOnly) {
      b.StructuredJSONOnly("FrameRate_Num", std::to_string(n));
      b.StructuredJSONOnly("FrameRate_Den", std::to_string(d));
    } else {
      b.DirectStructured("FrameRate_Num", std::to_string(n));
      b.DirectStructured("FrameRate_Den", std::to_string(d));
    }
  }
  if (sps.HasFixedFrameRate && !sps.FixedFrameRate) b.Structured("FrameRate_Mode_Original", "VFR");
  if (in.durationSeconds > 0) {
    const double rounded = std::round(fps * 1000) / 1000;
    b.Structured("FrameCount", fmt::format("{:.0f}", std::round(in.durationSeconds * rounded)));
  }
}

void ApplyMatroskaStaticVideoBitRateDensity(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in) {
  const MatroskaVideoDimensions dim = MatroskaCanonicalVideoDimensions(in);
  if (in.bitRate == 0 || in.defaultDuration == 0 || dim.storedWidth == 0 || dim.storedHeight == 0) return;
  b.Text("Bits/(Pixel*Frame)", FormatBitsPerPixelFrame(dim.storedWidth, dim.storedHeight,
                                                       static_cast<double>(in.bitRate),
                                                       1e9 / static_cast<double>(in.defaultDuration)));
}

}  // namespace strev::mediaanalyzer
