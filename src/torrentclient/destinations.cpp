#include "torrentclient/destinations.h"

#include "base/strings.h"

namespace strev::torrentclient {

DestinationSet DisabledMarker() {
  config::TorrentClientConfig none;
  none.Type = "none";
  return DestinationSet{{kDisabledMarker, none}};
}

std::string NormalizedClientType(const config::TorrentClientConfig& client) {
  return ToLower(TrimSpace(config::ClientType(client)));
}

bool IsDisableSelector(std::string_view selector) { return EqualFold(TrimSpace(selector), "none"); }

bool HasNonBlankSelector(const std::vector<std::string>& selectors) {
  for (const auto& s : selectors) {
    if (!IsBlank(s) && !IsDisableSelector(s)) return true;
  }
  return false;
}

bool HasDisableOnlySelector(const std::vector<std::string>& selectors) {
  bool any = false;
  for (const auto& s : selectors) {
    if (IsBlank(s)) continue;
    if (!IsDisableSelector(s)) return false;
    any = true;
  }
  return any;
}

std::optional<LookedUpClient> LookupTorrentClientConfig(const ClientMap& clients, std::string_view selector) {
  auto name = config::ResolveTorrentClientName(clients, selector);
  if (!name) return std::nullopt;
  auto it = clients.find(*name);
  if (it == clients.end()) return std::nullopt;
  return LookedUpClient{it->first, it->second};
}

std::optional<DestinationSet> SelectTorrentClients(const ClientMap& clients, const std::vector<std::string>& selectors,
                                                   bool keep_disable_names) {
  if (clients.empty() || selectors.empty()) return std::nullopt;
  DestinationSet out;
  for (const auto& selector : selectors) {
    if (IsBlank(selector)) continue;
    if (IsDisableSelector(selector) && !keep_disable_names) continue;
    if (auto found = LookupTorrentClientConfig(clients, selector)) out.emplace(found->name, found->config);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

const config::TrackerConfig* FindTrackerConfig(const config::Config& cfg, std::string_view tracker) {
  auto name = TrimSpace(tracker);
  if (name.empty()) return nullptr;
  for (const auto& [key, value] : cfg.Trackers.Trackers) {
    if (EqualFold(TrimSpace(key), name)) return &value;
  }
  return nullptr;
}

InjectOverrides ResolveInjectClientOverrides(const config::Config& cfg, const api::ClientOverrides& overrides,
                                             std::string_view tracker) {
  InjectOverrides out{overrides.Client, false, overrides.QbitCategory, overrides.QbitTag, overrides.ForceRecheck};
  if (!overrides.Client || IsBlank(*overrides.Client)) {
    if (const auto* tc = FindTrackerConfig(cfg, tracker); tc && !tc->TorrentClient.empty()) {
      out.selector = tc->TorrentClient;
      out.from_tracker = true;
    }
  }
  return out;
}

std::optional<DestinationSet> ResolveInjectClients(const std::optional<std::string>& selector, bool from_tracker,
                                                   const config::Config& cfg) {
  const auto& clients = cfg.TorrentClients;
  if (clients.empty()) return std::nullopt;
  if (selector && !IsBlank(*selector)) {
    if (IsDisableSelector(*selector) && !from_tracker) return DisabledMarker();
    return SelectTorrentClients(clients, {*selector}, from_tracker);
  }
  const auto& list = cfg.ClientSetup.InjectClients;
  if (HasDisableOnlySelector(list)) return DisabledMarker();
  if (HasNonBlankSelector(list)) return SelectTorrentClients(clients, list, false);
  const auto& fallback = cfg.ClientSetup.DefaultClient;
  if (!IsBlank(fallback)) {
    if (IsDisableSelector(fallback)) return DisabledMarker();
    return SelectTorrentClients(clients, {fallback}, false);
  }
  if (clients.size() == 1) return DestinationSet(clients);
  return std::nullopt;
}

bool HasDisabledTorrentClient(const DestinationSet& set) {
  for (const auto& [name, client] : set) {
    auto type = NormalizedClientType(client);
    if (type == "none" || type == "disabled") return true;
  }
  return false;
}

bool IsURLCapableTorrentClient(const config::TorrentClientConfig& client) {
  auto type = NormalizedClientType(client);
  return type == "qbit" || type == "qbittorrent" || type == "vanto";
}

std::optional<DestinationSet> URLCapableTorrentClients(const ClientMap& clients) {
  DestinationSet out;
  for (const auto& [name, client] : clients) {
    if (IsURLCapableTorrentClient(client) && client.AllowFallback.value_or(true)) out.emplace(name, client);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<DestinationSet> WithURLCapableInjectFallback(const std::optional<DestinationSet>& selected,
                                                           const ClientMap& clients) {
  if (selected && HasDisabledTorrentClient(*selected)) return selected;
  if (selected) {
    for (const auto& [name, client] : *selected) {
      if (IsURLCapableTorrentClient(client)) return selected;
    }
  }
  if (auto capable = URLCapableTorrentClients(clients)) return capable;
  return selected;
}

config::TorrentClientConfig ApplyClientOverrides(const std::optional<std::string>& category,
                                                 const std::optional<std::string>& tag,
                                                 config::TorrentClientConfig client) {
  if (category) {
    client.Category = std::string(TrimSpace(*category));
    client.QbitCategoryValue = client.Category;
  }
  if (tag) {
    client.QbitTag = std::string(TrimSpace(*tag));
    client.Tags.clear();
    client.QbitTagsValue.clear();
  }
  return client;
}

InjectionDestinations ResolveInjectionDestinations(const config::Config& cfg, const api::ClientSubject& subject,
                                                   const api::TorrentResult& result) {
  InjectionDestinations out;
  out.overrides = ResolveInjectClientOverrides(cfg, subject.ClientOverrides, result.Tracker);
  out.destinations = ResolveInjectClients(out.overrides.selector, out.overrides.from_tracker, cfg);
  bool url_only = IsBlank(result.Path) && !IsBlank(result.URL);
  bool no_selector = !out.overrides.selector || IsBlank(*out.overrides.selector);
  if (url_only && no_selector) {
    out.destinations = WithURLCapableInjectFallback(out.destinations, cfg.TorrentClients);
    if (out.destinations) {
      std::erase_if(*out.destinations,
                    [](const auto& entry) { return EqualFold(TrimSpace(config::ClientType(entry.second)), "watch"); });
      if (out.destinations->empty()) out.destinations.reset();
    }
  }
  return out;
}

}  // namespace strev::torrentclient
