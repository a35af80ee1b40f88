// MPEG-1/2 video elementary streams, fed in pieces whose size the options byte picks, with a
// new segment halfway, then finalised.
#include <algorithm>

#include "fuzz_input.h"
#include "mediaanalyzer/internal/mpeg2_video.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  MPEG2VideoParser parser;
  parser.intraFreezeAfterI = in.options & 7;
  const size_t step = (in.options >> 3) == 0 ? in.data.size() + 1 : (in.options >> 3);
  for (size_t at = 0; at < in.data.size(); at += step) {
    if ((in.options & 0x80) != 0 && at >= in.data.size() / 2 && at < in.data.size() / 2 + step) StartSegment(parser);
    Consume(parser, in.data.subspan(at, std::min(step, in.data.size() - at)));
  }
  const uint8_t end[] = {0, 0, 1, 0xB7};
  Consume(parser, end);
  MPEG2VideoParser ts = parser;
  (void)FinalizeTS(ts);
  (void)Finalize(parser);
  (void)Finalize(parser);
  return 0;
}
