// The search of one qBittorrent client, reached directly or through a vanto proxy.
#include <map>

#include "base/sentinels.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "qbittorrent/client.h"
#include "torrentclient/endpoint_errors.h"
#include "torrentclient/link_tree.h"
#include "torrentclient/name_matching.h"
#include "torrentclient/pathed_search.h"
#include "torrentclient/proxy.h"
#include "torrentclient/selection.h"
#include "torrentclient/service.h"

namespace strev::torrentclient {

namespace {

constexpr int kListPage = 100;
constexpr int kProxyTimeoutSeconds = 15;

}  // namespace

Result<ClientSearchOutcome> Service::SearchQbitClient(const Context& ctx, const std::string& name,
                                                      const config::TorrentClientConfig& client,
                                                      const api::ClientSubject& subject) const {
  auto host = std::string(TrimSpace(config::QbitHost(client)));
  auto inner = [&]() -> Result<ClientSearchOutcome> {
    auto log = logging::FromContext(ctx, logger_);
    auto terms = BuildSearchTerms(subject);
    if (terms.empty()) {
      log->Debugf("clients: {} search term empty for source={}", name, subject.SourcePath);
      return ErrInvalidInput;
    }
    log->Tracef("clients: searching qBittorrent client {} for {}", name, Join(terms, ", "));
    bool skip_verify = config::QbitTLSSkipVerify(client);
    bool via_proxy = config::UsesVantoProxy(client);
    std::unique_ptr<qbittorrent::Client> web;
    std::unique_ptr<qbittorrent::Client> proxy_client;
    const qbittorrent::HttpClient* http = nullptr;
    std::string base_url;
    std::vector<qbittorrent::Torrent> listed;
    if (!via_proxy) {
      if (host.empty()) return Errorf("clients: {} qbit host is required", name);
      log->Tracef("clients: {} searching via qBittorrent WebAPI", name);
      base_url = host;
      web = qbittorrent::NewClient({.Host = host,
                                    .Username = std::string(TrimSpace(config::QbitUsername(client))),
                                    .Password = std::string(TrimSpace(config::QbitPassword(client))),
                                    .TLSSkipVerify = skip_verify});
      if (qbit_transport_) web->GetHTTPClient().transport = qbit_transport_;
      if (auto in = web->LoginCtx(ctx); !in) {
        return Error::Wrapping(fmt::format("clients: {} qbit login: {}", name, in.error().message()),
                               {in.error(), ErrSearchClientLogin});
      }
      // Every torrent of the client, page by page: the source's torrent may have been added
      // long before the most recent ones.
      qbittorrent::TorrentListOptions options{.Sort = "added_on", .Reverse = true, .Limit = kListPage};
      if (!subject.InfoHash.empty()) options.Hashes = {subject.InfoHash};
      for (;;) {
        auto page = web->GetTorrentsCtx(ctx, options);
        if (!page) return Wrapf(page.error(), "clients: {} qbit list", name);
        size_t n = page->size();
        listed.insert(listed.end(), std::make_move_iterator(page->begin()), std::make_move_iterator(page->end()));
        if (n < static_cast<size_t>(kListPage) || !subject.InfoHash.empty()) break;
        options.Offset += kListPage;
      }
    } else {
      base_url = std::string(TrimSpace(client.VantoProxyURL));
      while (base_url.ends_with('/')) base_url.pop_back();
      if (base_url.empty()) return Errorf("clients: {} proxy url is required", name);
      log->Tracef("clients: {} searching via qBittorrent proxy", name);
      proxy_client = qbittorrent::NewClient(
          {.Host = base_url, .TLSSkipVerify = skip_verify, .Timeout = kProxyTimeoutSeconds});
      if (qbit_transport_) proxy_client->GetHTTPClient().transport = qbit_transport_;
      http = &proxy_client->GetHTTPClient();
      Result<std::vector<qbittorrent::Torrent>> got = std::vector<qbittorrent::Torrent>{};
      if (!subject.InfoHash.empty()) {
        auto url = BuildProxyHashListURL(base_url, subject.InfoHash);
        got = url ? FetchProxyTorrents(ctx, *http, *url) : Result<std::vector<qbittorrent::Torrent>>(url.error());
      } else {
        got = SearchProxyTorrentTerms(ctx, *http, base_url, terms);
      }
      if (!got) return got.error();
      listed = std::move(*got);
    }
    log->Tracef("clients: {} fetched {} torrents", name, listed.size());
    ClientSearchOutcome out;
    if (listed.empty()) return out;
    auto order = EffectiveTrackerPriority();
    bool force = ShouldForceRecheck(subject);
    std::map<std::string, bool> verified;
    std::vector<api::TorrentMatch> retained;
    for (const auto& t : listed) {
      if (ctx.Done()) return ContextCanceledError(ctx);
      auto hash = NormalizeQbitHash(t.Hash);
      bool keep = subject.InfoHash.empty() ? TorrentMatchesMeta(t, subject) : hash == subject.InfoHash;
      if (!keep) continue;
      std::string comment(TrimSpace(t.Comment));
      auto props = FetchTorrentProperties(ctx, web.get(), http, base_url, t.Hash, via_proxy);
      if (!props) {
        log->Debugf("clients: {} properties lookup failed for {}: {}", name, t.Name,
                    SafeClientError(props.error(), host).message());
      } else if (comment.empty()) {
        comment = std::string(TrimSpace(props->Comment));
      }
      std::vector<qbittorrent::TorrentTracker> trackers;
      if (auto got = FetchTorrentTrackers(ctx, web.get(), http, base_url, t.Hash, via_proxy, t.Trackers); !got) {
        log->Debugf("clients: {} trackers lookup failed for {}: {}", name, t.Name,
                    SafeClientError(got.error(), host).message());
      } else {
        trackers = std::move(*got);
      }
      api::TorrentMatch m;
      m.Hash = t.Hash;
      m.Name = t.Name;
      m.SavePath = t.SavePath;
      m.ContentPath = t.ContentPath;
      m.Size = t.Size;
      m.Category = t.Category;
      m.Tracker = t.Tracker;
      m.Seeders = t.NumComplete;
      m.Comment = comment;
      m.HasWorkingTracker = via_proxy;
      if (!via_proxy) {
        for (const auto& tr : trackers) m.HasWorkingTracker |= tr.Status == 2;
      }
      m.TrackerURLsRaw = CollectTrackerURLs(t.Tracker, trackers);
      auto [found, has] =
          ExtractTrackerMatchesWithPatterns(comment, m.TrackerURLsRaw, m.HasWorkingTracker, order, tracker_patterns_);
      m.TrackerURLs = std::move(found);
      m.HasTracker = has;
      m.MatchedTrackers = MatchTrackerURLs(m.TrackerURLsRaw, tracker_patterns_);
      retained.push_back(std::move(m));
      if (!hash.empty()) verified[hash] = verified[hash] || (!force && QbitTorrentDataVerified(t, subject, client));
    }
    log->Tracef("clients: {} name-matched {} of {} torrents", name, retained.size(), listed.size());
    if (retained.empty()) {
      log->Debugf("clients: {} no matching torrent names (checked {})", name, listed.size());
      return out;
    }
    log->Tracef("clients: {} matched {} torrents", name, retained.size());
    auto selection = SelectValidTorrent(ctx, retained, verified, web.get(), http,
                                        {.subject = subject, .baseURL = via_proxy ? base_url : host,
                                         .viaProxy = via_proxy});
    if (!selection) return selection.error();
    SortMatchingTorrents(selection->matches, order);
    log->Tracef("clients: {} validated {} of {} matched torrents", name, selection->matches.size(), retained.size());
    auto& r = out.result;
    r.InfoHash = selection->infoHash;
    r.TorrentPath = selection->torrentPath;
    r.TorrentDataVerified = selection->dataVerified;
    r.FoundPreferredPiece = selection->preferredPiece;
    r.TorrentCandidates = selection->candidates;
    r.TorrentComments = selection->matches;
    r.TrackerIDs = CollectTrackerIDs(selection->matches, order);
    r.MatchedTrackers =
        EnsureMatchedTrackersForKnownIDs(CollectMatchedTrackers(selection->matches, tracker_patterns_), r.TrackerIDs,
                                         tracker_patterns_);
    r.FoundTrackerMatch = HasTrackerIDMatch(selection->matches) || !r.MatchedTrackers.empty();
    r.PieceSizeConstraint = kPieceSizeConstraint;
    out.matches = std::move(selection->matches);
    return out;
  };
  auto got = inner();
  if (!got) return SafeClientError(got.error(), host);
  return got;
}

}  // namespace strev::torrentclient
