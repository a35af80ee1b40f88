// The container normalisation and the computed members of a track's structured member list.
#include <cmath>
#include <optional>

#include "base/strings.h"
#include "mediaanalyzer/internal/json_fields.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/numbers.h"

namespace strev::mediaanalyzer {

namespace {

// The value of the key's first member; empty when there is none.
std::string_view ValueOf(const std::vector<JsonKV>& members, std::string_view key) {
  for (const JsonKV& m : members) {
    if (m.Key == key) return m.Val;
  }
  return {};
}

bool IsSet(const std::vector<JsonKV>& members, std::string_view key) { return !ValueOf(members, key).empty(); }

// The key's value read as a number; empty or unreadable values count as 0.
double NumberOf(const std::vector<JsonKV>& members, std::string_view key) {
  return ParseFloat(ValueOf(members, key)).value_or(0);
}

// Gives the key's first member the value (its raw mark kept), or appends a plain member.
void Put(std::vector<JsonKV>& members, std::string_view key, std::string value) {
  for (JsonKV& m : members) {
    if (m.Key == key) {
      m.Val = std::move(value);
      return;
    }
  }
  members.push_back({std::string(key), std::move(value), false});
}

void NormalizeMatroskaVideo(std::vector<JsonKV>& members, bool preserve_display_ar) {
  const double w = NumberOf(members, "Width");
  const double h = NumberOf(members, "Height");
  if (!(w > 0) || !(h > 0)) return;
  double p = NumberOf(members, "PixelAspectRatio");
  if (!(p > 0)) p = 1;
  const double d = NumberOf(members, "DisplayAspectRatio");
  const double r = w / h;
  const std::string_view format = ValueOf(members, "Format");
  const bool hevc_kept = format == "HEVC" && d > 0 && std::fabs(d - r) >= 0.003;
  if (preserve_display_ar || !ValueOf(members, "ActiveFormatDescription").empty()) return;
  if (hevc_kept && std::fabs(p - 1) < 0.0005) return;
  if ((format == "AVC" || format == "HEVC") && std::fabs(p - 1) < 0.005) {
    Put(members, "PixelAspectRatio", "1.000");
    Put(members, "DisplayAspectRatio", FormatFixed(r, 3));
    return;
  }
  if (d > 0 && std::fabs(d - r * p) < 0.001) return;
  if (hevc_kept) return;
  if (format == "MPEG Video" && w == 720 && h == 576 && std::fabs(p - 1.067) < 0.0005) {
    Put(members, "DisplayAspectRatio", "1.333");
    return;
  }
  Put(members, "DisplayAspectRatio", FormatFixed(r * p, 3));
}

void NormalizeMP4Video(std::vector<JsonKV>& members) {
  const double w = NumberOf(members, "Width");
  const double h = NumberOf(members, "Height");
  const double p = NumberOf(members, "PixelAspectRatio");
  if (!(w > 0 && h > 0 && p > 0) || !(std::fabs(p - 1) > 0.0005)) return;
  const double a = w / h * p;
  Put(members, "DisplayAspectRatio", FormatFixed(a, 3));
  if (ValueOf(members, "DisplayAspectRatio_Original").empty()) {
    Put(members, "DisplayAspectRatio_Original", FormatFixed(std::trunc(a * 1000) / 1000, 3));
  }
}

int64_t Rounded(double v) { return TruncateToInt64(RoundHalfAwayFromZero(v)); }

bool ChannelPositionsWithheld(const std::vector<JsonKV>& members, std::string_view container, std::string_view format,
                              bool omit_derived_flac_layout) {
  const bool has_layout = IsSet(members, "ChannelLayout");
  if (container == "MPEG-PS" && format == "MPEG Audio") return true;
  if (container == "Matroska") {
    if (format == "FLAC" && !has_layout && omit_derived_flac_layout) return true;
    if ((format == "MPEG Audio" || format == "Vorbis" || format == "PCM") && !has_layout) return true;
  }
  return (container == "MPEG-TS" || container == "BDAV") && !has_layout;
}

}  // namespace

std::vector<JsonKV>& NormalizeContainerComputedJSON(std::string_view kind, std::vector<JsonKV>& members,
                                                    std::string_view container, bool preserve_display_ar) {
  if (kind != kKindVideo) return members;
  if (EqualFold(container, "Matroska")) {
    NormalizeMatroskaVideo(members, preserve_display_ar);
  } else if (EqualFold(container, "MPEG-4") || EqualFold(container, "QuickTime")) {
    NormalizeMP4Video(members);
  }
  return members;
}

std::vector<JsonKV> BuildJSONComputedFields(std::string_view kind, const std::vector<JsonKV>& members,
                                            std::string_view container, bool skip_frame_rate_ratio,
                                            bool omit_derived_flac_layout) {
  std::vector<JsonKV> out;
  auto add = [&](std::string_view key, std::string value) { out.push_back({std::string(key), std::move(value), false}); };
  const double s = NumberOf(members, "Duration");
  const double q = NumberOf(members, "FrameRate");
  const double z = NumberOf(members, "SamplingRate");
  const std::string_view c = ValueOf(members, "Channels");
  const std::string_view f = ValueOf(members, "Format");

  if (kind == kKindVideo && s > 0 && q > 0) {
    if (!IsSet(members, "FrameCount")) add("FrameCount", std::to_string(Rounded(q * s)));
    const bool ratio_container =
        container == "MPEG-4" || container == "MPEG-TS" || container == "BDAV" || container == "Matroska";
    if (!skip_frame_rate_ratio && ratio_container && !IsSet(members, "FrameRate_Num") &&
        !IsSet(members, "FrameRate_Den")) {
      const FrameRateRatio ratio = RationalizeFrameRate(q);
      if (ratio.Numerator > 0 && ratio.Denominator > 0) {
        add("FrameRate_Num", std::to_string(ratio.Numerator));
        add("FrameRate_Den", std::to_string(ratio.Denominator));
      }
    }
  }

  if (kind == kKindAudio) {
    if (!c.empty() && !IsSet(members, "ChannelPositions") && !IsSet(members, "Channels_Original") &&
        !ChannelPositionsWithheld(members, container, f, omit_derived_flac_layout)) {
      if (std::string positions = ChannelPositionsFromCount(c); !positions.empty()) {
        add("ChannelPositions", std::move(positions));
      }
    }
    if (EqualFold(f, "AAC")) {
      if (!IsSet(members, "SamplesPerFrame")) add("SamplesPerFrame", "1024");
      if (s > 0 && z > 0 && !IsSet(members, "SamplingCount")) add("SamplingCount", std::to_string(Rounded(s * z)));
      if (IsSet(members, "Source_Duration") && !IsSet(members, "Source_FrameCount") && z > 0) {
        if (std::optional<double> sd = ParseFloat(ValueOf(members, "Source_Duration"))) {
          add("Source_FrameCount", std::to_string(Rounded(*sd * z * 0.0009765625)));
        }
      }
    }
  }

  if (kind == kKindVideo) {
    const double w = NumberOf(members, "Width");
    const double h = NumberOf(members, "Height");
    if (w > 0 && h > 0) {
      if (!IsSet(members, "Sampled_Width")) add("Sampled_Width", TrimFloat(w));
      if (!IsSet(members, "Sampled_Height")) add("Sampled_Height", TrimFloat(h));
      if (!IsSet(members, "PixelAspectRatio")) {
        if (std::optional<double> d = ParseFloat(ValueOf(members, "DisplayAspectRatio")); d && *d > 0) {
          add("PixelAspectRatio", FormatFixed(*d / (w / h), 3));
        }
      }
    }
  }
  return out;
}

}  // namespace strev::mediaanalyzer
