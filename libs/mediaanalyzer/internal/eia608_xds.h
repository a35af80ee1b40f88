// EIA-608 extended data services: assembles XDS packets from the byte pairs of the XDS channel
// and decodes the programme name and the content advisory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace strev::mediaanalyzer {

struct XDSResult {
  std::string programName;
  std::string contentAdvisory;
  bool ok = false;
};

class EIA608XDS {
 public:
  // One byte pair (parity bits included); ok when a packet just completed and decoded.
  XDSResult Feed(uint8_t byte1, uint8_t byte2);
  // Decodes the packet being assembled and empties it.
  XDSResult DecodeAndClear();

 private:
  void Init();

  int level_ = 0;  // index into data_ of the packet being assembled, -1 when none
  std::vector<std::vector<uint8_t>> data_;  // one buffer per class and type
  bool initialised_ = false;
};

}  // namespace strev::mediaanalyzer
