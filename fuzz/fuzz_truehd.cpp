// TrueHD major syncs and their 16-channel extension.
#include "fuzz_input.h"
#include "mediaanalyzer/internal/truehd.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  const TrueHDParse parsed = ParseTrueHDFrame(in.data);
  if (parsed.ok) {
    (void)TrueHDChannels(parsed.info.channelMap);
    (void)TrueHDChannelLayout(parsed.info.channelMap);
    (void)TrueHDChannelPositions(parsed.info.channelMap);
    (void)TrueHDAtmosPresentationInfo(parsed.info);
  }
  return 0;
}
