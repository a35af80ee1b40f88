#include "mediaanalyzer/internal/mpeg_ts_audio.h"

#include <algorithm>
#include <array>

#include "mediaanalyzer/internal/aac_latm.h"
#include "mediaanalyzer/internal/dts.h"
#include "mediaanalyzer/internal/matroska_codec_private.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/truehd.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_audio_detail {

constexpr size_t kDTSSearchKeep = 8192;  // before the first core frame
constexpr size_t kDTSKeep = 4096;        // after it
constexpr uint32_t kXLLSync = 0x41A29547;
constexpr uint32_t kXBRSync = 0x655E315E;
constexpr uint32_t kDTSXSignature = 0x02000850;
constexpr int kXLLSignatureWindow = 509;

void KeepLast(std::vector<uint8_t>& buffer, size_t keep) {
  if (buffer.size() > keep) buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(keep));
}

void DropFront(std::vector<uint8_t>& buffer, size_t n) {
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(n, buffer.size())));
}

int64_t Kbps(double bitsPerSecond) { return static_cast<int64_t>(RoundHalfAwayFromZero(bitsPerSecond / 1000.0)); }

// The ExSS facts of a DTS-HD stream: channels, speaker mask, and a bit depth and rate that
// the XLL header did not already give.
void ApplyExSSMeta(TSStream& s, const DTSExSSMeta& meta, bool xllGaveDepth) {
  if (meta.channels > 0) s.audioChannels = static_cast<uint64_t>(meta.channels);
  if (meta.speakerMask != 0) {
    s.dtsSpeakerMask = meta.speakerMask;
    s.hasDTSSpeakerMask = true;
  }
  if (meta.bitDepth > 0 && !xllGaveDepth) s.audioBitDepth = meta.bitDepth;
  if (meta.sampleRate > 0) s.audioRate = meta.sampleRate;
}

void MarkDTSHD(TSStream& s) {
  s.dtsHD = true;
  s.audioBitRateKbps = 0;
  s.audioBitRateMode = "Variable";
}

void TakeFirstAC3Facts(TSStream& s, const AC3Info& f) {
  ++s.audioFrames;
  s.hasAC3 = true;
  MergeFrameBase(s.ac3Info, f);
  MergeFrame(s.ac3Stats, f);
  if (!s.hasAudioInfo && f.sampleRate > 0) {
    s.audioRate = f.sampleRate;
    s.audioChannels = f.channels;
    s.audioSpf = f.spf;
    s.audioBitRateKbps = f.bitRateKbps;
    s.hasAudioInfo = true;
  }
}

void FindTrueHD(TSStream& s) {
  const std::span<const uint8_t> b(s.audioBuffer);
  for (size_t i = 0; i + 4 <= b.size(); ++i) {
    if (HasTrueHDSync(b, i)) {
      s.hasTrueHD = true;
      s.streamType = 0x83;
      RecordTrueHDInfo(s, b);
      return;
    }
  }
}

bool Differs(double have, double got) { return have > 0 && got > 0 && have != got; }
bool Differs(int have, int got) { return have > 0 && got > 0 && have != got; }

}  // namespace mpeg_ts_audio_detail

bool HasTrueHDSync(std::span<const uint8_t> d, size_t i) {
  return i + 4 <= d.size() && d[i] == 0xF8 && d[i + 1] == 0x72 && d[i + 2] == 0x6F &&
         (d[i + 3] == 0xBA || d[i + 3] == 0xBB);
}

bool DTSCoreSyncAt(std::span<const uint8_t> d, size_t i) {
  return i + 4 <= d.size() && d[i] == 0x7F && d[i + 1] == 0xFE && d[i + 2] == 0x80 && d[i + 3] == 0x01;
}

bool HasDTSCoreSync(std::span<const uint8_t> d) {
  for (size_t i = 0; i + 4 <= d.size(); ++i) {
    if (DTSCoreSyncAt(d, i)) return true;
  }
  return false;
}

