// Parts of a qBittorrent injection that callers outside the injection also use.
#pragma once

#include <string>
#include <vector>

#include "api/stage_subjects.h"

namespace strev::torrentclient {

// Automatic torrent management for an unstaged add: on when the source's parent directory
// lies within one of the non-blank `paths` (an entry itself counts as within).
bool QbitAutomaticManagementEnabled(const std::vector<std::string>& paths, const api::ClientSubject& subject);

}  // namespace strev::torrentclient
