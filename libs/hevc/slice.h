// The slice segment header: everything needed to find picture boundaries, picture order
// counts, output, references and the collocated picture, without decoding a picture.
//
// parseSlice reads through byte_alignment() and never into the slice data, so it runs on a
// stored prefix of a slice. A prefix that ends inside the header fails "slice-header"
// matching both the invalid and the incomplete sentinel (the caller then asks for more
// bytes); a header with a value fault fails matching the invalid sentinel alone.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "hevc/bitreader.h"
#include "hevc/parameter_sets.h"

namespace strev::hevc {

// A candidate index names a reference of the current picture without knowing a POC: an
// index below `shortSet.count` is that entry of `shortSet.refs`; count + k is `longRefs[k]`.
struct sliceHeader {
  bool first = false;      // first_slice_segment_in_pic_flag
  bool dependent = false;  // dependent_slice_segment_flag
  bool output = true;      // pic_output_flag; true when not coded
  bool noPrior = false;    // no_output_of_prior_pics_flag (IRAP only)
  bool suppressed = false;  // never set by the parser: the resolver marks container suppression
  uint64_t pps = 0;
  uint64_t lsb = 0;      // slice_pic_order_cnt_lsb (0 for IDR pictures and dependent segments)
  uint64_t address = 0;  // slice_segment_address, in tile scan when the PPS has tiles
  uint8_t kind = 0;      // nal_unit_type
  uint8_t temporal = 0;  // TemporalId
  referenceSet shortSet;  // the picture's short-term set: the SPS set it selects, or its own
  std::array<longReference, 16> longRefs{};  // those from the SPS first, then the explicit ones
  int64_t longCount = 0;
  int64_t bytes = 0;  // header length in RBSP bytes, through byte_alignment()
  bool shortSPS = false;
  bool temporalMVP = false;
  uint8_t shortIndex = 0;
  int64_t longFromSPS = 0;
  std::array<uint8_t, 16> longIndices{};
  bool collocatedKnown = false;
  uint8_t collocated = 0;  // a candidate index
  std::array<uint8_t, 2> refCounts{};  // active entries of lists 0 and 1
  std::array<std::array<uint8_t, 15>, 2> refLists{};  // RefPicList0 and RefPicList1 as candidate indices
};

// The slice segment header of one VCL NAL unit of type `kind` and TemporalId `temporal`,
// given the PPS it names and that PPS's SPS (neither is changed).
Result<sliceHeader> parseSlice(const Flavour& flavour, std::span<const uint8_t> rbsp, unsigned kind,
                               unsigned temporal, const pictureSet& p, const sequence& s);

// One axis of the tile geometry.
struct tileSpan {
  uint64_t start = 0;    // first CTB of the tile holding the coordinate
  uint64_t extent = 0;   // its extent in CTBs
  uint64_t largest = 0;  // the largest tile extent in luma samples, clipped at the picture edge
};
// Walks n tiles over `ctbExtent` CTBs (uniform, or explicit sizes read from `tiles`) and
// finds the one holding CTB coordinate `coordinate`. A tile of no CTBs, more CTBs than are
// left, or fewer than `minimum` luma samples (unclipped) is invalid on `tiles`.
tileSpan tileDimension(bitReader& tiles, bool uniform, uint64_t n, uint64_t ctbExtent, uint64_t coordinate,
                       uint64_t lumaExtent, uint64_t ctbSize, uint64_t minimum);

// pred_weight_table(): validated and dropped.
void weightedPrediction(bitReader& r, uint64_t activeL0, uint64_t activeL1, bool biPredicted);

}  // namespace strev::hevc
