// DTS core, LBR, DTS-HD extension substream and lossless headers, Blu-ray LPCM headers.
#include "fuzz_input.h"
#include "mediaanalyzer/internal/dts.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  (void)ParseDTSCoreFrame(in.data);
  (void)ParseDTSLBRHeader(in.data);
  (void)ParseDTSHDXLLBitDepth(in.data);
  const DTSExSSMeta meta = ParseDTSHDExSSMeta(in.data);
  (void)DTSHDSpeakerActivityMask(meta.speakerMask);
  (void)NormalizeDTSHDChannelLayout(DTSHDSpeakerActivityMaskChannelLayout(meta.speakerMask));
  const PCMM2TSHeader pcm = ParsePCMM2TSHeader(in.data);
  (void)PCMVOBChannelPositions(pcm.channelAssignment);
  (void)PCMVOBChannelLayout(static_cast<uint8_t>(in.options));
  return 0;
}
