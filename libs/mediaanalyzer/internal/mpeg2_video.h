// MPEG-1 and MPEG-2 video elementary streams read incrementally: sequence headers and
// extensions, GOP and picture headers and user data, gathered into facts and counters that
// do not depend on how the stream was split into pieces.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/ac3.h"

namespace strev::mediaanalyzer {

struct MPEG2VideoInfo {
  uint64_t Width = 0;
  uint64_t Height = 0;
  std::string AspectRatio;
  double FrameRate = 0;
  uint32_t FrameRateNumer = 0;
  uint32_t FrameRateDenom = 0;
  std::string Profile;
  std::string Version;
  int64_t BitRate = 0;
  std::string BitRateMode;
  int64_t MaxBitRateKbps = 0;
  std::optional<bool> BVOP;
  std::string Matrix;
  int GOPLength = 0;
  bool GOPVariable = false;
  int GOPM = 0;
  int GOPN = 0;
  int GOPMDominant = 0;
  int GOPNDominant = 0;
  int GOPLengthFirst = 0;
  int GOPSamples = 0;
  std::string GOPOpenClosed;
  std::string GOPFirstClosed;
  std::optional<bool> GOPDropFrame;
  std::optional<bool> GOPClosed;
  std::optional<bool> GOPBrokenLink;
  std::string TimeCode;
  std::string TimeCodeSource;
  bool ColourDescriptionPresent = false;
  std::string ColourPrimaries;
  std::string TransferCharacteristics;
  std::string MatrixCoefficients;
  std::string ColorSpace;
  std::string ChromaSubsampling;
  std::string BitDepth;
  std::string ScanType;
  std::string ScanOrder;
  std::string PictureStructure;
  std::string Standard;
  std::string MatrixData;
  int64_t BufferSize = 0;
  int IntraDCPrecision = 0;
  int IntraDCPrecisionFirst = 0;
  int IntraDCPrecisionLast = 0;
  std::string EncodedLibrary;
  std::string EncodedLibraryName;
  std::string EncodedLibraryVersion;
  friend bool operator==(const MPEG2VideoInfo&, const MPEG2VideoInfo&) = default;
};

using MPEG2Histogram = std::map<int64_t, int64_t>;

struct MPEG2VideoParser {
  std::vector<uint8_t> carry;
  MPEG2VideoInfo info;
  bool rescanFromZero = false;
  bool expectPictureExt = false;
  bool intraFrozen = false;
  int intraFreezeAfterI = 0;  // 0: never freeze
  bool firstIntraDCOk = false;
  int firstIntraDC = 0;
  bool lastIntraDCOk = false;
  int lastIntraDC = 0;
  int currentGOPCount = 0;
  bool finalGOPRecorded = false;
  bool sawGOP = false;
  int gopLength = 0;
  MPEG2Histogram gopLengthCounts;
  bool gopMVariable = false;
  bool gopNVariable = false;
  MPEG2Histogram gopMCounts;
  MPEG2Histogram gopNCounts;
  int framesSinceI = 0;
  int framesSinceAnchor = 0;
  bool lastISeen = false;
  bool lastAnchorSeen = false;
  int iFrameCount = 0;
  int64_t maxBitRateKbps = 0;
  bool maxBitRateSet = false;
  bool maxBitRateMixed = false;
  std::optional<bool> firstGOPClosed;
  bool anyOpenGOP = false;
  int closedGOPCount = 0;
  int openGOPCount = 0;
  bool gotSeqExt = false;
  bool sawSequence = false;
  bool progressiveSeq = false;
  int pictureCount = 0;
  int progressiveFrames = 0;
  int repeatFirstField = 0;
  int topFieldFirst = 0;
  MPEG2Histogram intraDCCounts;
  MPEG2Histogram pictureStructures;
  uint64_t sequenceAspectCode = 0;
  bool sequenceFactsFrozen = false;
  std::string intraMatrixData;
  std::string nonIntraMatrixData;
  bool vbvDelaySeen = false;
  bool vbvDelayVariable = false;
  // Where the search for the end of a pending unit resumes in `carry`: the bytes before it
  // were searched already, so a long unit is not searched again on every call.
  size_t pendingSearchFrom = 0;
  friend bool operator==(const MPEG2VideoParser&, const MPEG2VideoParser&) = default;
};

// The largest unit kept while it waits for the start code that ends it; a longer one is
// dropped unparsed (no unit of a sound stream comes near it).
inline constexpr size_t kMPEG2CarryLimit = 4 << 20;

void Consume(MPEG2VideoParser& parser, std::span<const uint8_t> bytes);
// Prepares for a new, unconnected piece of the same stream.
void StartSegment(MPEG2VideoParser& parser);

// One start-code unit: the bytes after the start code up to the next start-code prefix.
void ParseSequenceHeader(MPEG2VideoParser& parser, std::span<const uint8_t> unit);
void ParseExtension(MPEG2VideoParser& parser, std::span<const uint8_t> unit);
void ParseGOPHeader(MPEG2VideoParser& parser, std::span<const uint8_t> unit);
void ParsePictureHeader(MPEG2VideoParser& parser, std::span<const uint8_t> unit);

struct MPEGVideoWritingLibrary {
  std::string library;
  std::string name;
  std::string version;
};
MPEGVideoWritingLibrary ParseMPEGVideoWritingLibrary(std::span<const uint8_t> unit);
MPEGVideoWritingLibrary ClassifyMPEGVideoWritingLibrary(const std::string& text);

// 64 values of 8 bits; nullopt when the unit ends first.
std::optional<std::vector<uint8_t>> ReadMPEG2QuantMatrix(AC3BitReader& reader);
std::string MapMPEG2Profile(int profileAndLevel);

}  // namespace strev::mediaanalyzer

namespace strev::mediaanalyzer {

// Completes the parser's facts from its counters and returns a copy. With the picture
// threshold, 95 % progressive pictures make the stream progressive.
MPEG2VideoInfo Finalize(MPEG2VideoParser& parser);
MPEG2VideoInfo FinalizeWithProgressivePictureThreshold(MPEG2VideoParser& parser, bool usePictureThreshold);
// The transport-stream variant: stricter GOP steadiness, the last intra DC precision, M and N
// of interlaced streams even when they vary. Changes only the returned copy.
MPEG2VideoInfo FinalizeTS(MPEG2VideoParser& parser);

// The GOP text of the facts: "Variable"; "M=%d, N=%d" for an interlaced stream with both known;
// "N=" and the GOP length; else empty.
std::string FormatMPEG2GOPSetting(const MPEG2VideoInfo& info);

std::string MapMPEG1DisplayAspectRatio(uint64_t width, uint64_t height, uint64_t code);
std::string MapMPEG2Standard(double frameRate);
// The most frequent value; among equals the smallest.
int64_t ModeValue(const MPEG2Histogram& histogram);

}  // namespace strev::mediaanalyzer
