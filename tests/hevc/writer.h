// A test-only HEVC header writer, written from the syntax tables of ITU-T H.265: it writes
// VPS, SPS, PPS and slice segment headers from plain descriptions, so tests can build the
// streams that an encoder here does not produce (tiles, long-term references, dependent
// slices, TSA/STSA, scaling lists, weights) and every refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace hevctest {

class BitWriter {
 public:
  void u(int n, uint64_t value);
  void flag(bool b) { u(1, b ? 1 : 0); }
  void ue(uint64_t value);
  void se(int64_t value);
  // rbsp_trailing_bits or byte_alignment(): a one bit, then zero bits to the byte boundary.
  void stop();
  void bytes(std::span<const uint8_t> data);
  std::vector<uint8_t> take() const;  // zero-padded to whole bytes
  int64_t bits() const { return bits_; }

 private:
  std::vector<uint8_t> out_;
  int64_t bits_ = 0;
};

// Flag j of general_profile_compatibility_flag[] in its 32-bit field.
constexpr uint32_t compat(unsigned j) { return uint32_t{1} << (31 - j); }

struct SubLayerPTL {
  bool profilePresent = false;
  bool levelPresent = false;
  unsigned idc = 1;
  uint32_t compatibility = compat(1);
  unsigned level = 93;
};

struct PTL {
  unsigned space = 0;
  unsigned idc = 1;
  uint32_t compatibility = compat(1) | compat(2);
  unsigned level = 123;
  std::vector<SubLayerPTL> sub;  // one per lower sub-layer (size = max_sub_layers_minus1)
  unsigned reservedZero2 = 0;    // written into every reserved_zero_2bits
};

struct Ordering {
  bool present = false;  // sub_layer_ordering_info_present_flag
  // Per coded sub-layer (all of them when present, else only the top one).
  std::vector<uint64_t> bufferMinus1 = {4};
  std::vector<uint64_t> reorder = {2};
  std::vector<uint64_t> latency = {0};
};

struct VPS {
  unsigned id = 0;
  bool baseInternal = true;
  bool baseAvailable = true;
  unsigned maxLayersMinus1 = 0;
  unsigned subLayersMinus1 = 0;
  bool nesting = true;
  unsigned reserved = 0xFFFF;
  PTL ptl;
  Ordering ordering;
  unsigned maxLayerId = 0;
  uint64_t layerSetsMinus1 = 0;
  bool timing = false;
  uint32_t tick = 1001;
  uint32_t scale = 60000;
  bool pocProportional = false;
  uint64_t hrdCount = 0;
  bool cutInsideHRDCount = false;  // the RBSP ends after two leading zeros of vps_num_hrd_parameters
  bool extension = false;
};

// One st_ref_pic_set: explicit deltas (any order; the writer sorts them as the syntax
// requires) or, when predicted, the inter-RPS fields.
struct ShortSet {
  std::vector<std::pair<int, bool>> refs;  // delta POC, used_by_curr_pic
  bool predicted = false;
  uint64_t deltaIdxMinus1 = 0;  // slice header only
  bool negativeRps = false;
  uint64_t absDeltaRpsMinus1 = 0;
  std::vector<std::pair<bool, bool>> flags;  // (used_by_curr_pic_flag, use_delta_flag) per j
  // Counts written instead of those of `refs` (for sets the parser must refuse).
  std::optional<std::pair<uint64_t, uint64_t>> counts;
};

struct HRD {
  bool nal = true;
  bool vcl = false;
  bool subPicture = false;
  std::vector<bool> fixedGeneral = {true};  // per sub-layer
  uint64_t cpbCountMinus1 = 0;
  uint64_t elementalMinus1 = 0;
};

struct VUI {
  bool aspect = false;
  unsigned aspectIdc = 1;
  bool videoSignal = false;
  bool colour = false;
  bool chromaLoc = false;
  uint64_t chromaLocTop = 0;
  bool fieldSeq = false;
  bool defaultWindow = false;
  uint64_t windowLeft = 0, windowRight = 0, windowTop = 0, windowBottom = 0;
  bool timing = false;
  uint32_t tick = 1;
  uint32_t scale = 25;
  bool pocProportional = false;
  std::optional<HRD> hrd;
  bool restriction = false;
  bool restrictedLists = false;
  uint64_t spatial = 0;
  uint64_t maxBytesDenom = 2;
  uint64_t maxBitsDenom = 1;
  uint64_t mvHorizontal = 15;
  uint64_t mvVertical = 15;
};

