// H.264 (AVC) parameter sets: the sequence parameter set with its VUI and HRD, the picture
// parameter set's entropy mode, the AVC decoder configuration record (avcC) and the H.264
// text fields of a video track. Pure functions over byte buffers; nothing fails loudly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/bit_reader.h"
#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// The facts of one sequence parameter set: a plain value the readers keep per track. The HEVC
// reader fills a subset of it (see ParseHEVCSPS); every other field then stays zero.
struct H264SPSInfo {
  std::string ChromaFormat;  // "4:0:0" ... "4:4:4"; empty for other chroma_format_idc values
  int64_t BitDepth = 0;
  int64_t RefFrames = 0;
  bool Progressive = false;  // frame_mbs_only_flag read as 1
  bool MBAFF = false;
  bool HasScanType = false;  // always set by the H.264 reader
  bool FrameMbsOnly = false;
  int64_t Log2MaxFrameNumMinus4 = 0;
  int64_t PicOrderCntType = 0;
  int64_t Log2MaxPicOrderCntMinus4 = 0;  // 0 unless pic_order_cnt_type is 0
  bool SeparateColourPlane = false;
  uint32_t SARWidth = 0;   // 1 when no ratio is known (set by the SPS reader)
  uint32_t SARHeight = 0;  // 1 when no ratio is known
  bool HasSAR = false;
  int64_t VideoFormat = 0;
  bool HasVideoFmt = false;
  std::string ColorRange;  // "Full" or "Limited"
  bool HasColorRange = false;
  std::string ColorPrimaries;
  std::string TransferCharacteristics;
  std::string MatrixCoefficients;
  bool HasColorDescription = false;
  uint8_t ProfileID = 0;
  uint8_t ConstraintFlags = 0;  // the byte after profile_idc: set0 is 0x80, set1 0x40, set4 0x08
  uint8_t LevelID = 0;
  bool HasChromaLoc = false;
  int64_t ChromaSampleLoc = 0;
  std::string HEVCTier;  // HEVC only
  uint64_t Width = 0;    // displayed, after cropping
  uint64_t Height = 0;
  uint64_t CodedWidth = 0;
  uint64_t CodedHeight = 0;
  double FrameRate = 0;
  bool FixedFrameRate = false;
  bool HasFixedFrameRate = false;  // timing_info_present_flag
  int64_t BitRate = 0;             // the NAL HRD's when it has one, else the VCL HRD's
  bool HasBitRate = false;
  int64_t BitRateNAL = 0;
  bool HasBitRateNAL = false;
  int64_t BitRateVCL = 0;
  bool HasBitRateVCL = false;
  bool BitRateCBR = false;
  bool HasBitRateCBR = false;
  int64_t BufferSize = 0;  // bits
  bool HasBufferSize = false;
  int64_t BufferSizeNAL = 0;
  bool HasBufferSizeNAL = false;
  int64_t BufferSizeVCL = 0;
  bool HasBufferSizeVCL = false;
  bool CpbDpbDelaysPresent = false;
  int64_t CpbRemovalDelayLength = 0;
  int64_t DpbOutputDelayLength = 0;
  bool PicStructPresent = false;
  int64_t TimeOffsetLength = 0;
  friend bool operator==(const H264SPSInfo&, const H264SPSInfo&) = default;
};

// The facts of an AVC decoder configuration record.
struct AVCConfigInfo {
  std::string profile;  // the profile name reported
  std::string level;    // the level text reported
  std::string containerProfile;
  std::string containerLevel;
  bool containerProfileMismatch = false;  // the record's profile or level byte differs from the chosen SPS
  std::optional<bool> cabac;              // entropy mode of the first usable PPS
  int64_t nalLengthSize = 0;              // 1 to 4
  std::vector<uint8_t> parameterSets;     // every SPS, then every PPS, each after 00 00 00 01
  friend bool operator==(const AVCConfigInfo&, const AVCConfigInfo&) = default;
};

struct AVCConfigDetails {
  std::string profile;
  std::vector<Field> fields;
  H264SPSInfo sps;  // all zero when no SPS was chosen
  AVCConfigInfo config;
};

// The configuration record (avcC payload). Fewer than 7 bytes give an empty result.
AVCConfigDetails ParseAVCConfigDetails(std::span<const uint8_t> record);

// One SPS NAL unit (header byte included, no start code or length prefix). Never fails: a
// read past the end takes the values the bit reader gives.
H264SPSInfo ParseH264SPS(std::span<const uint8_t> nal);

// The entropy_coding_mode_flag of one PPS NAL unit (false when the payload ends before it).
// The second value, success, is always true.
std::pair<bool, bool> ParseH264PPSCabac(std::span<const uint8_t> nal);

struct H264HRD {
  int64_t bitRate = 0;     // bits per second
  int64_t bufferSize = 0;  // bits
  bool cbr = false;
  int64_t cpbRemovalDelayLength = 0;
  int64_t dpbOutputDelayLength = 0;
  int64_t timeOffsetLength = 0;
  bool ok = false;
};

// hrd_parameters() at the reader's position; all zero on failure.
H264HRD ParseH264HRD(BitReader& reader);

// The sample aspect ratio of an aspect_ratio_idc of 1 to 16; nullopt for any other code.
std::optional<std::pair<uint32_t, uint32_t>> H264SARFromIDC(int64_t idc);

// Reads and discards one scaling_list() of `size` entries.
void SkipScalingList(BitReader& reader, int size);

// The H.264 text fields in report order. `wantColour` adds the colour description lines;
// `scanEarly` puts the scan type before the standard rather than after the colour lines.
std::vector<Field> BuildH264Fields(const std::string& profile, const std::string& level, std::optional<bool> cabac,
                                   bool wantColour, bool scanEarly, const H264SPSInfo& sps);

// Vocabulary shared by the H.264 readers.
std::string MapAVCProfile(int64_t profile_idc);  // empty for unnamed values
bool IsHighProfile(int64_t profile_idc);         // the profiles whose SPS carries chroma format and bit depth
bool IsValidAVCLevel(int64_t level_idc);
std::string H264ScanType(const H264SPSInfo& sps);  // "Progressive", "MBAFF" or "Interlaced"
std::string MapH264VideoFormat(int64_t video_format);
std::string ChromaFormatString(int64_t chroma_format_idc);

}  // namespace strev::mediaanalyzer
