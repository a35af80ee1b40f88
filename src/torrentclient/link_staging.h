// Link staging for injection: a qBittorrent client may seed an injected torrent from a tree
// of links (symbolic, hard or block clones) laid out exactly as the torrent, inside a
// per-tracker directory below one of the client's linked folders, instead of from the
// prepared source. Also the save-path rules for injections without staging, and the mapping
// of local paths into the client's own view of the file system ("local_path"/"remote_path").
//
// Paths in mapping and save-path rules may be written in Windows form (D:\media) whatever
// the platform: backslashes count as separators there, and a drive or share prefix counts as
// absolute, so a client on another machine can be described from this one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/stage_subjects.h"
#include "base/result.h"
#include "config/lists.h"

namespace strev::torrentclient {

// Undoes a fresh staging: removes the torrent's root and, when this staging created it and
// it is now empty, the tracker directory.
struct LinkStagingCleanup {
  std::string TrackerDir;
  std::string Dest;
  bool RemoveTrackerDir = false;

  Result<void> Run() const;
};

struct LinkStagingResult {
  std::string SavePath;  // in save-path form
  bool Linked = false;
  bool LayoutValidated = false;
  int Files = 0;
  // Every staged file was matched to its source by path or by name (never by size alone),
  // so the client may take the data as complete without checking it.
  bool FilesMatchedByName = false;
  std::shared_ptr<LinkStagingCleanup> Cleanup;  // absent when the torrent's root existed before
};

struct PathMappingPair {
  std::string local, remote;
};

// The trimmed, non-blank entries in order.
std::vector<std::string> NonEmptyClientPaths(const std::vector<std::string>& paths);
// Pairs by position up to the shorter list; a position with a blank side is skipped.
std::vector<PathMappingPair> PathMappingPairs(const std::vector<std::string>& locals,
                                              const std::vector<std::string>& remotes);
// The relative path of `path` below `root` ("." when equal), or nothing when outside.
std::optional<std::string> RelativePathUnderRoot(std::string_view root, std::string_view path);
// `path` in the client's view: the remote side of the pair with the longest local root that
// holds it (the earlier pair among equals), joined with the rest of the path.
std::optional<std::string> MappedRemotePath(std::string_view path, const std::vector<std::string>& locals,
                                            const std::vector<std::string>& remotes);
// Cleaned, backslashes as slashes, one trailing slash; blank stays blank.
std::string QbitSavePath(std::string_view dir);

// The source path the client's save path is derived from; touches nothing on disk.
Result<std::string> SourcePathForQbitSavePath(const api::ClientSubject& subject);
// The source to link from: a lone listed file that exists, else the existing source path.
Result<std::string> SourcePathForLinking(const api::ClientSubject& subject);

struct QbitSavePathResult {
  std::string save_path;
  bool mapped = false;
};
// The save path without staging: the parent directory of the source, mapped when a pair holds it.
Result<QbitSavePathResult> QbitSavePathForSource(const std::vector<std::string>& locals,
                                                 const std::vector<std::string>& remotes,
                                                 const api::ClientSubject& subject);

// The absolute linked folders in trial order: for hard links and clones only those on the
// source's volume (ErrNotFound when none); for symbolic links those first, then the others.
Result<std::vector<std::string>> LinkedFolderCandidates(std::string_view source, const std::vector<std::string>& folders,
                                                        std::string_view mode);
// One relative path element; ErrInvalidInput otherwise.
Result<std::string> SanitizeTrackerLinkDirName(std::string_view name);

}  // namespace strev::torrentclient
