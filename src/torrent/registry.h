// What torrent creation needs of the tracker registry: each tracker's declared torrent
// constraints. The registry itself belongs to the tracker subsystem, which implements this
// port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace strev::torrent {

// The torrent constraints a tracker declares.
struct ArtifactPolicy {
  int64_t MaxPieceSizeMiB = 0;       // largest piece size in MiB; 0 = none
  int64_t MaxTorrentBytes = 0;       // largest .torrent file in bytes; 0 = none
  std::string PieceSizeProfileURL;   // a site address selecting the tracker's piece-size rules; empty = none
};

class TrackerRegistry {
 public:
  virtual ~TrackerRegistry() = default;
  // The policy of the tracker (name trimmed and upper-cased by the registry), or nothing when
  // the tracker is not registered or declares none. Never fails, changes nothing, and is
  // safe to call from several threads.
  virtual std::optional<ArtifactPolicy> LookupArtifactPolicy(std::string_view tracker) const = 0;
};

}  // namespace strev::torrent
