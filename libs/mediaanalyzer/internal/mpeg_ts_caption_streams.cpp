#include "mediaanalyzer/internal/mpeg_ts_caption_streams.h"

#include <cmath>
#include <fmt/format.h>

#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/mpeg_ts_canonical.h"
#include "mediaanalyzer/internal/mpeg_ts_facts.h"
#include "mediaanalyzer/internal/mpeg_ts_pes.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_caption_streams_detail {

bool HasCommands(const CCTrack& t) { return t.hasFirstCommandPTS || t.firstCommandPTS != 0 || t.firstCommandFrame > 0; }

// A 90 kHz timestamp less one frame, in seconds as single precision keeps it.
double CommandTime(uint64_t x, double fps) {
  if (x == 0) return 0;
  const auto ms = static_cast<float>((static_cast<double>(x) / 90000.0 - 1 / fps) * 1000);
  return static_cast<double>(ms) / 1000;
}

double FrameRateOf(const TSStream& v) {
  if (!v.hasMPEG2Info) return 0;
  const MPEG2VideoInfo& m = v.mpeg2Info;
  if (m.FrameRateNumer != 0 && m.FrameRateDenom != 0) return static_cast<double>(m.FrameRateNumer) / m.FrameRateDenom;
  return m.FrameRate > 0 ? m.FrameRate : 0;
}

}  // namespace mpeg_ts_caption_streams_detail

bool ShouldSuppressEarlyService2Only(const TSStream& v, double delay, double fps) {
  using namespace mpeg_ts_caption_streams_detail;
  if ((v.ccOdd.found && HasCommands(v.ccOdd)) || !v.ccEven.found) return false;
  if (!v.dtvccServices || *v.dtvccServices != std::set<int>{2} || !(fps > 0)) return false;
  const CCTrack& t = v.ccEven;
  double time = 0;
  if (t.hasFirstCommandPTS || t.firstCommandPTS != 0) {
    const double n = RoundHalfAwayFromZero((static_cast<double>(t.firstCommandPTS) / 90000.0 - delay) * fps);
    time = std::max(n - 1, 0.0) / fps + delay;
  } else if (t.firstCommandFrame > 0) {
    time = static_cast<double>(t.firstCommandFrame) / fps + delay;
  } else {
    return false;
  }
  return time > 0 && time < 0.5;
}

Stream BuildTSCaptionStream(uint16_t pid, uint16_t programNumber, const std::string& format, const std::string& service,
                            const CCTrack* track, const std::string& language, double delay, double duration,
                            double fps, TSCaptionFlags flags) {
  using namespace mpeg_ts_caption_streams_detail;
  double commandStart = 0, start = 0, end = 0, endCommand = 0, visible = 0;
  const bool content = track != nullptr && fps > 0 && track->hasFirstContentPTS;
  if (track != nullptr && fps > 0) {
    if (track->hasFirstCommandPTS || track->firstCommandPTS != 0) {
      commandStart = CommandTime(track->firstCommandPTS, fps);
    } else if (track->firstCommandFrame >= 1) {
      commandStart = static_cast<double>(track->firstCommandFrame) / fps + delay;
    }
    if (content) {
      start = CommandTime(track->firstContentPTS, fps);
      end = CommandTime(track->lastContentPTS, fps);
      if (track->lastCommandPTS != 0) {
        const double step = track->commandDuplicated ? -1 : 1;
        endCommand = static_cast<double>(
                         static_cast<float>((static_cast<double>(track->lastCommandPTS) / 90000.0 + step / fps) * 1000)) /
                     1000;
      }
      if (end == 0) end = endCommand;
      if (endCommand == 0) endCommand = end;
      visible = start < end ? RoundHalfAwayFromZero((end - start) * 1000) / 1000 : 0;
    }
  }
  std::vector<Field> t;
  t.push_back({"ID", fmt::format("{}-{}", FormatStreamID(pid), service)});
  if (programNumber != 0) t.push_back({"Menu ID", FormatStreamID(programNumber)});
  t.push_back({"Format", format});
  t.push_back({"Muxing mode", "A/53 / DTVCC Transport"});
  t.push_back({"Muxing mode, more info", "Muxed in Video #1"});
  t.push_back({"Duration", FormatDuration(duration)});
  t.push_back({"Bit rate mode", "Constant"});
  t.push_back({"Stream size", "0.00 Byte (0%)"});
  if (content) {
    if (visible > 0) t.push_back({"Duration of the visible content", FormatDuration(visible)});
    t.push_back({"Start time", FormatDuration(start)});
    if (end > 0) t.push_back({"End time", FormatDuration(end)});
    t.push_back({"Count of frames before first event", std::to_string(track->firstDisplayFrame)});
    if (!track->firstType.empty()) t.push_back({"Type of the first event", track->firstType});
  }
  if (!language.empty()) t.push_back({"Language", language});

  MPEGTSStructuredFacts f;
  if (content) {
    if (visible > 0) f.Set("Duration_Start2End", fmt::format("{:.6f}", visible));
    f.Set("Duration_Start", fmt::format("{:.6f}", start));
    if (end > 0) f.Set("Duration_End", fmt::format("{:.6f}", end));
    if (endCommand > 0) f.Set("Duration_End_Command", fmt::format("{:.6f}", endCommand));
    f.Set("FirstDisplay_Delay_Frames", std::to_string(track->firstDisplayFrame));
    f.Set("FirstDisplay_Type", track->firstType);
  }
  f.Set("ID", fmt::format("{}-{}", pid, service));
  f.Set("StreamOrder", "0-0");
  f.Set("Duration", fmt::format("{:.3f}", duration));
  f.Set("StreamSize", "0");
  f.Set("Video_Delay", "0.000");
  if (flags.shortDuration && format == "EIA-608") f.Set("Lines_Count", "0");
  if (programNumber != 0) f.Set("MenuID", std::to_string(programNumber));
  if (delay > 0) {
    f.Set("Delay", fmt::format("{:.9f}", delay));
    f.Set("Delay_Source", "Container");
  }
  if (format == "EIA-608" && commandStart > 0) f.Set("Duration_Start_Command", fmt::format("{:.6f}", commandStart));
  f.Set("Language", language);
  const StructuredNode extra = StructuredObjectFromKVs(
      {{"CaptionServiceName", service}, {"CaptionServiceDescriptor_IsPresent", flags.descriptorPresent ? "Yes" : "No"}});
  return BuildCanonicalMPEGTSStream("Text", nullptr, t, f, extra, false);
}

