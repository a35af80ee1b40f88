// The caption state of one EIA-608 field of one video stream, kept by the program-stream and
// transport-stream readers.
#pragma once

#include <cstdint>
#include <string>

namespace strev::mediaanalyzer {

struct CCTrack {
  bool found = false;
  int64_t firstFrame = 0;  // the program-stream reader starts it at -1
  int64_t lastFrame = 0;
  uint64_t firstPTS = 0;
  uint64_t lastPTS = 0;
  uint64_t firstCommandPTS = 0;  // 0: none
  bool hasFirstCommandPTS = false;
  int64_t firstCommandFrame = 0;
  uint64_t firstDisplayPTS = 0;
  int64_t firstDisplayFrame = 0;
  uint64_t firstContentPTS = 0;
  bool hasFirstContentPTS = false;
  uint64_t lastCommandPTS = 0;
  uint64_t lastContentPTS = 0;
  std::string currentType;  // "PopOn", "RollUp" or "PaintOn"
  std::string firstType;
  bool inBack = false;
  int rollUpLines = 0;
  bool currentHasContent = false;
  uint8_t oldSpecialData1 = 0;
  uint8_t oldSpecialData2 = 0;
  bool hasOldSpecial = false;
  bool commandDuplicated = false;
  bool commandAwaitingDuplicate = false;
};

}  // namespace strev::mediaanalyzer
