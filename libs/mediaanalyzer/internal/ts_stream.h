// The transport-stream reader's record of one PID: the fields its codec scanners fill. The
// reader adds its own fields here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace strev::mediaanalyzer {

struct TSStream {
  // LOAS/LATM audio: unconsumed bytes between payloads and the configuration found.
  std::vector<uint8_t> audioBuffer;
  uint64_t audioFrames = 0;
  bool hasAudioInfo = false;
  std::string audioProfile;
  int audioObject = 0;
  double audioRate = 0;  // Hz
  uint64_t audioChannels = 0;
  int audioSpf = 0;

  // DVB subtitles: never emptied once filled; the lists are capped by the scanner.
  uint8_t dvbSubStreamID = 0;
  std::vector<uint16_t> dvbSubPageIDs;
  std::vector<uint8_t> dvbSubRegionIDs;
  std::vector<uint16_t> dvbSubRegionX;
  std::vector<uint16_t> dvbSubRegionY;
  std::vector<uint16_t> dvbSubRegionW;
  std::vector<uint16_t> dvbSubRegionH;
  std::vector<uint8_t> dvbSubRegionDepth;
};

}  // namespace strev::mediaanalyzer
