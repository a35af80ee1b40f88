// H.264 GOP and field structure: display-order and decode-order inference, the streaming
// collector fed in two pieces, field order and store method.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "mediaanalyzer/internal/h264_gop.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  (void)InferH264GOP(in.data, {});
  H264SPSInfo sps;
  sps.ProfileID = 100;
  sps.FrameMbsOnly = in.options & 1;
  sps.MBAFF = in.options & 2;
  sps.SeparateColourPlane = in.options & 4;
  sps.Log2MaxFrameNumMinus4 = (in.options >> 3) & 3;
  sps.Log2MaxPicOrderCntMinus4 = (in.options >> 5) & 7;
  (void)InferH264GOP(in.data, {sps});
  (void)H264FirstFieldOrder(in.data, sps);
  (void)H264FieldPictureStoreMethod(in.data, sps);

  std::string types;
  std::vector<uint8_t> carry;
  H264GOPDelimiterFlags flags;
  const size_t cut = in.data.empty() ? 0 : in.options % in.data.size();
  AppendH264PictureTypes(types, carry, in.data.first(cut), 512, &sps, &flags);
  AppendH264PictureTypes(types, carry, in.data.subspan(cut), 512, &sps, &flags);
  (void)InferH264GOPFromPics(types);
  (void)DetectH264GOPEarliest(types);
  return 0;
}
