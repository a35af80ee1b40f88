// Tracker torrent policy: the trackers' declared constraints and the user's largest piece
// size merged into one policy, turned into the piece-length options of a creation, and
// checked against finished or reused torrents. Messages carry no prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "api/stage_subjects.h"
#include "base/result.h"
#include "metainfo/metainfo.h"
#include "torrent/registry.h"

namespace strev::torrent {

struct trackerTorrentPolicy {
  std::string name;                 // upper-cased declaring trackers joined with "+"; empty for an override alone
  unsigned maxPieceExp = 0;         // 0 = no maximum
  int64_t maxTorrentBytes = 0;      // 0 = no limit
  std::string pieceSizeProfileURL;  // empty = none
  unsigned profileMaxPieceExp = 0;  // the profile's recommendation for the subject's size; 0 = none
  bool hdb = false;
  bool ptp = false;
};

// Piece-length options handed to a creation.
struct plenkPieceOptions {
  unsigned maxPieceExp = 0;
  std::optional<unsigned> pieceExp;
  std::string profileURL;
};

// 1, 2, 4, ... 128 MiB to exponents 20 ... 27; any other size to 0.
unsigned pieceExpForMiB(int64_t mib);

// The merged policy of the subject's trackers and its MaxPieceSizeMiB override; nothing when
// no constraint applies. A null registry declares nothing.
std::optional<trackerTorrentPolicy> resolveTrackerPolicy(const TrackerRegistry* registry,
                                                         const api::TorrentSubject& subject);
std::optional<unsigned> requiredPieceExp(const trackerTorrentPolicy& policy, const api::TorrentSubject& subject);
// `policy` may be null.
plenkPieceOptions createOptions(const trackerTorrentPolicy* policy, const api::TorrentSubject& subject);
plenkPieceOptions applyTorrentOverridePieceOptions(unsigned max, std::optional<unsigned> exponent,
                                                   std::string profile, const api::TorrentSubject& subject);
Result<void> validateCreateOptions(const trackerTorrentPolicy* policy, unsigned max, std::optional<unsigned> exponent,
                                   std::string_view profile, const api::TorrentSubject& subject);

// (lowest, highest) piece-length exponent PTP accepts for content of that size.
std::pair<unsigned, unsigned> ptpPieceExpRange(int64_t content_size);

Result<void> validateTorrent(const trackerTorrentPolicy* policy, const std::string& path,
                             const api::TorrentSubject& subject);
Result<void> validateTorrentInfo(const trackerTorrentPolicy& policy, const metainfo::Info& info,
                                 const api::TorrentSubject& subject);
Result<void> validateHDBPieceLayout(const metainfo::Info& info);
Result<void> validateReusablePieceCount(const metainfo::Info& info, const trackerTorrentPolicy* policy,
                                        const api::TorrentSubject& subject);
Result<void> validateTorrentFileSize(const std::string& path, const trackerTorrentPolicy* policy);

}  // namespace strev::torrent
