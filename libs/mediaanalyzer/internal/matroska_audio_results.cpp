// The audio probes' facts written into the Matroska audio streams after the cluster scan.
#include "mediaanalyzer/internal/matroska_audio_results.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace {

std::optional<int64_t> ResultsInt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// "LAME" followed by digits, one or more ".digits" groups and an optional letter.
std::string LameVersion(std::string_view text) {
  if (!text.starts_with("LAME")) return {};
  size_t i = 4;
  const auto digits = [&]() {
    const size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > from;
  };
  if (!digits()) return {};
  int groups = 0;
  for (;;) {
    const size_t save = i;
    if (i < text.size() && text[i] == '.') {
      ++i;
      if (digits()) {
        ++groups;
        continue;
      }
    }
    i = save;
    break;
  }
  if (groups == 0) return {};
  if (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
  return std::string(text.substr(0, i));
}

void ApplyAC3Family(Stream& s, const MatroskaAudioProbe& p) {
  AC3Info info = p.info;
  const bool dependent = p.format == "E-AC-3" && info.hasEAC3Dependent;
  if (p.format == "E-AC-3" && info.hasEAC3ChannelMap && !info.layout.empty()) {
    const SpeakerLayout merged = MergeAudioChannelLayouts({info.layout, info.eac3ChannelMapLayout});
    if (merged.count != 0 && !merged.layout.empty()) {
      info.channels = merged.count;
      info.layout = merged.layout;
    }
  }
  if (dependent && info.channels < 8 && MatroskaStreamScalar("Channels", s) == "8") {
    info.channels = 8;
    info.layout = "L R C LFE Ls Rs Lb Rb";
  }
  if (info.channels == 1) info.layout = "M";
  ApplyMatroskaAC3CanonicalProbe(&s, &p, dependent, info);
  if (p.format == "AC-3" && s.mkvTagFrameCount) {
    const auto n = ResultsInt(MatroskaStreamScalar("FrameCount", s));
    if (n && *n >= 1 && info.spf >= 1 && *n <= INT64_MAX / info.spf) {
      ReplaceCanonicalSeedFill(&s, "SamplingCount", std::to_string(*n * info.spf), "", "");
    }
  }
}

}  // namespace

bool MatroskaDTSBitRatesEquivalent(int64_t rate, const Stream& stream) {
  const std::string stored = MatroskaStreamScalar("BitRate", stream);
  if (rate <= 0 || stored.empty()) return false;
  const int64_t v = ResultsInt(stored).value_or(0);
  return v > 0 && std::llabs(v - rate) < 2;
}

