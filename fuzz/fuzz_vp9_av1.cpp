// VP9 key frame headers and AV1 sequence headers.
#include "fuzz_input.h"
#include "mediaanalyzer/internal/vp9_av1.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  (void)ParseVP9FrameHeader(in.data);
  (void)ParseAV1SequenceHeaderOBU(in.data);
  (void)ParseAV1SequenceHeader(in.data);
  return 0;
}
