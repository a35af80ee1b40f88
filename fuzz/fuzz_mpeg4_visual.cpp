// MPEG-4 Visual elementary streams and their layer and plane headers on their own.
#include "fuzz_input.h"
#include "mediaanalyzer/internal/mpeg4_visual.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  (void)ParseMPEG4Visual(in.data);
  const MPEG4VOLInfo vol = ParseMPEG4VOL(in.data);
  (void)ParseMPEG4VOPTopFieldFirst(in.data, vol.timeIncrementResolution);
  (void)ParseMPEG4VOPTopFieldFirst(in.data, static_cast<uint16_t>(in.options * 257));
  return 0;
}
