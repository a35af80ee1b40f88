// The piece-length choice of a creation and the arithmetic guards of its totals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "plenk/options.h"
#include "plenk/piece_length.h"

namespace strev::plenk {

// The exponent for `content_size` bytes under the options' PieceLengthExp, MaxPieceLength
// and TargetPieceCount and the rules of the first tracker URL (zero rules when none).
Result<unsigned> choosePieceLength(int64_t content_size, const CreateOptions& options, const Rules& rules);

// ceil(content size / piece length). Failures: "content size must not be negative", "piece
// length must be positive", "torrent requires too many pieces: %d".
Result<int64_t> pieceCountForSize(int64_t content_size, int64_t piece_length);

// total + size. Failures: "file size must not be negative", "total content size exceeds %d
// bytes".
Result<int64_t> addTorrentFileSize(int64_t total, int64_t size);

// "32 KiB", "1 MiB", "128 MiB"; below exponent 10 "0 KiB".
std::string formatPieceSize(unsigned exponent);

// "%s exponent must be between %d (%s) and %d (%s)%s, got: %d".
Error pieceLengthRangeError(std::string_view kind, unsigned lower, unsigned upper, unsigned got,
                            const std::vector<std::string>& tracker_urls);

}  // namespace strev::plenk
