// Which torrent clients an injection goes to.
//
// A destination set maps a client name (its key under "torrent_clients") to a copy of that
// client's settings. The disabled marker, one entry "none" of type "none", means injection was
// explicitly turned off; an absent set means that nothing matched. Every function here builds
// new maps and never changes the configuration it reads.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/overrides.h"
#include "api/service_ports.h"
#include "api/stage_subjects.h"
#include "config/config.h"
#include "config/torrent_client.h"

namespace strev::torrentclient {

using ClientMap = std::map<std::string, config::TorrentClientConfig>;
using DestinationSet = ClientMap;

// The name of the disabled marker's single entry.
inline constexpr const char* kDisabledMarker = "none";
DestinationSet DisabledMarker();

// The client type trimmed and lower-cased ("qbit" when none is set).
std::string NormalizedClientType(const config::TorrentClientConfig& client);

// A selector blank after trimming is ignored; "none" in any letter case disables.
bool IsDisableSelector(std::string_view selector);
bool HasNonBlankSelector(const std::vector<std::string>& selectors);
bool HasDisableOnlySelector(const std::vector<std::string>& selectors);

struct LookedUpClient {
  std::string name;
  config::TorrentClientConfig config;
};
std::optional<LookedUpClient> LookupTorrentClientConfig(const ClientMap& clients, std::string_view selector);

// Clients named by `selectors` in list order, each once; unresolved selectors are dropped.
// Absent when nothing resolved. Disable selectors are skipped unless `keep_disable_names`.
std::optional<DestinationSet> SelectTorrentClients(const ClientMap& clients, const std::vector<std::string>& selectors,
                                                   bool keep_disable_names);

struct InjectOverrides {
  std::optional<std::string> selector;
  bool from_tracker = false;
  std::optional<std::string> category;
  std::optional<std::string> tag;
  std::optional<bool> force_recheck;
};

// The per-tracker settings of `tracker` (trimmed, letter case ignored), or nullptr.
const config::TrackerConfig* FindTrackerConfig(const config::Config& cfg, std::string_view tracker);

InjectOverrides ResolveInjectClientOverrides(const config::Config& cfg, const api::ClientOverrides& overrides,
                                             std::string_view tracker);
std::optional<DestinationSet> ResolveInjectClients(const std::optional<std::string>& selector, bool from_tracker,
                                                   const config::Config& cfg);

bool HasDisabledTorrentClient(const DestinationSet& set);
bool IsURLCapableTorrentClient(const config::TorrentClientConfig& client);
std::optional<DestinationSet> URLCapableTorrentClients(const ClientMap& clients);
std::optional<DestinationSet> WithURLCapableInjectFallback(const std::optional<DestinationSet>& selected,
                                                           const ClientMap& clients);

// The client's settings with the request's category and tag overrides applied.
config::TorrentClientConfig ApplyClientOverrides(const std::optional<std::string>& category,
                                                 const std::optional<std::string>& tag,
                                                 config::TorrentClientConfig client);

struct InjectionDestinations {
  InjectOverrides overrides;
  std::optional<DestinationSet> destinations;
};
// The effective overrides and destinations of one injection; a URL-only injection without a
// selector falls back to URL-capable clients and never reaches a watch folder.
InjectionDestinations ResolveInjectionDestinations(const config::Config& cfg, const api::ClientSubject& subject,
                                                   const api::TorrentResult& result);

}  // namespace strev::torrentclient
