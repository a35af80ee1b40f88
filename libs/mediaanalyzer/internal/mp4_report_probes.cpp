// The MP4 track steps that read coded samples: the first AC-3 frame, the AC-3, HEVC and AVC
// sample probes, and the writing library and x264 nominal bit rate of the first AVC video.
#include <fmt/format.h>

#include <cmath>

#include "mediaanalyzer/internal/ac3.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/mp4_canonical.h"
#include "mediaanalyzer/internal/mp4_probe.h"
#include "mediaanalyzer/internal/mp4_report.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/mpeg_ps_stream.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace {

constexpr size_t kMP4AC3FirstSampleLimit = 65536;

std::string MP4ProbeRounded(double value) { return std::to_string(ClampToInt64(RoundHalfAwayFromZero(value))); }

bool MP4IsAVCVideo(const MP4TrackRun& run) {
  return run.track->Kind == kKindVideo && MP4LookupField(run.lookup, "Format") == "AVC";
}

}  // namespace

Result<void> MP4AC3FirstSample(MP4TrackRun& run, MatroskaSource& file, int64_t fileSize) {
  const MP4Track& t = *run.track;
  if (t.Kind != kKindAudio || MP4LookupField(run.lookup, "Codec ID") != "ac-3") return {};
  if (t.FirstChunkOff == 0 || t.SampleSizeHead.empty() || t.SampleSizeHead.front() == 0) return {};
  if (fileSize <= 0 || t.FirstChunkOff >= static_cast<uint64_t>(fileSize)) return {};
  std::vector<uint8_t> bytes(std::min<size_t>(t.SampleSizeHead.front(), kMP4AC3FirstSampleLimit));
  const size_t got = TRY(file.ReadAt(static_cast<int64_t>(t.FirstChunkOff), bytes));
  bytes.resize(got);
  const AC3FrameParse frame = ParseAC3Frame(bytes);
  if (!frame.ok) return {};
  const AC3Info& a = frame.info;
  CanonicalStreamBuilder& b = run.builder;
  if (a.channels != 0) b.Fill("Channels", std::to_string(a.channels), "Channel(s)", FormatChannels(a.channels));
  if (!a.layout.empty()) b.Fill("ChannelLayout", a.layout, "Channel layout", a.layout);
  if (a.sampleRate > 0) {
    b.Fill("SamplingRate", MP4ProbeRounded(a.sampleRate), "Sampling rate", FormatSampleRate(a.sampleRate));
  }
  if (a.frameRate > 0 && a.spf > 0) {
    b.Fill("FrameRate", FormatJSONFloat(a.frameRate), "Frame rate", FormatAudioFrameRate(a.spf, a.frameRate));
  }
  b.Fill("Format_Commercial_IfAny", "Dolby Digital", "Commercial name", "Dolby Digital");
  if (const std::string kind = AC3ServiceKindCode(a.bsmod); !kind.empty()) run.facts.Set("ServiceKind", kind);
  run.facts.Set("Format_Settings_Endianness", "Big");
  b.Structured("Format_Settings_Endianness", "Big");
  if (a.spf > 0) {
    run.facts.Set("SamplesPerFrame", std::to_string(a.spf));
    b.Structured("SamplesPerFrame", std::to_string(a.spf));
  }
  if (a.frameRate > 0) {
    run.facts.Set("FrameRate", FormatJSONFloat(a.frameRate));
    b.OverrideStructured("FrameRate", FormatJSONFloat(a.frameRate));
  }
  const std::optional<double> duration = ParseFloat(run.facts.Get("Duration"));
  if (duration && *duration > 0 && a.frameRate > 0) {
    const int64_t fc = ClampToInt64(RoundHalfAwayFromZero(*duration * a.frameRate));
    if (fc > 0) {
      run.facts.Set("FrameCount", std::to_string(fc));
      b.OverrideStructured("FrameCount", std::to_string(fc));
      if (a.spf > 0) {
        const std::string count = std::to_string(SaturatingMul(fc, a.spf));
        run.facts.Set("SamplingCount", count);
        b.Structured("SamplingCount", count);
      }
    }
  }
  if (run.extra) return {};
  std::vector<JsonKV> members;
  if (a.bsid > 0) members.push_back({"bsid", std::to_string(a.bsid)});
  if (a.hasDialnorm) members.push_back({"dialnorm", std::to_string(a.dialnorm)});
  if (a.acmod > 0) members.push_back({"acmod", std::to_string(a.acmod)});
  if (a.lfeon >= 0) members.push_back({"lfeon", std::to_string(a.lfeon)});
  if (const AC3DialnormStats d = DialnormStats(a); d.ok) {
    members.push_back({"dialnorm_Average", std::to_string(d.average)});
    members.push_back({"dialnorm_Minimum", std::to_string(d.minimum)});
    if (d.minimum != d.maximum) members.push_back({"dialnorm_Maximum", std::to_string(d.maximum)});
  }
  if (!members.empty()) {
    run.extra = StructuredObjectFromKVs(members);
    b.OverrideStructuredNode("extra", *run.extra);
  }
  return {};
}

