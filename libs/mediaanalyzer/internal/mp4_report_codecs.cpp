// The kind-dependent steps of an MP4 track's report: frame rates, picture size and the audio
// finishing.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/mp4_canonical.h"
#include "mediaanalyzer/internal/mp4_codec.h"
#include "mediaanalyzer/internal/mp4_report.h"
#include "mediaanalyzer/internal/mp4_timing.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace {

std::string MP4RoundedDecimal(double value) { return std::to_string(ClampToInt64(RoundHalfAwayFromZero(value))); }

bool MP4EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void MP4VideoFrameFacts(MP4TrackRun& run, std::string* generalFrameCount) {
  const MP4Track& t = *run.track;
  if (t.Kind != kKindVideo || t.SampleCount == 0 || !(run.d > 0)) return;
  const std::string mode = t.VariableDeltas ? "Variable" : "Constant";
  run.builder.Fill("FrameRate_Mode", mode, "Frame rate mode", mode);
  const double rate = MP4FrameRate(run.d, t);
  if (rate > 0) {
    const FrameRateRatio ratio = RationalizeMP4FrameRate(rate, t);
    // A crafted clock can give a ratio beyond 32 bits; it is written whole, not narrowed.
    const bool narrow = ratio.Numerator <= UINT32_MAX && ratio.Denominator <= UINT32_MAX;
    const std::string display =
        ratio.Denominator < 2 ? FormatFrameRate(rate)
        : narrow ? FormatFrameRateRatio(static_cast<uint32_t>(ratio.Numerator), static_cast<uint32_t>(ratio.Denominator))
                 : fmt::format("{} ({}/{}) FPS",
                               FormatFixed(static_cast<double>(ratio.Numerator) / static_cast<double>(ratio.Denominator), 3),
                               ratio.Numerator, ratio.Denominator);
    run.builder.Fill("FrameRate", FormatJSONFloat(rate), "Frame rate", display);
    if (ratio.Numerator > 0 && ratio.Denominator > 0) {
      run.builder.Structured("FrameRate_Num", std::to_string(ratio.Numerator));
      run.builder.Structured("FrameRate_Den", std::to_string(ratio.Denominator));
    }
    const double vb = MP4VideoBitRate(rate, t);
    if (vb > 0 && run.facts.Get("BitRate_Mode") != "CBR") {
      run.facts.Set("BitRate", MP4RoundedDecimal(vb));
      run.builder.ReplaceText("Bit rate", FormatBitrate(vb));
      run.builder.DirectStructured("BitRate", MP4RoundedDecimal(vb));
      run.u = vb;
    }
    if (t.VariableDeltas && t.Timescale != 0) {
      if (t.MaximumSampleDelta != 0) {
        const double minimum = static_cast<double>(t.Timescale) / t.MaximumSampleDelta;
        run.builder.Structured("FrameRate_Minimum", FormatJSONFloat(minimum));
        run.builder.Text("FrameRate_Minimum/String", fmt::format("{:.3f} fps", minimum));
      }
      if (t.MinimumSampleDelta != 0) {
        const double maximum = static_cast<double>(t.Timescale) / t.MinimumSampleDelta;
        run.builder.Structured("FrameRate_Maximum", FormatJSONFloat(maximum));
        run.builder.Text("FrameRate_Maximum/String", fmt::format("{:.3f} fps", maximum));
      }
    }
  }
  if (t.Width != 0 && t.Height != 0 && t.SampleBytes != 0) {
    const double basis = run.u > 0 ? run.u : static_cast<double>(t.SampleBytes) * 8 / run.d;
    if (const std::string bpf = FormatBitsPerPixelFrame(t.Width, t.Height, basis, rate); !bpf.empty()) {
      run.builder.ReplaceText("Bits/(Pixel*Frame)", bpf);
    }
  }
  const std::string count = std::to_string(t.SampleCount);
  run.facts.Set("FrameCount", count);
  run.builder.Structured("FrameCount", count);
  if (generalFrameCount != nullptr && generalFrameCount->empty()) *generalFrameCount = count;
}

