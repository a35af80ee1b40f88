// x264 information: raw bytes, SEI payloads, Annex B and length-prefixed samples, settings.
#include <string_view>

#include "fuzz_input.h"
#include "mediaanalyzer/internal/x264.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  const X264Info raw = FindX264Info(in.data);
  (void)FindX264InfoSEIPayload(in.data);
  (void)FindX264InfoAnnexB(in.data);
  (void)FindLastX264InfoLengthPrefixed(in.data, in.options % 6);
  const std::string_view text(reinterpret_cast<const char*>(in.data.data()), in.data.size());
  for (const std::string_view settings : {text, std::string_view(raw.settings)}) {
    (void)FindX264Bitrate(settings);
    (void)FindX264VbvMaxrate(settings);
    (void)FindX264VbvBufsize(settings);
    (void)FindX264Keyint(settings);
  }
  return 0;
}
