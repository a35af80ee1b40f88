#include "mediaanalyzer/internal/matroska_finish.h"

#include <cmath>
#include <fmt/format.h>
#include <map>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_encoders.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_tag_fields.h"
#include "mediaanalyzer/internal/matroska_tag_stats_apply.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace matroska_finish_detail {

std::string Scalar(const Stream& s, std::string_view key) { return MatroskaStreamScalar(key, s); }
std::string Projected(const Stream& s, std::string_view key) {
  return ProjectedCanonicalSeedValue(key, &s).value_or("");
}
std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return ParseFloat(text);
}

void SetDuration(Stream& s, const std::string& text, int decimals) {
  if (const auto ms = DecimalSecondsToMilliseconds(text)) {
    ReplaceCanonicalSeedProjection(&s, "Duration", *ms, text, "", "");
    SetCanonicalSeedStructuredDecimals(&s, "Duration", static_cast<uint8_t>(decimals));
  }
}

void SetConstant(Stream& s, double rate) {
  ReplaceCanonicalSeedFill(&s, "BitRate", fmt::format("{:.0f}", RoundHalfAwayFromZero(rate)), "Bit rate",
                           FormatBitrate(rate));
  ReplaceCanonicalSeedProjection(&s, "BitRate_Mode", "Constant", "CBR", "Bit rate mode", "Constant");
}

int FractionDigits(const std::string& text) {
  const size_t dot = text.find('.');
  return dot == std::string::npos ? -1 : static_cast<int>(text.size() - dot - 1);
}

}  // namespace matroska_finish_detail

std::string FormatMatroskaTagEncodedDate(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.empty()) return {};
  return std::string(text) + " UTC";
}

void ApplyMatroskaBareTagDurationCorrection(MatroskaParseResult& result) {
  using namespace matroska_finish_detail;
  for (Stream& s : result.streams) {
    if (s.Kind != kKindVideo) continue;
    const auto it = result.tagStats.find(StreamTrackUID(s));
    if (it == result.tagStats.end() || !it->second.bareDuration || !it->second.hasDuration) continue;
    const MatroskaTagStats& st = it->second;
    const double delay = Number(Scalar(s, "Delay")).value_or(0);
    const double seconds = st.durationSeconds - delay;
    if (st.durationSeconds <= 0 || seconds <= 0) continue;
    if (const auto rate = Number(Scalar(s, "FrameRate")); rate && *rate > 0) {
      const double frames = RoundHalfAwayFromZero(*rate * seconds);
      if (frames < 1) continue;
      ReplaceCanonicalSeedFill(&s, "FrameCount", fmt::format("{:.0f}", frames), "", "");
    }
    const int precision = std::clamp(st.durationPrec, 3, 9);
    SetDuration(s, fmt::format("{:.{}f}", seconds, precision), precision);
  }
}

void DeriveMatroskaVideoDurationsFromFrames(std::vector<Stream>& streams) {
  using namespace matroska_finish_detail;
  for (Stream& s : streams) {
    if (s.Kind != kKindVideo || s.mkvTagFrameCount || s.mkvTagDuration) continue;
    const std::string count = Scalar(s, "FrameCount"), rateText = Scalar(s, "FrameRate");
    const std::string projected = Projected(s, "Duration");
    if (count.empty() || rateText.empty() || !(projected.empty() || FractionDigits(projected) == 3)) continue;
    const auto n = ParseInt(count);
    const auto rate = Number(rateText);
    if (!n || *n <= 0 || !rate || *rate <= 0) continue;
    const double ms = RoundHalfAwayFromZero(static_cast<double>(*n) * 1000 / *rate);
    if (ms <= 0) continue;
    SetDuration(s, fmt::format("{:.3f}", ms / 1000), 3);
  }
}

void DeriveMatroskaAudioFrameCounts(std::vector<Stream>& streams) {
  using namespace matroska_finish_detail;
  for (Stream& s : streams) {
    if (s.Kind != kKindAudio || !Scalar(s, "FrameCount").empty()) continue;
    std::string format = Scalar(s, "Format");
    while (!format.empty() && std::isspace(static_cast<unsigned char>(format.back()))) format.pop_back();
    while (!format.empty() && std::isspace(static_cast<unsigned char>(format.front()))) format.erase(0, 1);
    for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (format.starts_with("AAC")) continue;
    const auto duration = Number(Projected(s, "Duration"));
    const auto rate = Number(Scalar(s, "FrameRate"));
    if (!duration || *duration <= 0 || !rate || *rate <= 0) continue;
    const double product = *duration * *rate;
    const double x = RoundHalfAwayFromZero(product);
    if (std::fabs(product - x) > 0.001) continue;
    if (format.starts_with("DTS") || format == "AC-3" || format == "E-AC-3") continue;
    ReplaceCanonicalSeedFill(&s, "FrameCount", fmt::format("{:.0f}", x), "", "");
  }
}

