// H.264 Annex B scans: details, slices per picture, picture timing, AFD and encoder texts.
#include "fuzz_input.h"
#include "mediaanalyzer/internal/h264_annexb.h"
#include "mediaanalyzer/internal/h264_encoder_sniff.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  const H264AnnexBDetails details = ParseH264AnnexBDetails(in.data);
  (void)H264SliceCountAnnexB(in.data);
  H264SPSInfo timing = details.sps;
  if (in.options & 1) {
    // Timing facts a stream may not carry, so the picture-timing reader is reached anyway.
    timing.PicStructPresent = true;
    timing.CpbDpbDelaysPresent = in.options & 2;
    timing.CpbRemovalDelayLength = (in.options >> 2) & 31;
    timing.DpbOutputDelayLength = 24;
    timing.TimeOffsetLength = (in.options >> 7) ? 24 : 0;
  }
  (void)H264TimeCodeFromAnnexB(in.data, timing);
  (void)ParseH264PicTimingTimeCode(in.data, timing);
  (void)H264ActiveFormatDescriptionFromAnnexB(in.data);
  (void)FindH264WritingLibrary(in.data);
  return 0;
}
