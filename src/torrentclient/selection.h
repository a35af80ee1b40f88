// Which of a client's matched torrents can be reused for a release: each is proved against
// the source, first through a .torrent the system already stored, then through the client's
// own copy (exported through the Web API or the proxy). Usable torrents are kept as sanitised
// snapshots; the best one (the smallest piece length, the earlier among equals) becomes the
// release's torrent artifact.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "api/service_ports.h"
#include "api/stage_subjects.h"
#include "api/logger.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"

namespace strev::qbittorrent {
class Client;
struct HttpClient;
}  // namespace strev::qbittorrent

namespace strev::torrentclient {

// The one piece-size constraint of the search, and the label of a torrent that satisfies it.
inline constexpr const char* kPieceSizeConstraint = "16MiB";

struct TorrentSelectionInput {
  api::ClientSubject subject;
  std::string baseURL;  // the Web UI address, or the proxy base trimmed of a trailing "/"
  bool viaProxy = false;
};

struct TorrentSelection {
  std::string infoHash;
  std::string torrentPath;  // snapshot of the chosen torrent
  bool dataVerified = false;
  std::string preferredPiece;
  std::vector<api::TorrentMatch> matches;  // admitted client matches, in admission order
  std::vector<api::ClientTorrentCandidate> candidates;
};

// "16MiB" for a piece length of 1 byte to 16 MiB inclusive, else "".
std::string PreferredPieceLabel(int64_t piece_length);
bool ShouldStopSearch(std::string_view preferred_piece);
// Replace the best so far: none yet, a best of piece length 0, or a strictly smaller one.
bool ShouldReplaceBest(bool have_best, int64_t best_piece, int64_t piece);
bool ShouldForceRecheck(const api::ClientSubject& subject);
bool QbitTorrentChecking(std::string_view state);

// The client's copy of a torrent: a POST to the proxy's export endpoint, or the Web API's.
Result<std::string> ExportTorrent(const Context& ctx, qbittorrent::Client* web, const qbittorrent::HttpClient* http,
                                  std::string_view base_url, const std::string& hash, bool via_proxy);

// Asks the client to recheck the torrent and waits (at most 90 s, polling every `poll`) until
// the check was seen to run, by a checking state or a change of progress, and has ended.
// The check then passes only at progress 1; a torrent that is gone fails.
Result<void> ForceRecheckTorrent(const Context& ctx, qbittorrent::Client* web, const std::string& hash,
                                 api::Logger& log, Duration poll);

}  // namespace strev::torrentclient
