// The YAML codecs of the configuration records, shared by the files of this module.
#pragma once

#include "config/internal/yaml.h"

namespace strev::config {
struct TorrentClientConfig;
struct TrackersConfig;
struct TrackerConfig;
}  // namespace strev::config

namespace strev::config::internal {

// Reads a client by its YAML keys (exact); keys outside the model are ignored.
Result<void> DecodeTorrentClientYAML(const YamlNode& node, TorrentClientConfig& out);
// The canonical map with YAML keys.
YamlNode EncodeTorrentClientYAML(const TorrentClientConfig& c);

// The "trackers" section: decoding replaces all three fields.
Result<void> DecodeTrackersYAML(const YamlNode& node, TrackersConfig& out);
Result<YamlNode> EncodeTrackersYAML(const TrackersConfig& trackers);

}  // namespace strev::config::internal
