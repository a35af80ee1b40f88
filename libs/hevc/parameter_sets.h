// The HEVC video, sequence and picture parameter sets as far as the extractors follow a
// stream: enough to find picture boundaries, picture order counts, output and references.
//
// The parsers are pure functions over one RBSP (the NAL unit payload after its two-byte
// header, emulation prevention removed). Every value read is checked against ITU-T H.265;
// what the extractors do not follow is refused by name as unsupported: more than one layer,
// layer sets, HRD parameters in the VPS, field coding, chroma formats other than 4:2:0, bit
// depths above 10, profiles neither Main nor Main 10 compatible, unknown levels, and every
// extension. Records are fixed-size values (7 sub-layers, 64 short-term sets, 32 long-term
// entries), so parsing allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "hevc/bitreader.h"
#include "hevc/flavour.h"

namespace strev::hevc {

inline constexpr int kSubLayers = 7;

// Profile and level per temporal sub-layer (index = TemporalId). The top index holds the
// general profile and level; a lower sub-layer without its own values has the next higher's.
struct profileInfo {
  std::array<bool, kSubLayers> main{};      // Main (8-bit): profile_idc 1 or the Main compatibility flag
  std::array<uint8_t, kSubLayers> level{};  // level_idc (30 x the level; 255 = level 8.5, no limits)
};

// One short-term reference picture.
struct reference {
  int32_t delta = 0;  // POC of the reference minus POC of the current picture; never 0
  bool used = false;  // used_by_curr_pic
};

// One short-term reference picture set. The first `count` entries are sorted: negative
// deltas from the closest to zero down, then positive deltas ascending; no delta repeats.
struct referenceSet {
  std::array<reference, 16> refs{};
  int64_t count = 0;
};

// One long-term reference picture.
struct longReference {
  uint64_t lsb = 0;    // POC least significant bits
  uint64_t cycle = 0;  // the accumulated MSB cycle (DeltaPocMsbCycleLt)
  bool used = false;
  bool msb = false;  // the MSB cycle is present
};

struct videoSet {
  uint64_t id = 0;  // vps_video_parameter_set_id
  unsigned layers = 0;  // vps_max_sub_layers_minus1
  bool temporalNesting = false;
  std::array<uint64_t, kSubLayers> buffer{};   // vps_max_dec_pic_buffering_minus1 + 1
  std::array<uint64_t, kSubLayers> reorder{};  // vps_max_num_reorder_pics
  std::array<uint64_t, kSubLayers> latency{};  // vps_max_latency_increase_plus1 as coded
  profileInfo profile;
  std::span<const uint8_t> data;  // the parsed RBSP (the caller's bytes, not copied)
};

struct sequence {
  uint64_t id = 0;
  uint64_t vps = 0;
  unsigned pocBits = 0;  // log2_max_pic_order_cnt_lsb
  uint64_t ctbs = 0;     // PicSizeInCtbsY
  uint64_t widthCTB = 0;
  uint64_t heightCTB = 0;
  unsigned layers = 0;  // sps_max_sub_layers_minus1
  bool temporalNesting = false;
  std::array<uint64_t, kSubLayers> reorder{};
  std::array<uint64_t, kSubLayers> buffer{};
  std::array<uint64_t, kSubLayers> latency{};
  bool sao = false;
  bool temporalMVP = false;
  bool longTerm = false;  // long_term_ref_pics_present_flag
  std::array<referenceSet, 64> shortSets{};  // st_ref_pic_set(0 ... shortCount - 1)
  int64_t shortCount = 0;
  std::array<longReference, 32> longRefs{};  // lt_ref_pic_poc_lsb_sps and its used flag
  int64_t longCount = 0;
  int64_t qpOffset = 0;  // QpBdOffsetY
  profileInfo profile;
  uint64_t width = 0;  // luma samples
  uint64_t height = 0;
  unsigned minCbBits = 0;  // MinCbLog2SizeY
  unsigned ctbBits = 0;    // CtbLog2SizeY
  bool scaling = false;    // scaling_list_enabled_flag
  bool restrictedLists = false;
  bool eightBit = false;  // luma and chroma both 8-bit
  uint64_t spatial = 0;   // min_spatial_segmentation_idc
};

struct pictureSet {
  uint64_t id = 0;
  uint64_t sps = 0;
  uint8_t temporal = 0;  // TemporalId of the NAL unit that carried it: set by the caller
  bool dependent = false;
  bool output = false;  // output_flag_present_flag
  unsigned extra = 0;   // num_extra_slice_header_bits
  bool cabac = false;
  bool chromaOffsets = false;
  bool weighted = false;
  bool weightedB = false;
  uint64_t refsL0 = 0;
  uint64_t refsL1 = 0;
  bool tiles = false;
  bool entropySync = false;
  bool loopFilter = false;
  bool deblockOverride = false;
  bool deblockDisabled = false;
  bool lists = false;
  bool extension = false;
  uint64_t cols = 0;
  uint64_t rows = 0;
  bool uniform = false;
  // A reader positioned at the first column_width_minus1, so that the slice parser can read
  // the explicit tile sizes once the picture size is known. It points into the PPS RBSP,
  // which must outlive the record.
  bitReader tileDimensions;
  int64_t initQP = 0;
  int64_t cbQP = 0;
  int64_t crQP = 0;
  uint64_t qpDepth = 0;
  uint64_t merge = 0;
  bool scaling = false;
};

// A row of the level table (H.265 Table A.8); all zero for an unknown level_idc.
struct levelLimit {
  unsigned MaxLumaPs = 0;
  unsigned MaxSliceSegmentsPerPicture = 0;
  unsigned MaxTileCols = 0;
  unsigned MaxTileRows = 0;

  // The largest decoded picture buffer for a picture of that many luma samples.
  uint64_t maxBuffer(uint64_t pictureSize) const;
};

levelLimit limitsForLevel(unsigned levelIdc);

Result<videoSet> parseVPS(const Flavour& flavour, std::span<const uint8_t> rbsp);
Result<sequence> parseSPS(const Flavour& flavour, std::span<const uint8_t> rbsp);
Result<pictureSet> parsePPS(const Flavour& flavour, std::span<const uint8_t> rbsp);

// The parts of the parsers that the slice header shares. They report through the reader's
// sticky error, except profileTier and vui, which may also refuse at once.
Result<profileInfo> profileTier(bitReader& r, unsigned maxSubLayersMinus1);
void scalingList(bitReader& r);
// st_ref_pic_set(index) with `number` sets in the SPS; the slice header passes
// index = number. `sets` are the SPS sets read so far.
referenceSet shortRPS(bitReader& r, int64_t index, int64_t number, std::span<const referenceSet> sets);
void hrd(bitReader& r, unsigned maxSubLayersMinus1);
Result<void> vui(bitReader& r, sequence& s, uint64_t croppedWidth, uint64_t croppedHeight);

}  // namespace strev::hevc
