#include "plenk/piece_length.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

#include "plenk/internal/piece_math.h"

namespace strev::plenk {

namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kGiB = 1024 * kMiB;

// Bounds of a choice: the lowest exponent and the upper bound used when neither the tracker
// nor the caller sets one.
struct Bounds {
  unsigned lower;
  unsigned default_upper;
};

Bounds pieceLengthBounds(const CreateOptions& options, const Rules& rules) {
  if (options.TargetPieceCount.has_value()) return {16, 24};
  if (!rules.PieceSizeRanges.empty()) return {14, 27};
  if (rules.UseDefaultRanges) return {16, 24};
  return {defaultPieceSizeRanges().front().PieceExp, 24};
}

unsigned Clamp(unsigned value, unsigned lower, unsigned upper) { return std::min(std::max(value, lower), upper); }

}  // namespace

const std::vector<PieceSizeRange>& defaultPieceSizeRanges() {
  static const std::vector<PieceSizeRange> table = {
      {64 * kMiB, 15}, {128 * kMiB, 16}, {256 * kMiB, 17}, {512 * kMiB, 18}, {1 * kGiB, 19},
      {2 * kGiB, 20},  {4 * kGiB, 21},   {8 * kGiB, 22},   {16 * kGiB, 23},  {32 * kGiB, 24},
      {64 * kGiB, 25}, {128 * kGiB, 26}, {kAnySize, 27},
  };
  return table;
}

const std::vector<Rules>& trackerRulesTable() {
  static const std::vector<Rules> table = {
      {{"hdbits.org"}, {}, 24, true},
      {{"passthepopcorn.me"},
       {{58 * kMiB, 16},
        {122 * kMiB, 17},
        {213 * kMiB, 18},
        {444 * kMiB, 19},
        {922 * kMiB, 20},
        {3977 * kMiB, 21},
        {6861 * kMiB, 22},
        {14234 * kMiB, 23},
        {kAnySize, 24}},
       24,
       false},
  };
  return table;
}

const std::vector<PieceSizeRange>& Rules::ApplicableRanges() const {
  static const std::vector<PieceSizeRange> none;
  if (!PieceSizeRanges.empty()) return PieceSizeRanges;
  if (UseDefaultRanges) return defaultPieceSizeRanges();
  return none;
}

unsigned Rules::PieceSizeExp(uint64_t size) const {
  const std::vector<PieceSizeRange>& table = ApplicableRanges();
  if (table.empty()) return 0;
  unsigned exp = table.back().PieceExp;
  for (const PieceSizeRange& row : table) {
    if (row.MaxSize >= size) {
      exp = row.PieceExp;
      break;
    }
  }
  if (MaxPieceLength != 0 && MaxPieceLength < exp) exp = MaxPieceLength;
  return exp;
}

std::pair<Rules, bool> Lookup(std::string_view address) {
  for (const Rules& rules : trackerRulesTable()) {
    for (const std::string& pattern : rules.URLs) {
      if (address.find(pattern) != std::string_view::npos) return {rules, true};
    }
  }
  return {Rules{}, false};
}

unsigned GetRecommendedPieceLengthExp(std::string_view address, uint64_t content_size) {
  const Rules rules = Lookup(address).first;
  if (rules.ApplicableRanges().empty()) return 0;
  const int64_t size = static_cast<int64_t>(std::min<uint64_t>(content_size, static_cast<uint64_t>(kMaxContentTotal)));
  auto exp = choosePieceLength(size, CreateOptions{}, rules);
  return exp ? *exp : 0;
}

std::string formatPieceSize(unsigned exponent) {
  if (exponent < 10) return "0 KiB";
  const uint64_t kib = uint64_t{1} << (exponent - 10);
  if (kib < 1024) return fmt::format("{} KiB", kib);
  return fmt::format("{} MiB", kib / 1024);
}