void NormalizeMatroskaMPEGVideoBitRateModes(std::vector<Stream>& streams) {
  using namespace matroska_finish_detail;
  for (Stream& s : streams) {
    if (s.Kind != kKindVideo || Scalar(s, "Format") != "MPEG Video") continue;
    const auto b = Number(Scalar(s, "BitRate"));
    const auto m = Number(Scalar(s, "BitRate_Maximum"));
    if (!b || !m || *b <= 0 || *m <= 0 || std::fabs(*b - *m) / *m > 0.001) continue;
    SetConstant(s, *m);
    ClearCanonicalSeedField(&s, "BitRate_Maximum", "Maximum bit rate");
  }
}

void NormalizeMatroskaMPEGAudioBitRates(std::vector<Stream>& streams) {
  using namespace matroska_finish_detail;
  static constexpr int kNominal[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  for (Stream& s : streams) {
    if (s.Kind != kKindAudio || Scalar(s, "CodecID") != "A_MPEG/L2") continue;
    const auto b = ParseInt(Scalar(s, "BitRate"));
    if (!b || *b <= 0) continue;
    int64_t best = 0;
    for (int k : kNominal) {
      const int64_t n = int64_t{k} * 1000;
      if (best == 0 || std::llabs(*b - n) < std::llabs(*b - best)) best = n;
    }
    if (static_cast<double>(std::llabs(*b - best)) / static_cast<double>(best) <= 0.01) {
      SetConstant(s, static_cast<double>(best));
    }
  }
}

void NormalizeMatroskaAV1FrameRateRatios(std::vector<Stream>& streams) {
  using namespace matroska_finish_detail;
  for (Stream& s : streams) {
    if (s.Kind != kKindVideo || Scalar(s, "CodecID") != "V_AV1") continue;
    const auto num = Number(Scalar(s, "FrameRate_Num"));
    const auto den = Number(Scalar(s, "FrameRate_Den"));
    const auto count = Number(Scalar(s, "FrameCount"));
    const auto dur = Number(Projected(s, "Duration"));
    if (!num || !den || !count || !dur || *num <= 0 || *den <= 0 || *count <= 0 || *dur <= 0) continue;
    const double ratio = *num / *den;
    const double off = std::fabs(*count / *dur - ratio) / ratio;
    if (!(off <= 0.000001)) {
      ClearCanonicalSeedField(&s, "FrameRate_Num", "");
      ClearCanonicalSeedField(&s, "FrameRate_Den", "");
    }
  }
}

void NormalizeMatroskaAACExplicitPS(std::vector<Stream>& streams) {
  using namespace matroska_finish_detail;
  for (Stream& s : streams) {
    if (s.Kind == kKindAudio && Scalar(s, "Format_Settings_PS") == "No (Explicit)" && !Scalar(s, "BitRate").empty()) {
      ClearCanonicalSeedField(&s, "Format_Settings_PS", "");
    }
  }
}

void ApplyMatroskaFallbackTypeOrderXMLCompatibility(std::vector<Stream>& streams) {
  using namespace matroska_finish_detail;
  std::map<std::string, int> perKind;
  for (const Stream& s : streams) ++perKind[s.Kind];
  for (Stream& s : streams) {
    const std::string format = Scalar(s, "Format");
    if (perKind[s.Kind] > 1 && (format == "Audio" || format == "Video")) s.canonicalPolicy.HideTypeOrderXML = true;
  }
}

void RunMatroskaFinishing(MatroskaParseResult& result, int64_t size) {
  using namespace matroska_finish_detail;
  MatroskaTagStatsMap trimmed;
  for (const auto& [uid, st] : result.tagStats) {
    if (!st.trusted || !(st.hasDuration || st.hasFrameCount || st.hasDataBytes || st.hasBitRate)) continue;
    MatroskaTagStats copy = st;
    copy.source.clear();
    copy.hasSource = false;
    copy.sourceID = 0;
    copy.hasSourceID = false;
    copy.encodedDate.clear();
    copy.hasEncodedDate = false;
    copy.extras.clear();
    trimmed[uid] = std::move(copy);
  }
  if (!trimmed.empty()) ApplyMatroskaTagStats(result.streams, trimmed, size);
  ApplyMatroskaBareTagDurationCorrection(result);
  DeriveMatroskaVideoDurationsFromFrames(result.streams);
  DeriveMatroskaAudioFrameCounts(result.streams);
  DeriveCBRAudioStreamSizes(result.streams, size);
  ApplyMatroskaTrackTags(result.streams, result.scopedTags.tracks);
  NormalizeMatroskaMPEGVideoBitRateModes(result.streams);
  NormalizeMatroskaMPEGAudioBitRates(result.streams);
  NormalizeMatroskaAV1FrameRateRatios(result.streams);
  NormalizeMatroskaAACExplicitPS(result.streams);
  for (Stream& s : result.streams) {
    if (Scalar(s, "Format") != "FLAC") continue;
    std::string library = MatroskaStreamDisplay("Writing library", s);
    if (library.empty()) library = Scalar(s, "Encoded_Library");
    NormalizeMatroskaLavcFLAC(&s, library);
    if (Scalar(s, "BitRate").empty() && Scalar(s, "StreamSize").empty()) {
      ClearCanonicalSeedField(&s, "FrameCount", "");
      ClearCanonicalSeedField(&s, "FrameRate", "");
      ClearCanonicalSeedField(&s, "SamplesPerFrame", "");
    }
  }
}

}  // namespace strev::mediaanalyzer
