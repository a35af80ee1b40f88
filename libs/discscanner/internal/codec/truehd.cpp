// The TrueHD probe: the major sync of a Dolby TrueHD stream and its embedded AC-3 core.
#include <limits>

#include "discscanner/internal/codec/codec.h"

namespace strev::discscanner::codec {

namespace {

using buffer::BitReader;
using buffer::Bits;

// Weights of the 13 channel-assignment flags, first-read flag first; flags 0 and 10 are LFE.
constexpr int kChannelWeights[13] = {1, 1, 2, 2, 1, 1, 2, 2, 2, 2, 1, 1, 2};

void scanTrueHDCore(stream::AudioStream& s, std::span<const uint8_t> d) {
  if (d.size() < 2) return;
  size_t at = SIZE_MAX;
  for (size_t i = 0; i + 1 < d.size(); ++i) {
    if (d[i] == 0x0B && d[i + 1] == 0x77) {
      at = i;
      break;
    }
  }
  if (at == SIZE_MAX) return;
  if (!s.CoreStream) {
    s.CoreStream = std::make_shared<stream::AudioStream>();
    s.CoreStream->StreamType = stream::kAC3Audio;
  }
  if (!s.CoreStream->IsInitialized) ScanAC3(*s.CoreStream, d.subspan(at));
}

}  // namespace

void ScanTrueHD(stream::AudioStream& s, std::span<const uint8_t> d) {
  if (s.IsInitialized && !(s.CoreStream && !s.CoreStream->IsInitialized)) return;
  size_t sync = SIZE_MAX;
  for (size_t i = 0; i + 4 <= d.size(); ++i) {
    if (d[i] == 0xF8 && d[i + 1] == 0x72 && d[i + 2] == 0x6F && d[i + 3] == 0xBA) {
      sync = i;
      break;
    }
  }
  if (sync == SIZE_MAX) {
    scanTrueHDCore(s, d);
    return;
  }
  BitReader r(d.subspan(sync + 4));
  const uint64_t rate_code = Bits(r, 4);
  if (rate_code != 15) s.SampleRate = ((rate_code & 8) != 0 ? 44100 : 48000) << (rate_code & 7);
  (void)Bits(r, 15);  // bits 4-18
  s.ChannelCount = 0;
  s.LFE = 0;
  for (int flag = 0; flag < 13; ++flag) {
    if (Bits(r, 1) == 0) continue;
    if (flag == 0 || flag == 10) {
      s.LFE += 1;
    } else {
      s.ChannelCount += kChannelWeights[flag];
    }
  }
  (void)Bits(r, 49);  // bits 32-80
  const uint64_t peak = Bits(r, 15);
  if (s.SampleRate > 0) {
    // A stream without any channel flag divides by zero: a positive rate counts as above any
    // bound, a zero rate as below it.
    const double per_channel = static_cast<double>((peak * static_cast<uint64_t>(s.SampleRate)) >> 4);
    const int channels = s.LFE + s.ChannelCount;
    const double bits = channels > 0 ? per_channel / channels / s.SampleRate
                                     : (per_channel > 0 ? std::numeric_limits<double>::infinity() : 0.0);
    s.BitDepth = bits > 14 ? 24 : 16;
  }
  (void)r.SkipBits(79);  // bits 96-174
  const bool extra_channel_meaning = Bits(r, 1) == 1;
  const uint64_t length_code = Bits(r, 4);
  const uint64_t value = Bits(r, 4);
  if (extra_channel_meaning) {
    bool nonzero = value != 0;
    for (uint64_t i = 0; i < 2 * length_code + 1; ++i) {
      auto b = r.ReadByteValue();
      if (!b) break;
      nonzero = nonzero || *b != 0;
    }
    if (nonzero) s.HasExtensions = true;
  }
  s.IsVBR = true;
  scanTrueHDCore(s, d);
  s.IsInitialized = s.CoreStream && s.CoreStream->IsInitialized;
}

}  // namespace strev::discscanner::codec
