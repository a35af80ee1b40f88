// Records decoded from the Web API's JSON answers. Unknown members are ignored and missing
// ones leave zero values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.h"

namespace strev::qbittorrent {

using TrackerStatus = int64_t;    // the Web API's integer tracker status
using TorrentState = std::string;  // the Web API's state text

struct TorrentTracker {
  std::string Url;
  TrackerStatus Status = 0;
  int64_t NumPeers = 0, NumSeeds = 0, NumLeechers = 0, NumDownloaded = 0;
  std::string Message;
};

struct TorrentAddResponse {
  int64_t SuccessCount = 0, PendingCount = 0, FailureCount = 0;
  std::vector<std::string> AddedTorrentIds;
};

struct Torrent {
  int64_t AddedOn = 0, AmountLeft = 0;
  bool AutoManaged = false;
  double Availability = 0;
  std::string Category, Comment;
  int64_t Completed = 0, CompletionOn = 0;
  std::string CreatedBy, ContentPath;
  int64_t DlLimit = 0, DlSpeed = 0;
  std::string DownloadPath;
  int64_t Downloaded = 0, DownloadedSession = 0, ETA = 0;
  bool FirstLastPiecePrio = false, ForceStart = false;
  std::string Hash;
  std::optional<bool> HasMetadata;
  std::string InfohashV1, InfohashV2;
  double Popularity = 0;
  bool Private = false;
  int64_t LastActivity = 0;
  std::string MagnetURI;
  double MaxRatio = 0;
  int64_t MaxSeedingTime = 0, MaxInactiveSeedingTime = 0;
  std::string Name;
  int64_t NumComplete = 0, NumIncomplete = 0, NumLeechs = 0, NumSeeds = 0, Priority = 0;
  double Progress = 0, Ratio = 0, RatioLimit = 0;
  int64_t Reannounce = 0;
  std::string SavePath;
  int64_t SeedingTime = 0, SeedingTimeLimit = 0, InactiveSeedingTimeLimit = 0;
  std::string ShareLimitAction, ShareLimitsMode;
  int64_t SeenComplete = 0;
  bool SequentialDownload = false;
  int64_t Size = 0;
  TorrentState State;
  bool SuperSeeding = false;
  std::string Tags;
  int64_t TimeActive = 0, TotalSize = 0;
  std::string Tracker;
  int64_t TrackersCount = 0, UpLimit = 0, Uploaded = 0, UploadedSession = 0, UpSpeed = 0;
  std::vector<TorrentTracker> Trackers;
};

struct TorrentProperties {
  int64_t AdditionDate = 0;
  std::string Comment;
  int64_t CompletionDate = 0;
  std::string CreatedBy;
  int64_t CreationDate = 0, DlLimit = 0, DlSpeed = 0, DlSpeedAvg = 0;
  std::string DownloadPath;
  int64_t Eta = 0;
  std::string Hash, InfohashV1, InfohashV2;
  bool IsPrivate = false;
  int64_t LastSeen = 0;
  std::string Name;
  int64_t NbConnections = 0, NbConnectionsLimit = 0, Peers = 0, PeersTotal = 0, PieceSize = 0, PiecesHave = 0,
          PiecesNum = 0, Reannounce = 0;
  std::string SavePath;
  int64_t SeedingTime = 0, Seeds = 0, SeedsTotal = 0;
  double ShareRatio = 0;
  int64_t TimeElapsed = 0, TotalDownloaded = 0, TotalDownloadedSession = 0, TotalSize = 0, TotalUploaded = 0,
          TotalUploadedSession = 0, TotalWasted = 0, UpLimit = 0, UpSpeed = 0, UpSpeedAvg = 0;
};

STREV_JSON_DECLARE(TorrentTracker);
STREV_JSON_DECLARE(TorrentAddResponse);
STREV_JSON_DECLARE(Torrent);
STREV_JSON_DECLARE(TorrentProperties);

}  // namespace strev::qbittorrent
