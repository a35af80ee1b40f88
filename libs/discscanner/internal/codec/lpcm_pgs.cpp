// The Blu-ray LPCM probe (its 4-byte audio header) and the presentation-graphics segment
// reader that counts captions.
#include "discscanner/internal/codec/codec.h"

namespace strev::discscanner::codec {

namespace {

using buffer::BitReader;

}  // namespace

void ScanLPCM(stream::AudioStream& s, std::span<const uint8_t> d) {
  if (s.IsInitialized) return;
  if (d.size() >= 4) {
    struct Assignment {
      int channels;
      int lfe;
    };
    static constexpr Assignment kAssignments[16] = {{0, 0}, {1, 0}, {0, 0}, {2, 0}, {3, 0}, {3, 0}, {4, 0}, {4, 0},
                                                    {5, 0}, {5, 1}, {7, 0}, {7, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    const Assignment a = kAssignments[d[2] >> 4];
    s.ChannelCount = a.channels;
    s.LFE = a.lfe;
    static constexpr int kDepths[4] = {0, 16, 20, 24};
    s.BitDepth = kDepths[d[3] >> 6];
    switch (d[2] & 0x0F) {
      case 1: s.SampleRate = 48000; break;
      case 4: s.SampleRate = 96000; break;
      case 5: s.SampleRate = 192000; break;
      default: s.SampleRate = 0; break;
    }
    if (s.SampleRate > 0 && s.BitDepth > 0 && s.ChannelCount + s.LFE > 0) {
      s.BitRate = static_cast<int64_t>(s.SampleRate) * s.BitDepth * (s.ChannelCount + s.LFE);
    }
  }
  s.IsVBR = false;
  s.IsInitialized = true;
}

void ScanPGS(stream::GraphicsStream& s, std::span<const uint8_t> segment) {
  const uint8_t type = segment.empty() ? 0 : segment[0];
  switch (type) {
    case 0x15:  // object definition
      if (!s.LastFrame.Finished) {
        if (s.LastFrame.Forced) {
          ++s.ForcedCaptions;
        } else {
          ++s.Captions;
        }
      }
      break;
    case 0x16: {  // presentation composition
      BitReader r(segment.subspan(1));
      auto length = r.ReadUInt16();
      auto width = r.ReadUInt16();
      auto height = r.ReadUInt16();
      if (!s.IsInitialized && width && height && length && *length >= 4) {
        s.Width = *width;
        s.Height = *height;
        s.IsInitialized = true;
      }
      (void)r.Skip(6);
      const int objects = r.ReadByteValue().value_or(0);
      for (int i = 0; i < objects; ++i) {
        (void)r.Skip(3);
        const uint8_t flags = r.ReadByteValue().value_or(0);
        (void)r.Skip(4);
        if ((flags & 0x80) != 0) (void)r.Skip(8);
        s.LastFrame.Forced = (flags & 0x40) != 0;
        s.LastFrame.Finished = false;
      }
      break;
    }
    case 0x80:  // end of display set
      s.LastFrame.Finished = true;
      break;
    default:
      break;
  }
}

}  // namespace strev::discscanner::codec
