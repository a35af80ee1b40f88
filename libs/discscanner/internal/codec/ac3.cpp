// The AC-3 and E-AC-3 probe: frame headers of ATSC A/52 (and its Annex E), the dependent
// substreams that extend a 5.1 core to 7.1, and the joint-object-coding payload of the
// EMDF container that marks object audio.
#include "discscanner/internal/codec/codec.h"

namespace strev::discscanner::codec {

namespace {

using buffer::BitReader;
using buffer::Bits;

constexpr int kAC3Rates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int kAC3Frame441[19] = {138,  174,  208,  242,  278,  348,  416,  486,  556, 696,
                                  834,  974,  1114, 1392, 1670, 1950, 2228, 2506, 2786};
constexpr int kAC3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

constexpr size_t kNoSync = SIZE_MAX;

// The first offset at or after `from` holding the sync word 0B 77, or kNoSync.
size_t findAC3Sync(std::span<const uint8_t> d, size_t from) {
  for (size_t i = from; i + 1 < d.size(); ++i) {
    if (d[i] == 0x0B && d[i + 1] == 0x77) return i;
  }
  return kNoSync;
}

bool isDependentEAC3Header(std::span<const uint8_t> d) {
  if (d.size() < 6 || d[0] != 0x0B || d[1] != 0x77) return false;
  const int bsid = d[5] >> 3;
  return bsid >= 11 && bsid <= 16 && (d[2] >> 6) == 1;
}

// ETSI TS 102 366 Annex H variable_bits(n).
uint64_t variableBits(BitReader& r, int n) {
  uint64_t value = 0;
  for (int guard = 0; guard < 16; ++guard) {
    value += Bits(r, n);
    if (Bits(r, 1) == 0) break;
    value = (value << n) + (uint64_t{1} << n);
  }
  return value;
}

void emdfPayloadConfig(BitReader& r) {
  const bool sample_offset = Bits(r, 1) == 1;
  if (sample_offset) (void)Bits(r, 12);  // smploffst, reserved
  if (Bits(r, 1) == 1) (void)variableBits(r, 11);  // duration
  if (Bits(r, 1) == 1) (void)variableBits(r, 2);   // groupid
  if (Bits(r, 1) == 1) (void)Bits(r, 8);           // codecdata
  const bool discard_unknown = Bits(r, 1) == 1;
  if (discard_unknown) return;
  bool frame_aligned = false;
  if (!sample_offset) {
    frame_aligned = Bits(r, 1) == 1;
    if (frame_aligned) (void)Bits(r, 2);  // create_duplicate, remove_duplicate
  }
  if (sample_offset || frame_aligned) (void)Bits(r, 7);  // priority, proc_allowed
}

// The bit position of the EMDF sync word 0x5838 at or after `from`, while 16 bits remain.
bool findEmdfSync(std::span<const uint8_t> frame, uint64_t from, uint64_t& at) {
  const uint64_t total = frame.size() * 8;
  for (uint64_t p = from; p + 16 <= total; ++p) {
    BitReader r(frame);
    r.SetBitPosition(p);
    if (Bits(r, 16) == 0x5838) {
      at = p;
      return true;
    }
  }
  return false;
}

// Looks for a joint-object-coding payload with objects in the EMDF container after `from`.
void scanEmdf(stream::AudioStream& s, std::span<const uint8_t> frame, uint64_t from) {
  uint64_t sync = 0;
  if (!findEmdfSync(frame, from, sync)) return;
  BitReader r(frame);
  r.SetBitPosition(sync + 16);
  (void)Bits(r, 16);  // emdf_container_length
  uint64_t version = Bits(r, 2);
  if (version == 3) version += variableBits(r, 2);
  if (version != 0) return;
  if (Bits(r, 3) == 7) (void)variableBits(r, 3);  // emdf_key_id
  while (r.BitsRemaining() > 0) {
    uint64_t id = Bits(r, 5);
    if (id == 31) id += variableBits(r, 5);
    if (id == 0) return;
    emdfPayloadConfig(r);
    const uint64_t size = variableBits(r, 8);
    if (id == 14) {
      (void)Bits(r, 3);  // downmix configuration index
      if (Bits(r, 6) != 0) s.HasExtensions = true;
      return;
    }
    if (!r.Skip(size)) return;
  }
}

// Parses one frame at the start of `d`: its length and whether it was parsed.
std::pair<int, bool> scanAC3Frame(stream::AudioStream& s, std::span<const uint8_t> d, bool independent_seen) {
  if (d.size() < 7 || d[0] != 0x0B || d[1] != 0x77) return {0, false};
  const int length = ac3FrameSize(d);
  if (length <= 0 || static_cast<size_t>(length) > d.size()) return {0, false};
  const std::span<const uint8_t> frame = d.first(static_cast<size_t>(length));
  BitReader r(frame);
  (void)Bits(r, 16);  // sync

  const int bsid = d[5] >> 3;
  int fscod = 0, fscod2 = 0, frmsizecod = 0, acmod = 0, lfeon = 0, dialnorm = 0, blocks = 6;
  int dialnorm_for_eac3 = 0;  // what a type-0x84 stream takes as its dialogue normalisation
  bool dependent = false;
  const bool eac3 = bsid > 10;
  if (!eac3) {
    (void)Bits(r, 16);  // crc1
    fscod = static_cast<int>(Bits(r, 2));
    frmsizecod = static_cast<int>(Bits(r, 6));
    (void)Bits(r, 5);  // bsid
    (void)Bits(r, 3);  // bsmod
    acmod = static_cast<int>(Bits(r, 3));
    if ((acmod & 1) != 0 && acmod != 1) (void)Bits(r, 2);  // cmixlev
    if ((acmod & 4) != 0) (void)Bits(r, 2);                // surmixlev
    if (acmod == 2) {
      if (Bits(r, 2) == 2) s.AudioMode = stream::AudioModeSurround;  // dsurmod
    }
    lfeon = static_cast<int>(Bits(r, 1));
    dialnorm = static_cast<int>(Bits(r, 5));
    for (int channel = 0; channel < (acmod == 0 ? 2 : 1); ++channel) {
      if (channel == 1) (void)Bits(r, 5);      // dialnorm2
      if (Bits(r, 1) == 1) (void)Bits(r, 8);   // compre, compr
      if (Bits(r, 1) == 1) (void)Bits(r, 8);   // langcode, langcod
      if (Bits(r, 1) == 1) (void)Bits(r, 7);   // audprodie, mixlevel, roomtyp
    }
    (void)Bits(r, 2);  // copyrightb, origbs
    if (bsid == 6) {
      if (Bits(r, 1) == 1) (void)Bits(r, 14);  // xbsi1e
      if (Bits(r, 1) == 1) {                   // xbsi2e
        if (Bits(r, 2) == 2) s.AudioMode = stream::AudioModeExtended;  // dsurexmod
        (void)Bits(r, 2);   // dheadphonmod
        (void)Bits(r, 10);  // adconvtyp, xbsi2, encinfo
      }
      dialnorm_for_eac3 = dialnorm;
    }
  } else {
    const int strmtyp = static_cast<int>(Bits(r, 2));
    dependent = strmtyp == 1;
    (void)Bits(r, 3);   // substreamid
    (void)Bits(r, 11);  // frmsiz
    fscod = static_cast<int>(Bits(r, 2));
    if (fscod == 3) {
      fscod2 = static_cast<int>(Bits(r, 2));
    } else {
      static constexpr int kBlocks[4] = {1, 2, 3, 6};
      blocks = kBlocks[Bits(r, 2)];
    }
    acmod = static_cast<int>(Bits(r, 3));
    lfeon = static_cast<int>(Bits(r, 1));
    (void)Bits(r, 5);  // bsid
    dialnorm = static_cast<int>(Bits(r, 5));
    if (Bits(r, 1) == 1) (void)Bits(r, 8);  // compre, compr
    if (acmod == 0) {
      (void)Bits(r, 5);                       // dialnorm2
      if (Bits(r, 1) == 1) (void)Bits(r, 8);  // compr2e, compr2
    }
    dialnorm_for_eac3 = dialnorm;
    if (dependent) {
      if (independent_seen && !s.CoreStream) {
        auto core = std::dynamic_pointer_cast<stream::AudioStream>(s.Clone());
        if (core) {
          core->StreamType = stream::kAC3Audio;
          s.CoreStream = core;
        }
      }
      uint16_t chanmap = 0;
      if (Bits(r, 1) == 1) chanmap = static_cast<uint16_t>(Bits(r, 16));
      if (s.CoreStream) {
        for (const int position : {5, 6, 9, 10, 11}) {
          if ((chanmap & (0x8000 >> position)) != 0) s.ChannelCount += 2;
        }
        const std::string layout = eac3ChannelMapLayout(chanmap);
        if (!layout.empty()) s.ChannelLayoutText = mergeAudioChannelLayouts({s.ChannelLayoutText, layout});
        lfeon = s.CoreStream->LFE;
      }
    }
    scanEmdf(s, frame, r.BitPosition());
  }

  if (s.ChannelCount == 0) s.ChannelCount = kAC3Channels[acmod];
  if (s.AudioMode == stream::AudioModeUnknown) {
    if (acmod == 0) s.AudioMode = stream::AudioModeDualMono;
    if (acmod == 2) s.AudioMode = stream::AudioModeStereo;
  }
  int sample_rate = 0;
  if (fscod == 3 && eac3) {
    static constexpr int kHalfRates[4] = {24000, 22050, 16000, 0};
    sample_rate = kHalfRates[fscod2];
  } else {
    static constexpr int kRates[4] = {48000, 44100, 32000, 0};
    sample_rate = kRates[fscod];
  }
  s.SampleRate = sample_rate;
  if (!eac3) {
    if (frmsizecod / 2 < 19) s.BitRate = static_cast<int64_t>(kAC3Rates[frmsizecod / 2]) * 1000;
  } else if (s.SampleRate > 0) {
    const int64_t rate = static_cast<int64_t>(length) * 8 * s.SampleRate / (256 * blocks);
    if (dependent && s.CoreStream) {
      s.BitRate += rate;
    } else {
      s.BitRate = rate;
    }
  }
  s.LFE = lfeon;
  if (s.ChannelLayoutText.empty()) s.ChannelLayoutText = ac3ChannelLayout(acmod, lfeon);
  if (s.StreamType == stream::kAC3Audio) {
    s.DialNorm = -dialnorm;
  } else if (s.StreamType == stream::kAC3PlusAudio) {
    if ((!eac3 && bsid == 6) || independent_seen) s.DialNorm = -dialnorm_for_eac3;
  }
  s.IsVBR = false;
  s.IsInitialized = !(s.StreamType == stream::kAC3PlusAudio && !eac3 && bsid == 6 && !independent_seen);
  return {length, true};
}

}  // namespace

int ac3FrameSize(std::span<const uint8_t> d) {
  if (d.size() < 6 || d[0] != 0x0B || d[1] != 0x77) return 0;
  const int bsid = d[5] >> 3;
  if (bsid <= 10) {
    const int fscod = d[4] >> 6;
    const int frmsizecod = d[4] & 0x3F;
    if (fscod == 3 || frmsizecod >= 38) return 0;
    const int rate = kAC3Rates[frmsizecod / 2];
    switch (fscod) {
      case 0: return 4 * rate;
      case 2: return 6 * rate;
      default: return kAC3Frame441[frmsizecod / 2] + ((frmsizecod & 1) != 0 ? 2 : 0);
    }
  }
  if (bsid <= 16) {
    const int frmsiz = (d[2] & 7) << 8 | d[3];
    const int length = 2 * frmsiz + 2;
    return length >= 7 ? length : 0;
  }
  return 0;
}

void ScanAC3(stream::AudioStream& s, std::span<const uint8_t> d) {
  if (s.IsInitialized) return;
  size_t off = findAC3Sync(d, 0);
  bool independent_seen = false;
  while (off != kNoSync && d.size() - off >= 7) {
    const std::span<const uint8_t> at = d.subspan(off);
    const bool dependent = isDependentEAC3Header(at);
    if (s.IsInitialized && !(dependent && s.StreamType == stream::kAC3PlusAudio)) return;
    int length = 0;
    bool handled = false;
    if (dependent && !independent_seen) {
      length = ac3FrameSize(at);
      handled = length > 0;
    } else {
      const auto [n, parsed] = scanAC3Frame(s, at, independent_seen);
      length = n;
      handled = parsed;
      if (parsed && !dependent) independent_seen = true;
    }
    const size_t next = off + (handled ? static_cast<size_t>(length) : 2);
    if (next >= d.size()) return;
    off = findAC3Sync(d, next);
  }
}

}  // namespace strev::discscanner::codec
