// HEVC SEI walks and HDR metadata: configuration arrays, samples in every framing, Annex B
// streams, and the payload readers on their own.
#include "fuzz_input.h"
#include "mediaanalyzer/internal/hevc_annexb.h"
#include "mediaanalyzer/internal/hevc_sei.h"
#include "mediaanalyzer/internal/hevc_x265.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  HEVCHDRInfo info;
  ParseHEVCConfigSEI(in.data, &info);
  (void)ParseHEVCSampleHDR(in.data, in.options % 6, &info);
  const HEVCAnnexBMeta meta = ParseHEVCAnnexBMeta(in.data);
  (void)FormatHDR10Plus(meta.hdr);
  HEVCHDRInfo payloads;
  ParseHEVCSEI(in.data, payloads);
  ParseHDR10Plus(in.data, payloads);
  ParseHEVCUserDataUnregistered(in.data, &payloads);
  ParseX265InfoString(in.data, &payloads);
  ParseHEVCTimeCode(in.data, &payloads);
  ParseMasteringDisplayColourVolume(in.data, payloads);
  (void)FormatHDR10Plus(payloads);
  return 0;
}
