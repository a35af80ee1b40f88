#include "torrentclient/selection.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "base/sentinels.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "metainfo/metainfo.h"
#include "pathing/pathing.h"
#include "qbittorrent/client.h"
#include "services/db/paths.h"
#include "torrent/layout.h"
#include "torrentclient/endpoint_errors.h"
#include "torrentclient/link_tree.h"
#include "torrentclient/name_matching.h"
#include "torrentclient/proxy.h"
#include "torrentclient/service.h"
#include "torrentclient/torrent_data.h"

namespace strev::torrentclient {

namespace {

constexpr int64_t kPreferredPieceMax = 16 * 1024 * 1024;
constexpr auto kRecheckTimeout = std::chrono::seconds(90);

std::optional<std::string> ReadRegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

Error RecheckFailed(const Error& cause) {
  return Error::Wrapping(fmt::format("{}: {}", ErrExplicitClientRecheckFailed.message(), cause.message()),
                         {ErrExplicitClientRecheckFailed, cause});
}

}  // namespace

std::string PreferredPieceLabel(int64_t piece_length) {
  return piece_length >= 1 && piece_length <= kPreferredPieceMax ? kPieceSizeConstraint : "";
}
bool ShouldStopSearch(std::string_view preferred_piece) { return preferred_piece == kPieceSizeConstraint; }
bool ShouldReplaceBest(bool have_best, int64_t best_piece, int64_t piece) {
  return !have_best || best_piece == 0 || piece < best_piece;
}
bool ShouldForceRecheck(const api::ClientSubject& subject) {
  return subject.ClientOverrides.ForceRecheck.value_or(false);
}
bool QbitTorrentChecking(std::string_view state) {
  return state == "checkingDL" || state == "checkingUP" || state == "checkingResumeData";
}

Result<std::string> ExportTorrent(const Context& ctx, qbittorrent::Client* web, const qbittorrent::HttpClient* http,
                                  std::string_view base_url, const std::string& hash, bool via_proxy) {
  if (via_proxy) {
    std::string base(base_url);
    while (base.ends_with('/')) base.pop_back();
    if (http == nullptr || base.empty()) return Errorf("clients: proxy export request: no proxy connection");
    qbittorrent::HttpRequest request{.method = "POST", .url = base + "/api/v2/torrents/export"};
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    request.body = qbittorrent::EncodeForm({{"hash", NormalizeQbitHash(hash)}});
    auto answer = http->Do(ctx, std::move(request));
    if (!answer) return Wrap(answer.error(), "clients: proxy export");
    if (answer->status != 200) return Errorf("clients: proxy export status {}", answer->status);
    return std::move(answer->body);
  }
  if (web == nullptr) return Errorf("clients: qbit client is required");
  auto got = web->ExportTorrentCtx(ctx, hash);
  if (!got) return Wrap(got.error(), "clients: export qbit torrent");
  return got;
}

Result<void> ForceRecheckTorrent(const Context& ctx, qbittorrent::Client* web, const std::string& hash,
                                 api::Logger& log, Duration poll) {
  if (web == nullptr || IsBlank(hash)) return {};
  log.Debugf("clients: forcing qBittorrent recheck for {}", hash);
  qbittorrent::TorrentListOptions one{.Limit = 1, .Hashes = {hash}};
  auto gone = [&] { return Wrapf(qbittorrent::ErrQbitTorrentNotFound, "clients: qbit recheck {}", hash); };
  // The progress before the recheck: a change of it proves that a check ran even when every
  // poll missed its checking state.
  auto before = web->GetTorrentsCtx(ctx, one);
  if (!before) return Wrapf(before.error(), "clients: qbit recheck status {}", hash);
  if (before->empty()) return gone();
  double initial = before->front().Progress;
  if (auto sent = web->RecheckCtx(ctx, {hash}); !sent) return Wrapf(sent.error(), "clients: qbit recheck {}", hash);

  auto bounded = ctx.WithTimeout(kRecheckTimeout);
  bool started = false;
  for (;;) {
    auto listed = web->GetTorrentsCtx(bounded, one);
    if (!listed) {
      if (bounded.Done()) return Wrapf(bounded.Err().value_or(ErrCanceled), "clients: qbit recheck {} timed out", hash);
      return Wrapf(listed.error(), "clients: qbit recheck status {}", hash);
    }
    if (listed->empty()) return gone();
    const auto& t = listed->front();
    bool checking = QbitTorrentChecking(t.State);
    if (checking || t.Progress != initial) started = true;
    if (started && !checking) {
      if (t.Progress < 1) {
        return Errorf("clients: qbit recheck {} incomplete: progress={:.4f} state={}", hash, t.Progress, t.State);
      }
      log.Debugf("clients: qBittorrent recheck completed for {}", hash);
      return {};
    }
    if (auto slept = bounded.Sleep(poll); !slept) {
      return Wrapf(bounded.Err().value_or(ErrCanceled), "clients: qbit recheck {} timed out", hash);
    }
  }
}

Result<TorrentSelection> Service::SelectValidTorrent(const Context& ctx, const std::vector<api::TorrentMatch>& matches,
                                                     const std::map<std::string, bool>& verified,
                                                     qbittorrent::Client* web, const qbittorrent::HttpClient* http,
                                                     const TorrentSelectionInput& input) const {
  TorrentSelection sel;
  if (matches.empty()) return sel;
  const auto& subject = input.subject;
  auto& log = *logger_;
  auto tmp = db::Subdir(cfg_.MainSettings.DBPath, "tmp");
  if (!tmp) return Wrap(tmp.error(), "clients: tmp dir");
  auto artifact_path = torrent::TempTorrentPath(ctx, *tmp, subject.SourcePath);
  if (!artifact_path) return Wrap(artifact_path.error(), "clients");
  const std::string artifact = *artifact_path;
  const bool force = ShouldForceRecheck(subject);
  const bool find_all = subject.FindAllCandidates;
  const std::string wanted = NormalizeQbitHash(subject.InfoHash);
  std::set<std::string> rechecked;
  auto verified_of = [&](const std::string& hash) {
    auto it = verified.find(NormalizeQbitHash(hash));
    return it != verified.end() && it->second;
  };

  auto admit = [&](const api::TorrentMatch& m, bool proof) {
    if (!proof && subject.InfoHash.empty() && !TorrentNameMatches(m.Name, subject) &&
        !TorrentNameMatches(pathing::Base(m.ContentPath), subject)) {
      return false;
    }
    sel.matches.push_back(m);
    return true;
  };
  auto record_candidate = [&](const std::string& hash, std::string_view bytes) -> Result<void> {
    auto snapshot = WriteTorrentSnapshot(artifact, bytes);
    if (!snapshot) return snapshot.error();
    auto name = pathing::Base(*snapshot);
    sel.candidates.push_back({.Path = *snapshot, .InfoHash = hash, .ContentSHA256 = name.substr(0, name.size() - 8)});
    if (!subject.InfoHash.empty()) sel.infoHash = hash;
    return {};
  };
  auto recheck = [&](const std::string& hash) -> Result<void> {
    if (!force) return {};
    if (input.viaProxy || web == nullptr) {
      log.Debugf("clients: force-recheck requested for {} but direct qBittorrent access is unavailable", hash);
      return {};
    }
    if (!rechecked.insert(hash).second) return {};
    if (auto done = ForceRecheckTorrent(ctx, web, hash, log, recheck_poll_); !done) return RecheckFailed(done.error());
    return {};
  };
  auto folder_canceled = [&] { return Wrap(ctx.Err().value_or(ErrCanceled), "clients: folder candidate lookup canceled"); };
  auto admit_remaining = [&](auto begin, auto end, const std::string& hash) -> Result<void> {
    for (auto it = begin; it != end; ++it) {
      const auto& m = *it;
      if (ctx.Done()) return folder_canceled();
      if (admit(m, !hash.empty() && EqualFold(hash, TrimSpace(m.Hash)))) continue;
      auto h = NormalizeQbitHash(m.Hash);
      if (h.empty()) continue;
      auto bytes = ExportTorrent(ctx, web, http, input.baseURL, h, input.viaProxy);
      if (!bytes) {
        if (ctx.Done()) return folder_canceled();
        log.Debugf("clients: export folder candidate failed for {}: {}", m.Name,
                   SafeClientError(bytes.error(), input.baseURL).message());
        continue;
      }
      auto v = ValidateTorrentData(h, *bytes, subject);
      if (v.infoHash == h && v.matchesSourceContent()) admit(m, true);
    }
    return {};
  };

  // The stored-torrent shortcut: a stored torrent that already fits with a preferred piece
  // size spares every export.
  if (!find_all && !force) {
    for (const auto& file : {artifact, subject.SourcePath + ".torrent"}) {
      auto bytes = ReadRegularFile(file);
      if (!bytes) continue;
      auto mi = metainfo::Load(*bytes);
      if (!mi) continue;
      auto info = mi->UnmarshalInfo();
      if (!info || !torrent::ValidateTorrentLayout(*info, LayoutSubject(subject))) continue;
      if (!ShouldStopSearch(PreferredPieceLabel(info->PieceLength))) continue;
      auto hash = mi->HashInfoBytes().HexString();
      if (!wanted.empty() && wanted != hash) continue;
      auto carrier = std::find_if(matches.begin(), matches.end(),
                                  [&](const api::TorrentMatch& m) { return NormalizeQbitHash(m.Hash) == hash; });
      if (file == artifact && carrier == matches.end()) continue;
      if (auto r = admit_remaining(matches.begin(), matches.end(), hash); !r) return r.error();
      sel.preferredPiece = kPieceSizeConstraint;
      if (carrier != matches.end()) {
        auto snapshot = WriteTorrentFile(artifact, *bytes);
        if (!snapshot) return snapshot.error();
        sel.infoHash = hash;
        sel.torrentPath = *snapshot;
        sel.dataVerified = verified_of(carrier->Hash);
        auto name = pathing::Base(*snapshot);
        sel.candidates = {{.Path = *snapshot, .InfoHash = hash, .ContentSHA256 = name.substr(0, name.size() - 8)}};
      }
      return sel;
    }
  }

  std::vector<api::TorrentMatch> ordered = matches;
  std::optional<std::string> stored = ReadRegularFile(artifact);
  if (stored) {
    if (auto mi = metainfo::Load(*stored)) {
      auto hash = mi->HashInfoBytes().HexString();
      std::stable_partition(ordered.begin(), ordered.end(),
                            [&](const api::TorrentMatch& m) { return NormalizeQbitHash(m.Hash) == hash; });
    }
  }

  struct Best {
    std::string hash, bytes;
    int64_t piece = 0;
    bool verified = false;
  };
  std::optional<Best> best;
  bool stop = false;
  // A valid torrent: a candidate, perhaps the best, perhaps the end of the search.
  auto contend = [&](size_t index, const std::string& hash, const std::string& bytes,
                     int64_t piece) -> Result<void> {
    bool dv = verified_of(hash);
    if (auto r = record_candidate(hash, bytes); !r) return r;
    if (ShouldReplaceBest(best.has_value(), best ? best->piece : 0, piece)) best = Best{hash, bytes, piece, dv};
    if (!find_all && !force && ShouldStopSearch(PreferredPieceLabel(best->piece))) {
      stop = true;
      return admit_remaining(ordered.begin() + static_cast<std::ptrdiff_t>(index) + 1, ordered.end(), "");
    }
    return {};
  };

  for (size_t i = 0; i < ordered.size() && !stop; ++i) {
    const auto& m = ordered[i];
    if (ctx.Done()) return ContextCanceledError(ctx);
    auto h = NormalizeQbitHash(m.Hash);
    if (h.empty()) continue;
    if (stored = ReadRegularFile(artifact); stored) {
      auto v = ValidateTorrentData(h, *stored, subject);
      if (v.clientMatch && v.infoHash == h) {
        if (!admit(m, v.matchesSourceContent())) continue;
        if (auto r = recheck(h); !r) return r.error();
        if (v.reason == "single_file_alternative" || v.reason == "single_file_extraction") {
          if (auto r = record_candidate(h, *stored); !r) return r.error();
          continue;
        }
      }
      if (v.valid && v.infoHash == h) {
        log.Tracef("clients: validated existing torrent for {} (piece={})", m.Name, v.pieceLength);
        if (auto r = contend(i, h, *stored, v.pieceLength); !r) return r.error();
        continue;
      }
      if (!v.reason.empty()) log.Tracef("clients: existing torrent failed validation for {}: {}", m.Name, v.reason);
    }
    auto bytes = ExportTorrent(ctx, web, http, input.baseURL, h, input.viaProxy);
    if (!bytes) {
      log.Debugf("clients: export torrent failed for {}: {}", m.Name,
                 SafeClientError(bytes.error(), input.baseURL).message());
      admit(m, false);
      continue;
    }
    if (bytes->empty()) {
      log.Debugf("clients: empty torrent export for {}", m.Name);
      admit(m, false);
      continue;
    }
    auto v = ValidateTorrentData(h, *bytes, subject);
    if (!v.clientMatch) {
      if (!v.reason.empty()) log.Tracef("clients: exported torrent failed validation for {}: {}", m.Name, v.reason);
      continue;
    }
    if (v.infoHash != h) {
      log.Tracef("clients: exported torrent infohash mismatch for {}", m.Name);
      continue;
    }
    if (!admit(m, v.matchesSourceContent())) continue;
    if (auto r = recheck(h); !r) return r.error();
    if (v.valid) {
      log.Tracef("clients: validated exported torrent for {} (piece={})", m.Name, v.pieceLength);
      if (auto r = contend(i, h, *bytes, v.pieceLength); !r) return r.error();
      continue;
    }
    log.Tracef("clients: validated exported torrent as client match only for {} (reason={})", m.Name, v.reason);
    if (v.reason == "path_mismatch" || v.reason == "single_file_alternative" ||
        v.reason == "single_file_extraction") {
      if (auto r = record_candidate(h, *bytes); !r) return r.error();
    }
  }

  if (best) {
    auto snapshot = WriteTorrentFile(artifact, best->bytes);
    if (!snapshot) return snapshot.error();
    sel.infoHash = best->hash;
    sel.torrentPath = *snapshot;
    sel.dataVerified = best->verified;
    sel.preferredPiece = PreferredPieceLabel(best->piece);
  }
  return sel;
}

}  // namespace strev::torrentclient
