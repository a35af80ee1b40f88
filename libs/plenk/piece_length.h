// Piece lengths of new BitTorrent v1 torrents, handled as exponents (piece length =
// 2^exponent bytes): the default range table, the built-in tracker rules and the
// recommendation for a tracker and a content size.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace strev::plenk {

// One row of a range table: content up to MaxSize bytes (inclusive) gets PieceExp.
struct PieceSizeRange {
  uint64_t MaxSize = 0;
  unsigned PieceExp = 0;
};

// The piece-size rules of one tracker. A zero value stands for no tracker rules.
struct Rules {
  std::vector<std::string> URLs;                // host patterns matched as substrings
  std::vector<PieceSizeRange> PieceSizeRanges;  // the tracker's own table, or empty
  unsigned MaxPieceLength = 0;                  // largest exponent accepted; 0 = no maximum
  bool UseDefaultRanges = false;                // the default table applies when there is no own table

  // The table that applies: the own ranges, else the default table when UseDefaultRanges,
  // else none (empty).
  const std::vector<PieceSizeRange>& ApplicableRanges() const;
  // The exponent the applicable table gives for `size`, lowered to MaxPieceLength when set.
  unsigned PieceSizeExp(uint64_t size) const;
};

inline constexpr uint64_t kAnySize = std::numeric_limits<uint64_t>::max();
// The largest piece count: the 20-byte digests must have a length that fits int64.
inline constexpr int64_t kMaxPieceCount = std::numeric_limits<int64_t>::max() / 20;
inline constexpr int64_t kMaxContentTotal = std::numeric_limits<int64_t>::max();
// The exponent ceiling when the tracker sets none.
inline constexpr unsigned kMaxPieceExp = 27;

const std::vector<PieceSizeRange>& defaultPieceSizeRanges();
const std::vector<Rules>& trackerRulesTable();

// The rules of the first tracker row with a pattern contained in `address`.
std::pair<Rules, bool> Lookup(std::string_view address);

// The exponent recommended for the tracker at `address` and content of `content_size`
// bytes; 0 when the tracker's rules have no applicable range table.
unsigned GetRecommendedPieceLengthExp(std::string_view address, uint64_t content_size);

}  // namespace strev::plenk
