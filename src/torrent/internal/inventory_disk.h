// The disk side of a content inventory: the files under a root as torrent creation counts
// them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/source_facts.h"
#include "base/result.h"
#include "torrent/inventory.h"

namespace strev::torrent {

// One file of a torrent or of a source: its "/"-separated path inside the torrent (without
// the top-level name; a single file's name) and its length.
struct contentFile {
  std::string path;
  int64_t length = 0;
  friend bool operator==(const contentFile&, const contentFile&) = default;
};

// Whether the torrent library leaves the root-relative path out of a torrent.
bool plenkIgnoredPath(std::string_view relative_path, bool is_directory);
// The regular files under the root (links to files followed, links to directories not),
// sorted by path, then size.
Result<std::vector<contentFile>> diskContentFiles(const std::string& root);
Result<ContentInventory> submissionContentInventoryFromDisk(const std::string& root,
                                                            const api::SubmissionContentScope& kind);
Result<api::VerifiedSourceFile> verifiedSourceFile(const std::string& local_path, int64_t size,
                                                   const std::vector<api::VerifiedSourceFile>& sampled);
// The extension of a path: from the last "." after the last "/" or "\", else empty.
std::string_view pathExtension(std::string_view path);
bool hasTorrentExtension(std::string_view path);

}  // namespace strev::torrent
