// The elementary-stream probes: they turn the first payload bytes of a stream (its PES
// payloads concatenated, headers removed) into the coding facts of its record.
//
// A probe never fails: it fills what it can read, marks the record IsInitialized once it has
// what it needs, and otherwise leaves the record for the next stream file. The probes keep no
// state of their own (the HEVC frame tagger's memory is the caller's HEVCTagState) and share
// only read-only tables, so records of different streams may be probed on different threads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "discscanner/internal/buffer/bitreader.h"
#include "discscanner/internal/settings/settings.h"
#include "discscanner/internal/stream/stream.h"

namespace strev::discscanner::codec {

// ---- video ------------------------------------------------------------------------------------

// AVC (0x1B): the profile and level from the first sequence parameter set, and the picture
// type of access unit delimiters into `tag` (when given). On an initialised record only the
// first delimiter is read.
void ScanAVC(stream::VideoStream& stream, std::span<const uint8_t> data, std::string* tag);

// HEVC (0x24): profile, picture size and the format texts (chroma, bit depth, HDR format,
// range, colour description, mastering display, light levels) into a new HEVCExtendedData.
// Only ExtendedStreamDiagnostics of the settings is used.
void ScanHEVC(stream::VideoStream& stream, std::span<const uint8_t> data, const settings::Settings& settings);

// VC-1 (0xEA): profile and level from the last sequence header of the data.
void ScanVC1(stream::VideoStream& stream, std::span<const uint8_t> data);

// The HEVC frame tagger's memory of parameter sets, kept per PID for one scan. It only grows.
struct HEVCTagState {
  struct PPS {
    bool dependentSliceSegmentsEnabled = false;
    uint8_t numExtraSliceHeaderBits = 0;
  };
  std::array<bool, 64> spsValid{};
  std::array<PPS, 64> pps{};
  std::array<bool, 64> ppsValid{};

  bool HasSPS() const;
};

// The picture type ("I", "P", "B" or empty) of one PES transfer of HEVC. With `initialized`
// (an SPS was known before this transfer) the first tagged slice decides; otherwise the last
// slice-like unit does. Parameter sets of the transfer are recorded in `state` either way.
std::string HEVCFrameTagFromTransfer(HEVCTagState* state, std::span<const uint8_t> data, bool initialized);

// The profile_tier_level text of an HEVC SPS ("Main 10 @ Level 5.1 @ High"); the reader is
// left after the sub-layer fields.
std::string parseHEVCProfileTierLevel(buffer::BitReader& reader, int max_sub_layers_minus1);
// The name of the mastering display's primaries (G, B, R, W order as an SEI carries them):
// a reference name when every value is within ±25 of it, else the coordinates.
std::string formatMasteringDisplay(const std::array<uint16_t, 8>& values);

// ---- audio and graphics -----------------------------------------------------------------------

void ScanAC3(stream::AudioStream& stream, std::span<const uint8_t> data);
void ScanDTS(stream::AudioStream& stream, std::span<const uint8_t> data, int64_t bitrate);
// `transfer_ends`: ascending offsets into `data` where each gathered PES payload ended.
void ScanDTSHD(stream::AudioStream& stream, std::span<const uint8_t> data, std::span<const int64_t> transfer_ends,
               int64_t bitrate);
void ScanTrueHD(stream::AudioStream& stream, std::span<const uint8_t> data);
void ScanLPCM(stream::AudioStream& stream, std::span<const uint8_t> data);
// One presentation-graphics segment.
void ScanPGS(stream::GraphicsStream& stream, std::span<const uint8_t> segment);

// ---- helpers shared by the audio probes -------------------------------------------------------

// The frame length of an AC-3 or E-AC-3 frame from its first bytes; 0 when they do not make one.
int ac3FrameSize(std::span<const uint8_t> frame);
// Speaker names ordered by the standard speaker order, joined by spaces.
std::string orderedChannelLayout(const std::vector<std::string>& names);
// The union of the names of several layout texts, ordered.
std::string mergeAudioChannelLayouts(const std::vector<std::string>& layouts);
std::string ac3ChannelLayout(int acmod, int lfeon);
std::string eac3ChannelMapLayout(uint16_t chanmap);
std::string dtsHDSpeakerActivityMaskChannelLayout(uint16_t mask);

}  // namespace strev::discscanner::codec
