#include "mediaanalyzer/internal/matroska_video_bitrate.h"

#include <cmath>
#include <fmt/format.h>
#include <string>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_track_elements.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"
#include "mediaanalyzer/internal/x264.h"

namespace strev::mediaanalyzer {

namespace matroska_video_bitrate_detail {

std::string Scalar(const Stream& s, std::string_view key) { return MatroskaStreamScalar(key, s); }

std::optional<double> Positive(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const auto v = ParseFloat(text);
  if (!v || !(*v > 0)) return std::nullopt;
  return v;
}

std::string Rounded(double v) { return fmt::format("{:.0f}", RoundHalfAwayFromZero(v)); }

std::string TrimLower(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool LibraryIs(std::string_view text, std::string_view bare, std::string_view lib) {
  const std::string t = TrimLower(text);
  const auto boundary = [&](size_t at) {
    if (t.size() == at) return true;
    const char c = t[at];
    return !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  };
  if (t.starts_with(bare) && boundary(bare.size())) return true;
  return t.starts_with(lib) && boundary(lib.size());
}

}  // namespace matroska_video_bitrate_detail

std::optional<double> StreamCanonicalBitRate(const Stream& s) {
  using namespace matroska_video_bitrate_detail;
  if (auto v = Positive(Scalar(s, "BitRate_Encoded"))) return v;
  return Positive(Scalar(s, "BitRate"));
}

void DeriveMatroskaVideoBitRateAndSize(std::vector<Stream>& streams, int64_t file_size, const Stream& general) {
  using namespace matroska_video_bitrate_detail;
  if (file_size <= 0) return;
  const auto overall = Positive(Scalar(general, "OverallBitRate"));
  if (!overall) return;
  double h = 0.99 * *overall;
  Stream* chosen = nullptr;
  for (Stream& s : streams) {
    if (s.Kind == kKindText) {
      if (const auto r = StreamCanonicalBitRate(s)) h -= *r / 0.99;
    } else if (s.Kind == kKindAudio) {
      const auto r = StreamCanonicalBitRate(s);
      if (!r) return;
      h -= *r / 0.99;
    } else if (s.Kind == kKindVideo) {
      if (chosen != nullptr || !Scalar(s, "BitRate").empty()) return;
      chosen = &s;
    }
  }
  if (chosen == nullptr) return;
  h *= 0.99;
  if (h < 10000) return;
  double d = 0;
  const auto count = Positive(Scalar(*chosen, "FrameCount"));
  const auto rate = Positive(Scalar(*chosen, "FrameRate"));
  if (count && rate) {
    d = *count / *rate;
  } else if (const MatroskaRate duration = MatroskaStreamDurationSeconds(*chosen); duration.ok) {
    d = duration.value;
  }
  if (!(d > 0)) return;
  const auto v = static_cast<int64_t>(RoundHalfAwayFromZero(0.125 * h * d));
  if (v <= 0 || v >= file_size) return;
  double w = RoundHalfAwayFromZero(static_cast<double>(v) * 8 / d);
  if (const auto named = FindX264Bitrate(MatroskaStreamDisplay("Encoding settings", *chosen))) w = *named;
  ReplaceCanonicalSeedFill(chosen, "BitRate", std::to_string(static_cast<int64_t>(w)), "Bit rate", FormatBitrate(w));
  ReplaceCanonicalSeedFill(chosen, "StreamSize", std::to_string(v), "Stream size", FormatStreamSize(v, file_size));
}

void ApplyMatroskaX264BitRateStep(std::vector<Stream>& streams, const std::vector<bool>& had_no_bit_rate) {
  using namespace matroska_video_bitrate_detail;
  for (size_t i = 0; i < streams.size(); ++i) {
    Stream& s = streams[i];
    if (s.Kind != kKindVideo) continue;
    const std::string settings = MatroskaStreamDisplay("Encoding settings", s);
    if (settings.empty() || !MatroskaVideoHasX264Settings(s)) continue;
    const bool hadNone = i < had_no_bit_rate.size() && had_no_bit_rate[i];
    const auto b = FindX264Bitrate(settings);
    if (b && *b > 0) {
      if (hadNone) FillMatroskaRetainedJSON(&s, "BitRate_Nominal", Rounded(*b));
      if (const auto c = ParseInt(Scalar(s, "BitRate")); c && *c >= 1) {
        const bool strict =
            settings.find("rc=2pass") != std::string::npos || settings.find("rc=cbr") != std::string::npos;
        const double deviation = std::fabs(static_cast<double>(*c) - *b) / *b;
        if (deviation < 0.02 || (strict && deviation < 0.05)) {
          ReplaceCanonicalSeedFill(&s, "BitRate", Rounded(*b), "Bit rate", FormatBitrate(*b));
          if (!hadNone) ClearCanonicalSeedField(&s, "BitRate_Nominal", "Nominal bit rate");
        } else if (strict) {
          ReplaceCanonicalSeedFill(&s, "BitRate_Nominal", Rounded(*b), "Nominal bit rate", FormatBitrate(*b));
        }
      }
      if (MatroskaStreamDisplay("Nominal bit rate", s).empty() && MatroskaStreamDisplay("Bit rate", s).empty() &&
          Scalar(s, "BitRate").empty()) {
        ReplaceCanonicalSeedFill(&s, "BitRate_Nominal", Rounded(*b), "Nominal bit rate", FormatBitrate(*b));
      }
    }
    if (MatroskaX264HRDState(settings).signalled) {
      if (const auto m = FindX264VbvMaxrate(settings); m && *m > 0) {
        FillMatroskaRetainedJSON(&s, "BitRate_Maximum", Rounded(*m * 1000));
      }
      if (const auto sz = FindX264VbvBufsize(settings); sz && *sz > 0) {
        FillMatroskaRetainedJSON(&s, "BufferSize", Rounded(*sz * 1000));
      }
    }
    const auto bitRate = CanonicalSeedValue("BitRate", &s);
    const auto nominal = CanonicalSeedValue("BitRate_Nominal", &s);
    if (bitRate && nominal && !bitRate->empty() && !nominal->empty()) {
      const std::string mode = CanonicalSeedValue("BitRate_Mode", &s).value_or("");
      const bool blankMode = mode.find_first_not_of(" \t\r\n") == std::string::npos;
      if (*bitRate == *nominal || blankMode) ClearCanonicalSeedField(&s, "BitRate_Nominal", "Nominal bit rate");
    }
  }
}

bool MatroskaVideoHasX264Settings(const Stream& stream) {
  const std::string library = MatroskaStreamDisplay("Writing library", stream);
  if (MatroskaWritingLibraryIsX264(library)) return true;
  if (MatroskaWritingLibraryIsX265(library)) return false;
  return MatroskaEncodingSettingsLookX264(MatroskaStreamDisplay("Encoding settings", stream));
}

bool MatroskaWritingLibraryIsX264(std::string_view text) {
  return matroska_video_bitrate_detail::LibraryIs(text, "x264", "libx264");
}

bool MatroskaWritingLibraryIsX265(std::string_view text) {
  return matroska_video_bitrate_detail::LibraryIs(text, "x265", "libx265");
}

bool MatroskaEncodingSettingsLookX264(std::string_view text) {
  static constexpr std::string_view kWords[] = {
      "cabac=",    "ref=",      "deblock=",    "analyse=", "subme=",      "psy_rd=",  "mixed_ref=",
      "me_range=", "chroma_me=", "8x8dct=",    "cqm=",     "deadzone=",   "fast_pskip=", "b_pyramid=",
      "b_adapt=",  "weightb=",  "mbtree=",     "keyint_min=", "scenecut=", "intra_refresh="};
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view w : kWords) {
    if (lower.find(w) != std::string::npos) return true;
  }
  return false;
}

MatroskaX264HRD MatroskaX264HRDState(std::string_view settings) {
  bool signalled = false, off = false;
  size_t start = 0;
  while (start <= settings.size()) {
    size_t end = settings.find('/', start);
    if (end == std::string_view::npos) end = settings.size();
    std::string_view part = settings.substr(start, end - start);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) part.remove_prefix(1);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back()))) part.remove_suffix(1);
    if (part == "nal_hrd=cbr" || part == "nal_hrd=vbr") signalled = true;
    if (part == "nal_hrd=none" || part == "nal_hrd=0") off = true;
    start = end + 1;
  }
  return {signalled && !off, off};
}

std::optional<double> ParseFPS(std::string_view text) {
  std::vector<std::string_view> words;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  if (words.empty()) return std::nullopt;
  const auto first = ParseFloat(words[0]);
  if (!first) return std::nullopt;
  for (size_t i = 1; i < words.size(); ++i) {
    std::string_view w = words[i];
    if (w.size() < 2 || w.front() != '(' || w.back() != ')') continue;
    w = w.substr(1, w.size() - 2);
    const size_t slash = w.find('/');
    if (slash == std::string_view::npos || w.find('/', slash + 1) != std::string_view::npos) continue;
    const auto num = ParseFloat(w.substr(0, slash));
    const auto den = ParseFloat(w.substr(slash + 1));
    if (num && den && *den > 0) return *num / *den;
  }
  return first;
}

}  // namespace strev::mediaanalyzer
