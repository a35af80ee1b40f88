#include "mediaanalyzer/internal/dts.h"

#include <cmath>

#include "mediaanalyzer/internal/bit_reader.h"

namespace strev::mediaanalyzer {

namespace {

constexpr int kCoreSampleRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050, 44100, 0, 0, 12000, 24000, 48000, 96000, 192000};
constexpr int64_t kCoreBitRates[32] = {32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,
                                       256000,  320000,  384000,  448000,  512000,  576000,  640000,  754500,
                                       960000,  1024000, 1152000, 1280000, 1344000, 1408000, 1411200, 1472000,
                                       1509750, 1920000, 2048000, 3072000, 3840000, 0,       0,       0};
constexpr int kCoreResolution[4] = {16, 20, 24, 24};
constexpr int kCoreChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};

constexpr int kLBRSampleRates[16] = {8000,  16000, 32000,  64000, 128000, 22050, 44100, 88200,
                                     176400, 352800, 12000, 24000, 48000, 96000, 192000, 384000};
constexpr int kLBRShift[16] = {0, 1, 2, 3, 4, 1, 2, 3, 4, 4, 0, 1, 2, 3, 4, 4};

bool DTSStartsWith(std::span<const uint8_t> data, size_t at, std::initializer_list<uint8_t> bytes) {
  if (at + bytes.size() > data.size()) return false;
  size_t i = at;
  for (const uint8_t b : bytes) {
    if (data[i++] != b) return false;
  }
  return true;
}

}  // namespace

DTSParse ParseDTSCoreFrame(std::span<const uint8_t> data) {
  if (data.size() < 12 || !DTSStartsWith(data, 0, {0x7F, 0xFE, 0x80, 0x01})) return {};
  BitReader r(data.subspan(4));
  r.Skip(1 + 5);  // FTYPE, SHORT
  const int64_t cpf = r.ReadBitsValue(1);
  const int64_t nblks = r.ReadBitsValue(7);
  const int64_t fsize = r.ReadBitsValue(14);
  const int64_t amode = r.ReadBitsValue(6);
  const int64_t sfreq = r.ReadBitsValue(4);
  const int64_t rate = r.ReadBitsValue(5);
  r.Skip(5);  // fixed bit, DYNF, TIMEF, AUXF, HDCD
  const int64_t extAudioID = r.ReadBitsValue(3);
  const int64_t extAudio = r.ReadBitsValue(1);
  r.Skip(1);  // ASPF
  const int64_t lff = r.ReadBitsValue(2);
  r.Skip(1);  // HFLAG
  if (cpf == 1) r.Skip(16);
  r.Skip(1 + 4 + 2);  // FILTS, VERNUM, CHIST
  const int64_t pcmr = r.ReadBitsValue(3);

  const int sampleRate = sfreq >= 0 && sfreq < 16 ? kCoreSampleRates[sfreq] : 0;
  const int64_t tableRate = rate >= 0 && rate < 32 ? kCoreBitRates[rate] : 0;
  const int resolution = pcmr >= 0 ? kCoreResolution[pcmr >> 1] : 0;
  int channels = amode >= 0 && amode < 16 ? kCoreChannels[amode] : 0;
  if (channels > 0 && lff != 0) ++channels;
  if (sampleRate == 0 || tableRate == 0 || resolution == 0 || nblks < 0 || channels == 0) return {};

  DTSParse out;
  DTSInfo& info = out.info;
  info.samplesPerFrame = static_cast<int>(32 * (nblks + 1));
  if (fsize >= 0 && static_cast<uint64_t>(fsize) + 1 <= data.size()) {
    info.bitRateBps = std::llround(static_cast<double>(sampleRate) * static_cast<double>(fsize + 1) * 8 /
                                   info.samplesPerFrame);
  } else {
    info.bitRateBps = tableRate;
  }
  if (extAudio == 1 && extAudioID == 0) {
    for (size_t i = 0; i + 4 <= data.size() && !info.coreXCh; ++i) info.coreXCh = DTSStartsWith(data, i, {0x5A, 0x5A, 0x5A, 0x5A});
  }
  info.coreES = (pcmr & 1) != 0;
  info.coreAudioMode = static_cast<int>(amode);
  info.bitDepth = resolution;
  info.sampleRate = sampleRate;
  info.channels = channels;
  out.ok = true;
  return out;
}

DTSLBRChannelSet DTSLBRChannels(int maskBits, bool lfe) {
  static const DTSLBRChannelSet kSets[8] = {
      {0, "", ""},
      {1, "M", "Front: C"},
      {2, "L R", "Front: L R"},
      {3, "C L R", "Front: L C R"},
      {2, "Ls Rs", "Side: L R"},
      {3, "C Ls Rs", "Front: C, Side: L R"},
      {4, "L R Ls Rs", "Front: L R, Side: L R"},
      {5, "C L R Ls Rs", "Front: L C R, Side: L R"},
  };
  if (maskBits < 1 || maskBits > 7) return {};
  DTSLBRChannelSet set = kSets[maskBits];
  if (lfe) {
    ++set.channels;
    set.layout += " LFE";
    set.positions += ", LFE";
  }
  return set;
}

DTSParse ParseDTSLBRHeader(std::span<const uint8_t> data) {
  for (size_t at = 0; at + 5 <= data.size(); at += 4) {
    if (!DTSStartsWith(data, at, {0x0A, 0x80, 0x19, 0x21})) continue;
    const uint8_t type = data[at + 4];
    DTSParse out;
    DTSInfo& info = out.info;
    if (type == 1) {
      info = {.bitRateBps = 192000, .bitDepth = 24, .sampleRate = 48000, .samplesPerFrame = 4096, .channels = 2,
              .lbr = true, .lbrLayout = "L R", .lbrPositions = "Front: L R"};
      out.ok = true;
      return out;
    }
    if (type != 2 || at + 16 > data.size()) return {};
    const auto h = data.subspan(at);
    const int code = h[5];
    if (code >= 16) return {};
    const int sampleRate = kLBRSampleRates[code];
    if (sampleRate < 1 || sampleRate > 48000) return {};
    const int maskBits = h[6] & 7;
    if (maskBits == 0 || h[9] != 0x08) return {};
    const int64_t original = int64_t{h[12]} | (int64_t{h[13]} << 8) | (int64_t{h[11] & 0x0F} << 16);
    const int64_t scaled = int64_t{h[14]} | (int64_t{h[15]} << 8) | (int64_t{h[11] >> 4} << 16);
    info.bitRateBps = scaled != 0 ? scaled : original;
    if (info.bitRateBps == 0) return {};
    info.bitDepth = (h[10] & 1) != 0 ? 24 : 16;
    info.sampleRate = sampleRate;
    info.samplesPerFrame = 1024 << kLBRShift[code];
    DTSLBRChannelSet set = DTSLBRChannels(maskBits, (h[10] & 2) != 0);
    info.channels = set.channels;
    info.lbrLayout = std::move(set.layout);
    info.lbrPositions = std::move(set.positions);
    info.lbr = true;
    out.ok = true;
    return out;
  }
  return {};
}

std::string NormalizeDTSHDChannelLayout(const std::string& layout) {
  if (layout.find("Lss Rss") == std::string::npos) return layout;
  std::string out;
  for (size_t i = 0; i < layout.size();) {
    if (layout.compare(i, 3, "Lsr") == 0) {
      out += "Lb";
      i += 3;
    } else if (layout.compare(i, 3, "Rsr") == 0) {
      out += "Rb";
      i += 3;
    } else {
      out += layout[i++];
    }
  }
  return out;
}

}  // namespace strev::mediaanalyzer
