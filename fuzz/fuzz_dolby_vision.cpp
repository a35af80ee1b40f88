// Dolby Vision configuration records: finding, decoding and formatting.
#include "fuzz_input.h"
#include "mediaanalyzer/internal/dolby_vision.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  const DolbyVisionParse parsed = ParseDolbyVisionConfig(in.data);
  (void)FormatDolbyVisionHDR(parsed.config);
  (void)FormatDolbyVisionHDRWithoutCompatibility(parsed.config);
  (void)ParseDolbyVisionConfigFromPrivate(in.data);
  (void)ParseDolbyVisionConfigFromPrivateRaw(in.data);
  for (const DolbyVisionConfig& config : ParseDolbyVisionConfigsFromPrivate(in.data)) {
    (void)FormatDolbyVisionHDR(config);
  }
  (void)FindDolbyVisionExtraData(in.data, in.options);
  return 0;
}
