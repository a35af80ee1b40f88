// A test-only writer of SMPTE ST 2094-40 application #4 messages under the ITU-T T.35
// registration of HDR10+, written from the syntax of the standard: it writes the dialect
// the extractor follows and every variant it must refuse, and wraps messages into SEI NAL
// units.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace hdrtest {

using Bytes = std::vector<uint8_t>;

struct T35 {
  std::array<uint8_t, 6> prefix{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04};
  unsigned version = 1;
  unsigned windows = 1;
  uint32_t target = 0;  // targeted_system_display_maximum_luminance
  bool targetPeak = false;
  std::array<uint32_t, 3> maxscl{1000, 2000, 3000};
  uint32_t average = 500;
  std::vector<std::pair<unsigned, uint32_t>> distribution = {{1, 10},    {5, 20},    {10, 30},   {25, 40},  {50, 50},
                                                             {75, 60},   {90, 70},   {95, 80},   {99, 90}};
  unsigned fraction = 0;
  bool masteringPeak = false;
  bool tone = false;
  unsigned kneeX = 100;
  unsigned kneeY = 200;
  std::vector<unsigned> anchors;
  std::optional<unsigned> anchorCount;  // written instead of the number of anchors
  bool saturation = false;
  bool padOne = false;  // a padding bit of 1 (when the message does not end on a byte boundary)
  Bytes extra;          // bytes after the padding
};

// The ten-entry distribution (1, 5, 10, 25, 50, 75, 90, 95, 98, 99).
std::vector<std::pair<unsigned, uint32_t>> tenEntries();

// The message bytes, from the country code to the last padding bit.
Bytes writeT35(const T35& t);
// The number of syntax bits after the six prefix bytes.
int64_t syntaxBits(const T35& t);

// An SEI RBSP of the messages (payload type, payload), with the final stop byte.
Bytes seiRBSP(const std::vector<std::pair<unsigned, Bytes>> & messages);
// A prefix (39) or suffix (40) SEI NAL unit with the message of payload type 4.
Bytes hdrSEI(const T35& t, unsigned kind = 39);

}  // namespace hdrtest
