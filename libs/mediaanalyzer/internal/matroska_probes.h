// The per-track probe records of the Matroska cluster scan: what the scan hands each probed
// track's frames to, and what the probe appliers read back afterwards. The records belong to
// one analysis; the scan fills them in place.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/ac3.h"
#include "mediaanalyzer/internal/dts.h"
#include "mediaanalyzer/internal/h264.h"
#include "mediaanalyzer/internal/hevc_sei.h"
#include "mediaanalyzer/internal/mpeg2_video.h"
#include "mediaanalyzer/internal/mpeg4_visual.h"
#include "mediaanalyzer/internal/mpeg_audio.h"
#include "mediaanalyzer/internal/truehd.h"
#include "mediaanalyzer/internal/vp9_av1.h"

namespace strev::mediaanalyzer {

// The AAC raw-data-block walker's state; made by the AAC probe set-up.
struct AACRDBState;

struct MatroskaAudioProbe {
  std::string format;  // "AAC", "AC-3", "E-AC-3", "DTS", "TrueHD" or "MPEG Audio"
  AC3Info info;        // merged AC-3 / E-AC-3 frames
  DTSInfo dts;         // the first decodable DTS frame
  TrueHDInfo truehd;   // the first frame with a major sync
  MPEGAudioHeader mp3;
  std::string mp3Library;
  bool mp3AudioFrameSeen = false;
  std::array<int, 4> mp3ModeExtCounts{};
  int mp3FramesObserved = 0;
  int64_t mp3FrameCount = 0;
  int64_t mp3PayloadBytes = 0;
  std::string mp3XingTag;
  bool ok = false;         // at least one frame was decoded
  bool collect = false;    // still wants frames after ok
  bool exhausted = false;  // wants nothing more
  int targetFrames = 0;
  int targetPackets = 0;
  int stereoFrames = 0;
  int jocStopPackets = 0;
  int packetCount = 0;
  bool parseJOC = false;
  bool dependentEAC3 = false;
  bool dependentStats = false;
  std::vector<uint8_t> headerStrip;
  std::shared_ptr<AACRDBState> aacState;
  int aacFrames = 0;
  int aacTargetFrames = 0;
  bool aacMissingEnd = false;
};

// The payload bytes all video probes of one scan may still receive together.
struct MatroskaVideoProbeBudget {
  int64_t remaining = 64 * 1024 * 1024;
};

struct MatroskaVideoProbe {
  std::string codec;  // "AVC", "HEVC", "MPEG Video", "MPEG-4 Visual", "VP9" or "AV1"
  int64_t nalLengthSize = 0;
  HEVCHDRInfo hdrInfo;
  MPEG2VideoParser mpeg2;
  MPEG4VisualInfo mpeg4Visual;
  std::vector<uint8_t> mpeg4Data;
  bool mpeg4Seen = false;
  VP9FrameInfo vp9;
  bool vp9Seen = false;
  AV1SequenceInfo av1;
  bool av1Seen = false;
  std::vector<uint8_t> headerStrip;
  std::string writingLib;
  std::string encoding;
  std::vector<uint8_t> avcAnnexB;
  int sliceCount = 0;
  H264SPSInfo h264SPS;
  H264SPSInfo hevcSPS;
  std::string timeCode;
  int activeFormat = 0;
  int packetCount = 0;
  int targetPackets = 0;
  bool exhausted = false;
  std::shared_ptr<MatroskaVideoProbeBudget> budget;
};

// The AC-3 and E-AC-3 probe facts written into a track's seed. `dependent`: an AC-3 core with
// an E-AC-3 dependent substream. Nothing for a missing stream or probe or an empty seed.
void ApplyMatroskaAC3CanonicalProbe(Stream* stream, const MatroskaAudioProbe* probe, bool dependent,
                                    const AC3Info& info);
void ApplyMatroskaAC3CanonicalJOCText(Stream* stream, const AC3Info& info);
// Every "S" or "Cs" word becomes "Cb"; words are joined with single blanks.
std::string MatroskaAC3ChannelLayout(std::string_view layout);
// The members of the stream's "extra" object: object audio first, then the bitstream codes and
// the dialogue-level, compression and dynamic-range statistics.
std::vector<JsonKV> MatroskaAC3CanonicalExtraFields(const MatroskaAudioProbe& probe, bool dependent,
                                                    std::string_view sourceMedium, const AC3Info& info);

// The DTS probe facts: variant, commercial name, channels and layout, rates and bit rate.
// `keepStoredBitRate` leaves a stored bit rate that the frame's does not match.
void ApplyMatroskaDTSCanonicalProbe(Stream* stream, bool keepStoredBitRate, const DTSInfo& dts);
// "Lsr"/"Rsr" become "Lb"/"Rb" and "Objects" is appended; empty stays empty.
std::string DTSXChannelLayout(std::string_view layout);

// The TrueHD probe facts: MLP FBA, the 16-channel presentation and its objects, rates.
void ApplyMatroskaTrueHDCanonicalProbe(Stream* stream, const TrueHDInfo& truehd);
void ApplyMatroskaTrueHDCanonicalLayout(Stream* stream, std::string_view layout, std::string_view positions);

}  // namespace strev::mediaanalyzer
