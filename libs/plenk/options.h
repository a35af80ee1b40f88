// What a torrent creation is asked to do, and what it yields.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plenk/progress.h"

namespace strev::plenk {

// Receives the warnings of a content walk (an entry skipped because it could not be looked
// up or resolved), one line each. Without a sink the warnings are dropped; they never go to
// the standard error.
using WarningSink = std::function<void(std::string_view line)>;

struct CreateOptions {
  std::optional<unsigned> PieceLengthExp;             // explicit piece-length exponent
  std::optional<unsigned> MaxPieceLength;             // caller's largest exponent
  std::optional<unsigned> TargetPieceCount;           // wanted number of pieces
  std::string Path;                                   // the input file or directory
  std::string Name;                                   // torrent name; empty = last element of Path
  std::vector<std::string> TrackerURLs;               // the first is the announce URL and selects tracker rules
  std::string OutputPath;                             // ".torrent" is appended unless it ends so
  std::vector<std::string> IncludePatterns;           // empty = every file that is not ignored
  // Include patterns are matched against the whole relative path as written: a bare name
  // matches a file at the top of the content only, not one of that name in a subfolder.
  // Callers that list exact files set it; a user's patterns leave it unset.
  bool AnchoredIncludePatterns = false;
  bool IsPrivate = false;                             // the info dictionary's "private" (1 or 0)
  ::strev::plenk::ProgressCallback ProgressCallback;  // hashing progress
  WarningSink Warnings;                               // warnings of the walk
};

struct TorrentInfo {
  std::string Path;      // the written .torrent
  std::string InfoHash;  // 40 lower-case hexadecimal digits
};

}  // namespace strev::plenk