bool HasDTSHDExtension(std::span<const uint8_t> d) {
  static constexpr std::array<uint8_t, 4> kSync = {0x64, 0x58, 0x20, 0x25};
  for (size_t i = 0; i + 8 <= d.size(); ++i) {
    if (std::equal(kSync.begin(), kSync.end(), d.begin() + static_cast<std::ptrdiff_t>(i))) return true;
  }
  return false;
}

int ADTSSampleRate(int index) {
  static constexpr std::array<int, 13> kRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                 22050, 16000, 12000, 11025, 8000,  7350};
  return index >= 0 && index < static_cast<int>(kRates.size()) ? kRates[static_cast<size_t>(index)] : 0;
}

void UpdateDTSHDExtensionFlags(TSStream& s, std::span<const uint8_t> bytes) {
  using namespace mpeg_ts_audio_detail;
  for (const uint8_t b : bytes) {
    s.dtsHDMarkerWord = (s.dtsHDMarkerWord << 8) | b;
    if (s.dtsHDMarkerWord == kXLLSync) {
      s.dtsHDXLL = true;
      s.dtsHDMarkerWindow = kXLLSignatureWindow;
    } else if (s.dtsHDMarkerWord == kXBRSync) {
      s.dtsHDXBR = true;
    }
    if (s.dtsHDMarkerWindow > 0) {
      if (s.dtsHDMarkerWord == kDTSXSignature) s.dtsHDX = true;
      if ((s.dtsHDMarkerWord & 0xFFFFFFF0u) == 0xF14000D0u) {
        s.dtsHDX = true;
        s.dtsHDIMAX = true;
      }
      --s.dtsHDMarkerWindow;
    }
  }
}

void ConsumeADTS(TSStream& s, std::span<const uint8_t> payload) {
  s.audioBuffer.insert(s.audioBuffer.end(), payload.begin(), payload.end());
  const std::span<const uint8_t> b(s.audioBuffer);
  size_t i = 0;
  while (i + 7 <= b.size()) {
    const int index = (b[i + 2] >> 2) & 0x0F;
    if (b[i] != 0xFF || b[i + 1] < 0xF0 || (b[i + 1] & 0x06) != 0 || index == 15) {
      ++i;
      continue;
    }
    const size_t length = (static_cast<size_t>(b[i + 3] & 3) << 11) | (static_cast<size_t>(b[i + 4]) << 3) |
                          (b[i + 5] >> 5);
    const bool protectionAbsent = (b[i + 1] & 1) != 0;
    if (length < (protectionAbsent ? 7u : 9u)) {
      ++i;
      continue;
    }
    if (i + length > b.size()) break;
    if (i + length + 2 <= b.size() && !(b[i + length] == 0xFF && (b[i + length + 1] & 0xF0) == 0xF0)) {
      ++i;
      continue;
    }
    ++s.audioFrames;
    const int rate = ADTSSampleRate(index);
    if (!s.hasAudioInfo && rate > 0) {
      const int profile = b[i + 2] >> 6;
      s.audioProfile = std::string(MapAACProfile(profile + 1));
      s.audioObject = profile + 1;
      s.audioMPEGVersion = (b[i + 1] & 0x08) != 0 ? 2 : 4;
      s.audioRate = rate;
      s.audioChannels = static_cast<uint64_t>(((b[i + 2] & 1) << 2) | (b[i + 3] >> 6));
      s.audioSpf = 1024;
      s.hasAudioInfo = true;
    }
    i += length;
  }
  mpeg_ts_audio_detail::DropFront(s.audioBuffer, i);
}

