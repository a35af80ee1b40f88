// The building blocks of Run and DiscoverPlaylists, open to the tests.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discscanner/internal/bdrom/bdrom.h"
#include "discscanner/internal/settings/settings.h"
#include "discscanner/pkg/disctally/disctally.h"

namespace strev::disctally {

// One public timeline per playlist, in the list's order; owned copies of the scanner's records.
// With `scanned`, an angle whose stream file was read as 188-byte packets is marked
// unsupported. Never fails: problems go into the Err fields.
std::vector<PlaylistTimeline> buildTimelines(
    const std::vector<std::shared_ptr<discscanner::bdrom::PlaylistFile>>& playlists,
    const discscanner::bdrom::StreamFileTable& stream_files, bool scanned);

// The record of one playlist; with `size_fallback` a playlist whose packets were not counted
// takes its size from its main-angle clips' file sizes.
PlaylistInfo buildPlaylistInfo(const discscanner::bdrom::PlaylistFile& playlist, bool size_fallback);

ScanInfo buildScanInfo(const std::optional<Error>& scan_error, const std::map<std::string, Error>& file_errors);

discscanner::settings::Settings toScannerSettings(const Settings& s);
Settings fromScannerSettings(const discscanner::settings::Settings& s);

}  // namespace strev::disctally
