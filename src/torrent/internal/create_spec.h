// The create spec of a torrent subject: what to hash, under which name and with which
// include patterns, staging the wanted files when patterns cannot name them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/stage_subjects.h"
#include "base/context.h"
#include "base/result.h"

namespace strev::torrent {

struct createSpec {
  std::string path;                          // the file or folder to hash
  std::string name;                          // torrent name; empty = the last element of path
  std::vector<std::string> includePatterns;  // empty = every file; exact relative paths otherwise
  std::string stagingRoot;                   // to remove after creation; empty when nothing was staged
};

Result<createSpec> resolveCreateSpec(const Context& ctx, std::string_view source, std::string_view tmp_root,
                                     const api::TorrentSubject& subject);

// The wanted files of a folder as cleaned absolute paths inside it, each an existing regular
// file, listed once, in ascending byte order. Missing files wrap ErrNotFound.
Result<std::vector<std::string>> wantedFilesWithin(std::string_view root, const std::vector<std::string>& wanted);
// One literal pattern per file, in the files' order, each naming the file's exact path
// relative to the root. A path holding a comma cannot be written as a pattern.
Result<std::vector<std::string>> includePatternsForFiles(std::string_view root, const std::vector<std::string>& files);
bool needsWantedFileStaging(std::string_view root, const std::vector<std::string>& files);
// Links (or copies) the files into "wanted-files-*/<root name>/<relative path>" in the
// root's release directory; returns (staged root, staging directory). Leaves nothing
// behind on failure.
Result<std::pair<std::string, std::string>> stageWantedFiles(const Context& ctx, std::string_view tmp_root,
                                                            std::string_view root,
                                                            const std::vector<std::string>& files);
Result<std::string> safeTorrentRootName(std::string_view root);
Result<void> ensureWithinRoot(std::string_view root, std::string_view path);
// The text as a glob that matches exactly it, wrapped in braces.
std::string globLiteral(std::string_view text);

}  // namespace strev::torrent
