#include <gtest/gtest.h>

#include "mediaanalyzer/bit_writer.h"
#include "mediaanalyzer/internal/mpeg2_header_bytes.h"

namespace strev::mediaanalyzer {
namespace mpeg2_header_bytes_test {

using testing::Bytes;
using testing::Concat;

Bytes Code(uint8_t c, size_t body = 5) {
  Bytes out = {0, 0, 1, c};
  out.resize(4 + body, 0x55);
  return out;
}

TEST(MPEG2HeaderBytesTest, HeaderBytesByStartCode) {
  const Bytes payload = Concat({Code(0xB3), Code(0xB5), Code(0xB8), Code(0x00), Code(0x01), Code(0xAF), Code(0xB2), Code(0xB7)});
  struct Row {
    bool hasPTS;
    uint64_t seqExt;
  };
  for (const Row row : {Row{true, 16}, Row{false, 0}}) {
    PSStream s;
    ConsumeMPEG2HeaderBytes(&s, payload, row.hasPTS);
    EXPECT_EQ(s.videoHeaderBytes, 42u);
    EXPECT_EQ(s.videoSeqExtBytes, row.seqExt);
    EXPECT_EQ(s.videoGOPBytes, 8u);
  }
  // A start code split between payloads counts once.
  const Bytes seq = Code(0xB3);
  for (size_t k = 1; k < 4; ++k) {
    PSStream s;
    ConsumeMPEG2HeaderBytes(&s, std::span(seq).first(k), false);
    ConsumeMPEG2HeaderBytes(&s, std::span(seq).subspan(k), false);
    EXPECT_EQ(s.videoHeaderBytes, 12u) << k;
  }
  ConsumeMPEG2HeaderBytes(nullptr, payload, true);
}

TEST(MPEG2HeaderBytesTest, FrameBytesBetweenTheFirstPictures) {
  // Pictures at stream offsets 100, 5100, 8100 and 9000, fed in payloads of varied lengths
  // that split the third start code.
  Bytes stream(10000, 0x77);
  for (const size_t at : {100, 5100, 8100, 9000}) {
    stream[at] = 0;
    stream[at + 1] = 0;
    stream[at + 2] = 1;
    stream[at + 3] = 0;
  }
  PSStream s;
  size_t at = 0;
  for (const size_t length : {1000, 3000, 4102, 900, 998}) {
    ConsumeMPEG2FrameBytes(&s, std::span(stream).subspan(at, length));
    at += length;
  }
  EXPECT_EQ(s.videoFrameBytes, 8000u);
  EXPECT_EQ(s.videoFrameBytesCount, 2);
  EXPECT_EQ(s.videoFramePos, 9002) << "payloads after the second measure are ignored";
}

}  // namespace mpeg2_header_bytes_test
}  // namespace strev::mediaanalyzer