Result<void> MP4AC3ProbeStep(MP4TrackRun& run, MatroskaSource& file) {
  const MP4Track& t = *run.track;
  if (t.Kind != kKindAudio || (t.sampleEntryType != "ac-3" && t.sampleEntryType != "ec-3")) return {};
  const MP4AC3Probe probe = TRY(ProbeMP4AC3(file, t));
  if (!probe.ok) return {};
  run.extra = ApplyMP4AC3Probe(&run.builder, &run.facts, t.Format, probe.info);
  if (run.d > 0 && probe.info.sampleRate > 0) {
    const std::string count = MP4ProbeRounded(run.d * probe.info.sampleRate);
    run.facts.Set("SamplingCount", count);
    run.builder.OverrideStructured("SamplingCount", count);
  }
  return {};
}

Result<void> MP4HEVCProbeStep(MP4TrackRun& run, MatroskaSource& file) {
  const MP4Track& t = *run.track;
  if (t.Kind != kKindVideo || t.Format != "HEVC") return {};
  ApplyMP4HEVCProbe(&run.builder, TRY(ProbeMP4HEVC(file, t)), t);
  return {};
}

Result<void> MP4AVCProbeStep(MP4TrackRun& run, MatroskaSource& file, const MP4BranchState& state) {
  const MP4Track& t = *run.track;
  run.lib = state.x264.library;
  run.set = state.x264.settings;
  if (t.Kind != kKindVideo || t.Format != "AVC") return {};
  const MP4AVCProbe probe = TRY(ProbeMP4AVC(file, t));
  if (!probe.library.empty()) run.lib = probe.library;
  if (!probe.settings.empty()) run.set = probe.settings;
  if (std::string code = probe.timeCode; !code.empty()) {
    if (t.HandlerName.starts_with("BAMTech ") && code.size() > 2) code[code.size() - 3] = ';';
    run.builder.Fill("TimeCode_FirstFrame", code, "Time code of first frame", code);
  }
  if (probe.gop) {
    const std::string gop = fmt::format("M={}, N={}", probe.m, probe.n);
    run.builder.Fill("Format_Settings_GOP", gop, "Format settings, GOP", gop);
  }
  return {};
}

void MP4WritingLibrary(MP4TrackRun& run, MP4BranchState& state) {
  if (state.libraryDone || !MP4IsAVCVideo(run)) return;
  if (!run.lib.empty()) {
    std::string value = run.lib;
    if (value.starts_with("x264 ") && !value.starts_with("x264 - ")) value = "x264 - " + value.substr(5);
    run.builder.Fill("Encoded_Library", value, "Writing library", run.lib);
    if (const auto [name, version] = SplitEncodedLibrary(value); !name.empty()) {
      run.builder.Structured("Encoded_Library_Name", name);
      run.builder.Structured("Encoded_Library_Version", version);
    }
    if (run.set.empty() && run.lib.find("Encoder") != std::string::npos) run.facts.Set("Encoded_Library_Name", run.lib);
  }
  if (!run.set.empty()) run.builder.Fill("Encoded_Library_Settings", run.set, "Encoding settings", run.set);
  if (!run.lib.empty() || !run.set.empty()) state.libraryDone = true;
}

void MP4X264NominalBitRate(MP4TrackRun& run, MP4BranchState& state) {
  if (state.x264Done || !MP4IsAVCVideo(run)) return;
  state.x264Done = true;
  const std::string settings = run.set.empty() ? MP4LookupField(run.lookup, "Encoding settings") : run.set;
  const std::optional<double> rate = FindX264Bitrate(settings);
  if (!rate || !(*rate > 0)) return;
  const std::optional<int64_t> recorded = ParseInt(run.facts.Get("BitRate"));
  if (!recorded || *recorded <= 0) return;
  const std::string rounded = MP4ProbeRounded(*rate);
  if (std::fabs(static_cast<double>(*recorded) - *rate) / *rate < 0.05) {
    run.facts.Set("BitRate", rounded);
    run.builder.ReplaceText("Bit rate", FormatBitrate(*rate));
    run.builder.OverrideStructured("BitRate", rounded);
    const MP4Track& t = *run.track;
    const double fps = t.SampleCount != 0 && run.d > 0 ? static_cast<double>(t.SampleCount) / run.d : 0;
    if (const std::string bpf = FormatBitsPerPixelFrame(t.Width, t.Height, *rate, fps); !bpf.empty()) {
      run.builder.ReplaceText("Bits/(Pixel*Frame)", bpf);
    }
  } else {
    run.facts.Set("BitRate_Nominal", rounded);
    run.builder.Fill("BitRate_Nominal", rounded, "Nominal bit rate", FormatBitrate(*rate));
  }
}

}  // namespace strev::mediaanalyzer
