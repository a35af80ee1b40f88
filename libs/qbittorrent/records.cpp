#include "qbittorrent/records.h"

#include "json/record.h"

namespace strev::qbittorrent {

STREV_JSON_RECORD(TorrentTracker, STREV_JSON_FIELD(Url, "url"), STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(NumPeers, "num_peers"), STREV_JSON_FIELD(NumSeeds, "num_seeds"),
                  STREV_JSON_FIELD(NumLeechers, "num_leeches"), STREV_JSON_FIELD(NumDownloaded, "num_downloaded"),
                  STREV_JSON_FIELD(Message, "msg"));

STREV_JSON_RECORD(TorrentAddResponse, STREV_JSON_FIELD(SuccessCount, "success_count"),
                  STREV_JSON_FIELD(PendingCount, "pending_count"), STREV_JSON_FIELD(FailureCount, "failure_count"),
                  STREV_JSON_FIELD(AddedTorrentIds, "added_torrent_ids"));

STREV_JSON_RECORD(Torrent, STREV_JSON_FIELD(AddedOn, "added_on"), STREV_JSON_FIELD(AmountLeft, "amount_left"),
                  STREV_JSON_FIELD(AutoManaged, "auto_tmm"), STREV_JSON_FIELD(Availability, "availability"),
                  STREV_JSON_FIELD(Category, "category"), STREV_JSON_FIELD(Comment, "comment"),
                  STREV_JSON_FIELD(Completed, "completed"), STREV_JSON_FIELD(CompletionOn, "completion_on"),
                  STREV_JSON_FIELD(CreatedBy, "created_by"), STREV_JSON_FIELD(ContentPath, "content_path"),
                  STREV_JSON_FIELD(DlLimit, "dl_limit"), STREV_JSON_FIELD(DlSpeed, "dlspeed"),
                  STREV_JSON_FIELD(DownloadPath, "download_path"), STREV_JSON_FIELD(Downloaded, "downloaded"),
                  STREV_JSON_FIELD(DownloadedSession, "downloaded_session"), STREV_JSON_FIELD(ETA, "eta"),
                  STREV_JSON_FIELD(FirstLastPiecePrio, "f_l_piece_prio"),
                  STREV_JSON_FIELD(ForceStart, "force_start"), STREV_JSON_FIELD(Hash, "hash"),
                  STREV_JSON_FIELD(HasMetadata, "has_metadata"), STREV_JSON_FIELD(InfohashV1, "infohash_v1"),
                  STREV_JSON_FIELD(InfohashV2, "infohash_v2"), STREV_JSON_FIELD(Popularity, "popularity"),
                  STREV_JSON_FIELD(Private, "private"), STREV_JSON_FIELD(LastActivity, "last_activity"),
                  STREV_JSON_FIELD(MagnetURI, "magnet_uri"), STREV_JSON_FIELD(MaxRatio, "max_ratio"),
                  STREV_JSON_FIELD(MaxSeedingTime, "max_seeding_time"),
                  STREV_JSON_FIELD(MaxInactiveSeedingTime, "max_inactive_seeding_time"),
                  STREV_JSON_FIELD(Name, "name"), STREV_JSON_FIELD(NumComplete, "num_complete"),
                  STREV_JSON_FIELD(NumIncomplete, "num_incomplete"), STREV_JSON_FIELD(NumLeechs, "num_leechs"),
                  STREV_JSON_FIELD(NumSeeds, "num_seeds"), STREV_JSON_FIELD(Priority, "priority"),
                  STREV_JSON_FIELD(Progress, "progress"), STREV_JSON_FIELD(Ratio, "ratio"),
                  STREV_JSON_FIELD(RatioLimit, "ratio_limit"), STREV_JSON_FIELD(Reannounce, "reannounce"),
                  STREV_JSON_FIELD(SavePath, "save_path"), STREV_JSON_FIELD(SeedingTime, "seeding_time"),
                  STREV_JSON_FIELD(SeedingTimeLimit, "seeding_time_limit"),
                  STREV_JSON_FIELD(InactiveSeedingTimeLimit, "inactive_seeding_time_limit"),
                  STREV_JSON_FIELD(ShareLimitAction, "share_limit_action"),
                  STREV_JSON_FIELD(ShareLimitsMode, "share_limits_mode"),
                  STREV_JSON_FIELD(SeenComplete, "seen_complete"), STREV_JSON_FIELD(SequentialDownload, "seq_dl"),
                  STREV_JSON_FIELD(Size, "size"), STREV_JSON_FIELD(State, "state"),
                  STREV_JSON_FIELD(SuperSeeding, "super_seeding"), STREV_JSON_FIELD(Tags, "tags"),
                  STREV_JSON_FIELD(TimeActive, "time_active"), STREV_JSON_FIELD(TotalSize, "total_size"),
                  STREV_JSON_FIELD(Tracker, "tracker"), STREV_JSON_FIELD(TrackersCount, "trackers_count"),
                  STREV_JSON_FIELD(UpLimit, "up_limit"), STREV_JSON_FIELD(Uploaded, "uploaded"),
                  STREV_JSON_FIELD(UploadedSession, "uploaded_session"), STREV_JSON_FIELD(UpSpeed, "upspeed"),
                  STREV_JSON_FIELD(Trackers, "trackers"));

STREV_JSON_RECORD(TorrentProperties, STREV_JSON_FIELD(AdditionDate, "addition_date"),
                  STREV_JSON_FIELD(Comment, "comment"), STREV_JSON_FIELD(CompletionDate, "completion_date"),
                  STREV_JSON_FIELD(CreatedBy, "created_by"), STREV_JSON_FIELD(CreationDate, "creation_date"),
                  STREV_JSON_FIELD(DlLimit, "dl_limit"), STREV_JSON_FIELD(DlSpeed, "dl_speed"),
                  STREV_JSON_FIELD(DlSpeedAvg, "dl_speed_avg"), STREV_JSON_FIELD(DownloadPath, "download_path"),
                  STREV_JSON_FIELD(Eta, "eta"), STREV_JSON_FIELD(Hash, "hash"),
                  STREV_JSON_FIELD(InfohashV1, "infohash_v1"), STREV_JSON_FIELD(InfohashV2, "infohash_v2"),
                  STREV_JSON_FIELD(IsPrivate, "is_private"), STREV_JSON_FIELD(LastSeen, "last_seen"),
                  STREV_JSON_FIELD(Name, "name"), STREV_JSON_FIELD(NbConnections, "nb_connections"),
                  STREV_JSON_FIELD(NbConnectionsLimit, "nb_connections_limit"), STREV_JSON_FIELD(Peers, "peers"),
                  STREV_JSON_FIELD(PeersTotal, "peers_total"), STREV_JSON_FIELD(PieceSize, "piece_size"),
                  STREV_JSON_FIELD(PiecesHave, "pieces_have"), STREV_JSON_FIELD(PiecesNum, "pieces_num"),
                  STREV_JSON_FIELD(Reannounce, "reannounce"), STREV_JSON_FIELD(SavePath, "save_path"),
                  STREV_JSON_FIELD(SeedingTime, "seeding_time"), STREV_JSON_FIELD(Seeds, "seeds"),
                  STREV_JSON_FIELD(SeedsTotal, "seeds_total"), STREV_JSON_FIELD(ShareRatio, "share_ratio"),
                  STREV_JSON_FIELD(TimeElapsed, "time_elapsed"), STREV_JSON_FIELD(TotalDownloaded, "total_downloaded"),
                  STREV_JSON_FIELD(TotalDownloadedSession, "total_downloaded_session"),
                  STREV_JSON_FIELD(TotalSize, "total_size"), STREV_JSON_FIELD(TotalUploaded, "total_uploaded"),
                  STREV_JSON_FIELD(TotalUploadedSession, "total_uploaded_session"),
                  STREV_JSON_FIELD(TotalWasted, "total_wasted"), STREV_JSON_FIELD(UpLimit, "up_limit"),
                  STREV_JSON_FIELD(UpSpeed, "up_speed"), STREV_JSON_FIELD(UpSpeedAvg, "up_speed_avg"));

}  // namespace strev::qbittorrent
