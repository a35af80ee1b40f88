// Statistics tags written into the Matroska streams: extras, source medium, encoded date, and
// the trusted numbers (durations with the tag's precision, counts, rates, sizes).
#include "mediaanalyzer/internal/matroska_tag_stats_apply.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "base/strings.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_tracks.h"
#include "mediaanalyzer/internal/matroska_video_rates.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace {

std::optional<int64_t> TagApplyInt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<double> TagApplyDouble(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

const MatroskaTagStats& RecordOf(const MatroskaTagStatsMap& tags, uint64_t uid) {
  static const MatroskaTagStats kNone;
  const auto it = tags.find(uid);
  return it == tags.end() ? kNone : it->second;
}

void InsertExtraBefore(Stream& s, std::string_view before, std::string key, std::string value) {
  InsertCanonicalSeedObjectMembersBefore(&s, "extra", before,
                                         {StructuredMember{std::move(key), StructuredNode::String(std::move(value))}});
}

void FillBitRate(Stream& s, int64_t x) {
  ReplaceCanonicalSeedFill(&s, "BitRate", std::to_string(x), "Bit rate", FormatBitrate(static_cast<double>(x)));
}

bool AACRule(const Stream& s) {
  const std::string codec = MatroskaStreamDisplay("Codec ID", s);
  return MatroskaStreamDisplay("Format", s).find("AAC") != std::string::npos ||
         (codec.size() >= 5 && codec.starts_with("A_AAC"));
}

// Seconds × 10^9 without overflow: the product is clamped before the conversion.
int64_t SecondsToNs(double seconds) { return ClampToInt64(RoundHalfAwayFromZero(seconds * 1e9)); }

void PassOne(Stream& s, const MatroskaTagStats& r, MatroskaStatsMap& local) {
  if (!r.extras.empty()) {
    const StructuredNode node = StructuredObjectFromKVs(r.extras);
    PrependCanonicalSeedObjectMembers(&s, "extra", node.Object);
    if (CanonicalSeedStructuredNode(&s, "extra") == nullptr) {
      AppendCanonicalSeedObjectMembers(&s, "extra", node.Object);
    }
    for (const JsonKV& kv : r.extras) {
      if (kv.Key == "Statistics_Tags_Issue") {
        ReplaceCanonicalSeedText(&s, "Statistics Tags Issue", kv.Val);
      } else if (kv.Key.size() >= 10 && kv.Key.starts_with("FromStats_")) {
        ReplaceCanonicalSeedText(&s, kv.Key, kv.Val);
      }
    }
  }
  if (r.hasEncodedDate && !r.encodedDate.empty()) {
    ReplaceCanonicalSeedFill(&s, "Encoded_Date", r.encodedDate, "Encoded date", r.encodedDate);
  }
  if (r.hasSource && !r.source.empty()) {
    ReplaceCanonicalSeedText(&s, "Source", r.source);
    InsertExtraBefore(s, "MD5_Unencoded", "Source", r.source);
  }
  if (r.hasSourceID && r.sourceID > 0) {
    std::string id;
    std::string medium;
    if (r.sourceID <= 0xFFFF) {
      id = std::to_string(r.sourceID);
      medium = ToLower(r.source).find("dvd") != std::string::npos ? "DVD-Video" : "Blu-ray";
    } else {
      const int64_t low = r.sourceID & 0xFF;
      const int64_t next = (r.sourceID >> 8) & 0xFF;
      id = (low == 0xBD && next != 0) ? fmt::format("{}-{}", low, next) : std::to_string(low);
      medium = "DVD-Video";
    }
    InsertCanonicalSeedTextBefore(&s, "Original source medium", medium, {"Source"});
    InsertCanonicalSeedTextBefore(&s, "Original source medium ID", id, {"Source"});
    ReplaceCanonicalSeedFill(&s, "OriginalSourceMedium_ID", id, "", "");
    InsertExtraBefore(s, "Source", "OriginalSourceMedium", medium);
  }
  if (!r.trusted) return;
  s.mkvTagFrameCount = r.hasFrameCount && r.frameCount > 0;
  s.mkvTagDuration = r.hasDuration && r.durationSeconds > 0;
  s.mkvBareTagDuration = s.mkvTagDuration && r.bareDuration;
  const uint64_t track = StreamTrackNumber(s);
  if (track == 0) return;
  MatroskaTrackStats st;
  bool any = false;
  if (r.hasDataBytes && r.dataBytes > 0) st.dataBytes = r.dataBytes, any = true;
  if (r.hasFrameCount && r.frameCount > 0) st.blockCount = r.frameCount, any = true;
  if (r.hasDuration && r.durationSeconds > 0) {
    st.hasTime = true;
    st.minTimeNs = 0;
    st.maxTimeNs = SecondsToNs(r.durationSeconds);
    any = true;
  }
  if (any) local[track] = st;
}

void PassTwo(Stream& s, const MatroskaTagStats& r) {
  const std::string format = MatroskaStreamDisplay("Format", s);
  const bool frameCount = r.hasFrameCount && r.frameCount > 0;
  if ((format == "TrueHD" || format == "Opus" || format == "MPEG Audio" || format == "PCM" ||
       format.starts_with("AAC") || format.starts_with("DTS")) &&
      frameCount) {
    ReplaceCanonicalSeedFill(&s, "FrameCount", std::to_string(r.frameCount), "", "");
  }
  if (!r.hasDuration || !(r.durationSeconds > 0)) return;
  const double d = r.durationSeconds;
  const int precision = std::clamp(r.durationPrec, 3, 9);
  const std::string secs = fmt::format("{:.{}f}", d, precision);
  if (const auto ms = DecimalSecondsToMilliseconds(secs)) {
    ReplaceCanonicalSeedProjection(&s, "Duration", *ms, secs, "", "");
  }
  if (s.Kind == "Video" && frameCount) {
    MatroskaRate rate = MatroskaStatisticsFrameRate(r.frameCount, MatroskaCarryOf(s).defaultDuration, d);
    double value = rate.value;
    if (!rate.ok && format == "VP9") value = TagApplyDouble(MatroskaStreamScalar("FrameRate", s)).value_or(0);
    if (value > 0) {
      const MatroskaRateRatio ratio = MatroskaFrameRateRatio(value);
      const std::string display =
          ratio.num > 0 && ratio.den > 0
              ? FormatFrameRateRatio(static_cast<uint32_t>(std::min<int64_t>(ratio.num, UINT32_MAX)),
                                     static_cast<uint32_t>(std::min<int64_t>(ratio.den, UINT32_MAX)))
              : fmt::format("{:.3f} FPS", value);
      ReplaceCanonicalSeedFill(&s, "FrameRate", fmt::format("{:.3f}", value), "Frame rate", display);
      ClearCanonicalSeedField(&s, "FrameRate_Num", "");
      ClearCanonicalSeedField(&s, "FrameRate_Den", "");
      if (ratio.num > 0 && ratio.den > 0) {
        ReplaceCanonicalSeedFill(&s, "FrameRate_Num", std::to_string(ratio.num), "", "");
        ReplaceCanonicalSeedFill(&s, "FrameRate_Den", std::to_string(ratio.den), "", "");
      }
    }
  }
  const int64_t sr = TagApplyInt(MatroskaStreamScalar("SamplingRate", s)).value_or(0);
  const auto samples = [&]() { return ClampToInt64(RoundHalfEven(static_cast<double>(sr) * d)); };
  if (format == "FLAC" && sr > 0) {
    const int64_t n = samples();
    if (n > 0) {
      ReplaceCanonicalSeedFill(&s, "SamplingCount", std::to_string(n), "", "");
      if (const auto k = TagApplyInt(MatroskaStreamScalar("SamplesPerFrame", s)); k && *k > 0) {
        ReplaceCanonicalSeedFill(&s, "FrameCount", std::to_string(n / *k + (n % *k != 0 ? 1 : 0)), "", "");
      }
    }
  }
  if ((format.starts_with("AAC") || format == "Opus") && sr > 0) {
    const int64_t n = samples();
    if (n > 0) {
      ReplaceCanonicalSeedFill(&s, "SamplingCount", std::to_string(n), "", "");
      if (format == "Opus" && frameCount) {
        const double q = static_cast<double>(n) / static_cast<double>(r.frameCount);
        const double k = RoundHalfAwayFromZero(q);
        if (std::fabs(q - k) <= 0.01 && k > 0) {
          ReplaceCanonicalSeedFill(&s, "SamplesPerFrame", fmt::format("{}", ClampToInt64(k)), "", "");
          ReplaceCanonicalSeedFill(&s, "FrameRate", fmt::format("{:.3f}", static_cast<double>(sr) / k), "", "");
        } else {
          ReplaceCanonicalSeedFill(&s, "SamplesPerFrame", "960", "", "");
          ReplaceCanonicalSeedFill(&s, "FrameRate", fmt::format("{:.3f}", static_cast<double>(r.frameCount) / d), "",
                                   "");
        }
      }
    }
  }
  if (format == "MPEG Audio" || format == "PCM") {
    if (format == "PCM" && frameCount) {
      ReplaceCanonicalSeedFill(&s, "FrameRate", fmt::format("{:.3f}", static_cast<double>(r.frameCount) / d), "", "");
    }
    if (sr > 0) {
      if (const int64_t n = samples(); n > 0) ReplaceCanonicalSeedFill(&s, "SamplingCount", std::to_string(n), "", "");
    }
    if (format == "MPEG Audio" && !MatroskaStreamScalar("BitRate", s).empty()) {
      ReplaceCanonicalSeedProjection(&s, "BitRate_Mode", "Constant", "CBR", "Bit rate mode", "Constant");
    }
  }
}

void PassThree(Stream& s, const MatroskaTagStats& r) {
  const int64_t b = r.bitRate;
  const std::string format = MatroskaStreamDisplay("Format", s);
  if (s.Kind == "Text") return FillBitRate(s, b);
  if (s.Kind == "Audio") {
    if (format == "TrueHD" || format.starts_with("MLP FBA")) return FillBitRate(s, b);
    if (format.starts_with("AAC")) {
      int64_t x = b;
      if (s.matroskaDeferredFacts) {
        if (const auto v = TagApplyInt(s.matroskaDeferredFacts->Value("BitRate")); v && *v > 0) x = *v;
      }
      return FillBitRate(s, NormalizeAACBitRate(x));
    }
    const auto stored = TagApplyInt(MatroskaStreamScalar("BitRate", s));
    if (StreamBitRateMode(s) == "Constant") return FillBitRate(s, stored && *stored > 0 ? *stored : b);
    const auto size = TagApplyInt(MatroskaStreamScalar("StreamSize", s));
    const auto projected = ProjectedCanonicalSeedValue("Duration", &s);
    const auto seconds = projected ? TagApplyDouble(*projected) : std::nullopt;
    if (size && *size > 0 && seconds && *seconds > 0) {
      int64_t x = ClampToInt64(std::floor(8.0 * static_cast<double>(*size) / *seconds + 0.000000001));
      if (x > 0) {
        if (AACRule(s)) x = NormalizeAACBitRate(x);
        return FillBitRate(s, x);
      }
    }
    if (stored && *stored > 0) return FillBitRate(s, *stored);
    return FillBitRate(s, AACRule(s) ? NormalizeAACBitRate(b) : b);
  }
  if (s.Kind == "Video") {
    ApplyMatroskaMeasuredVideoBitRate(s, b);
    const uint64_t w = ParsePixels(MatroskaStreamScalar("Width", s));
    const uint64_t h = ParsePixels(MatroskaStreamScalar("Height", s));
    const MatroskaRate rate = MatroskaCanonicalFrameRate(s);
    const auto stored = TagApplyInt(MatroskaStreamScalar("BitRate", s));
    const int64_t used = stored && *stored > 0 ? *stored : b;
    const std::string bpp = FormatBitsPerPixelFrame(w, h, static_cast<double>(used), rate.value);
    if (!bpp.empty()) ReplaceCanonicalSeedText(&s, "Bits/(Pixel*Frame)", bpp);
  }
}

}  // namespace

