// The DTS probes: the core frame header (ETSI TS 102 114) and the extension substream of
// DTS-HD with its first asset descriptor, the embedded core and the DTS:X marker.
#include "discscanner/internal/codec/codec.h"

namespace strev::discscanner::codec {

namespace {

using buffer::BitReader;
using buffer::Bits;

constexpr int kSampleRates[16] = {0,     8000,  16000, 32000, 0,     0,     11025, 22050,
                                  44100, 0,     0,     12000, 24000, 48000, 96000, 192000};
constexpr int64_t kBitRates[29] = {32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,
                                   256000,  320000,  384000,  448000,  512000,  576000,  640000,  768000,
                                   896000,  1024000, 1152000, 1280000, 1344000, 1408000, 1411200, 1472000,
                                   1509000, 1920000, 2048000, 3072000, 3840000};
constexpr int kBitDepths[7] = {16, 16, 20, 20, 0, 24, 24};
constexpr int kMaxSampleRates[16] = {8000,   16000, 32000, 64000, 128000, 22050, 44100, 88200,
                                     176400, 352800, 12000, 24000, 48000, 96000, 192000, 384000};

constexpr size_t kNotFound = SIZE_MAX;

size_t Find(std::span<const uint8_t> d, const uint8_t (&word)[4], size_t from = 0) {
  for (size_t i = from; i + 4 <= d.size(); ++i) {
    if (d[i] == word[0] && d[i + 1] == word[1] && d[i + 2] == word[2] && d[i + 3] == word[3]) return i;
  }
  return kNotFound;
}

constexpr uint8_t kCoreSync[4] = {0x7F, 0xFE, 0x80, 0x01};
constexpr uint8_t kSubstreamSync[4] = {0x64, 0x58, 0x20, 0x25};

// Whether a DTS:X marker follows the first asset sync word between the substream sync and
// the end of its PES transfer.
bool detectDTSX(std::span<const uint8_t> d, size_t sync, std::span<const int64_t> transfer_ends) {
  size_t end = d.size();
  for (const int64_t e : transfer_ends) {
    if (e > static_cast<int64_t>(sync)) {
      end = std::min(end, static_cast<size_t>(e));
      break;
    }
  }
  static constexpr uint32_t kAssetSyncs[] = {0x0A801921, 0x1D95F262, 0x41A29547, 0x47004A03, 0x5A5A5A5A, 0x655E315E};
  uint32_t window = 0;
  size_t i = sync;
  bool asset = false;
  for (; i < end; ++i) {
    window = window << 8 | d[i];
    if (i - sync < 3) continue;
    for (const uint32_t word : kAssetSyncs) asset = asset || window == word;
    if (asset) break;
  }
  if (!asset) return false;
  window = 0;
  size_t taken = 0;
  for (++i; i < end; ++i) {
    window = window << 8 | d[i];
    if (++taken >= 4 && window == 0x02000850) return true;
  }
  return false;
}

}  // namespace

void ScanDTS(stream::AudioStream& s, std::span<const uint8_t> d, int64_t bitrate) {
  if (s.IsInitialized) return;
  const size_t sync = Find(d, kCoreSync);
  if (sync == kNotFound) return;
  BitReader r(d.subspan(sync + 4));
  (void)Bits(r, 6);  // FTYPE, SHORT
  const uint64_t cpf = Bits(r, 1);
  (void)Bits(r, 7);  // NBLKS
  if (Bits(r, 14) < 95) return;  // FSIZE
  (void)Bits(r, 6);  // AMODE
  const uint64_t sfreq = Bits(r, 4);
  if (sfreq >= 16) return;
  const uint64_t rate = Bits(r, 5);
  (void)Bits(r, 8);  // MIX, DYNF, TIMEF, AUXF, HDCD, EXT_AUDIO_ID
  const uint64_t ext_audio = Bits(r, 1);
  (void)Bits(r, 1);  // ASPF
  const uint64_t lff = Bits(r, 2);
  (void)Bits(r, 1);  // HFLAG
  if (cpf == 1) (void)Bits(r, 16);  // HCRC
  (void)Bits(r, 7);  // FILTS, VERNUM, CHIST
  const uint64_t pcmr = Bits(r, 3);
  (void)Bits(r, 2);  // SUMF, SUMS
  const uint64_t dialnorm = Bits(r, 4);
  if (pcmr == 7) return;
  (void)Bits(r, 4);  // SUBFS
  const uint64_t pchs = Bits(r, 3);

  s.SampleRate = kSampleRates[sfreq];
  s.ChannelCount = static_cast<int>(pchs + 1 + ext_audio);
  if (lff != 0) s.LFE = 1;
  s.BitDepth = kBitDepths[pcmr];
  s.DialNorm = -static_cast<int>(dialnorm);
  if ((pcmr & 1) != 0) s.AudioMode = stream::AudioModeExtended;

  switch (rate) {
    case 29:  // open rate: the measured one
      if (bitrate >= 1) {
        s.BitRate = bitrate;
        s.IsVBR = false;
        s.IsInitialized = true;
      } else {
        s.BitRate = 0;
      }
      break;
    case 30:  // variable
    case 31:  // lossless
      s.IsVBR = true;
      s.IsInitialized = true;
      break;
    default:
      s.BitRate = kBitRates[rate];
      s.IsVBR = false;
      s.IsInitialized = true;
      break;
  }
}

void ScanDTSHD(stream::AudioStream& s, std::span<const uint8_t> d, std::span<const int64_t> transfer_ends,
               int64_t bitrate) {
  if (s.IsInitialized) {
    if (s.StreamType == stream::kDTSHDSecondaryAudio) return;
    if (s.CoreStream && s.CoreStream->IsInitialized) return;
  }
  const size_t sync = Find(d, kSubstreamSync);
  if (!s.CoreStream) {
    s.CoreStream = std::make_shared<stream::AudioStream>();
    s.CoreStream->StreamType = stream::kDTSAudio;
  }
  if (!s.CoreStream->IsInitialized) ScanDTS(*s.CoreStream, d, bitrate);
  if (sync == kNotFound) return;

  // Every read below must succeed; the first that does not ends the probe.
  BitReader r(d.subspan(sync + 4));
  auto read = [&](int n, uint64_t& v) {
    auto bits = r.ReadBits(n);
    if (!bits) return false;
    v = *bits;
    return true;
  };
  uint64_t v = 0, ext_ss_index = 0, header_size_type = 0, static_fields = 0;
  if (!read(8, v) || !read(2, ext_ss_index) || !read(1, header_size_type)) return;
  if (header_size_type == 0) {
    if (!read(8, v) || !read(16, v)) return;
  } else {
    if (!read(12, v) || !read(20, v)) return;
  }
  if (!read(1, static_fields)) return;
  uint64_t assets = 1;
  if (static_fields == 1) {
    uint64_t timestamp = 0, presentations = 0, mix_metadata = 0;
    if (!read(5, v) || !read(1, timestamp)) return;
    if (timestamp == 1 && !read(36, v)) return;
    if (!read(3, presentations) || !read(3, assets)) return;
    ++presentations;
    ++assets;
    for (uint64_t p = 0; p < presentations; ++p) {
      if (!read(static_cast<int>(ext_ss_index + 1), v)) return;  // nuActiveExSSMask
    }
    for (uint64_t p = 0; p < presentations; ++p) {
      for (uint64_t index = 0; index <= ext_ss_index; index += 2) {
        if (!read(8, v)) return;  // active asset mask
      }
    }
    if (!read(1, mix_metadata)) return;
    if (mix_metadata == 1) {
      uint64_t bits4mask = 0, configs = 0;
      if (!read(2, v) || !read(2, bits4mask) || !read(2, configs)) return;
      for (uint64_t c = 0; c <= configs; ++c) {
        if (!read(static_cast<int>(4 * (bits4mask + 1)), v)) return;
      }
    }
  }
  for (uint64_t a = 0; a < assets; ++a) {
    if (!read(header_size_type == 0 ? 16 : 20, v)) return;
  }

  if (!read(9, v) || !read(3, v)) return;  // nuAssetDescriptFsize, nuAssetIndex
  if (static_fields == 1) {
    uint64_t present = 0, resolution = 0, max_rate = 0, total_channels = 0, one2one = 0, mask = 0;
    if (!read(1, present)) return;
    if (present == 1 && !read(4, v)) return;
    if (!read(1, present)) return;
    if (present == 1 && !read(24, v)) return;
    if (!read(1, present)) return;
    if (present == 1) {
      uint64_t size = 0;
      if (!read(10, size) || !r.Skip(size + 1)) return;
    }
    if (!read(5, resolution) || !read(4, max_rate) || !read(8, total_channels) || !read(1, one2one)) return;
    if (one2one == 1) {
      uint64_t mask_enabled = 0;
      if (total_channels + 1 > 2 && !read(1, v)) return;
      if (total_channels + 1 > 6 && !read(1, v)) return;
      if (!read(1, mask_enabled)) return;
      if (mask_enabled == 1) {
        uint64_t bits = 0;
        if (!read(2, bits) || !read(static_cast<int>(4 * (bits + 1)), mask)) return;
      }
    }
    s.SampleRate = kMaxSampleRates[max_rate];
    s.BitDepth = static_cast<int>(resolution) + 1;
    s.LFE = ((mask >> 3) & 1) + ((mask >> 12) & 1);
    s.ChannelCount = static_cast<int>(total_channels) + 1 - s.LFE;
    const std::string layout = dtsHDSpeakerActivityMaskChannelLayout(static_cast<uint16_t>(mask));
    if (!layout.empty()) s.ChannelLayoutText = layout;
  }

  s.HasExtensions = detectDTSX(d, sync, transfer_ends);
  if (s.CoreStream->AudioMode == stream::AudioModeExtended && s.ChannelCount == 5) {
    s.AudioMode = stream::AudioModeExtended;
  }
  if (s.StreamType == stream::kDTSHDMasterAudio) {
    s.IsVBR = true;
    s.IsInitialized = true;
  } else if (bitrate > 0) {
    s.IsVBR = false;
    s.BitRate = bitrate + s.CoreStream->BitRate;
    s.IsInitialized = s.BitRate > 0;
  }
  const stream::AudioStream& core = *s.CoreStream;
  if (s.SampleRate == 0) s.SampleRate = core.SampleRate;
  if (s.ChannelCount == 0) s.ChannelCount = core.ChannelCount;
  if (s.LFE == 0) s.LFE = core.LFE;
  if (s.BitDepth == 0) s.BitDepth = core.BitDepth;
}

}  // namespace strev::discscanner::codec
