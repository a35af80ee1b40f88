// The transport-stream reader's record of one PID: the fields its codec scanners fill. The
// reader adds its own fields here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <memory>
#include <optional>
#include <set>

#include "mediaanalyzer/internal/ac3.h"
#include "mediaanalyzer/internal/cc_track.h"
#include "mediaanalyzer/internal/eia608_xds.h"
#include "mediaanalyzer/internal/mpeg2_cc.h"
#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/h264.h"
#include "mediaanalyzer/internal/h264_gop.h"
#include "mediaanalyzer/internal/hevc_sei.h"
#include "mediaanalyzer/internal/mpeg2_video.h"
#include "mediaanalyzer/internal/pts_tracker.h"
#include "mediaanalyzer/internal/truehd.h"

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

  // AC-3 and E-AC-3: the summary (first values) and the statistics record of accepted frames.
  bool hasAC3 = false;
  AC3Info ac3Info;
  AC3Info ac3Stats;
  bool eac3Extension = false;  // E-AC-3 frames inside a Blu-ray AC-3 stream
  int64_t eac3ExtensionKbps = 0;

  // Picture facts, from whichever video parser gave them first.
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t storedHeight = 0;
  double videoFrameRate = 0;
  std::vector<Field> videoFields;
  bool hasVideoFields = false;

  // MPEG-2 video: the incremental header parser of the current window (shared so that a
  // record stays copyable; one owner in practice) and its finalised facts.
  std::shared_ptr<MPEG2VideoParser> mpeg2Parser;
  MPEG2VideoInfo mpeg2Info;
  bool hasMPEG2Info = false;

  // H.264.
  H264SPSInfo h264SPS;
  bool hasH264SPS = false;
  int h264GOPM = 0;
  int h264GOPN = 0;
  std::string h264TimeCode;
  std::vector<uint8_t> h264SEIPending;  // at most the last 1 MiB
  bool h264GOPUsedSPS = false;
  std::string h264GOPPics;
  std::vector<uint8_t> h264GOPPending;
  H264GOPDelimiterFlags h264GOPFlags;

  // HEVC.
  H264SPSInfo hevcSPS;
  bool hasHEVCSPS = false;
  HEVCHDRInfo hevcHDR;

  // VC-1.
  bool vc1Parsed = false;
  std::string vc1Profile;
  int vc1Level = 0;
  std::string vc1ChromaSubsampling;
  double vc1PixelAspectRatio = 0;
  std::string vc1ScanType;
  int64_t vc1BufferSize = 0;
  int vc1FrameRateNum = 0;
  int vc1FrameRateDen = 0;

  // Captions carried in MPEG-2 picture user data.
  std::vector<uint8_t> videoCCCarry;  // unscanned tail of the video bytes, at most 64 KiB of user data
  int64_t videoFrameCount = 0;        // picture start codes seen
  bool ccFound = false;
  CCTrack ccOdd;   // field 1 ("CC1")
  CCTrack ccEven;  // field 2 ("CC3")
  int dtvccRemaining = 0;
  std::vector<uint8_t> dtvccBuffer;
  std::optional<std::set<int>> dtvccServices;  // made on the first DTVCC byte pair
  uint16_t mpeg2CurTemporalReference = 0;
  std::vector<MPEG2UserDataPacket> mpeg2XDSReorder;
  bool mpeg2LastISeen = false;
  uint64_t mpeg2PresentationEndPTS = 0;
  EIA608XDS xds[2];
  std::string xdsLawRating;
  std::string xdsLastTitle;
  std::map<std::string, int> xdsTitleCounts;

  // The PES payload assembled for the AVC, HEVC, VC-1 and DVB subtitle parsers.
  std::vector<uint8_t> pesData;

  std::string writingLibrary;
  std::string encoding;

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
  int audioMPEGVersion = 0;  // 2 or 4, from the ADTS ID bit
  double audioRate = 0;  // Hz
  uint64_t audioChannels = 0;
  int audioBitDepth = 0;
  uint8_t pcmChanAssign = 0;
  uint16_t dtsSpeakerMask = 0;
  bool hasDTSSpeakerMask = false;
  int audioSpf = 0;
  int64_t audioBitRateKbps = 0;
  std::string audioBitRateMode;  // "Constant" or "Variable"
  bool dtsHD = false;
  bool dtsHDXLL = false;
  bool dtsHDXBR = false;
  bool dtsHDX = false;
  bool dtsHDIMAX = false;
  uint32_t dtsHDMarkerWord = 0;  // the last four bytes seen, most recent lowest
  int dtsHDMarkerWindow = 0;     // bytes left for the DTS:X and IMAX signatures
  bool hasTrueHD = false;
  TrueHDInfo trueHDInfo;
  bool hasTrueHDInfo = false;

  // DVB subtitles: never emptied once filled; the lists are capped by the scanner.
  uint8_t dvbSubStreamID = 0;
  std::vector<uint16_t> dvbSubPageIDs;
  std::vector<uint8_t> dvbSubRegionIDs;
  std::vector<uint16_t> dvbSubRegionX;
  std::vector<uint16_t> dvbSubRegionY;
  std::vector<uint16_t> dvbSubRegionW;
  std::vector<uint16_t> dvbSubRegionH;
  std::vector<uint8_t> dvbSubRegionDepth;

  // Some field track has usable CEA-608 data.
  bool HasValidCEA608() const;
};

}  // namespace strev::mediaanalyzer
