#include "mediaanalyzer/internal/mpeg_ts_report.h"

#include <cmath>
#include <fmt/format.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/dvb_subtitle.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/language.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/mpeg_ts.h"
#include "mediaanalyzer/internal/mpeg_ts_caption_streams.h"
#include "mediaanalyzer/internal/mpeg_ts_canonical.h"
#include "mediaanalyzer/internal/mpeg_ts_facts.h"
#include "mediaanalyzer/internal/mpeg_ts_pes.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"
#include "mediaanalyzer/internal/x264.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_report_detail {

constexpr int64_t k64MiB = 64 * 1024 * 1024;

void Add(std::vector<Field>& fields, std::string_view label, std::string_view value) {
  if (!value.empty()) fields.push_back({std::string(label), std::string(value)});
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// The stream completion: DVB subtitle facts, language, codec ID of text, the encoder lines.
void Tail(const TSStream& s, const TSScanState& scan, TSStreamDescription& d) {
  if (!scan.isBDAV && s.kind == "Text" && s.format == "DVB Subtitle") {
    double duration = PTSDuration(s.pts);
    if (duration == 0) duration = PTSDuration(scan.videoPTS);
    if (duration > 0) d.facts.Set("Duration", fmt::format("{:.3f}", duration));
  }
  if (!s.language.empty()) {
    Add(d.fields, "Language", FormatLanguage(s.language));
    d.facts.Set("Language", NormalizeLanguageCode(s.language));
  }
  if (s.kind == "Text" && s.format == "DVB Subtitle" && !s.dvbSubRegionIDs.empty()) {
    const int n = static_cast<int>(s.dvbSubRegionIDs.size());
    std::vector<JsonKV> pairs = {{"subtitle_stream_id", FormatRepeatByte(s.dvbSubStreamID, n)}};
    if (!s.dvbSubPageIDs.empty()) pairs.push_back({"page_id", FormatRepeatUint16(s.dvbSubPageIDs.front(), n)});
    pairs.push_back({"region_id", FormatByteList(s.dvbSubRegionIDs)});
    pairs.push_back({"region_horizontal_address", FormatUint16List(s.dvbSubRegionX)});
    pairs.push_back({"region_vertical_address", FormatUint16List(s.dvbSubRegionY)});
    pairs.push_back({"region_width", FormatUint16List(s.dvbSubRegionW)});
    pairs.push_back({"region_height", FormatUint16List(s.dvbSubRegionH)});
    pairs.push_back({"region_depth", FormatByteList(s.dvbSubRegionDepth)});
    d.extra = StructuredObjectFromKVs(pairs);
  }
  if (s.kind == "Text" && s.streamType != 0) Add(d.fields, "Codec ID", FormatTSCodecID(s.streamType));
  if (s.kind == "Video") {
    Add(d.fields, "Writing library", s.writingLibrary);
    if (!s.encoding.empty()) {
      Add(d.fields, "Encoding settings", s.encoding);
      if (s.format != "HEVC") {
        if (const auto rate = FindX264Bitrate(s.encoding)) Add(d.fields, "Nominal bit rate", FormatBitrate(*rate));
      }
    }
  }
}

// A lone MPEG-2 video stream's bit rate and size from the overall rate less the audio.
void LoneMPEG2VideoRate(const TSScanState& scan, const TSContainerFacts& c, std::vector<Stream>& streams) {
  double rate = c.pcrRate;
  if (rate == 0 && c.bitRateMinimum > 0 && c.bitRateMaximum > 0) rate = (c.bitRateMinimum + c.bitRateMaximum) / 2;
  rate = RoundHalfAwayFromZero(rate);
  if (!(rate > 0) || c.durationSeconds < 1) return;
  int videos = 0;
  const TSStream* mpeg2 = nullptr;
  double audio = 0;
  for (uint16_t pid : scan.streamOrder) {
    const auto it = scan.streams.find(pid);
    if (it == scan.streams.end()) continue;
    const TSStream& s = it->second;
    if (s.kind == "Video") {
      ++videos;
      if (s.format == "MPEG Video") mpeg2 = &s;
    } else if (s.kind == "Audio") {
      if (s.audioBitRateKbps <= 0) return;
      audio += static_cast<double>(s.audioBitRateKbps) * 1000 / 0.96;
    }
  }
  if (videos != 1 || mpeg2 == nullptr) return;
  const double video = (rate * 0.98 - audio) * 0.97;
  if (video < 10000 || RoundHalfAwayFromZero(video) <= 0) return;
  for (Stream& st : streams) {
    if (st.Kind != "Video" || CanonicalSeedValue("ID", &st) != std::to_string(mpeg2->pid)) continue;
    const MPEG2VideoInfo& m = mpeg2->mpeg2Info;
    double fps = 0;
    if (m.FrameRateNumer != 0 && m.FrameRateDenom != 0) {
      fps = static_cast<double>(m.FrameRateNumer) / m.FrameRateDenom;
    } else if (m.FrameRate > 0) {
      fps = m.FrameRate;
    }
    const double fps3 = std::round(fps * 1000) / 1000;
    double play = c.durationSeconds * 1000;
    const auto frames = CanonicalSeedValue("FrameCount", &st);
    if (const auto n = frames ? ParseFloatValue(*frames) : std::nullopt; n && *n > 0 && fps3 > 0) {
      play = *n * 1000 / fps3;
    }
    if (scan.windowed && play == c.durationSeconds * 1000) {
      const double d = PTSDuration(mpeg2->pts);
      if (d > 0) play = (fps > 0 ? std::round((d + 1 / fps) * 1000) / 1000 : d) * 1000;
    }
    const double size = std::round(play / 1000 * video * 0.125);
    if (size >= 1) {
      const auto whole = static_cast<int64_t>(RoundHalfAwayFromZero(video));
      ReplaceMPEGTSCanonicalSnapshotField(&st, "BitRate", std::to_string(whole), "Bit rate",
                                          FormatBitrate(static_cast<double>(whole)));
      ReplaceMPEGTSCanonicalSnapshotField(&st, "StreamSize", std::to_string(static_cast<int64_t>(size)), "Stream size",
                                          FormatStreamSize(static_cast<int64_t>(size), scan.size));
    }
    return;
  }
}

void Menu(const TSScanState& scan, double pcrDuration, const std::string& title, const std::string& rating,
          std::vector<Stream>& streams) {
  if (scan.isBDAV || scan.firstPMTPID == 0) return;
  const bool atsc = scan.firstPMTInfo.ga94;
  if (scan.serviceName.empty() && scan.serviceProvider.empty() && scan.serviceType.empty() && !atsc) return;
  std::vector<std::string> formats, languages, entries, kinds, positions;
  bool anyLanguage = false;
  int videos = 0, audios = 0;
  for (uint16_t pid : scan.streamOrder) {
    const auto it = scan.streams.find(pid);
    if (it == scan.streams.end()) continue;
    const TSStream& s = it->second;
    if (s.kind != "Video" && s.kind != "Audio") continue;
    formats.push_back(s.format);
    const std::string language = NormalizeLanguageCode(s.language);
    languages.push_back(language);
    anyLanguage = anyLanguage || !language.empty();
    entries.push_back(fmt::format("{} ({})", FormatStreamID(pid),
                                  language.empty() ? s.format : s.format + ", " + language));
    if (s.kind == "Video") {
      kinds.push_back("1");
      positions.push_back(std::to_string(videos++));
    } else {
      kinds.push_back("2");
      positions.push_back(std::to_string(audios++));
    }
  }
  std::vector<Field> t;
  Add(t, "ID", FormatID(scan.firstPMTPID));
  if (scan.firstProgramNumber != 0) Add(t, "Menu ID", FormatID(scan.firstProgramNumber));
  if (!formats.empty()) Add(t, "Format", Join(formats, " / "));
  if (pcrDuration > 0) Add(t, "Duration", FormatDuration(pcrDuration));
  if (!entries.empty()) Add(t, "List", Join(entries, " / "));
  Add(t, "Service name", scan.serviceName);
  Add(t, "Service provider", scan.serviceProvider);
  Add(t, "Service type", scan.serviceType);
  Add(t, "Title", title);
  if (anyLanguage) Add(t, "Language", Join(languages, " / "));
  Add(t, "Law rating", rating);
  if (scan.firstPMTInfo.maxBitRate > 0) Add(t, "BitRate_Maximum", std::to_string(scan.firstPMTInfo.maxBitRate));

  MPEGTSStructuredFacts f;
  f.Set("StreamOrder", "0");
  f.Set("ID", std::to_string(scan.firstPMTPID));
  if (scan.firstProgramNumber != 0) f.Set("MenuID", std::to_string(scan.firstProgramNumber));
  if (pcrDuration > 0) f.Set("Duration", fmt::format("{:.9f}", pcrDuration));
  if (scan.pcr.ok) f.Set("Delay", fmt::format("{:.9f}", static_cast<double>(scan.pcr.min) / 27000000.0));
  if (!kinds.empty()) {
    f.Set("List_StreamKind", Join(kinds, " / "));
    f.Set("List_StreamPos", Join(positions, " / "));
  }
  f.Set("Title", title);
  if (anyLanguage) f.Set("Language", Join(languages, " / "));
  f.Set("LawRating", rating);
  std::optional<StructuredNode> extra;
  if (scan.pmtSectionLength >= 1) {
    std::vector<JsonKV> pairs;
    if (scan.firstPMTInfo.maxBitRate > 0) {
      pairs.push_back({"BitRate_Maximum", std::to_string(scan.firstPMTInfo.maxBitRate)});
    }
    pairs.push_back({"pointer_field", std::to_string(scan.pmtPointerField)});
    pairs.push_back({"section_length", std::to_string(scan.pmtSectionLength)});
    extra = StructuredObjectFromKVs(pairs);
  }
  streams.push_back(BuildCanonicalMPEGTSStream("Menu", nullptr, t, f, extra, false));
}

Result<TSReadResult> Parse(MatroskaSource& file, int64_t size, int packetSize, double parseSpeed) {
  const TSScanState scan = TRY(ScanTSPackets(file, size, packetSize, parseSpeed));
  return BuildTSReadResult(scan);
}

}  // namespace mpeg_ts_report_detail

