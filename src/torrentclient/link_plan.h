// Torrent-shaped link plans: the tree that link staging hands qBittorrent must match the
// injected torrent exactly (root name, relative paths, sizes), while the prepared source may
// be laid out differently (other folder names, other letter case, extra files). A plan maps
// every torrent file to one unique regular file of the source of equal size: by relative
// path, then by file name, then by size alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/stage_subjects.h"
#include "base/context.h"
#include "base/result.h"
#include "torrentclient/reflink.h"

namespace strev::torrentclient {

struct TorrentLinkFile {
  std::string sourcePath;  // absolute path of the chosen source file
  std::string destRel;     // the torrent's root, then the file's path components
  int64_t length = 0;
  std::string match;  // "path_size", "name_size" or "unique_size"
};

struct TorrentLinkPlan {
  std::string root;
  std::vector<TorrentLinkFile> files;  // one per non-padding file, in the torrent's order
  int paddingFiles = 0;
  bool multiFile = false;
};

struct SourceLinkCandidate {
  std::string path;  // absolute; the path as found, not a link's target
  std::string rel;   // relative to the source directory; a lone file's own name
  std::string name;
  int64_t size = 0;
  bool used = false;
};

Result<TorrentLinkPlan> BuildTorrentLinkPlan(const Context& ctx, const std::string& torrent_path,
                                             const api::ClientSubject& subject);
Result<std::vector<SourceLinkCandidate>> SourceLinkCandidates(const Context& ctx, const api::ClientSubject& subject);

struct LinkMatch {
  SourceLinkCandidate* candidate;
  std::string rule;
};
// The one unused candidate of the first rule that yields exactly one, marked used; letter
// case is ignored. "no unique source match with length=%d" when no rule does.
Result<LinkMatch> MatchSourceLinkCandidateWithCaseFold(const Context& ctx, std::vector<SourceLinkCandidate>& candidates,
                                                       std::string_view wanted, int64_t length);

// One safe path component: not empty, ".", "..", absolute, and without "/", "\" or a volume
// name ("unsafe component %q"). Nothing is trimmed.
Result<void> SafeTorrentLinkComponent(std::string_view component);
Result<void> SafeTorrentLinkPath(const std::vector<std::string>& components);

// Links every planned file below `tracker_dir`, checks each staged file's size and, on the
// first failure, removes what this run created, newest first.
Result<void> CreateTorrentLinkPlan(const Context& ctx, const std::string& tracker_dir, std::string_view mode,
                                   const TorrentLinkPlan& plan, const ReflinkFunc& reflink);
// Removes `created` newest first (single entries, never trees) and returns `cause`, or
// "rollback failed: %w" joining the cause with what could not be removed.
Error RollbackTorrentLinkPlan(const std::string& tracker_dir, const std::vector<std::string>& created, Error cause);

}  // namespace strev::torrentclient
