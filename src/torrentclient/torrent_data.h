// Whether a .torrent (stored by the system or exported from a client) fits a release's
// source, and the writers that keep sanitised copies of usable torrents: content-named
// snapshots in "client-torrents" and the release's torrent artifact. A kept torrent never
// carries announce URLs, comment or web seeds; its info dictionary stays byte for byte, so
// its info hash is unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/stage_subjects.h"
#include "base/result.h"
#include "metainfo/metainfo.h"

namespace strev::torrentclient {

inline constexpr std::string_view kClientSnapshotDir = "client-torrents";

// The verdict on one .torrent. `reason` is empty when valid; otherwise one of
// "load_failed", "info_unmarshal_failed", "hash_mismatch", "path_mismatch",
// "piece_metadata_invalid", "single_file_extraction", "content_layout",
// "single_file_alternative".
struct TorrentDataValidation {
  bool valid = false;
  bool clientMatch = false;  // the torrent may stand as a client match
  int64_t pieceLength = 0;   // set together with clientMatch
  std::string infoHash;      // 40 lower-case hex digits; empty when the torrent does not decode
  std::string reason;

  // Valid, or reducible to or valid as the source's single file.
  bool matchesSourceContent() const {
    return valid || reason == "single_file_extraction" || reason == "single_file_alternative";
  }
};

// Never fails: every problem is a reason. A blank expected hash is not compared.
TorrentDataValidation ValidateTorrentData(std::string_view expected_hash, std::string_view bytes,
                                          const api::ClientSubject& subject);

// (the paths fit, a single file name fits)
std::pair<bool, bool> ValidateTorrentPaths(const api::ClientSubject& subject, const metainfo::Info& info);
// The torrent name joined with each version-1 file's path; empty without version-1 data.
std::vector<std::string> BuildTorrentFileList(const metainfo::Info& info);
// The longest run of leading components all paths share, joined with "/".
std::string CommonPath(const std::vector<std::string>& paths);
std::vector<std::string> SplitPath(std::string_view path);
bool TorrentPathContainsSourceBase(std::string_view path, std::string_view base);
// The torrent subject the layout checks receive for a client subject.
api::TorrentSubject LayoutSubject(const api::ClientSubject& subject);
// Whether the raw info dictionary can be reduced to the subject's single wanted file.
bool CanExtractSingleFile(std::string_view info_bytes, const api::TorrentSubject& subject);

// The torrent without "announce", "announce-list", "comment" and "url-list".
Result<std::string> SanitizeTorrentData(std::string_view bytes);
// Writes the sanitised bytes as "client-torrents/<sha256>.torrent" beside `torrent_path`
// (directory mode 0700) and returns that path.
Result<std::string> WriteTorrentSnapshot(const std::string& torrent_path, std::string_view bytes);
// The snapshot, then the sanitised bytes at `torrent_path`; returns the snapshot path.
Result<std::string> WriteTorrentFile(const std::string& torrent_path, std::string_view bytes);
// Replaces `path` whole through a staged ".torrent-*.tmp" file and a rename; nothing is
// written when the file already holds exactly these bytes.
Result<void> WriteTorrentBytes(const std::string& path, std::string_view bytes);
bool TorrentBytesMatch(const std::string& path, std::string_view bytes);

}  // namespace strev::torrentclient
