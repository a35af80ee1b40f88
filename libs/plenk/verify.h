// Verification of the data of a release on disk against an existing .torrent file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "plenk/options.h"
#include "plenk/progress.h"

namespace strev::plenk {

struct VerificationResult {
  // Pieces counted bad, in the order found: ascending within one worker's range, the
  // ranges interleaved.
  std::vector<int64_t> BadPieceIndices;
  // Torrent files not found: the path inside a multi-file torrent ("/"-separated) or the
  // name of a single-file torrent; a file of another size with " (size mismatch)" appended.
  std::vector<std::string> MissingFiles;
  int64_t TotalPieces = 0;    // stored piece hashes
  int64_t GoodPieces = 0;     // digest equal to the stored hash
  int64_t BadPieces = 0;      // digest differs, or the data was unreadable
  int64_t MissingPieces = 0;  // overlap a missing or mis-sized file; not read
  // Good pieces as a percentage of the pieces that are not missing; 0 when none are.
  double Completion = 0;
};

// Verifies the data under `content_path` against the torrent at `torrent_path`. For a
// single-file torrent the content path is the file itself or a directory holding a file of
// the torrent's name; for a multi-file torrent it is the torrent's top folder. Names match
// across Unicode normalisation forms. After a run that is not cancelled every piece is
// counted exactly once as good, bad or missing. Progress: every 200 ms, then once
// (total, total, rate) at the end of a run that was not cancelled; `progress` may be
// empty. Walk warnings go to `warnings` (dropped without one).
// Failures: "could not load torrent file %q: %w", "could not unmarshal info dictionary
// from %q: %w", "could not stat content file %q: %w", "expected content file %q, but
// found a directory", "error walking content path %q: %w", "verification failed: %w"
// (cancellation during the piece phase); a context cancelled before the start returns its
// error unwrapped.
Result<VerificationResult> VerifyDataContext(const Context& ctx, const std::string& torrent_path,
                                             const std::string& content_path, ProgressCallback progress,
                                             WarningSink warnings = {});

}  // namespace strev::plenk
