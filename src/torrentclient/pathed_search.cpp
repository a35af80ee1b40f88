// The pathed torrent search: the clients to look through, the requested-hash lookup, the
// merge of the per-client results and the early stop.
#include "torrentclient/pathed_search.h"

#include <algorithm>
#include <set>

#include "base/sentinels.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "metainfo/metainfo.h"
#include "redaction/redaction.h"
#include "torrentclient/destinations.h"
#include "torrentclient/link_tree.h"
#include "torrentclient/proxy.h"
#include "torrentclient/selection.h"
#include "torrentclient/service.h"

namespace strev::torrentclient {

bool IsQbitSearchType(std::string_view type) { return type == "qbit" || type == "qbittorrent" || type == "vanto"; }

std::string NamedSearchClient(const api::ClientOverrides& overrides) {
  if (!overrides.Client) return "";
  auto name = TrimSpace(*overrides.Client);
  if (name.empty() || EqualFold(name, "none")) return "";
  return std::string(name);
}

bool HasNonBlankSearchSelector(const std::vector<std::string>& selectors) { return HasNonBlankSelector(selectors); }
bool HasSearchDisableSelector(const std::vector<std::string>& selectors) { return HasDisableOnlySelector(selectors); }

std::vector<std::string> SelectSearchClientNames(const std::map<std::string, config::TorrentClientConfig>& clients,
                                                 const std::vector<std::string>& selectors) {
  std::vector<std::string> out;
  if (clients.empty() || selectors.empty()) return out;
  for (const auto& selector : selectors) {
    if (IsBlank(selector) || IsDisableSelector(selector)) continue;
    auto found = LookupTorrentClientConfig(clients, selector);
    if (found && std::find(out.begin(), out.end(), found->name) == out.end()) out.push_back(found->name);
  }
  return out;
}

std::pair<std::vector<std::string>, bool> ResolveSearchClients(const api::ClientOverrides& overrides,
                                                               const config::Config& cfg) {
  const auto& clients = cfg.TorrentClients;
  if (overrides.Client) {
    if (NamedSearchClient(overrides).empty()) return {{}, false};
    if (auto found = LookupTorrentClientConfig(clients, *overrides.Client)) return {{found->name}, false};
    return {{}, false};
  }
  const std::vector<std::string> list(cfg.ClientSetup.SearchClients.begin(), cfg.ClientSetup.SearchClients.end());
  if (HasSearchDisableSelector(list)) return {{}, false};
  std::vector<std::string> selectors;
  if (HasNonBlankSearchSelector(list)) {
    selectors = list;
  } else if (!IsBlank(cfg.ClientSetup.DefaultClient)) {
    selectors = {std::string(TrimSpace(cfg.ClientSetup.DefaultClient))};
  }
  if (!selectors.empty()) {
    if (HasSearchDisableSelector(selectors)) return {{}, false};
    return {SelectSearchClientNames(clients, selectors), false};
  }
  std::vector<std::string> all;
  for (const auto& [name, client] : clients) {
    if (IsQbitSearchType(NormalizedClientType(client))) all.push_back(name);
  }
  return {all, !all.empty()};
}

std::vector<std::string> ResolveInfoHashSearchClients(const api::ClientOverrides& overrides,
                                                      const config::Config& cfg) {
  if (!NamedSearchClient(overrides).empty()) return ResolveSearchClients(overrides, cfg).first;
  auto names = SelectSearchClientNames(cfg.TorrentClients, {cfg.ClientSetup.DefaultClient});
  for (const auto& [name, client] : cfg.TorrentClients) names.push_back(name);
  return DedupeStrings(names);
}

std::string FormatTrackerMatches(const std::vector<api::TrackerMatch>& matches) {
  std::vector<std::string> texts;
  for (const auto& m : matches) {
    if (IsBlank(m.ID)) continue;
    auto text = ToUpper(TrimSpace(m.ID));
    if (!IsBlank(m.TrackerID)) text += ":" + std::string(TrimSpace(m.TrackerID));
    texts.push_back(std::move(text));
  }
  std::sort(texts.begin(), texts.end());
  return Join(texts, ",");
}

void LogPathedSearchMatches(api::Logger* logger, const std::vector<api::TorrentMatch>& matches) {
  if (logger == nullptr) return;
  for (size_t i = 0; i < matches.size(); ++i) {
    const auto& m = matches[i];
    logger->Tracef(
        "clients: pathed search match #{} name={} hash={} size={} seeders={} category={} working_tracker={} "
        "tracker_ids={} save_path={} content_path={}",
        i + 1, Quote(m.Name), NormalizeQbitHash(m.Hash), m.Size, m.Seeders, Quote(m.Category), m.HasWorkingTracker,
        Quote(FormatTrackerMatches(m.TrackerURLs)), Quote(m.SavePath), Quote(m.ContentPath));
  }
}

Result<std::pair<bool, api::ClientSearchResult>> Service::SearchRequestedTorrent(const Context& ctx,
                                                                                  const api::ClientSubject& subject) const {
  auto log = logging::FromContext(ctx, logger_);
  for (const auto& name : ResolveInfoHashSearchClients(subject.ClientOverrides, cfg_)) {
    config::TorrentClientConfig client;
    if (auto it = cfg_.TorrentClients.find(name); it != cfg_.TorrentClients.end()) client = it->second;
    if (!IsQbitSearchType(NormalizedClientType(client))) continue;
    auto got = SearchQbitClient(ctx, name, client, subject);
    if (ctx.Done()) return Wrap(ctx.Err().value_or(ErrCanceled), "clients: requested infohash lookup canceled");
    if (!got) {
      if (got.error().Is(ErrExplicitClientRecheckFailed)) return got.error();
      log->Debugf("clients: requested infohash lookup unavailable client={}", name);
      continue;
    }
    if (got->matches.empty()) continue;
    const auto& r = got->result;
    if (!r.TorrentPath.empty() || (r.InfoHash == subject.InfoHash && !r.TorrentCandidates.empty())) {
      return std::pair{true, r};
    }
  }
  return std::pair{false, api::ClientSearchResult{}};
}

Result<api::ClientSearchResult> Service::SearchPathedTorrents(Context& ctx, const api::ClientSubject& request) {
  auto log = logging::FromContext(ctx, logger_);
  if (ShouldForceRecheck(request) && live_test_) {
    auto refused = live_test_->RejectMutation(api::LiveTestEffect::kClientMutation);
    log->Warnf("clients: recheck state=blocked reason=live_test");
    return Wrap(refused, "live-test client recheck");
  }
  auto blocked = [&](Error err) -> Error {
    log->Warnf("clients: pathed search blocked err={}", redaction::RedactValue(err.message()));
    return err;
  };
  if (IsBlank(request.SourcePath)) return blocked(ErrInvalidInput);
  api::ClientSubject subject = request;
  subject.InfoHash = NormalizeQbitHash(subject.InfoHash);
  const bool retry_mode = !subject.InfoHash.empty() && subject.FindAllCandidates;
  if (!subject.InfoHash.empty() && !subject.FindAllCandidates) {
    auto requested = SearchRequestedTorrent(ctx, subject);
    if (!requested) return blocked(requested.error());
    if (requested->first) return requested->second;
    if (auto named = NamedSearchClient(subject.ClientOverrides); !named.empty()) {
      log->Errorf(
          "clients: requested infohash could not be matched to source content in selected client {}; ignoring it "
          "and continuing ordinary discovery",
          Quote(redaction::RedactValue(named)));
    } else {
      log->Errorf(
          "clients: requested infohash could not be matched to source content in available clients; ignoring it "
          "and continuing ordinary discovery");
    }
  }
  std::vector<std::string> names;
  bool searching_all = false;
  if (retry_mode) {
    names = ResolveInfoHashSearchClients(subject.ClientOverrides, cfg_);
  } else {
    std::tie(names, searching_all) = ResolveSearchClients(subject.ClientOverrides, cfg_);
  }
  subject.InfoHash.clear();

  api::ClientSearchResult result;
  result.PieceSizeConstraint = kPieceSizeConstraint;
  log->Tracef("clients: pathed search start source={} constraints={}", subject.SourcePath,
              Quote(kPieceSizeConstraint));
  if (names.empty()) {
    log->Debugf(
        "clients: no search clients configured (default_torrent_client/searching_client_list), skipping pathed "
        "search");
    return result;
  }
  if (searching_all) {
    log->Debugf("clients: no default search client set; searching all qBittorrent clients ({})", names.size());
  }
  log->Tracef("clients: pathed search clients={}", Join(names, ","));
  log->Debugf("clients: pathed search for {} (clients={} constraints={})", subject.SourcePath, names.size(),
              Quote(kPieceSizeConstraint));

  const auto preferred = ToLower(TrimSpace(cfg_.Trackers.PreferredTracker));
  std::vector<api::TorrentMatch> all;
  int64_t best_piece = 0;
  for (const auto& name : names) {
    if (ctx.Done()) return blocked(ContextCanceledError(ctx));
    log->Tracef("clients: pathed search running for client {}", name);
    auto it = cfg_.TorrentClients.find(name);
    if (it == cfg_.TorrentClients.end()) {
      log->Debugf("clients: search client {} not found in config", name);
      continue;
    }
    auto type = NormalizedClientType(it->second);
    if (!IsQbitSearchType(type)) {
      log->Debugf("clients: search client {} is not qBittorrent (type={})", name, type);
      continue;
    }
    auto got = SearchQbitClient(ctx, name, it->second, subject);
    if (!got) {
      const auto& err = got.error();
      if (retry_mode && !ctx.Done() && !err.Is(ErrExplicitClientRecheckFailed)) {
        log->Debugf("clients: requested infohash retry unavailable client={}", name);
        continue;
      }
      // A client that refuses the login costs only its own results.
      if (!ctx.Done() && err.Is(ErrSearchClientLogin)) {
        log->Warnf("clients: search client {} skipped: login failed err={}", name,
                   redaction::RedactValue(err.message()));
        continue;
      }
      return blocked(err);
    }
    const auto& r = got->result;
    log->Tracef("clients: pathed search client {} results matches={} trackerMatch={} preferred={}", name,
                got->matches.size(), r.FoundTrackerMatch, Quote(r.FoundPreferredPiece));
    if (got->matches.empty()) {
      log->Debugf("clients: no torrent matches found in {}", name);
      continue;
    }
    if (!r.TorrentPath.empty()) {
      if (auto mi = metainfo::LoadFromFile(r.TorrentPath)) {
        if (auto info = mi->UnmarshalInfo()) {
          if (ShouldReplaceBest(!result.TorrentPath.empty(), best_piece, info->PieceLength)) {
            result.InfoHash = r.InfoHash;
            result.TorrentPath = r.TorrentPath;
            result.TorrentDataVerified = r.TorrentDataVerified;
            result.FoundPreferredPiece = r.FoundPreferredPiece;
            best_piece = info->PieceLength;
          }
        }
      }
    }
    result.TorrentCandidates.insert(result.TorrentCandidates.end(), r.TorrentCandidates.begin(),
                                    r.TorrentCandidates.end());
    if (result.TorrentPath.empty() && !r.FoundPreferredPiece.empty()) result.FoundPreferredPiece = r.FoundPreferredPiece;
    all.insert(all.end(), got->matches.begin(), got->matches.end());
    bool covered = preferred.empty() || !tracker_patterns_.contains(preferred);
    if (!covered) {
      auto ids = CollectTrackerIDs(all, {preferred});
      auto id = ids.find(preferred);
      covered = (id != ids.end() && !id->second.empty()) ||
                HasMatchedTracker(CollectMatchedTrackers(all, tracker_patterns_), preferred);
    }
    if (!subject.FindAllCandidates && covered && r.FoundPreferredPiece == kPieceSizeConstraint) {
      log->Tracef("clients: stopping pathed search after {} (preferred={})", name, Quote(preferred));
      break;
    }
  }
  if (all.empty()) {
    log->Debugf("clients: pathed search yielded no matches");
    return result;
  }
  auto order = EffectiveTrackerPriority();
  SortMatchingTorrents(all, order);
  result.TrackerIDs = CollectTrackerIDs(all, order);
  result.MatchedTrackers = EnsureMatchedTrackersForKnownIDs(CollectMatchedTrackers(all, tracker_patterns_),
                                                            result.TrackerIDs, tracker_patterns_);
  result.FoundTrackerMatch = HasTrackerIDMatch(all) || !result.MatchedTrackers.empty();
  result.TorrentComments = std::move(all);
  log->Debugf("clients: pathed search found {} matches", result.TorrentComments.size());
  LogPathedSearchMatches(log.get(), result.TorrentComments);
  return result;
}

}  // namespace strev::torrentclient
