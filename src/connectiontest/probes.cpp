// The built-in probes of the settings integrations that have no home of their own.
#include <optional>

#include "base/strings.h"
#include "config/config.h"
#include "config/torrent_client.h"
#include "connectiontest/connectiontest.h"
#include "connectiontest/internal/exchange.h"
#include "json/value.h"
#include "qbittorrent/http.h"

namespace strev::connectiontest {

namespace {

constexpr int kTMDBProbeMovie = 155;
constexpr auto kClientTimeout = std::chrono::seconds(10);

const char* const kUnexpected =
    "The response did not identify the expected service. Check its URL, API version and reverse proxy.";

Outcome Unexpected() { return {"unexpected_response", kUnexpected}; }

std::optional<json::Value> ParseObject(std::string_view body) {
  auto parsed = json::Parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

std::optional<int64_t> IntMember(const json::Value& obj, std::string_view key) {
  const auto* v = obj.Find(key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const auto& lit = v->number_literal();
  if (lit.find_first_of(".eE") != std::string::npos) return std::nullopt;
  return std::strtoll(lit.c_str(), nullptr, 10);
}

std::string StringMember(const json::Value& obj, std::string_view key) {
  const auto* v = obj.Find(key);
  return v != nullptr && v->is_string() ? v->as_string() : "";
}

// An absolute http(s) URL with a host and, when `forbid_query`, neither query nor fragment.
bool UsableURL(std::string_view url) {
  auto parts = httpclient::ParseURL(url);
  if (!parts || parts->Host.empty()) return false;
  return url.find('?') == std::string_view::npos && url.find('#') == std::string_view::npos;
}

Outcome TMDB(const Context& ctx, const ProbeClient& client, const config::Config& cfg, const Options& options) {
  auto key = std::string(TrimSpace(cfg.MainSettings.TMDBAPI));
  if (!CredentialPresent(key)) return {"missing_configuration", "Enter a TMDB API key before testing."};
  auto base = options.TMDBBaseURL;
  while (base.ends_with('/')) base.pop_back();
  auto url = fmt::format("{}/3/movie/{}?api_key={}", base, kTMDBProbeMovie, httpclient::QueryEscape(key));
  auto got = Request(ctx, client, "GET", url, "", {});
  if (!got.code.empty()) return {got.code, got.message};
  auto obj = ParseObject(got.body);
  if (!obj) return Unexpected();
  const auto* success = obj->Find("success");
  auto status_code = IntMember(*obj, "status_code");
  if ((success && success->is_bool() && !success->as_bool()) || (status_code && *status_code != 1)) {
    return {"remote_error", "TMDB returned an unsuccessful API response. Check the API key and TMDB service status."};
  }
  if (IntMember(*obj, "id") == kTMDBProbeMovie && !IsBlank(StringMember(*obj, "title"))) {
    return {"success", "TMDB authorized a fixed public movie-details read. No metadata was saved."};
  }
  return Unexpected();
}

Outcome SrrDB(const Context& ctx, const ProbeClient& client, const Options& options) {
  auto base = options.SrrDBBaseURL;
  while (base.ends_with('/')) base.pop_back();
  auto got = Request(ctx, client, "GET", base + "/v1/search/r:strev.connection.test.synthetic", "", {});
  if (!got.code.empty()) return {got.code, got.message};
  auto obj = ParseObject(got.body);
  if (!obj) return Unexpected();
  auto count = IntMember(*obj, "resultsCount");
  const auto* results = obj->Find("results");
  if (count && *count >= 0 && results != nullptr && results->is_array()) {
    return {"success", "SRRDB returned a valid public search response. No credentials are required."};
  }
  return Unexpected();
}

Outcome Arr(const Context& ctx, const ProbeClient& client, std::string_view kind, std::string_view name,
            const config::Config& cfg) {
  if (name.size() != 1 || name[0] < '0' || name[0] > '3') {
    return {"invalid_configuration", "Choose the primary application instance or one of its three additional instances."};
  }
  const auto& a = cfg.ArrIntegration;
  bool sonarr = kind == "sonarr";
  const std::string* urls[] = {sonarr ? &a.SonarrURL : &a.RadarrURL, sonarr ? &a.SonarrURL1 : &a.RadarrURL1,
                               sonarr ? &a.SonarrURL2 : &a.RadarrURL2, sonarr ? &a.SonarrURL3 : &a.RadarrURL3};
  const std::string* keys[] = {sonarr ? &a.SonarrAPIKey : &a.RadarrAPIKey, sonarr ? &a.SonarrAPIKey1 : &a.RadarrAPIKey1,
                               sonarr ? &a.SonarrAPIKey2 : &a.RadarrAPIKey2, sonarr ? &a.SonarrAPIKey3 : &a.RadarrAPIKey3};
  int i = name[0] - '0';
  auto url = std::string(TrimSpace(*urls[i]));
  auto key = std::string(TrimSpace(*keys[i]));
  if (url.empty() || !CredentialPresent(key)) {
    return {"missing_configuration", "Enter this instance's URL and API key before testing."};
  }
  if (!UsableURL(url)) {
    return {"invalid_configuration", "Enter an absolute HTTP or HTTPS application URL, including its base path if needed."};
  }
  while (url.ends_with('/')) url.pop_back();
  auto got = Request(ctx, client, "GET", url + "/api/v3/system/status", "", {{"X-Api-Key", key}});
  if (!got.code.empty()) return {got.code, got.message};
  auto obj = ParseObject(got.body);
  if (obj && EqualFold(StringMember(*obj, "appName"), kind) && !IsBlank(StringMember(*obj, "version"))) {
    return {"success", "The application returned an authenticated API v3 status response."};
  }
  return Unexpected();
}

// The torrent-client probe's own HTTP client: the Web API client's transport (with the
// configured certificate choice, following no redirect) and a cookie store, so that the
// login's session cookie goes with the version request.
class QbitProbeTransport final : public httpclient::Transport {
 public:
  explicit QbitProbeTransport(bool tls_skip_verify)
      : http_{qbittorrent::NewCurlTransport({.timeout = kClientTimeout, .tls_skip_verify = tls_skip_verify,
                                             .follow_redirects = false}),
              std::make_shared<qbittorrent::CookieJar>(), kClientTimeout} {}
  ~QbitProbeTransport() override { http_.transport->CloseIdleConnections(); }

  Result<httpclient::Response> RoundTrip(const Context& ctx, const httpclient::Request& request) override {
    qbittorrent::HttpRequest r{.method = request.Method, .url = request.URL, .headers = request.Headers,
                               .body = request.Body};
    auto got = http_.Do(ctx, std::move(r));
    if (!got) return got.error();
    httpclient::Response out;
    out.Status = got->status;
    out.URL = got->url;
    out.Headers = std::move(got->headers);
    out.Body = std::move(got->body);
    if (request.MaxBodyBytes > 0 && out.Body.size() > request.MaxBodyBytes) {
      out.Body.resize(request.MaxBodyBytes);
      out.BodyTruncated = true;
    }
    return out;
  }

 private:
  qbittorrent::HttpClient http_;
};

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

Outcome TorrentClient(const Context& ctx, std::string_view name, const config::Config& cfg) {
  auto it = cfg.TorrentClients.find(std::string(name));
  if (it == cfg.TorrentClients.end()) {
    return {"missing_configuration", "Choose a configured torrent-client instance to test."};
  }
  const auto& c = it->second;
  auto type = ToLower(config::ClientType(c));
  if (type == "watch") {
    return {"unsupported", "A watch folder is local storage and has no remote connection to authenticate."};
  }
  if (type != "qbit" && type != "qbittorrent" && type != "vanto") {
    return {"unsupported", "This torrent-client type has no supported remote connection test."};
  }
  auto configured = config::QbitHost(c);
  auto parts = httpclient::ParseURL(configured);
  if (!parts || parts->Host.empty() || configured.find('?') != std::string::npos ||
      configured.find('#') != std::string::npos) {
    return {"invalid_configuration",
            "Enter an HTTP or HTTPS qBittorrent or vanto proxy URL, including its base path if needed."};
  }
  // User information goes as HTTP Basic credentials, never in the URL or the referrer.
  std::string url = configured;
  Headers basic;
  auto scheme_end = url.find("://") + 3;
  auto authority_end = url.find('/', scheme_end);
  if (authority_end == std::string::npos) authority_end = url.size();
  if (auto at = url.rfind('@', authority_end); at != std::string::npos && at >= scheme_end) {
    auto userinfo = std::string_view(url).substr(scheme_end, at - scheme_end);
    auto colon = userinfo.find(':');
    auto user = PercentDecode(userinfo.substr(0, colon));
    auto pass = colon == std::string_view::npos ? std::string() : PercentDecode(userinfo.substr(colon + 1));
    basic.emplace_back("Authorization", "Basic " + internal::Base64(user + ":" + pass));
    url.erase(scheme_end, at + 1 - scheme_end);
  }
  const std::string referrer = url;
  while (url.ends_with('/')) url.pop_back();

  ProbeClient client;
  client.Transport = std::make_shared<QbitProbeTransport>(config::QbitTLSSkipVerify(c));
  client.Timeout = kClientTimeout;
  bool proxy = !IsBlank(c.VantoProxyURL);
  if (!proxy) {
    auto user = std::string(TrimSpace(config::QbitUsername(c)));
    auto pass = std::string(TrimSpace(config::QbitPassword(c)));
    if ((!user.empty() && !CredentialPresent(user)) || (!pass.empty() && !CredentialPresent(pass))) {
      return {"missing_configuration", "Restore or enter this instance's credentials before testing."};
    }
    if (!user.empty() || !pass.empty()) {
      auto headers = basic;
      headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
      headers.emplace_back("Referer", referrer);
      auto form = "username=" + httpclient::QueryEscape(user) + "&password=" + httpclient::QueryEscape(pass);
      auto x = internal::Send(ctx, client, "POST", url + "/api/v2/auth/login", form, headers);
      // Newer Web API versions accept a login with 204 and no body, and refuse one with 401.
      if (x.outcome.code.empty() && x.status == 401) {
        return {"credentials_rejected", "qBittorrent rejected the username or password."};
      }
      if (!(x.outcome.code.empty() && x.status == 204)) {
        auto verdict = internal::Judge(ctx, x, false);
        if (!verdict.code.empty()) return verdict;
        if (x.body == "Fails.") return {"credentials_rejected", "qBittorrent rejected the username or password."};
        if (x.body != "Ok.") return Unexpected();
      }
    }
  }
  auto headers = basic;
  if (!proxy) headers.emplace_back("Referer", referrer);
  auto got = Request(ctx, client, "GET", url + "/api/v2/app/version", "", headers);
  if (!got.code.empty()) {
    if (proxy && got.code == "authentication_required") {
      return {"authentication_required",
              "The vanto proxy or its upstream returned HTTP 401 (Unauthorized). Check the client-proxy URL and key, "
              "instance access and upstream authentication. A regular vanto API key does not authorize a "
              "client-proxy URL."};
    }
    return {got.code, got.message};
  }
  auto v = TrimSpace(got.body);
  bool version = v.size() >= 4 && v[0] == 'v' && std::isdigit(static_cast<unsigned char>(v[1])) &&
                 v.find('.') != std::string_view::npos && v.find_first_of("<>\r\n\t ") == std::string_view::npos;
  if (version) {
    return {"success", "qBittorrent authorized the application-version request. No torrents were added or changed."};
  }
  return Unexpected();
}

}  // namespace

Outcome Test(const Context& ctx, std::string_view kind, std::string_view name, const config::Config& cfg,
             const Options& options) {
  if (auto ended = ctx.Err()) return RequestFailure(ctx, *ended);
  return Run(
      ctx,
      [&](const Context& probe_ctx, const ProbeClient& client) -> Outcome {
        if (kind == "tmdb") return TMDB(probe_ctx, client, cfg, options);
        if (kind == "srrdb") return SrrDB(probe_ctx, client, options);
        if (kind == "radarr" || kind == "sonarr") return Arr(probe_ctx, client, kind, name, cfg);
        if (kind == "torrent_client") return TorrentClient(probe_ctx, name, cfg);
        return {"invalid_configuration", "Choose a supported Settings integration to test."};
      },
      options);
}

}  // namespace strev::connectiontest
