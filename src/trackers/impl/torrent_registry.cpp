#include "trackers/impl/torrent_registry.h"

namespace strev::trackers::impl {

std::optional<torrent::ArtifactPolicy> TorrentRegistry::LookupArtifactPolicy(std::string_view tracker) const {
  if (!registry_) return std::nullopt;
  auto policy = registry_->LookupArtifactPolicy(tracker);
  if (!policy) return std::nullopt;
  return torrent::ArtifactPolicy{.MaxPieceSizeMiB = policy->MaxPieceSizeMiB,
                                 .MaxTorrentBytes = policy->MaxTorrentBytes,
                                 .PieceSizeProfileURL = policy->PieceSizeProfileURL};
}

}  // namespace strev::trackers::impl