void ApplyMatroskaMP3Probe(Stream& s, const MatroskaAudioProbe& p) {
  const MPEGAudioHeader& h = p.mp3;
  if (h.sampleRate <= 0 || h.bitRateKbps <= 0) return;
  const bool xing = p.mp3XingTag == "Xing";
  const bool mpeg1 = h.versionCode == 3;
  const int64_t spf = mpeg1 ? 1152 : 576;
  ReplaceCanonicalSeedFill(&s, "Format", "MPEG Audio", "Format", "MPEG Audio");
  ReplaceCanonicalSeedFill(&s, "Format_Version", mpeg1 ? "1" : "2", "Format version", mpeg1 ? "Version 1" : "Version 2");
  ReplaceCanonicalSeedFill(&s, "Format_Profile", "Layer 3", "Format profile", "Layer 3");
  const char* mode = xing ? "Variable" : "Constant";
  ReplaceCanonicalSeedFill(&s, "BitRate_Mode", mode, "Bit rate mode", mode);
  if (xing) {
    ClearCanonicalSeedField(&s, "BitRate", "Bit rate");
  } else {
    const int64_t bps = int64_t{h.bitRateKbps} * 1000;
    ReplaceCanonicalSeedFill(&s, "BitRate", std::to_string(bps), "Bit rate", FormatBitrate(static_cast<double>(bps)));
  }
  ReplaceCanonicalSeedFill(&s, "Compression_Mode", "Lossy", "Compression mode", "Lossy");
  ReplaceCanonicalSeedFill(&s, "SamplesPerFrame", std::to_string(spf), "", "");
  ReplaceCanonicalSeedFill(&s, "FrameRate", fmt::format("{:.3f}", static_cast<double>(h.sampleRate) / spf), "", "");
  if (h.channels == 2 && h.channelMode == 1) {
    ReplaceCanonicalSeedFill(&s, "Format_Settings_Mode", "Joint stereo", "", "");
    bool ms = false;
    if (p.mp3FramesObserved > 0) {
      ms = int64_t{p.mp3ModeExtCounts[2]} * 100 >= int64_t{p.mp3FramesObserved} * 95;
    } else {
      ms = (h.modeExt & 2) != 0 && p.mp3AudioFrameSeen;
    }
    if (ms) ReplaceCanonicalSeedFill(&s, "Format_Settings_ModeExtension", "MS Stereo", "", "");
  }
  int64_t n = p.mp3FrameCount;
  if (n < 1) {
    const MatroskaRate declared = MatroskaStreamDurationSeconds(s);
    if (declared.ok) {
      const double sr = h.sampleRate;
      n = ClampToInt64(RoundHalfAwayFromZero((declared.value - spf / sr) * sr / spf));
    }
  }
  if (n > 0) {
    const double seconds = static_cast<double>(spf) * static_cast<double>(n) / h.sampleRate;
    const std::string secs = fmt::format("{:.3f}", seconds);
    if (const auto ms = DecimalSecondsToMilliseconds(secs)) ReplaceCanonicalSeedProjection(&s, "Duration", *ms, secs, "", "");
    ReplaceCanonicalSeedFill(&s, "FrameCount", std::to_string(n), "", "");
    ReplaceCanonicalSeedFill(&s, "SamplingCount", std::to_string(SaturatingMul(spf, n)), "", "");
    const int64_t frameLength = int64_t{h.bitRateKbps} * (mpeg1 ? 144000 : 72000) / h.sampleRate + h.padding;
    if (frameLength > 0) {
      const int64_t bytes = p.mp3PayloadBytes >= 1 ? p.mp3PayloadBytes : SaturatingMul(n, frameLength);
      ReplaceCanonicalSeedFill(&s, "StreamSize", std::to_string(bytes), "", "");
      if (xing && seconds > 0 && bytes > 0) {
        const int64_t rate = ClampToInt64(std::floor(8.0 * static_cast<double>(bytes) / seconds + 1e-9));
        ReplaceCanonicalSeedFill(&s, "BitRate", std::to_string(rate), "Bit rate", FormatBitrate(static_cast<double>(rate)));
      }
    }
  }
  if (!p.mp3Library.empty()) {
    std::string library = LameVersion(p.mp3Library);
    if (library.empty()) library = p.mp3Library;
    ReplaceCanonicalSeedFill(&s, "Encoded_Library", library, "Writing library", library);
    // No encoder settings are written: the frames do not state them, and a fixed guess for
    // one bit rate would report settings the file was never made with.
  }
}

void ApplyMatroskaAudioProbes(std::vector<Stream>& streams, const MatroskaAudioProbes& probes) {
  if (probes.empty()) return;
  for (Stream& s : streams) {
    if (s.Kind != "Audio") continue;
    const auto it = probes.find(StreamTrackNumber(s));
    if (it == probes.end() || !it->second.ok) continue;
    const MatroskaAudioProbe& p = it->second;
    if (p.format == "AAC") {
      if (p.aacMissingEnd) {
        ReplaceCanonicalSeedText(&s, "Errors", "Missing ID_END");
        const StructuredNode node = StructuredObjectFromKVs({JsonKV{"Errors", "Missing ID_END", false}});
        PrependCanonicalSeedObjectMembers(&s, "extra", node.Object);
      }
    } else if (p.format == "MPEG Audio") {
      ApplyMatroskaMP3Probe(s, p);
    } else if (p.format == "TrueHD") {
      ApplyMatroskaTrueHDCanonicalProbe(&s, p.truehd);
    } else if (p.format == "DTS") {
      const bool differs = !MatroskaStreamScalar("BitRate", s).empty() &&
                           !MatroskaDTSBitRatesEquivalent(p.dts.bitRateBps, s);
      ApplyMatroskaDTSCanonicalProbe(&s, differs, p.dts);
    } else {
      ApplyAC3Family(s, p);
    }
  }
}

}  // namespace strev::mediaanalyzer
