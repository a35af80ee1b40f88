// A client for the qBittorrent Web API version 2, as this system uses it: log in, list
// torrents, read properties and trackers, add a torrent by file or URL, force a recheck,
// export a .torrent and read the Web API version.
//
// Authentication is a session cookie from a form login, or a bearer API key (then no login is
// ever made), optionally with HTTP Basic credentials for a reverse proxy. Ordinary requests
// go through a retry loop that logs in again when the session expired (403) and sends server
// errors (5xx) once only. A Client may be used from several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "qbittorrent/errors.h"
#include "qbittorrent/http.h"
#include "qbittorrent/records.h"

namespace strev::qbittorrent {

// Sink for the client's diagnostic lines; empty discards them.
using Logger = std::function<void(const std::string& line)>;

struct Config {
  std::string Host;  // base URL of the Web UI: scheme, host, optional port and base path
  std::string Username;
  std::string Password;
  std::string APIKey;  // when set: "Authorization: Bearer <key>" on every request, never a login
  bool TLSSkipVerify = false;
  std::string BasicUser;  // HTTP Basic, sent only when BasicPass is also set
  std::string BasicPass;
  int Timeout = 0;  // seconds per attempt; 0 or less: 60
  Logger Log;
  int RetryAttempts = 0;  // 0 or less: 5
  int RetryDelay = 0;     // seconds; kept, not used
};

struct TorrentAddOptions {
  bool Paused = false;
  bool Stopped = false;
  bool SkipChecking = false;
  std::string ContentLayout;
  std::string SavePath;
  std::string DownloadPath;
  std::string Category;
  std::string Tags;
  int64_t UpLimitKiB = 0;
  int64_t DlLimitKiB = 0;
  double RatioLimit = 0;
  int64_t SeedingTimeLimit = 0;
  std::string Rename;
  bool FirstLastPiecePrio = false;
  bool SequentialDownload = false;

  // The form fields of torrents/add for these options.
  std::map<std::string, std::string> Prepare() const;
};

struct TorrentListOptions {
  std::string Filter;
  std::string Category;
  std::string Tag;
  std::string Sort;
  bool Reverse = false;
  int Limit = 0;
  int Offset = 0;
  std::vector<std::string> Hashes;
  bool IncludeTrackers = false;
};

// A parsed version: major[.minor[.patch]] with an optional leading "v", "-pre-release" and
// "+build". Missing parts count as 0; a pre-release sorts before its release.
struct Version {
  int64_t major = 0, minor = 0, patch = 0;
  std::string prerelease;
  static std::optional<Version> Parse(std::string_view text);
  int Compare(const Version& other) const;
};

class Client {
 public:
  explicit Client(Config cfg);

  // The client's HTTP client: callers may send their own requests with the same session and
  // may wrap its transport.
  HttpClient& GetHTTPClient() { return http_; }

  Result<void> LoginCtx(const Context& ctx);
  Result<std::vector<Torrent>> GetTorrentsCtx(const Context& ctx, const TorrentListOptions& options);
  Result<TorrentProperties> GetTorrentPropertiesCtx(const Context& ctx, const std::string& hash);
  Result<std::vector<TorrentTracker>> GetTorrentTrackersCtx(const Context& ctx, const std::string& hash);
  Result<TorrentAddResponse> AddTorrentFromFileCtx(const Context& ctx, const std::string& file_path,
                                                   const std::map<std::string, std::string>& options);
  // Sets "urls" in `options` (the caller's own map) to `url` before sending.
  Result<TorrentAddResponse> AddTorrentFromUrlCtx(const Context& ctx, const std::string& url,
                                                  std::map<std::string, std::string>& options);
  Result<void> RecheckCtx(const Context& ctx, const std::vector<std::string>& hashes);
  Result<std::string> ExportTorrentCtx(const Context& ctx, const std::string& hash);
  Result<std::string> GetWebAPIVersionCtx(const Context& ctx);

  // The URL of an endpoint under "<Host>/api/v2/" with the query fields sorted by key; the
  // endpoint "/" gives the API base URL itself.
  std::string BuildUrl(std::string_view endpoint, const std::map<std::string, std::string>& query = {}) const;
  // The filter name for the server's Web API version ("paused"/"stopped", "resumed"/"running").
  std::string TranslateFilter(const std::string& filter);

 private:
  Result<Version> GetApiVersion();
  Result<HttpResponse> RetryDo(const Context& ctx, HttpRequest request);
  Result<HttpResponse> Authenticated(const Context& ctx, HttpRequest request);
  Result<HttpResponse> Get(const Context& ctx, std::string_view endpoint,
                           const std::map<std::string, std::string>& query);
  Result<HttpResponse> PostForm(const Context& ctx, std::string_view endpoint,
                                const std::map<std::string, std::string>& form);
  Result<HttpResponse> PostFile(const Context& ctx, std::string_view endpoint, const std::string& file_path,
                                const std::map<std::string, std::string>& form);
  void AddBasicAuth(HttpRequest& request) const;
  void Logf(const std::string& line) const {
    if (cfg_.Log) cfg_.Log(line);
  }

  Config cfg_;
  HttpClient http_;
  Duration timeout_{};
  int retry_attempts_ = 0;
  Duration retry_delay_{};
  std::atomic<std::shared_ptr<const Version>> version_;
};

std::unique_ptr<Client> NewClient(Config cfg);

// 16 characters drawn uniformly from the 62 ASCII letters and digits.
std::string GenerateTorrentName();

}  // namespace strev::qbittorrent
