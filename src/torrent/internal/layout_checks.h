// The helpers behind the layout checks, shared across the torrent service.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/stage_subjects.h"
#include "base/result.h"
#include "metainfo/metainfo.h"
#include "torrent/internal/inventory_disk.h"

namespace strev::torrent {

// Loads the torrent file and applies ValidateTorrentLayout. Failures: "torrent: read
// candidate metadata: %w", "torrent: unmarshal candidate info: %w".
Result<void> validateTorrentContent(const std::string& path, const api::TorrentSubject& subject);
bool safeTorrentComponent(std::string_view text);

struct expectedFiles {
  bool available = false;
  api::SubmissionContentScope kind;
  std::vector<contentFile> files;
};
Result<expectedFiles> expectedTorrentFiles(const api::TorrentSubject& subject);
// The name the torrent must carry; nothing when the subject names no content.
Result<std::optional<std::string>> expectedTorrentName(const api::TorrentSubject& subject);
std::vector<contentFile> torrentContentPaths(const metainfo::Info& info);
std::string torrentContentPath(const metainfo::Info& info, const metainfo::FileInfo& file);
bool sameContentSet(std::vector<contentFile> a, std::vector<contentFile> b);
// The info hash of the torrent file as 40 lower-case hexadecimal digits. Failure:
// "torrent: read %q: %w".
Result<std::string> loadInfoHash(const std::string& path);
// Whether some entry of `a` equals some entry of `b` ignoring letter case.
bool hasTracker(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace strev::torrent
