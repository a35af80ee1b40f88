// The candidate torrents of a Create call and the tracker-name form the service works in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/stage_subjects.h"
#include "base/context.h"
#include "base/result.h"

namespace strev::torrent {

// Each name trimmed and upper-cased; blanks and later duplicates dropped; order kept.
std::vector<std::string> normalizedTrackerNames(const std::vector<std::string>& names);
// Appends the trimmed path unless it is blank or already listed (cleaned paths compared
// ignoring letter case; the form listed first stays).
void appendUniqueTorrentCandidate(std::vector<std::string>& list, std::string_view path);
// In order: the client's torrent, the client candidates, the release torrent and the base
// store's torrents (with a tmp root), the source path + ".torrent", and the torrent named
// after the source's last element beside it. Failure: "torrent: list retained bases: %w".
Result<std::vector<std::string>> reusableTorrentCandidates(const Context& ctx, std::string_view tmp_root,
                                                           const api::TorrentSubject& subject);

}  // namespace strev::torrent
