// The cleaned upload copy of a .torrent file: the form in which torrents are kept between
// runs and from which every tracker's own copy is written.
#pragma once

#include <string>

#include "base/error.h"
#include "base/result.h"
#include "metainfo/metainfo.h"

namespace strev::trackers {

// A torrent file that cannot be loaded as metainfo.
inline const Error ErrInvalidUploadTorrent = Error::Sentinel("invalid upload torrent");

// Loads the torrent at `source` and writes its cleaned upload copy to `destination` (which may
// be the same file): announce, announce-list, nodes and url-list removed, the comment
// "uploaded with strev", the created-by value normalised (metainfo::CanonicalCreatedBy) and
// the info dictionary's "source" removed. The info dictionary is decoded and encoded again,
// so keys it does not model are dropped and the info hash can change. The file is written
// through a temporary file in the destination's directory and moved into place; a failure
// leaves an existing destination as it was. Failures: "trackers: load upload torrent: %w: %w"
// (ErrInvalidUploadTorrent, then the cause), "trackers: unmarshal upload torrent info: %w",
// "trackers: marshal upload torrent info: %w", "trackers: create upload torrent dir: %w",
// "trackers: create temp upload torrent: %w", "trackers: chmod temp upload torrent: %w",
// "trackers: write upload torrent: %w", "trackers: close temp upload torrent: %w",
// "trackers: replace upload torrent: %w".
Result<void> WriteUploadTorrent(const std::string& source, const std::string& destination);

// The steps of the write, for the tracker subsystem's other torrent writers.

// Empties announce, announce-list, nodes and url-list; sets the comment to "uploaded with
// strev" and the created-by value to CanonicalCreatedBy of the old one.
void cleanTorrentMeta(metainfo::MetaInfo& mi);
// Re-encodes the info dictionary with "source" set to the trimmed flag (removed when empty).
// Failures: "trackers: unmarshal <label> info: %w", "trackers: marshal <label> info: %w".
Result<void> rewriteTorrentInfoSource(metainfo::MetaInfo& mi, std::string_view source, std::string_view label);
// Writes the metainfo to `path` through "<name>.tmp-*" (mode 0600) in the same directory,
// then replaces the target with replaceStagedTorrent. The staging file never survives a
// failure.
Result<void> writeTorrentMeta(const std::string& path, std::string_view label, const metainfo::MetaInfo& mi);
// Moves `staged` onto `target`. An existing target is first moved to a reserved
// "<name>.backup-*" name and moved back when the replacement fails; the backup is removed
// after a success. Failures: "rename staged torrent into place: %w", "stat output torrent:
// %w", "<target> is a directory", "backup existing torrent: %w", "replace existing torrent:
// %w" (joined with "restore original torrent: %w" when the restore fails too), "remove
// replaced torrent backup: %w", and those of reserveTorrentBackupPath.
Result<void> replaceStagedTorrent(const std::string& staged, const std::string& target);
// A free name in `dir` made from `prefix` and a unique random part: a file is created
// exclusively under it, then closed and removed. Failure: "create temp torrent backup
// marker: %w"; a close or remove failure returns both failures joined.
Result<std::string> reserveTorrentBackupPath(const std::string& dir, std::string_view prefix);

}  // namespace strev::trackers
