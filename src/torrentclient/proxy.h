// Requests to a vanto client proxy, which fronts a qBittorrent instance and answers a subset
// of the Web API v2 on its own base path plus a torrent search of its own. Everything the
// proxy needs to identify the instance and authorise the caller is part of its base URL, so
// requests are plain GETs (and the export POST) without login or credentials. The per-torrent
// properties and trackers of directly reached clients come from the Web API client instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "qbittorrent/client.h"
#include "qbittorrent/records.h"

namespace strev::torrentclient {

// The term search: <base path>/api/v2/torrents/search with the base's own query plus
// filter, limit, reverse, search and sort (keys in byte order). "clients: proxy url parse: %w".
Result<std::string> BuildProxySearchURL(std::string_view base, std::string_view term);
// The listing of one info hash: <base path>/api/v2/torrents/info with hashes, limit, reverse
// and sort.
Result<std::string> BuildProxyHashListURL(std::string_view base, std::string_view hash);

// GET of a listing: 404 is an empty list; a 200 body is a JSON array of torrents or an object
// whose "torrents" member holds it.
Result<std::vector<qbittorrent::Torrent>> FetchProxyTorrents(const Context& ctx, const qbittorrent::HttpClient& http,
                                                             const std::string& url);
Result<std::vector<qbittorrent::Torrent>> SearchProxyTorrents(const Context& ctx, const qbittorrent::HttpClient& http,
                                                              std::string_view base, std::string_view term);
// Every term in order; a torrent already taken under its normalised hash is dropped (blank
// hashes never are); the first error ends the search.
Result<std::vector<qbittorrent::Torrent>> SearchProxyTorrentTerms(const Context& ctx,
                                                                  const qbittorrent::HttpClient& http,
                                                                  std::string_view base,
                                                                  const std::vector<std::string>& terms);

// Exactly one of `web` (direct, logged in) and `http` (proxy) is used, as `via_proxy` says.
Result<qbittorrent::TorrentProperties> FetchTorrentProperties(const Context& ctx, qbittorrent::Client* web,
                                                              const qbittorrent::HttpClient* http,
                                                              std::string_view base, const std::string& hash,
                                                              bool via_proxy);
// Through the proxy, trackers that came with the listing are used without a request.
Result<std::vector<qbittorrent::TorrentTracker>> FetchTorrentTrackers(
    const Context& ctx, qbittorrent::Client* web, const qbittorrent::HttpClient* http, std::string_view base,
    const std::string& hash, bool via_proxy, const std::vector<qbittorrent::TorrentTracker>& listed);

// Trimmed and lower-cased.
std::string NormalizeQbitHash(std::string_view hash);

}  // namespace strev::torrentclient
