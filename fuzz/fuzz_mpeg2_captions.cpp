// Caption user data in MPEG-2 payloads, the byte counters on the same payloads, and XDS
// packets from the input's byte pairs.
#include <algorithm>

#include "fuzz_input.h"
#include "mediaanalyzer/internal/eia608_xds.h"
#include "mediaanalyzer/internal/mpeg2_cc.h"
#include "mediaanalyzer/internal/mpeg2_header_bytes.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  PSStream stream;
  const size_t step = in.options == 0 ? in.data.size() + 1 : in.options;
  for (size_t at = 0; at < in.data.size(); at += step) {
    const auto payload = in.data.subspan(at, std::min(step, in.data.size() - at));
    ConsumeMPEG2Captions(&stream, payload, at, (at & 1) != 0);
    ConsumeMPEG2HeaderBytes(&stream, payload, (at & 2) != 0);
    ConsumeMPEG2FrameBytes(&stream, payload);
  }
  (void)ParseDVDUserData(in.data);
  EIA608XDS xds;
  for (size_t i = 0; i + 1 < in.data.size(); i += 2) (void)xds.Feed(in.data[i], in.data[i + 1]);
  (void)xds.DecodeAndClear();
  return 0;
}
