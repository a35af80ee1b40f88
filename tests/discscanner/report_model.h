// Scanned disc models built in memory for the report tests: a disc, playlists of clips and
// streams with the figures a scan would have filled in.
#pragma once

#include <memory>
#include <string>

#include "discscanner/internal/bdrom/bdrom.h"
#include "discscanner/internal/bdrom/playlist.h"

namespace strev::discscanner::testing {

// A disc labelled TEST_DISC, titled "Test Feature", 25,000,000,000 bytes, with BD-Java.
std::unique_ptr<bdrom::BDROM> ReportDisc();

// "00800.MPLS": one hour of one clip (00001.M2TS, 9,000,000,000 bytes at 20 Mbit/s) with an AVC
// video, three English audio streams (AC-3 5.1, a hidden AC-3 2.0, LPCM 2.0 24-bit), one
// French presentation-graphics stream, chapters at 0 and 30 minutes and video diagnostics.
std::shared_ptr<bdrom::PlaylistFile> FeaturePlaylist();

// An initialised playlist of one clip of `seconds` with `file_size` bytes (no streams); the
// clip's packets make `total_size` bytes.
std::shared_ptr<bdrom::PlaylistFile> PlainPlaylist(const std::string& name, double seconds, uint64_t file_size,
                                                   uint64_t total_size = 0);

}  // namespace strev::discscanner::testing