void AppendTSCaptionStreams(std::vector<Stream>& streams, const TSStream& v, bool pmtHasCaptionServices) {
  using namespace mpeg_ts_caption_streams_detail;
  if (v.kind != "Video") return;
  const bool dtvcc = v.dtvccServices && !v.dtvccServices->empty();
  if (!v.HasValidCEA608() && !dtvcc) return;
  double duration = PTSDuration(v.pts);
  bool presentation = false;
  if (pmtHasCaptionServices && v.pts.ok && v.pts.min < v.mpeg2PresentationEndPTS) {
    duration = static_cast<double>(v.mpeg2PresentationEndPTS - v.pts.min) / 90000.0;
    presentation = true;
  }
  if (!(duration > 0)) return;
  const double delay = v.pts.ok ? static_cast<double>(v.pts.min) / 90000.0 : 0;
  const double fps = FrameRateOf(v);
  if (fps > 0 && !presentation) duration = RoundHalfAwayFromZero((duration + 1 / fps) * 1000) / 1000;
  if (ShouldSuppressEarlyService2Only(v, delay, fps)) return;
  TSCaptionFlags flags;
  flags.shortDuration = duration > 0 && duration <= 30;
  const auto build = [&](const char* format, const std::string& service, const CCTrack* track) {
    const auto declared = v.captionServices.find(service);
    TSCaptionFlags f = flags;
    f.descriptorPresent = declared != v.captionServices.end();
    const std::string language = f.descriptorPresent ? declared->second.Language : "";
    streams.push_back(BuildTSCaptionStream(v.pid, v.programNumber, format, service, track, language, delay, duration,
                                           fps, f));
  };
  if (v.ccOdd.found && HasCommands(v.ccOdd)) build("EIA-608", "CC1", &v.ccOdd);
  if (v.ccEven.found && (HasCommands(v.ccEven) || (!dtvcc && !v.ccEven.firstType.empty()))) {
    build("EIA-608", "CC3", &v.ccEven);
  }
  if (v.dtvccServices) {
    for (const int service : *v.dtvccServices) {
      if (service > 0) build("EIA-708", std::to_string(service), nullptr);
    }
  }
}

bool HasTSCaptionStreamForPID(const std::vector<Stream>& streams, uint16_t pid) {
  const std::string prefix = std::to_string(pid) + "-";
  for (const Stream& s : streams) {
    if (s.Kind != "Text") continue;
    for (const FieldEntry& e : s.canonicalSeed) {
      if (!e.Options.ShowStructured || e.Node || e.Key() != "ID") continue;
      if (e.Value.starts_with(prefix)) return true;
      break;
    }
  }
  return false;
}

}  // namespace strev::mediaanalyzer