void ConsumeTSDTS(TSStream& s, std::span<const uint8_t> payload) {
  using namespace mpeg_ts_audio_detail;
  s.audioBuffer.insert(s.audioBuffer.end(), payload.begin(), payload.end());
  if (!s.hasAudioInfo) {
    const std::span<const uint8_t> b(s.audioBuffer);
    size_t i = 0;
    DTSParse core;
    for (; i + 12 <= b.size(); ++i) {
      if (!DTSCoreSyncAt(b, i)) continue;
      core = ParseDTSCoreFrame(b.subspan(i));
      if (core.ok) break;
    }
    if (!core.ok) {
      KeepLast(s.audioBuffer, kDTSSearchKeep);
      return;
    }
    ++s.audioFrames;
    s.audioRate = core.info.sampleRate;
    s.audioChannels = static_cast<uint64_t>(std::max(core.info.channels, 0));
    s.audioSpf = core.info.samplesPerFrame;
    s.audioBitDepth = core.info.bitDepth;
    // The 754.5 kb/s code of the core table is the nominal 768 kb/s rate.
    s.audioBitRateKbps = Kbps(core.info.bitRateBps == 754500 ? 768000.0 : static_cast<double>(core.info.bitRateBps));
    s.audioBitRateMode = "Constant";
    const std::span<const uint8_t> rest = b.subspan(i);
    if (HasDTSHDExtension(rest)) {
      MarkDTSHD(s);
      UpdateDTSHDExtensionFlags(s, rest);
      const DTSXLLBitDepth xll = ParseDTSHDXLLBitDepth(rest);
      const bool xllDepth = xll.ok && xll.bitDepth > 0;
      if (xllDepth) s.audioBitDepth = xll.bitDepth;
      if (const DTSExSSMeta meta = ParseDTSHDExSSMeta(rest); meta.ok) ApplyExSSMeta(s, meta, xllDepth);
    }
    s.hasAudioInfo = true;
    if (s.audioBuffer.size() - i > kDTSKeep) {
      KeepLast(s.audioBuffer, kDTSKeep);
    } else {
      DropFront(s.audioBuffer, i);
    }
    return;
  }

  bool setNow = false;
  if (!s.dtsHD && HasDTSHDExtension(payload)) {
    MarkDTSHD(s);
    setNow = true;
  }
  if (s.dtsHD) {
    UpdateDTSHDExtensionFlags(s, setNow ? std::span<const uint8_t>(s.audioBuffer) : payload);
    const DTSXLLBitDepth xll = ParseDTSHDXLLBitDepth(payload);
    const bool xllDepth = xll.ok && xll.bitDepth > 0;
    if (xllDepth) s.audioBitDepth = xll.bitDepth;
    DTSExSSMeta meta = ParseDTSHDExSSMeta(payload);
    if (!meta.ok) meta = ParseDTSHDExSSMeta(s.audioBuffer);
    if (meta.ok) ApplyExSSMeta(s, meta, xllDepth);
  }
  KeepLast(s.audioBuffer, kDTSKeep);
}

void RecordTrueHDInfo(TSStream& s, std::span<const uint8_t> data) {
  if (s.hasTrueHDInfo) return;
  const TrueHDParse parsed = ParseTrueHDFrame(data);
  if (!parsed.ok) return;
  s.trueHDInfo = parsed.info;
  s.hasTrueHDInfo = true;
  s.hasTrueHD = true;
  s.streamType = 0x83;
}

