#include "torrentclient/proxy.h"

#include <map>
#include <set>

#include "base/strings.h"
#include "json/codec.h"
#include "qbittorrent/errors.h"

namespace strev::torrentclient {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// A base URL taken apart: everything before the path, the path, and the query values.
struct ProxyURL {
  std::string prefix;  // scheme and authority
  std::string path;
  std::map<std::string, std::vector<std::string>> query;

  std::string String() const {
    std::string q;
    for (const auto& [key, values] : query) {
      for (const auto& value : values) {
        if (!q.empty()) q += "&";
        q += qbittorrent::QueryEscape(key) + "=" + qbittorrent::QueryEscape(value);
      }
    }
    return prefix + path + (q.empty() ? "" : "?" + q);
  }
};

Result<ProxyURL> ParseProxyURL(std::string_view raw) {
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return Errorf("invalid control character in URL");
  }
  std::string_view text = raw.substr(0, raw.find('#'));
  ProxyURL u;
  std::string_view query;
  if (auto q = text.find('?'); q != std::string_view::npos) {
    query = text.substr(q + 1);
    text = text.substr(0, q);
  }
  size_t path_start = 0;
  if (auto scheme = text.find("://"); scheme != std::string_view::npos) {
    path_start = text.find('/', scheme + 3);
    if (path_start == std::string_view::npos) path_start = text.size();
  }
  u.prefix = std::string(text.substr(0, path_start));
  u.path = std::string(text.substr(path_start));
  if (u.path.find('%') != std::string::npos) {
    auto decoded = Unescape(u.path);
    if (!decoded) return Errorf("invalid URL escape in path");
  }
  for (auto pair : Split(query, "&")) {
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    auto key = Unescape(pair.substr(0, eq));
    auto value = Unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) return Errorf("invalid URL escape {}", Quote(pair));
    u.query[*key].push_back(*value);
  }
  return u;
}

Result<ProxyURL> SearchURL(std::string_view base, std::string_view term) {
  auto u = ParseProxyURL(base);
  if (!u) return Wrap(u.error(), "clients: proxy url parse");
  while (u->path.ends_with('/')) u->path.pop_back();
  u->path += "/api/v2/torrents/search";
  u->query["search"] = {std::string(term)};
  u->query["sort"] = {"added_on"};
  u->query["reverse"] = {"true"};
  u->query["limit"] = {"100"};
  u->query["filter"] = {"unregistered,tracker_down"};
  return u;
}

std::string TrimmedBase(std::string_view base) {
  std::string b(base);
  while (b.ends_with('/')) b.pop_back();
  return b;
}

// The base path followed by `endpoint`, with the base's query and hash=<hash>.
Result<std::string> ProxyEndpointURL(std::string_view base, std::string_view endpoint, const std::string& hash) {
  auto u = ParseProxyURL(TrimmedBase(base));
  if (!u) return u.error();
  u->path += std::string(endpoint);
  u->query["hash"] = {hash};
  return u->String();
}

}  // namespace

std::string NormalizeQbitHash(std::string_view hash) { return ToLower(TrimSpace(hash)); }

Result<std::string> BuildProxySearchURL(std::string_view base, std::string_view term) {
  auto u = SearchURL(base, term);
  if (!u) return u.error();
  return u->String();
}

Result<std::string> BuildProxyHashListURL(std::string_view base, std::string_view hash) {
  auto u = SearchURL(base, "");
  if (!u) return u.error();
  if (u->path.size() > 6 && u->path.ends_with("/search")) u->path.resize(u->path.size() - 7);
  u->path += "/info";
  u->query.erase("filter");
  u->query.erase("search");
  u->query["hashes"] = {std::string(hash)};
  return u->String();
}

Result<std::vector<qbittorrent::Torrent>> FetchProxyTorrents(const Context& ctx, const qbittorrent::HttpClient& http,
                                                             const std::string& url) {
  auto answer = http.Do(ctx, {.method = "GET", .url = url});
  if (!answer) return Wrap(answer.error(), "clients: proxy search");
  if (answer->status == 404) return std::vector<qbittorrent::Torrent>{};
  if (answer->status != 200) return Errorf("clients: proxy search status {}", answer->status);
  // A bare array, or an object whose "torrents" member holds it.
  std::vector<qbittorrent::Torrent> list;
  if (json::Unmarshal(answer->body, list)) return list;
  auto parsed = json::Parse(answer->body);
  if (!parsed) return Wrap(parsed.error(), "clients: proxy search decode");
  if (!parsed->is_object()) {
    return Wrap(json::TypeMismatch(*parsed, "proxySearchResponse"), "clients: proxy search decode");
  }
  list.clear();
  if (const auto* member = parsed->Find("torrents"); member != nullptr && !member->is_null()) {
    if (auto decoded = json::Decode(*member, list); !decoded) return Wrap(decoded.error(), "clients: proxy search decode");
  }
  return list;
}

