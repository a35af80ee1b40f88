// DVB subtitle PES payloads, the input split into several payloads of one stream.
#include <algorithm>

#include "fuzz_input.h"
#include "mediaanalyzer/internal/dvb_subtitle.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  TSStream stream;
  const size_t step = in.options == 0 ? in.data.size() + 1 : in.options;
  for (size_t at = 0; at < in.data.size(); at += step) {
    ConsumeDVBSubtitle(&stream, in.data.subspan(at, std::min(step, in.data.size() - at)));
  }
  (void)FormatByteList(stream.dvbSubRegionIDs);
  (void)FormatUint16List(stream.dvbSubRegionW);
  (void)FormatRepeatUint16(stream.dvbSubPageIDs.empty() ? 0 : stream.dvbSubPageIDs[0],
                           static_cast<int>(stream.dvbSubRegionIDs.size()));
  return 0;
}
