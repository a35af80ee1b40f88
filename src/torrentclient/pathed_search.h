// Which clients a pathed torrent search looks through, and the search's match log.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "api/overrides.h"
#include "api/service_ports.h"
#include "config/config.h"

namespace strev::torrentclient {

// A client that could not be logged into during a search; the search passes it over.
inline const Error ErrSearchClientLogin = Error::Sentinel("clients: search client login failed");

// The trimmed client override, or "" when absent, blank or "none".
std::string NamedSearchClient(const api::ClientOverrides& overrides);
bool HasNonBlankSearchSelector(const std::vector<std::string>& selectors);
bool HasSearchDisableSelector(const std::vector<std::string>& selectors);
std::vector<std::string> SelectSearchClientNames(const std::map<std::string, config::TorrentClientConfig>& clients,
                                                 const std::vector<std::string>& selectors);
// The ordinary search clients, and whether they are the fallback of every qBittorrent client.
std::pair<std::vector<std::string>, bool> ResolveSearchClients(const api::ClientOverrides& overrides,
                                                               const config::Config& cfg);
std::vector<std::string> ResolveInfoHashSearchClients(const api::ClientOverrides& overrides,
                                                      const config::Config& cfg);
bool IsQbitSearchType(std::string_view type);

// "ABC:123,DEF": upper-cased trimmed names with their ids, sorted.
std::string FormatTrackerMatches(const std::vector<api::TrackerMatch>& matches);
void LogPathedSearchMatches(api::Logger* logger, const std::vector<api::TorrentMatch>& matches);

}  // namespace strev::torrentclient