void ApplyEAC3Extension(TSStream& s, const AC3Info& f) {
  s.eac3Extension = true;
  if (s.eac3ExtensionKbps == 0 && f.bitRateKbps > 0) s.eac3ExtensionKbps = f.bitRateKbps;
  s.format = "E-AC-3";
  s.streamType = 0x84;
  s.audioBitRateMode = "Constant";
  s.hasAC3 = true;
  MergeFrameBase(s.ac3Info, f);
  if (f.eac3FrameType == 1) {
    if (!s.ac3Info.hasEAC3Dependent) {
      s.ac3Info.dependentACMod = f.acmod;
      s.ac3Info.dependentLFE = f.lfeon;
      s.ac3Info.hasDependentACMod = true;
    }
    s.ac3Info.hasEAC3Dependent = true;
    if (f.hasEAC3ChannelMap) {
      s.ac3Info.eac3ChannelMap = f.eac3ChannelMap;
      s.ac3Info.hasEAC3ChannelMap = true;
      s.ac3Info.eac3ChannelMapLayout = f.eac3ChannelMapLayout;
      s.ac3Info.eac3ChannelMapChannel = f.eac3ChannelMapChannel;
    }
  }
  if (s.audioRate == 0 && f.sampleRate > 0) s.audioRate = f.sampleRate;
  if (s.audioSpf == 0 && f.spf > 0) s.audioSpf = f.spf;
  if (s.audioBitRateKbps > 0 && s.eac3ExtensionKbps > 0) {
    s.audioBitRateKbps = s.eac3ExtensionKbps + s.ac3Info.bitRateKbps;
  }
  const std::string& layout =
      f.hasEAC3ChannelMap && !f.eac3ChannelMapLayout.empty() ? f.eac3ChannelMapLayout : f.layout;
  if (!layout.empty() && !s.ac3Info.layout.empty()) {
    const SpeakerLayout merged = MergeAudioChannelLayouts({s.ac3Info.layout, layout});
    if (merged.count != 0 && !merged.layout.empty()) {
      s.ac3Info.channels = merged.count;
      s.ac3Info.layout = merged.layout;
      s.audioChannels = merged.count;
    }
  }
  MergeFrame(s.ac3Stats, f);
}

void ConsumeTSAC3(TSStream& s, std::span<const uint8_t> payload) {
  using namespace mpeg_ts_audio_detail;
  s.audioBuffer.insert(s.audioBuffer.end(), payload.begin(), payload.end());
  if (!s.hasTrueHD) FindTrueHD(s);
  const std::span<const uint8_t> b(s.audioBuffer);
  size_t n = 0;
  while (n + 7 <= b.size()) {
    if (b[n] != 0x0B || b[n + 1] != 0x77) {
      ++n;
      continue;
    }
    const std::span<const uint8_t> from = b.subspan(n);
    if (const auto size = AC3CoreFrameSize(from); size && *size > 0 && n + static_cast<size_t>(*size) > b.size()) {
      break;
    }
    const AC3FrameParse ac3 = ParseAC3Frame(from);
    if (ac3.ok && ac3.length > 0) {
      const AC3Info& f = ac3.info;
      if (Differs(s.ac3Info.sampleRate, f.sampleRate) || Differs(s.ac3Info.bsid, f.bsid) ||
          Differs(s.ac3Info.acmod, f.acmod)) {
        ++n;
        continue;
      }
      const size_t length = static_cast<size_t>(ac3.length);
      if (n + length > b.size()) break;
      if (!AC3CRCValid(b.subspan(n, length), f.bsid)) {
        ++n;
        continue;
      }
      TakeFirstAC3Facts(s, f);
      n += length;
      continue;
    }
    const AC3FrameParse eac3 = ParseEAC3FrameWithOptions(from, true);
    if (eac3.ok && eac3.length > 0) {
      const size_t length = static_cast<size_t>(eac3.length);
      if (n + length > b.size()) break;
      if (AC3CRCValid(b.subspan(n, length), eac3.info.bsid)) {
        ApplyEAC3Extension(s, eac3.info);
        n += length;
        continue;
      }
    }
    ++n;
  }
  DropFront(s.audioBuffer, n);
}

void ConsumeTSEAC3(TSStream& s, std::span<const uint8_t> payload) {
  using namespace mpeg_ts_audio_detail;
  s.audioBuffer.insert(s.audioBuffer.end(), payload.begin(), payload.end());
  if (!s.hasTrueHD) FindTrueHD(s);
  const std::span<const uint8_t> b(s.audioBuffer);
  size_t n = 0;
  while (n + 7 <= b.size()) {
    if (b[n] != 0x0B || b[n + 1] != 0x77) {
      ++n;
      continue;
    }
    const AC3FrameParse eac3 = ParseEAC3FrameWithOptions(b.subspan(n), true);
    if (eac3.ok && eac3.length > 0) {
      const size_t length = static_cast<size_t>(eac3.length);
      if (n + length > b.size()) break;
      if (AC3CRCValid(b.subspan(n, length), eac3.info.bsid)) {
        TakeFirstAC3Facts(s, eac3.info);
        n += length;
        continue;
      }
    }
    ++n;
  }
  DropFront(s.audioBuffer, n);
}

