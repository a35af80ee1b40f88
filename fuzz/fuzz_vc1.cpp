// VC-1 sequence headers.
#include "fuzz_input.h"
#include "mediaanalyzer/internal/vc1.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  (void)ParseVC1AnnexBMeta(in.data);
  return 0;
}
