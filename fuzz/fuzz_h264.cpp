// H.264 parameter sets: SPS, PPS, HRD and the avcC record, on the same bytes.
#include "fuzz_input.h"
#include "mediaanalyzer/internal/h264.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  const H264SPSInfo sps = ParseH264SPS(in.data);
  (void)ParseH264PPSCabac(in.data);
  BitReader reader(in.data);
  (void)ParseH264HRD(reader);
  const AVCConfigDetails details = ParseAVCConfigDetails(in.data);
  (void)BuildH264Fields(details.profile, details.config.level, details.config.cabac, in.options & 1, in.options & 2,
                        sps);
  return 0;
}
