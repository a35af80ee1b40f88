#include "discscanner/disc_fixture.h"

#include <gtest/gtest.h>

#include "discscanner/support.h"

namespace strev::discscanner::testing {

void TestDisc::Add(const std::string& name, const ClpiSpec& spec, int64_t m2ts_size, bool ssif, bool capture) {
  auto clip = bdrom::NewStreamClipFile(MemFile(name + ".clpi", BuildClpi(spec).bytes));
  clip->CaptureTimeline = capture;
  auto scanned = clip->Scan();
  ASSERT_TRUE(scanned) << scanned.error().message();
  clips[clip->Name] = clip;
  if (m2ts_size < 0) return;
  auto file = bdrom::NewStreamFile(MemFile(name + ".m2ts", std::vector<uint8_t>(static_cast<size_t>(m2ts_size)),
                                           "/disc/BDMV/STREAM/" + name + ".m2ts"));
  if (ssif) {
    file->InterleavedFile = bdrom::NewInterleavedFile(
        MemFile(name + ".ssif", std::vector<uint8_t>(100), "/disc/BDMV/STREAM/SSIF/" + name + ".ssif"));
  }
  streams[file->Name] = file;
}

ClpiSpec FeatureClip() {
  ClpiSpec spec;
  spec.streams = {
      {0x1011, 0x1B, VideoAttrs(6, 1, 3)},
      {0x1100, 0x83, AudioAttrs(6, 1, "eng")},
      {0x1101, 0x81, AudioAttrs(6, 1, "fre")},
      {0x1102, 0x86, AudioAttrs(6, 1, "ger")},
      {0x1200, 0x90, GraphicsAttrs("eng")},
  };
  return spec;
}

}  // namespace strev::discscanner::testing
