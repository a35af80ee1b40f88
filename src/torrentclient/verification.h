// Proof by readback that qBittorrent holds an injected torrent with every tracker of its
// .torrent file. Any doubt after an add request is an external effect of unknown outcome,
// never a plain failure: the client may hold the torrent although the answer was lost.
#pragma once

#include <set>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "base/time.h"

namespace strev::qbittorrent {
class Client;
}

namespace strev::torrentclient {

struct QbitInjectionArtifact {
  std::string hash;                // v1 info hash, 40 lower-case hexadecimal digits
  std::set<std::string> trackers;  // every announce URL the client must list (trimmed, no blanks)

  // Whether the client lists the torrent (hash compared ignoring letter case) with every one
  // of `trackers`; further trackers of the client do not matter.
  Result<bool> Installed(const Context& ctx, qbittorrent::Client& client) const;
  // Polls Installed every `poll` (250 ms) for at most `wait` (5 s). A readback failure or the
  // end of the wait fails wrapping api's ErrExternalEffectOutcomeUnknown.
  Result<void> WaitInstalled(const Context& ctx, qbittorrent::Client& client) const;

  Duration poll = std::chrono::milliseconds(250);
  Duration wait = std::chrono::seconds(5);
};

// The artifact of a local .torrent file; refuses a blank path, an unreadable file and a
// torrent without version-1 data before any client is contacted.
Result<QbitInjectionArtifact> LoadQbitInjectionArtifact(std::string_view path);

}  // namespace strev::torrentclient
