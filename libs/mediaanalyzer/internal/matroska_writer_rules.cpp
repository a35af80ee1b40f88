#include "mediaanalyzer/internal/matroska_writer_rules.h"

#include <cmath>
#include <fmt/format.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_tracks.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace matroska_writer_rules_detail {

std::string Scalar(const Stream& s, std::string_view key) { return MatroskaStreamScalar(key, s); }

std::optional<double> Positive(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const auto v = ParseFloat(text);
  if (!v || !(*v > 0)) return std::nullopt;
  return v;
}

bool Whole(double r) { return std::fabs(r - RoundHalfAwayFromZero(r)) < 1e-9; }

void Fill(Stream& s, std::string_view key, std::string_view value) { ReplaceCanonicalSeedFill(&s, key, value, "", ""); }

void Unset(Stream& s, std::string_view name) {
  if (s.matroskaDeferredFacts) s.matroskaDeferredFacts->Unset(name);
}

}  // namespace matroska_writer_rules_detail

MatroskaWriterClasses ClassifyMatroskaWriter(std::string_view app, const std::vector<Stream>& streams) {
  MatroskaWriterClasses c;
  c.handBrake = app.starts_with("HandBrake ");
  c.handBrake133 = app.starts_with("HandBrake 1.3.3 ");
  c.lavf = app.starts_with("Lavf");
  c.oldLavf = app.starts_with("Lavf56.") || app.starts_with("Lavf57.");
  c.lavf5845100 = app == "Lavf58.45.100";
  c.lavf5927100 = app == "Lavf59.27.100";
  c.lavfOrMkvmerge63 = c.lavf || app.starts_with("mkvmerge v63.");
  c.oldMkvmerge = app.starts_with("mkvmerge v2.") || app.starts_with("mkvmerge v3.2.");
  c.mkvmerge22 = app.starts_with("mkvmerge v2.2.");
  if (c.handBrake) {
    for (const Stream& s : streams) {
      if (s.Kind == kKindVideo && MatroskaStreamScalar("Format", s) == "HEVC") c.handBrakeHEVC = true;
    }
  }
  c.durationRewrite = (c.handBrake && !c.handBrakeHEVC) || c.oldLavf;
  return c;
}

void ReplaceMatroskaDurationProjection(Stream* stream, std::string_view seconds, int decimals) {
  const auto ms = DecimalSecondsToMilliseconds(seconds);
  if (!ms || stream == nullptr) return;
  ReplaceCanonicalSeedProjection(stream, "Duration", *ms, seconds, "", "");
  if (decimals != 0) SetCanonicalSeedStructuredDecimals(stream, "Duration", static_cast<uint8_t>(decimals));
}

void ApplyLegacyMatroskaFrameRateRatio(std::string_view app, std::vector<Stream>& streams) {
  using namespace matroska_writer_rules_detail;
  const MatroskaWriterClasses c = ClassifyMatroskaWriter(app, streams);
  if (!c.oldMkvmerge && !c.lavf) return;
  for (Stream& s : streams) {
    if (s.Kind != kKindVideo) continue;
    if (c.lavf) {
      const MatroskaRate duration = MatroskaStreamDurationSeconds(s);
      const auto rate = Positive(Scalar(s, "FrameRate"));
      if (duration.ok && duration.value > 0 && rate) {
        Fill(s, "FrameCount", fmt::format("{:.0f}", RoundHalfAwayFromZero(duration.value * *rate)));
      }
      continue;
    }
    if (!CanonicalSeedJSONOnlyValue("FrameRate_Num", &s)) {
      ClearCanonicalSeedField(&s, "FrameRate_Num", "");
      ClearCanonicalSeedField(&s, "FrameRate_Den", "");
    }
    if (std::fabs(MatroskaCarryOf(s).h264SPS.FrameRate - 23.976) <= 1e-9) {
      Fill(s, "FrameRate_Num", "23976");
      Fill(s, "FrameRate_Den", "1000");
    } else if (c.mkvmerge22) {
      if (const auto n = Positive(Scalar(s, "FrameRate")); n && Whole(*n)) {
        Fill(s, "FrameRate_Num", fmt::format("{:.0f}", RoundHalfAwayFromZero(*n)));
        Fill(s, "FrameRate_Den", "1");
      }
    }
  }
}