Error pieceLengthRangeError(std::string_view kind, unsigned lower, unsigned upper, unsigned got,
                            const std::vector<std::string>& tracker_urls) {
  std::string suffix;
  if (!tracker_urls.empty() && !tracker_urls.front().empty()) suffix = " for " + tracker_urls.front();
  return Errorf("{} exponent must be between {} ({}) and {} ({}){}, got: {}", kind, lower, formatPieceSize(lower),
                upper, formatPieceSize(upper), suffix, got);
}

Result<unsigned> choosePieceLength(int64_t content_size, const CreateOptions& options, const Rules& rules) {
  if (options.PieceLengthExp.has_value() && options.TargetPieceCount.has_value()) {
    return Error::New("cannot use both piece length and target piece count; use one or the other");
  }
  if (options.TargetPieceCount.has_value() && *options.TargetPieceCount == 0) {
    return Error::New("target piece count must be greater than zero");
  }
  const Bounds bounds = pieceLengthBounds(options, rules);
  const unsigned hard_upper = rules.MaxPieceLength != 0 ? rules.MaxPieceLength : kMaxPieceExp;

  if (options.PieceLengthExp.has_value()) {
    const unsigned exp = *options.PieceLengthExp;
    if (exp < bounds.lower || exp > hard_upper) {
      return pieceLengthRangeError("piece length", bounds.lower, hard_upper, exp, options.TrackerURLs);
    }
    return exp;
  }

  if (options.MaxPieceLength.has_value()) {
    const unsigned max = *options.MaxPieceLength;
    if (max < bounds.lower || max > hard_upper) {
      return pieceLengthRangeError("max piece length", bounds.lower, hard_upper, max, options.TrackerURLs);
    }
  }
  unsigned upper = bounds.default_upper;
  if (rules.MaxPieceLength != 0) {
    upper = options.MaxPieceLength ? std::min(rules.MaxPieceLength, *options.MaxPieceLength) : rules.MaxPieceLength;
  } else if (options.MaxPieceLength.has_value()) {
    upper = std::min(*options.MaxPieceLength, kMaxPieceExp);
  }

  if (options.TargetPieceCount.has_value()) {
    const int64_t target = *options.TargetPieceCount;
    const int64_t per_piece = content_size > 0 && target > 0 ? content_size / target : 0;
    unsigned ideal = bounds.lower;
    if (per_piece > 0) ideal = static_cast<unsigned>(std::bit_width(static_cast<uint64_t>(per_piece)) - 1);
    return Clamp(ideal, bounds.lower, upper);
  }
  if (!rules.ApplicableRanges().empty()) {
    const uint64_t size = content_size > 0 ? static_cast<uint64_t>(content_size) : 0;
    return Clamp(rules.PieceSizeExp(size), bounds.lower, upper);
  }
  const uint64_t size = content_size > 0 ? static_cast<uint64_t>(content_size) : 1;
  unsigned exp = defaultPieceSizeRanges().back().PieceExp;
  for (const PieceSizeRange& row : defaultPieceSizeRanges()) {
    if (row.MaxSize >= size) {
      exp = row.PieceExp;
      break;
    }
  }
  return std::min(exp, upper);
}

Result<int64_t> pieceCountForSize(int64_t content_size, int64_t piece_length) {
  if (content_size < 0) return Error::New("content size must not be negative");
  if (piece_length <= 0) return Error::New("piece length must be positive");
  const int64_t count = content_size / piece_length + (content_size % piece_length != 0 ? 1 : 0);
  if (count > kMaxPieceCount) return Errorf("torrent requires too many pieces: {}", count);
  return count;
}

Result<int64_t> addTorrentFileSize(int64_t total, int64_t size) {
  if (size < 0) return Error::New("file size must not be negative");
  if (size > kMaxContentTotal - total) return Errorf("total content size exceeds {} bytes", kMaxContentTotal);
  return total + size;
}

}  // namespace strev::plenk