void ConsumeAudio(TSStream& s, std::span<const uint8_t> payload) {
  auto mode = [&](const char* m) {
    if (s.audioBitRateMode.empty()) s.audioBitRateMode = m;
  };
  if (s.format == "AAC") {
    mode("Variable");
    if (s.audioSpf == 0) s.audioSpf = 1024;
    if (s.streamType == 0x11) {
      ConsumeLATM(s, payload);
    } else {
      ConsumeADTS(s, payload);
    }
  } else if (s.format == "DTS") {
    mode("Variable");
    ConsumeTSDTS(s, payload);
  } else if (s.format == "PCM") {
    mode("Constant");
    if (s.hasAudioInfo) return;
    const PCMM2TSHeader h = ParsePCMM2TSHeader(payload);
    if (!h.ok) return;
    s.audioChannels = static_cast<uint64_t>(h.channels);
    s.audioRate = h.sampleRate;
    s.audioBitDepth = h.bitDepth;
    s.pcmChanAssign = h.channelAssignment;
    s.audioBitRateKbps = mpeg_ts_audio_detail::Kbps(static_cast<double>(h.channels) * h.sampleRate * h.bitDepth);
    s.hasAudioInfo = true;
  } else if (s.format == "AC-3") {
    mode("Constant");
    ConsumeTSAC3(s, payload);
  } else if (s.format == "E-AC-3") {
    mode("Variable");
    if (s.eac3Extension) {
      ConsumeTSAC3(s, payload);
    } else {
      ConsumeTSEAC3(s, payload);
    }
  }
}

BDAVStreamGuess InferBDAVStream(uint16_t pid, std::span<const uint8_t> p) {
  const int upper = pid >> 8;
  if (upper == 0x12) return {"Text", "PGS", 0x90, true};
  if (upper != 0x11) return {};
  if (p.empty()) return {"Audio", "Private", 0x06, true};
  for (size_t i = 0; i + 4 <= p.size(); ++i) {
    if (HasTrueHDSync(p, i)) return {"Audio", "AC-3", 0x83, true};
  }
  for (size_t i = 0; i + 1 < p.size() && i < 64; ++i) {
    if (p[i] != 0x0B || p[i + 1] != 0x77) continue;
    if (ParseEAC3FrameWithOptions(p.subspan(i), true).ok) return {"Audio", "E-AC-3", 0x84, true};
    if (ParseAC3Frame(p.subspan(i)).ok) return {"Audio", "AC-3", 0x81, true};
    break;
  }
  if (HasDTSCoreSync(p)) return {"Audio", "DTS", 0x82, true};
  if (p.size() >= 2 && p[0] == 0xFF && (p[1] & 0xF0) == 0xF0) return {"Audio", "AAC", 0x0F, true};
  return {"Audio", "Private", 0x06, true};
}

bool AC3HasJOCInfo(const AC3Info& info) { return info.hasJOC || info.jocObjects > 0 || info.hasJOCDyn || info.hasJOCBed; }

DTSHDLabels DTSHDFormatLabels(const TSStream* s) {
  if (s == nullptr || !s->dtsHD) return {"DTS", "", ""};
  if (s->dtsHDXLL && s->dtsHDIMAX) return {"DTS XLL X IMAX", "DTS-HD MA + IMAX Enhanced", "XLL X IMAX"};
  if (s->dtsHDXLL && s->dtsHDX) return {"DTS XLL X", "DTS-HD MA + DTS:X", "XLL X"};
  if (s->dtsHDXLL) return {"DTS XLL", "DTS-HD Master Audio", "XLL"};
  if (s->dtsHDXBR) return {"DTS XBR", "DTS-HD High Resolution Audio", "XBR"};
  return {"DTS", "DTS-HD", ""};
}

}  // namespace strev::mediaanalyzer