Result<std::vector<qbittorrent::Torrent>> SearchProxyTorrents(const Context& ctx, const qbittorrent::HttpClient& http,
                                                              std::string_view base, std::string_view term) {
  auto url = BuildProxySearchURL(base, term);
  if (!url) return url.error();
  return FetchProxyTorrents(ctx, http, *url);
}

Result<std::vector<qbittorrent::Torrent>> SearchProxyTorrentTerms(const Context& ctx,
                                                                  const qbittorrent::HttpClient& http,
                                                                  std::string_view base,
                                                                  const std::vector<std::string>& terms) {
  std::vector<qbittorrent::Torrent> out;
  std::set<std::string> seen;
  for (const auto& term : terms) {
    auto got = SearchProxyTorrents(ctx, http, base, term);
    if (!got) return got.error();
    for (auto& t : *got) {
      auto hash = NormalizeQbitHash(t.Hash);
      if (!hash.empty() && !seen.insert(hash).second) continue;
      out.push_back(std::move(t));
    }
  }
  return out;
}

Result<qbittorrent::TorrentProperties> FetchTorrentProperties(const Context& ctx, qbittorrent::Client* web,
                                                              const qbittorrent::HttpClient* http,
                                                              std::string_view base, const std::string& hash,
                                                              bool via_proxy) {
  if (!via_proxy) {
    if (web == nullptr) return Errorf("clients: qbit client is required");
    auto got = web->GetTorrentPropertiesCtx(ctx, hash);
    if (!got) return Wrap(got.error(), "clients: get qbit torrent properties");
    return got;
  }
  auto url = ProxyEndpointURL(base, "/api/v2/torrents/properties", hash);
  if (!url) return Wrap(url.error(), "clients: proxy properties request");
  auto answer = http->Do(ctx, {.method = "GET", .url = *url});
  if (!answer) return Wrap(answer.error(), "clients: proxy properties");
  if (answer->status == 404) return qbittorrent::ErrQbitTorrentNotFound;
  if (answer->status != 200) return Errorf("clients: proxy properties status {}", answer->status);
  qbittorrent::TorrentProperties props;
  if (auto decoded = json::Unmarshal(answer->body, props); !decoded) {
    return Wrap(decoded.error(), "clients: decode proxy torrent properties");
  }
  return props;
}

Result<std::vector<qbittorrent::TorrentTracker>> FetchTorrentTrackers(
    const Context& ctx, qbittorrent::Client* web, const qbittorrent::HttpClient* http, std::string_view base,
    const std::string& hash, bool via_proxy, const std::vector<qbittorrent::TorrentTracker>& listed) {
  if (!via_proxy) {
    if (web == nullptr) return Errorf("clients: qbit client is required");
    auto got = web->GetTorrentTrackersCtx(ctx, hash);
    if (!got) return Wrap(got.error(), "clients: get qbit torrent trackers");
    return got;
  }
  if (!listed.empty()) return listed;
  auto url = ProxyEndpointURL(base, "/api/v2/torrents/trackers", hash);
  if (!url) return Wrap(url.error(), "clients: proxy trackers request");
  auto answer = http->Do(ctx, {.method = "GET", .url = *url});
  if (!answer) return Wrap(answer.error(), "clients: proxy trackers");
  if (answer->status == 403 || answer->status == 404) return std::vector<qbittorrent::TorrentTracker>{};
  if (answer->status != 200) return Errorf("clients: proxy trackers status {}", answer->status);
  std::vector<qbittorrent::TorrentTracker> trackers;
  if (auto decoded = json::Unmarshal(answer->body, trackers); !decoded) {
    return Wrap(decoded.error(), "clients: decode proxy torrent trackers");
  }
  return trackers;
}

}  // namespace strev::torrentclient