void ApplyMatroskaWriterRules(std::string_view app, Stream* general, std::vector<Stream>& streams) {
  using namespace matroska_writer_rules_detail;
  const MatroskaWriterClasses c = ClassifyMatroskaWriter(app, streams);
  for (Stream& s : streams) {
    const bool video = s.Kind == kKindVideo;
    if (video && MatroskaStreamDisplay("Format", s) == "HEVC" &&
        MatroskaStreamDisplay("Encoding settings", s).find(" / sar=1 / ") != std::string::npos) {
      const auto w = Positive(Scalar(s, "Width"));
      const auto h = Positive(Scalar(s, "Height"));
      if (w && h) {
        OverrideCanonicalSeedStructured(&s, "PixelAspectRatio", "1.000");
        OverrideCanonicalSeedStructured(&s, "DisplayAspectRatio", fmt::format("{:.3f}", *w / *h));
      }
    }
    if (c.lavfOrMkvmerge63 && s.Kind == kKindAudio && Scalar(s, "Format_Settings_PS") == "No (Explicit)") {
      ClearCanonicalSeedField(&s, "Format_Settings_PS", "");
    }
    if (c.handBrake133 && video && Scalar(s, "FrameRate_Mode_Original") == "VFR") {
      static constexpr std::string_view kDropped[] = {"Duration",      "FrameCount",    "FrameRate",
                                                      "FrameRate_Num", "FrameRate_Den", "FrameRate_Mode_Original",
                                                      "Standard"};
      for (std::string_view name : kDropped) Unset(s, name);
      ClearCanonicalSeedField(&s, "Duration", "Duration");
      ClearCanonicalSeedField(&s, "FrameCount", "");
      ClearCanonicalSeedField(&s, "FrameRate", "Frame rate");
      ClearCanonicalSeedField(&s, "FrameRate_Num", "");
      ClearCanonicalSeedField(&s, "FrameRate_Den", "");
      ClearCanonicalSeedField(&s, "FrameRate_Mode_Original", "");
      ClearCanonicalSeedField(&s, "Standard", "Standard");
      ReplaceCanonicalSeedFill(&s, "FrameRate_Mode", "VFR", "Frame rate mode", "Variable");
      if (general != nullptr) ClearCanonicalSeedField(general, "FrameCount", "");
      continue;
    }
    if (c.durationRewrite && video && !s.mkvTagDuration) {
      const auto count = Positive(Scalar(s, "FrameCount"));
      const auto rate = Positive(Scalar(s, "FrameRate"));
      if (count && rate) ReplaceMatroskaDurationProjection(&s, fmt::format("{:.3f}", *count / *rate), 3);
      if (c.handBrake) ClearCanonicalSeedField(&s, "Standard", "Standard");
    }
    if (c.lavf && video) {
      if (c.lavf5845100) ClearCanonicalSeedField(&s, "Standard", "Standard");
      const auto n = Positive(Scalar(s, "FrameRate"));
      if (n && Whole(*n) && Scalar(s, "FrameRate_Mode_Original") != "VFR") {
        Fill(s, "FrameRate_Num", fmt::format("{:.0f}", RoundHalfAwayFromZero(*n)));
        Fill(s, "FrameRate_Den", "1");
      }
    }
    if ((c.durationRewrite || c.lavf5927100) && (video || s.Kind == kKindAudio) && !s.mkvTagDuration) {
      const auto d = Positive(ProjectedCanonicalSeedValue("Duration", &s).value_or(""));
      if (d) ReplaceMatroskaDurationProjection(&s, fmt::format("{:.3f}", *d), 3);
    }
    if (c.lavf5927100 && video) {
      const std::string bitRate = Scalar(s, "BitRate");
      if (!bitRate.empty() && Scalar(s, "StreamSize").empty()) {
        if (const auto b = Positive(bitRate)) {
          ReplaceCanonicalSeedFill(&s, "BitRate_Nominal", bitRate, "Nominal bit rate", FormatBitrate(*b));
          Unset(s, "BitRate");
          ClearCanonicalSeedField(&s, "BitRate", "Bit rate");
        }
      }
    }
  }
  NormalizeMatroskaDeclaredFrameRates(streams);
  NormalizeMatroskaMPEG4VisualSettings(streams);
}

void NormalizeMatroskaDeclaredFrameRates(std::vector<Stream>& streams) {
  using namespace matroska_writer_rules_detail;
  for (Stream& s : streams) {
    if (s.Kind != kKindVideo) continue;
    std::string mode = Scalar(s, "FrameRate_Mode");
    for (char& ch : mode) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if ((mode != "CFR" && mode != "CONSTANT") || !Scalar(s, "FrameRate_Original").empty()) continue;
    const auto n = Positive(Scalar(s, "FrameRate_Num"));
    const auto d = Positive(Scalar(s, "FrameRate_Den"));
    const auto f = Positive(Scalar(s, "FrameRate"));
    if (!n || !d || !f || std::fabs(*f - *n / *d) > 0.01) continue;
    ReplaceCanonicalSeedFill(&s, "FrameRate", fmt::format("{:.3f}", *n / *d), "Frame rate",
                             fmt::format("{:.3f} FPS", *n / *d));
  }
}

void NormalizeMatroskaMPEG4VisualSettings(std::vector<Stream>& streams) {
  using namespace matroska_writer_rules_detail;
  for (Stream& s : streams) {
    if (s.Kind != kKindVideo || Scalar(s, "Format") != "MPEG-4 Visual") continue;
    if (Scalar(s, "Format_Settings_GMC").starts_with("No") ||
        MatroskaStreamDisplay("Format settings, GMC", s).starts_with("No")) {
      ReplaceCanonicalSeedFill(&s, "Format_Settings_GMC", "0", "Format settings, GMC", "No");
    }
  }
}

}  // namespace strev::mediaanalyzer