void MP4TextFrameFacts(MP4TrackRun& run) {
  const MP4Track& t = *run.track;
  if (t.Kind != kKindText || t.SampleCount == 0 || !(run.d > 0)) return;
  run.builder.Structured("FrameCount", std::to_string(t.SampleCount));
  const double fr = static_cast<double>(t.SampleCount) / run.d;
  if (fr > 0) run.builder.Fill("FrameRate", FormatJSONFloat(fr), "Frame rate", FormatFrameRate(fr));
  if (t.nonEmptySampleCount != 0) {
    const std::string events = std::to_string(t.nonEmptySampleCount);
    run.builder.Fill("Events_Total", events, "Events_Total", events);
  }
  run.builder.Fill("Forced", "No", "Forced", "No");
}

void MP4PictureFacts(MP4TrackRun& run) {
  const MP4Track& t = *run.track;
  if (t.Width != 0) run.builder.Fill("Width", std::to_string(t.Width), "Width", FormatPixels(t.Width));
  if (t.Height != 0) run.builder.Fill("Height", std::to_string(t.Height), "Height", FormatPixels(t.Height));
  const std::string aspect = MP4LookupField(run.lookup, "Display aspect ratio");
  if (aspect.empty() || !run.facts.Get("DisplayAspectRatio").empty()) return;
  if (const auto ratio = ParseRatioFloat(aspect)) {
    run.builder.Fill("DisplayAspectRatio", FormatJSONFloat(*ratio), "Display aspect ratio", aspect);
  }
}

void MP4OpusFirstFrame(MP4TrackRun& run) {
  const MP4Track& t = *run.track;
  if (t.Kind != kKindAudio || (t.sampleEntryType != "Opus" && t.sampleEntryType != "opus")) return;
  run.builder.Fill("Duration_FirstFrame", "0.001", "Duration_FirstFrame/String", "1ms");
}

void MP4AudioFinishing(MP4TrackRun& run) {
  const MP4Track& t = *run.track;
  if (t.Kind != kKindAudio) return;
  const std::string channels = run.facts.Get("Channels");
  if (!channels.empty() && run.facts.Get("ChannelPositions").empty() && run.facts.Get("Channels_Original").empty() &&
      MapMP4SampleEntry(t.sampleEntryType) != "FLAC") {
    run.facts.Set("ChannelPositions", ChannelPositionsFromCount(channels));
  }
  const std::string format = SplitAACFormat(t.Format).first;
  const std::string& type = t.sampleEntryType;
  if (type == "ac-3" || type == "ec-3") {
    run.facts.Set("BitRate_Mode", "CBR");
    run.builder.Fill("BitRate_Mode", "CBR", "Bit rate mode", "Constant");
  } else if (type == "Opus" || type == "opus") {
    run.facts.Set("BitRate_Mode", "VBR");
    run.builder.Fill("BitRate_Mode", "VBR", "Bit rate mode", "Variable");
    if (run.d > 0) run.facts.Set("SamplingCount", MP4RoundedDecimal(run.d * 48000));
  }
  const bool aac = MP4EqualsIgnoringCase(format, "AAC");
  if (aac && run.facts.Get("SamplesPerFrame").empty()) run.facts.Set("SamplesPerFrame", "1024");
  if ((aac || format == "FLAC") && run.d > 0) {
    const std::optional<int64_t> rate = ParseInt(run.facts.Get("SamplingRate"));
    if (rate && *rate > 0) {
      const std::string count = MP4RoundedDecimal(static_cast<double>(*rate) * run.d);
      run.facts.Set("SamplingCount", count);
      run.builder.OverrideStructured("SamplingCount", count);
    }
  }
}

}  // namespace strev::mediaanalyzer
