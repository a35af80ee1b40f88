// AC-3 and E-AC-3 frames, their CRCs, object audio (EMDF, dec3) and the stream fold.
#include <algorithm>

#include "fuzz_input.h"
#include "mediaanalyzer/internal/ac3.h"
#include "mediaanalyzer/internal/eac3_joc.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  (void)ParseEAC3Dec3(in.data);
  AC3Info stream;
  AC3Info base;
  // Walk the input as a stream of frames; a byte that starts no frame is stepped over.
  for (size_t at = 0; at < in.data.size();) {
    const auto rest = in.data.subspan(at);
    AC3FrameParse parsed = ParseAC3Frame(rest);
    if (!parsed.ok) parsed = ParseEAC3FrameWithOptions(rest, (in.options & 1) != 0);
    (void)AC3CoreFrameSize(rest);
    if (!parsed.ok || parsed.length <= 0) {
      ++at;
      continue;
    }
    const size_t length = std::min(rest.size(), static_cast<size_t>(parsed.length));
    (void)AC3FrameCRCValid(rest.first(length), parsed.info.bsid);
    (void)AC3CRCValid(rest.first(length), parsed.info.bsid);
    MergeFrame(stream, parsed.info);
    MergeFrameBase(base, parsed.info);
    at += length;
  }
  (void)DialnormStats(stream);
  (void)ComprStats(stream);
  (void)DynrngStats(stream);
  (void)AC3JOCComplexity(stream);
  (void)ParseEAC3EMDF(in.data);
  return 0;
}
