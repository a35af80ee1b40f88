// Whether a torrent describes exactly the content of a subject, and where a release's
// torrent lives.
#pragma once

#include <string>
#include <string_view>

#include "api/stage_subjects.h"
#include "base/context.h"
#include "base/result.h"
#include "metainfo/metainfo.h"

namespace strev::torrent {

// A sound BitTorrent v1 info dictionary with safe names: version 1 data and not version 2,
// a positive piece length, whole 20-byte digests, a safe name equal to any "name.utf-8",
// valid file entries with safe path components, and exactly one digest per piece of the
// total length. Failures (fixed texts): "torrent: unsupported or invalid piece metadata",
// "torrent: unsafe name metadata", "torrent: ambiguous name metadata", "torrent: invalid
// file metadata", "torrent: unsafe file path metadata", "torrent: incomplete piece metadata".
Result<void> ValidatePieceMetadata(const metainfo::Info& info);

// The torrent has the subject's name, folder layout and exactly its content files (paths,
// letter case included, and sizes). A subject that names no content accepts any sound
// torrent. Failures besides ValidatePieceMetadata's and the inventory's: "torrent: candidate
// name mismatch", "torrent: candidate folder layout mismatch", "torrent: candidate has no
// files", "torrent: candidate content mismatch".
Result<void> ValidateTorrentLayout(const metainfo::Info& info, const api::TorrentSubject& subject);

// The release torrent path of a source: its working directory under the tmp root (claimed,
// so created when missing) joined with the release name and ".torrent". Failure:
// "torrent: tmp dir: %w".
Result<std::string> TempTorrentPath(const Context& ctx, std::string_view tmp_root, std::string_view source_path);

}  // namespace strev::torrent
