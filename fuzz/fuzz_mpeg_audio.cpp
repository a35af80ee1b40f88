// MPEG audio frame headers, walked frame by frame.
#include "fuzz_input.h"
#include "mediaanalyzer/internal/mpeg_audio.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  for (size_t at = 0; at < in.data.size();) {
    const MPEGAudioHeader h = ParseMPEGAudioHeader(in.data.subspan(at));
    const int length = h.ok ? MPEGAudioFrameLengthBytes(h) : 0;
    (void)MPEGAudioSamplesPerFrame(h.versionCode, h.layerCode);
    at += length > 0 ? static_cast<size_t>(length) : 1;
  }
  return 0;
}
