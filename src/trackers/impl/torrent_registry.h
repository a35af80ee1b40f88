// Serves torrent creation's view of the registry: each tracker's declared torrent
// constraints.
#pragma once

#include <memory>

#include "torrent/registry.h"
#include "trackers/registry.h"

namespace strev::trackers::impl {

class TorrentRegistry final : public torrent::TrackerRegistry {
 public:
  explicit TorrentRegistry(std::shared_ptr<const Registry> registry) : registry_(std::move(registry)) {}
  std::optional<torrent::ArtifactPolicy> LookupArtifactPolicy(std::string_view tracker) const override;

 private:
  std::shared_ptr<const Registry> registry_;
};

}  // namespace strev::trackers::impl