uint64_t StreamTrackUID(const Stream& stream) {
  return ParseMatroskaTrackID(MatroskaStreamScalar("UniqueID", stream));
}

bool ApplyMatroskaTagStats(std::vector<Stream>& streams, const MatroskaTagStatsMap& tags, int64_t fileSize) {
  if (tags.empty()) return false;
  MatroskaStatsMap local;
  for (Stream& s : streams) {
    const uint64_t uid = StreamTrackUID(s);
    if (uid != 0) PassOne(s, RecordOf(tags, uid), local);
  }
  if (!local.empty()) ApplyMatroskaStats(streams, local, fileSize);
  for (Stream& s : streams) {
    if (s.Kind != "Video" && s.Kind != "Audio") continue;
    const uint64_t uid = StreamTrackUID(s);
    if (uid == 0) continue;
    const MatroskaTagStats& r = RecordOf(tags, uid);
    if (r.trusted) PassTwo(s, r);
  }
  for (Stream& s : streams) {
    const uint64_t uid = StreamTrackUID(s);
    if (uid == 0) continue;
    const MatroskaTagStats& r = RecordOf(tags, uid);
    if (r.trusted && r.hasBitRate && r.bitRate > 0) PassThree(s, r);
  }
  return MatroskaHasCompleteTagStats(streams, tags);
}

bool MatroskaHasCompleteTagStats(const std::vector<Stream>& streams, const MatroskaTagStatsMap& tags) {
  bool considered = false;
  for (const Stream& s : streams) {
    if (s.Kind != "Video" && s.Kind != "Audio" && s.Kind != "Text") continue;
    considered = true;
    const uint64_t uid = StreamTrackUID(s);
    if (uid == 0) return false;
    const MatroskaTagStats& r = RecordOf(tags, uid);
    if (!r.trusted || !r.hasDataBytes || r.dataBytes <= 0) return false;
    const bool duration = r.hasDuration && r.durationSeconds > 0;
    if (r.expectsDuration && !duration) return false;
    if (!duration) {
      if ((s.Kind == "Text" || s.Kind == "Video") && !(r.hasFrameCount && r.frameCount > 0)) return false;
      if (s.Kind == "Audio" && !(r.hasBitRate && r.bitRate > 0)) return false;
    }
  }
  return considered;
}

}  // namespace strev::mediaanalyzer
