// LOAS/LATM frames fed in pieces of one stream, and bare AudioSpecificConfigs.
#include <algorithm>

#include "fuzz_input.h"
#include "mediaanalyzer/internal/aac_latm.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  TSStream stream;
  const size_t step = in.options == 0 ? in.data.size() + 1 : in.options;
  for (size_t at = 0; at < in.data.size(); at += step) {
    ConsumeLATM(stream, in.data.subspan(at, std::min(step, in.data.size() - at)));
  }
  BitReader reader(in.data);
  (void)ParseAACAudioSpecificConfigBits(reader);
  (void)ParseLATMAudioSpecificConfig(in.data);
  return 0;
}
