// The per-track probes the cluster scan feeds: what only the frames tell (HDR metadata and the
// in-band SPS of HEVC, encoder information, AFD, time code and slices of AVC, the MPEG-2 and
// MPEG-4 Visual headers, VP9 and AV1 headers; AC-3/E-AC-3, DTS, TrueHD and MPEG audio frames).
#include <algorithm>
#include <cctype>

#include "mediaanalyzer/internal/h264_annexb.h"
#include "mediaanalyzer/internal/hevc_annexb.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/x264.h"

namespace strev::mediaanalyzer {

namespace {

constexpr size_t kProbeCopyLimit = 4 * 1024 * 1024;
constexpr size_t kAnnexBUnitCap = 256;

bool HasPattern(std::span<const uint8_t> data, std::initializer_list<uint8_t> pattern) {
  return std::search(data.begin(), data.end(), pattern.begin(), pattern.end()) != data.end();
}

bool HasIMAXMarker(std::span<const uint8_t> data) {
  for (size_t i = 0; i + 4 <= data.size(); ++i) {
    const uint32_t v = (uint32_t(data[i]) << 24) | (uint32_t(data[i + 1]) << 16) | (uint32_t(data[i + 2]) << 8) |
                       data[i + 3];
    if ((v & ~uint32_t{0xF}) == 0xF14000D0u) return true;
  }
  return false;
}

bool ProbeHasObjectAudio(const AC3Info& info) {
  return info.hasJOC || info.jocObjects > 0 || info.hasJOCDyn || info.hasJOCBed;
}

void ProbeDTS(MatroskaAudioProbe& p, std::span<const uint8_t> data) {
  DTSParse core = ParseDTSCoreFrame(data);
  if (core.ok) {
    DTSInfo& d = core.info;
    if (HasPattern(data, {0x64, 0x58, 0x20, 0x25})) {
      d.hd = true;
      d.hdXLL = d.hdXLL || HasPattern(data, {0x41, 0xA2, 0x95, 0x47});
      d.hdXBR = d.hdXBR || HasPattern(data, {0x65, 0x5E, 0x31, 0x5E});
      d.hdDTSX = d.hdDTSX || HasPattern(data, {0x02, 0x00, 0x08, 0x50});
      if (HasIMAXMarker(data)) d.hdIMAX = d.hdDTSX = true;
      if (d.hdXLL) {
        const DTSXLLBitDepth depth = ParseDTSHDXLLBitDepth(data);
        if (depth.bitDepth > 0) d.hdBitDepth = depth.bitDepth;
      }
      const DTSExSSMeta meta = ParseDTSHDExSSMeta(data);
      if (meta.ok) {
        d.hdChannels = meta.channels;
        if (meta.speakerMask != 0) {
          d.hdSpeakerMask = meta.speakerMask;
          d.hasSpeakerMask = true;
        }
        if (meta.bitDepth > 0 && d.hdBitDepth == 0) d.hdBitDepth = meta.bitDepth;
        if (meta.sampleRate > 0) d.hdSampleRate = meta.sampleRate;
      }
    }
    p.dts = d;
    p.ok = true;
    p.collect = false;
    return;
  }
  const DTSParse lbr = ParseDTSLBRHeader(data);
  if (lbr.ok) {
    p.dts = lbr.info;
    p.ok = true;
    p.collect = false;
  }
}

void ProbeMP3(MatroskaAudioProbe& p, std::span<const uint8_t> data) {
  const MPEGAudioHeader h = ParseMPEGAudioHeader(data);
  if (!h.ok || h.layerCode != 1 || h.bitRateKbps <= 0) return;
  if (p.ok) {
    if (h.sampleRate == p.mp3.sampleRate && h.channels == p.mp3.channels && h.versionCode == p.mp3.versionCode &&
        h.layerCode == p.mp3.layerCode) {
      p.mp3.channelMode = h.channelMode;
      p.mp3.modeExt = h.modeExt;
      p.mp3AudioFrameSeen = true;
      ++p.mp3ModeExtCounts[h.modeExt & 3];
      ++p.mp3FramesObserved;
      p.collect = p.mp3FramesObserved < 512;
    }
    return;
  }
  p.mp3 = h;
  p.mp3Library = FindLAMELibrary(data);
  p.mp3AudioFrameSeen = true;
  const std::string tag = FindXingTag(data, h);
  if (!tag.empty()) {
    const XingInfo xing = ParseXingInfo(data, tag, h);
    if (xing.ok) {
      int64_t frameLength = 0;
      if (h.sampleRate > 0) {
        frameLength = int64_t{h.versionCode == 3 ? 144000 : 72000} * h.bitRateKbps / h.sampleRate + h.padding;
      }
      p.mp3XingTag = tag;
      p.mp3FrameCount = xing.frames;
      p.mp3PayloadBytes = frameLength <= xing.bytes ? xing.bytes - frameLength : xing.bytes;
      p.collect = true;
      p.mp3FramesObserved = 0;
    }
  }
  p.ok = true;
}

// An E-AC-3 frame, or an AC-3 one when the track is an AC-3 core with a dependent substream.
AC3FrameParse ParseEAC3OrCore(const MatroskaAudioProbe& p, std::span<const uint8_t> data) {
  AC3FrameParse f = ParseEAC3FrameWithOptions(data, p.parseJOC);
  if (!f.ok && p.dependentEAC3) f = ParseAC3Frame(data);
  return f;
}

void MergeAccepted(MatroskaAudioProbe& p, const AC3Info& frame, bool objectStop) {
  MergeFrame(p.info, frame);
  p.ok = true;
  if (objectStop && p.parseJOC && ProbeHasObjectAudio(p.info)) p.parseJOC = false;
}

void ProbeEAC3(MatroskaAudioProbe& p, std::span<const uint8_t> data, int64_t frameSize, bool laced) {
  const int64_t n = static_cast<int64_t>(data.size());
  if (laced) {
    const AC3FrameParse f = ParseEAC3OrCore(p, data);
    if (f.ok) {
      if (f.length == frameSize) return MergeAccepted(p, f.info, true);
      if (frameSize > n) return MergeAccepted(p, f.info, false);
    }
    if (!p.dependentEAC3) return;
  }
  int64_t pos = 0;
  while (pos + 7 <= n) {
    if (data[pos] == 0x0B && data[pos + 1] == 0x77) {
      const AC3FrameParse f = ParseEAC3OrCore(p, data.subspan(static_cast<size_t>(pos)));
      if (!f.ok) {
        if (!p.parseJOC) return;
        pos += 2;
        continue;
      }
      const int64_t d = f.length;
      if (d <= 0 || d > n - pos || (frameSize > 0 && d > frameSize)) return;
      const int64_t next = pos + d;
      if (next >= n && frameSize > 0 && frameSize > n) return;
      MergeAccepted(p, f.info, true);
      pos = next;
      continue;
    }
    if (!p.parseJOC) return;
    int64_t found = -1;
    for (int64_t i = pos + 2; i + 1 < n; ++i) {
      if (data[i] == 0x0B && data[i + 1] == 0x77) {
        found = i;
        break;
      }
    }
    if (found < 0) return;
    pos = found;
  }
}

void ProbeAC3Family(MatroskaAudioProbe& p, std::span<const uint8_t> data, int64_t frameSize, bool laced) {
  size_t sync = 0;
  while (sync + 1 < data.size() && !(data[sync] == 0x0B && data[sync + 1] == 0x77)) ++sync;
  if (sync + 1 >= data.size()) return;
  data = data.subspan(sync);
  if (p.format == "AC-3") {
    const AC3FrameParse f = ParseAC3Frame(data);
    if (!f.ok) return;
    const int64_t d = f.length;
    if (frameSize > 0) {
      if (d <= 0) return;
      if (laced ? d != frameSize : d > frameSize) return;
    }
    if (d <= static_cast<int64_t>(data.size()) && !AC3FrameCRCValid(data.first(static_cast<size_t>(d)), f.info.bsid)) {
      return;
    }
    if (f.info.acmod == 2 && p.stereoFrames > 0) p.targetFrames = p.stereoFrames;
    MergeAccepted(p, f.info, false);
    return;
  }
  if (p.format == "E-AC-3") ProbeEAC3(p, data, frameSize, laced);
}

}  // namespace

void ProbeMatroskaAudio(MatroskaAudioProbes& probes, uint64_t track, std::span<const uint8_t> data, int64_t frameSize,
                        bool laced) {
  if (data.empty()) return;
  const auto it = probes.find(track);
  if (it == probes.end()) return;
  MatroskaAudioProbe& p = it->second;
  if (p.ok && !p.collect) return;
  if (p.format == "AAC") return;  // needs the raw-data-block walker, which no probe carries yet
  if (p.format == "TrueHD") {
    const TrueHDParse f = ParseTrueHDFrame(data);
    if (f.ok) {
      p.truehd = f.info;
      p.ok = true;
      p.collect = false;
    }
    return;
  }
  if (p.format == "DTS") return ProbeDTS(p, data);
  if (p.format == "MPEG Audio") return ProbeMP3(p, data);
  ProbeAC3Family(p, data, frameSize, laced);
}

std::vector<uint8_t> H264LengthPrefixedToAnnexB(std::span<const uint8_t> data, int64_t nalLengthSize) {
  std::vector<uint8_t> out;
  if (nalLengthSize < 1 || nalLengthSize > 4) return out;
  const size_t width = static_cast<size_t>(nalLengthSize);
  size_t pos = 0;
  while (data.size() - pos >= width) {
    uint64_t length = 0;
    for (size_t i = 0; i < width; ++i) length = (length << 8) | data[pos + i];
    const size_t left = data.size() - pos - width;
    if (length < 1 || length > left) break;
    out.insert(out.end(), {0x00, 0x00, 0x00, 0x01});
    const auto unit = data.subspan(pos + width, std::min<size_t>(length, kAnnexBUnitCap));
    out.insert(out.end(), unit.begin(), unit.end());
    pos += width + length;
  }
  return out;
}

namespace {

void ProbeAVC(MatroskaVideoProbe& p, std::span<const uint8_t> data) {
  const X264Info x264 = FindLastX264InfoLengthPrefixed(data, static_cast<int>(p.nalLengthSize));
  if (p.writingLib.empty() && !x264.library.empty()) p.writingLib = x264.library;
  if (p.encoding.empty() && !x264.settings.empty()) p.encoding = x264.settings;
  const std::vector<uint8_t> annexB = H264LengthPrefixedToAnnexB(data, p.nalLengthSize);
  if (annexB.empty()) return;
  if (p.activeFormat == 0) p.activeFormat = H264ActiveFormatDescriptionFromAnnexB(annexB);
  if (p.timeCode.empty()) p.timeCode = H264TimeCodeFromAnnexB(annexB, p.h264SPS);
  p.sliceCount = std::max<int>(p.sliceCount, static_cast<int>(std::min<int64_t>(H264SliceCountAnnexB(annexB), INT32_MAX)));
  const size_t room = kProbeCopyLimit - std::min(kProbeCopyLimit, p.avcAnnexB.size());
  p.avcAnnexB.insert(p.avcAnnexB.end(), annexB.begin(), annexB.begin() + static_cast<ptrdiff_t>(std::min(room, annexB.size())));
}

void ProbeMPEG2(MatroskaVideoProbe& p, std::span<const uint8_t> data) {
  Consume(p.mpeg2, data);
  if (!p.writingLib.empty()) return;
  static constexpr std::string_view kNeedle = "encoded by tmpgenc ";
  std::string lower(data.begin(), data.end());
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find(kNeedle);
  if (at == std::string::npos) return;
  size_t end = at;
  while (end < data.size() && data[end] >= 0x20 && data[end] <= 0x7E) ++end;
  std::string text(data.begin() + static_cast<ptrdiff_t>(at), data.begin() + static_cast<ptrdiff_t>(end));
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  p.writingLib = first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

void ProbeMPEG4(MatroskaVideoProbe& p, std::span<const uint8_t> data) {
  const size_t room = kProbeCopyLimit - std::min(kProbeCopyLimit, p.mpeg4Data.size());
  p.mpeg4Data.insert(p.mpeg4Data.end(), data.begin(), data.begin() + static_cast<ptrdiff_t>(std::min(room, data.size())));
  const auto& d = p.mpeg4Data;
  bool vol = false;
  for (size_t i = 0; i + 3 < d.size() && !vol; ++i) {
    vol = d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] >= 0x20 && d[i + 3] <= 0x2F;
  }
  if (!vol) return;
  p.mpeg4Visual = ParseMPEG4Visual(d);
  p.mpeg4Seen = true;
}

}  // namespace

void ProbeMatroskaVideo(MatroskaVideoProbes& probes, uint64_t track, std::span<const uint8_t> data) {
  if (data.empty()) return;
  const auto it = probes.find(track);
  if (it == probes.end()) return;
  MatroskaVideoProbe& p = it->second;
  if (!VideoProbeNeedsSample(&p)) return;
  if (p.codec == "HEVC") {
    const HEVCSampleSPS sps = ParseHEVCSampleHDR(data, static_cast<int>(p.nalLengthSize), &p.hdrInfo);
    if (sps.found) p.hevcSPS = sps.sps;
  } else if (p.codec == "AVC") {
    ProbeAVC(p, data);
  } else if (p.codec == "MPEG Video") {
    ProbeMPEG2(p, data);
  } else if (p.codec == "MPEG-4 Visual") {
    ProbeMPEG4(p, data);
  } else if (p.codec == "VP9") {
    const auto vp9 = ParseVP9FrameHeader(data);
    if (vp9) {
      p.vp9 = *vp9;
      p.vp9Seen = true;
    }
  } else if (p.codec == "AV1") {
    const auto av1 = ParseAV1SequenceHeaderOBU(data);
    if (av1) {
      p.av1 = *av1;
      p.av1Seen = true;
    }
  }
}

}  // namespace strev::mediaanalyzer
