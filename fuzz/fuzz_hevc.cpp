// HEVC configuration records and sequence parameter sets.
#include "fuzz_input.h"
#include "mediaanalyzer/internal/hevc.h"
#include "mediaanalyzer/internal/hevc_sps.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  (void)ParseHEVCConfig(in.data);
  const H264SPSInfo sps = ParseHEVCSPS(in.data);
  (void)BuildHEVCFieldsFromSPS(sps);
  BitReader reader(in.data);
  (void)ParseHEVCVUI(reader);
  return 0;
}