TSContainerFacts TSContainerFactsOf(const TSScanState& scan) {
  TSContainerFacts c;
  int64_t count = 0;
  uint64_t ticks = 0;
  int64_t bytes = 0;
  for (const auto& [pid, span] : scan.pcrSpans) {
    if (!span.ok || span.startPCR >= span.endPCR || span.startOffset >= span.endOffset) continue;
    ++count;
    ticks += span.endPCR - span.startPCR;
    bytes += span.endOffset - span.startOffset;
  }
  if (count >= 1 && ticks >= 1 && bytes >= 1 && scan.size >= 1) {
    // In doubles: bytes × 216,000,000 overflows 64 bits on large files.
    c.pcrRate = static_cast<double>(bytes) / (static_cast<double>(ticks) / 216000000.0);
    if (c.pcrRate > 0) {
      const double n = static_cast<double>(count);
      const double lowBytes = static_cast<double>(bytes) - n;
      const double lowTime = (static_cast<double>(ticks) + 13500 * n) / 27000000.0;
      if (lowBytes > 0 && lowTime > 0) c.bitRateMinimum = lowBytes * 8 / lowTime;
      const double highBytes = static_cast<double>(bytes) + n;
      const double highTime = (static_cast<double>(ticks) - 13500 * n) / 27000000.0;
      if (highBytes > 0 && highTime > 0) c.bitRateMaximum = highBytes * 8 / highTime;
    }
  }
  const double rate = c.pcrRate;
  for (const double d : {scan.pcr.DurationSeconds(), PTSDuration(scan.videoPTS), PTSDuration(scan.anyPTS)}) {
    if (d > 0) {
      c.durationSeconds = d;
      break;
    }
  }
  if (!(c.durationSeconds > 0) && rate > 0 && scan.size > 0) c.durationSeconds = static_cast<double>(scan.size) * 8 / rate;
  if (rate > 0 && ((!scan.isBDAV && scan.size > mpeg_ts_report_detail::k64MiB) || (scan.isBDAV && scan.size > 0))) {
    c.durationSeconds = static_cast<double>(scan.size) * 8 / rate;
  }
  c.bitRateMode = "Variable";
  if (scan.size > 0 && scan.packetSize > 0) {
    const int64_t packets = std::max<int64_t>((scan.size - scan.syncOffset) / scan.packetSize, 0);
    if (scan.isBDAV) {
      int64_t payload = 0;
      for (uint16_t pid : scan.streamOrder) {
        const auto it = scan.streams.find(pid);
        if (it == scan.streams.end() || (it->second.kind != "Video" && it->second.kind != "Audio")) continue;
        if (const auto p = scan.pidPayloadBytes.find(pid); p != scan.pidPayloadBytes.end()) payload += p->second;
      }
      if (scan.windowed && scan.packetCount > 0 && packets > 0) {
        // payload × packets overflows 64 bits for files above about 43 GB.
        const unsigned __int128 product = static_cast<unsigned __int128>(std::max<int64_t>(payload, 0)) *
                                          static_cast<unsigned __int128>(packets);
        const auto read = static_cast<unsigned __int128>(scan.packetCount);
        const unsigned __int128 scaled = (product + read - 1) / read;
        payload = scaled > static_cast<unsigned __int128>(scan.size) ? scan.size : static_cast<int64_t>(scaled);
      }
      payload = std::clamp<int64_t>(payload, 0, scan.size);
      if (scan.size - payload > 0) c.streamSize = scan.size - payload;
    } else if (scan.packetCount > 0 || packets > 0) {
      const int64_t overhead = 4 * packets;
      if (overhead > 0) c.streamSize = overhead + scan.psiBytes;
    }
  }
  return c;
}

