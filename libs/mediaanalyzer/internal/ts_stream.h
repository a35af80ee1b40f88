// The transport-stream reader's record of one PID: the fields its codec scanners fill. The
// reader adds its own fields here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/pts_tracker.h"

namespace strev::mediaanalyzer {

// A caption service a PMT declares for a stream, keyed by its name ("CC1", "CC3" or a
// DTVCC service number).
struct TSCaptionService {
  std::string Language;
  friend bool operator==(const TSCaptionService&, const TSCaptionService&) = default;
};

struct TSStream {
  // Identity, as a PMT declares it or as a PES start on an undeclared PID reveals it.
  uint16_t pid = 0;
  uint16_t programNumber = 0;  // 0 when not set
  bool provisional = false;    // sniffed MPEG-2 video: a later PMT declaration replaces it whole
  uint8_t streamType = 0;
  std::string kind;    // "Video", "Audio" or "Text"
  std::string format;  // "AVC", "AC-3", "DVB Subtitle" ...

  // Counting and timing of the packet pass.
  uint64_t frames = 0;  // PES starts while a video PID
  uint64_t bytes = 0;   // payload bytes counted for the stream
  PTSTracker pts;
  uint64_t lastPTS = 0;
  bool hasLastPTS = false;
  bool seenPTS = false;
  int pesPayloadRemaining = 0;
  bool pesPayloadKnown = false;
  bool videoStarted = false;  // a video PES start was seen in this window
  bool audioStarted = false;  // audio payload is taken from this packet on, in this window
  uint64_t audioFramesAtLastPTS = 0;
  bool hasAudioFramesAtLastPTS = false;

  // H.264 slices per access unit: how many access units had each count, and the count seen
  // most often (ties to the larger).
  std::map<int, int> h264SliceCounts;
  int h264SliceCount = 0;

  // From the PMT's elementary-stream descriptors.
  std::string language;        // ISO 639 code as written, spaces trimmed
  int64_t maximumBitRate = 0;  // bits per second
  std::map<std::string, TSCaptionService> captionServices;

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