struct SPS {
  unsigned vpsId = 0;
  unsigned subLayersMinus1 = 0;
  bool nesting = true;
  PTL ptl;
  uint64_t id = 0;
  uint64_t chroma = 1;
  uint64_t width = 1920;
  uint64_t height = 1080;
  bool window = false;
  uint64_t left = 0, right = 0, top = 0, bottom = 0;
  uint64_t lumaMinus8 = 0;
  uint64_t chromaMinus8 = 0;
  uint64_t pocBitsMinus4 = 4;
  Ordering ordering;
  uint64_t minCbMinus3 = 0;
  uint64_t diffCb = 3;  // CTB 64
  uint64_t minTbMinus2 = 0;
  uint64_t diffTb = 3;
  uint64_t depthInter = 1;
  uint64_t depthIntra = 1;
  bool scaling = false;
  bool scalingData = false;
  bool scalingZeroCoefficient = false;  // an explicit list whose coefficient becomes 0
  bool sao = true;
  bool pcm = false;
  uint64_t pcmLumaMinus1 = 7, pcmChromaMinus1 = 7, pcmMinMinus3 = 0, pcmDiff = 0;
  std::vector<ShortSet> shortSets;
  bool longTerm = false;
  std::vector<std::pair<uint64_t, bool>> longRefs;  // lsb, used
  bool temporalMVP = true;
  std::optional<VUI> vui;
  unsigned extensionBits = 0;  // when non-zero: sps_extension_present_flag and these 8 bits
};

struct PPS {
  uint64_t id = 0;
  uint64_t spsId = 0;
  bool dependent = false;
  bool output = false;
  unsigned extra = 0;
  bool cabac = false;
  uint64_t l0Minus1 = 0;
  uint64_t l1Minus1 = 0;
  int64_t initQP = 0;
  bool cuQpDelta = false;
  uint64_t qpDepth = 0;
  int64_t cb = 0, cr = 0;
  bool chromaOffsets = false;
  bool weighted = false;
  bool weightedB = false;
  bool tiles = false;
  bool entropySync = false;
  uint64_t colsMinus1 = 0, rowsMinus1 = 0;
  bool uniform = true;
  std::vector<uint64_t> widthsMinus1, heightsMinus1;
  bool loopFilter = true;
  bool deblockControl = false;
  bool deblockOverride = false;
  bool deblockDisabled = false;
  bool scaling = false;
  bool lists = false;
  uint64_t merge = 0;
  bool extension = false;
  unsigned extensionBits = 0;
};

struct LongEntry {
  uint64_t index = 0;  // lt_idx_sps (entries from the SPS)
  uint64_t lsb = 0;    // poc_lsb_lt (explicit entries)
  bool used = true;
  bool msb = false;
  uint64_t cycle = 0;  // delta_poc_msb_cycle_lt
};

struct Weights {
  uint64_t lumaDenom = 6;
  int64_t chromaDelta = 0;
  std::vector<bool> luma[2];
  std::vector<bool> chroma[2];
};

struct Slice {
  bool first = true;
  bool noPrior = false;
  uint64_t ppsId = 0;
  bool dependent = false;
  uint64_t address = 0;
  uint64_t type = 2;  // 0 B, 1 P, 2 I
  bool output = true;
  uint64_t lsb = 0;
  bool shortSPS = false;
  uint64_t shortIndex = 0;
  ShortSet own;
  uint64_t longFromSPS = 0;
  std::vector<LongEntry> longs;  // the SPS entries first
  bool temporalMVP = false;
  bool saoLuma = true, saoChroma = true;
  bool override = false;
  uint64_t l0Minus1 = 0, l1Minus1 = 0;
  std::optional<std::vector<uint64_t>> modification[2];
  bool collocatedFromL0 = true;
  uint64_t collocatedIndex = 0;
  std::optional<Weights> weights;
  uint64_t fiveMinusMerge = 0;
  int64_t qpDelta = 0;
  int64_t cbOffset = 0, crOffset = 0;
  bool deblockOverride = false;
  bool deblockDisabled = false;
  bool loopAcross = false;
  std::vector<uint64_t> entryPoints;  // offset_minus1 values
  uint64_t offsetLenMinus1 = 7;
  std::vector<uint8_t> extensionBytes;
  std::vector<uint8_t> data;  // slice data after byte_alignment()
};

// RBSPs (no NAL header, no emulation prevention).
std::vector<uint8_t> writeVPS(const VPS& v);
std::vector<uint8_t> writeSPS(const SPS& s);
std::vector<uint8_t> writePPS(const PPS& p);
// The slice header under that PPS and SPS, then `data`. `headerBytes`, when given,
// receives the header's length through byte_alignment().
std::vector<uint8_t> writeSlice(const Slice& slice, unsigned kind, const PPS& p, const SPS& s,
                                int64_t* headerBytes = nullptr);

// Emulation prevention inserted, as an encoder does.
std::vector<uint8_t> escape(std::span<const uint8_t> rbsp);
// A NAL unit: its two-byte header, then the escaped RBSP.
std::vector<uint8_t> nalUnit(unsigned kind, std::span<const uint8_t> rbsp, unsigned temporal = 0,
                             unsigned layer = 0);
std::vector<uint8_t> annexB(const std::vector<std::vector<uint8_t>>& units);
std::vector<uint8_t> lengthPrefixed(const std::vector<std::vector<uint8_t>>& units, int lengthSize);

}  // namespace hevctest