TSReadResult BuildTSReadResult(const TSScanState& scan) {
  using namespace mpeg_ts_report_detail;
  TSReadResult out;
  TSDescribeInput in;
  in.scan = &scan;
  in.videoReference = PTSDuration(scan.videoPTS);
  bool anyMPEG2 = false;
  int position = 0;
  for (uint16_t pid : scan.streamOrder) {
    const auto it = scan.streams.find(pid);
    if (it == scan.streams.end()) continue;
    const TSStream& s = it->second;
    anyMPEG2 = anyMPEG2 || s.format == "MPEG Video";
    TSStreamDescription d = DescribeTSStream(s, position++, in);
    Tail(s, scan, d);
    out.streams.push_back(BuildCanonicalMPEGTSStream(s.kind, &s, d.fields, d.facts, d.extra, scan.isBDAV));
  }
  // Caption streams of the MPEG-2 video PIDs, after every elementary stream.
  if (!scan.isBDAV && anyMPEG2) {
    for (uint16_t pid : scan.streamOrder) {
      const auto it = scan.streams.find(pid);
      if (it == scan.streams.end() || it->second.kind != "Video" || it->second.format != "MPEG Video") continue;
      AppendTSCaptionStreams(out.streams, it->second, scan.firstPMTInfo.hasCaptionServices);
    }
  }
  out.container = TSContainerFactsOf(scan);
  if (!scan.isBDAV && anyMPEG2) LoneMPEG2VideoRate(scan, out.container, out.streams);
  if (scan.transportStreamID != 0) {
    Add(out.general, "ID", FormatID(scan.transportStreamID));
  } else if (scan.firstProgramNumber != 0) {
    Add(out.general, "ID", FormatID(scan.firstProgramNumber));
  }
  // The XDS title and rating of the first video PID, when its captions made a stream.
  std::string title, rating;
  if (!scan.isBDAV) {
    for (uint16_t pid : scan.streamOrder) {
      const auto it = scan.streams.find(pid);
      if (it == scan.streams.end() || it->second.kind != "Video") continue;
      if (HasTSCaptionStreamForPID(out.streams, pid) && it->second.HasValidCEA608()) {
        rating = it->second.xdsLawRating;
        title = it->second.xdsLastTitle;
        Add(out.general, "Law rating", rating);
        Add(out.general, "Title", title);
      }
      break;
    }
  }
  Menu(scan, scan.pcr.DurationSeconds(), title, rating, out.streams);
  out.ok = true;
  return out;
}

Result<TSReadResult> ParseMPEGTS(MatroskaSource& file, int64_t size, double parseSpeed) {
  return mpeg_ts_report_detail::Parse(file, size, 188, parseSpeed);
}

Result<TSReadResult> ParseBDAV(MatroskaSource& file, int64_t size, double parseSpeed) {
  return mpeg_ts_report_detail::Parse(file, size, 192, parseSpeed);
}

}  // namespace strev::mediaanalyzer
