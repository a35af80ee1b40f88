#include "qbittorrent/client.h"

#include <fmt/format.h>

#include <charconv>
#include <fstream>
#include <random>
#include <sstream>

#include "base/strings.h"
#include "json/codec.h"

namespace strev::qbittorrent {

namespace {

std::string Base64(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  if (i < in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    if (i + 1 < in.size()) v |= uint8_t(in[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Joins path elements: empty and "." segments vanish, ".." removes its parent.
std::string CleanJoin(const std::vector<std::string_view>& elements) {
  std::vector<std::string_view> segments;
  for (auto element : elements) {
    for (auto seg : Split(element, "/")) {
      if (seg.empty() || seg == ".") continue;
      if (seg == "..") {
        if (!segments.empty()) segments.pop_back();
        continue;
      }
      segments.push_back(seg);
    }
  }
  std::string out;
  for (auto seg : segments) out += "/" + std::string(seg);
  return out.empty() ? "/" : out;
}

bool IsConnectionFailure(const Error& err) {
  if (auto* re = err.As<RequestError>(); re && re->connection) return true;
  const auto& text = err.message();
  for (std::string_view needle : {"unexpected EOF", "use of closed network connection", "broken pipe",
                                  "connection reset by peer", "connection refused"}) {
    if (text.find(needle) != std::string::npos) return true;
  }
  return false;
}

template <class T>
Result<T> DecodeBody(const std::string& body) {
  T out{};
  if (auto r = json::Unmarshal(body, out); !r) return std::unexpected(Wrap(r.error(), "could not unmarshal body"));
  return out;
}

Result<TorrentAddResponse> JudgeAdd(const HttpResponse& answer, std::string_view kind, std::string_view subject) {
  switch (answer.status) {
    case 200:
    case 202:
    case 204: {
      auto type = answer.Header("Content-Type");
      if (HasPrefix(type, "application/json")) return DecodeBody<TorrentAddResponse>(answer.body);
      if (HasPrefix(type, "text/plain")) return TorrentAddResponse{.SuccessCount = 1};
      return std::unexpected(Wrapf(ErrQbitUnexpectedContentType,
                                   "could not add torrent: {}: {} | unexpected content-type: {}", kind, subject, type));
    }
    case 409:
      return std::unexpected(
          Wrapf(ErrQbitAddFailed, "could not add torrent: {}: {} | conflicts detected", kind, subject));
    case 415:
      return std::unexpected(
          Wrapf(ErrQbitAddFailed, "could not add torrent: {}: {} | torrent file not valid", kind, subject));
    default:
      return std::unexpected(Wrapf(ErrQbitUnexpectedStatus, "could not add torrent: {}: {} | unexpected status code: {}",
                                   kind, subject, answer.status));
  }
}

std::string ListText(const std::vector<std::string>& items) { return "[" + Join(items, " ") + "]"; }

}  // namespace

std::string GenerateTorrentName() {
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, kChars.size() - 1);
  std::string out(16, ' ');
  for (auto& c : out) c = kChars[pick(rng)];
  return out;
}

std::map<std::string, std::string> TorrentAddOptions::Prepare() const {
  std::map<std::string, std::string> f;
  bool stop = Paused || Stopped;
  f["paused"] = stop ? "true" : "false";
  f["stopped"] = stop ? "true" : "false";
  if (SkipChecking) f["skip_checking"] = "true";
  if (ContentLayout == "Subfolder") {
    f["root_folder"] = "true";
    f["contentLayout"] = "Subfolder";
  } else if (ContentLayout == "NoSubfolder") {
    f["root_folder"] = "false";
    f["contentLayout"] = "NoSubfolder";
  }
  if (!SavePath.empty()) {
    f["savepath"] = SavePath;
    f["autoTMM"] = "false";
  }
  if (!DownloadPath.empty()) {
    f["downloadPath"] = DownloadPath;
    f["useDownloadPath"] = "true";
    f["autoTMM"] = "false";
  }
  if (!Category.empty()) f["category"] = Category;
  if (!Tags.empty()) f["tags"] = Tags;
  if (UpLimitKiB > 0) f["upLimit"] = std::to_string(UpLimitKiB * 1024);
  if (DlLimitKiB > 0) f["dlLimit"] = std::to_string(DlLimitKiB * 1024);
  if (RatioLimit > 0) f["ratioLimit"] = fmt::format("{:.2f}", RatioLimit);
  if (SeedingTimeLimit > 0) f["seedingTimeLimit"] = std::to_string(SeedingTimeLimit);
  if (!Rename.empty()) f["rename"] = Rename;
  f["firstLastPiecePrio"] = FirstLastPiecePrio ? "true" : "false";
  if (SequentialDownload) f["sequentialDownload"] = "true";
  return f;
}

std::optional<Version> Version::Parse(std::string_view text) {
  auto s = text;
  if (HasPrefix(s, "v")) s.remove_prefix(1);
  if (auto plus = s.find('+'); plus != std::string_view::npos) {
    if (plus + 1 == s.size()) return std::nullopt;
    s = s.substr(0, plus);
  }
  Version v;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    v.prerelease = std::string(s.substr(dash + 1));
    if (v.prerelease.empty()) return std::nullopt;
    s = s.substr(0, dash);
  }
  auto parts = Split(s, ".");
  if (parts.empty() || parts.size() > 3) return std::nullopt;
  int64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < parts.size(); ++i) {
    auto p = parts[i];
    if (p.empty()) return std::nullopt;
    auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), *fields[i]);
    if (ec != std::errc{} || ptr != p.data() + p.size()) return std::nullopt;
  }
  return v;
}

int Version::Compare(const Version& o) const {
  if (major != o.major) return major < o.major ? -1 : 1;
  if (minor != o.minor) return minor < o.minor ? -1 : 1;
  if (patch != o.patch) return patch < o.patch ? -1 : 1;
  if (prerelease == o.prerelease) return 0;
  if (prerelease.empty()) return 1;
  if (o.prerelease.empty()) return -1;
  return prerelease < o.prerelease ? -1 : 1;
}

Client::Client(Config cfg) : cfg_(std::move(cfg)) {
  timeout_ = cfg_.Timeout > 0 ? Duration(std::chrono::seconds(cfg_.Timeout)) : Duration(std::chrono::seconds(60));
  retry_attempts_ = cfg_.RetryAttempts > 0 ? cfg_.RetryAttempts : 5;
  retry_delay_ = std::chrono::seconds(cfg_.RetryDelay);
  http_.transport = NewCurlTransport({.timeout = timeout_, .tls_skip_verify = cfg_.TLSSkipVerify});
  http_.jar = std::make_shared<CookieJar>();
  http_.timeout = timeout_;
}

std::unique_ptr<Client> NewClient(Config cfg) { return std::make_unique<Client>(std::move(cfg)); }

std::string Client::BuildUrl(std::string_view endpoint, const std::map<std::string, std::string>& query) const {
  auto host = std::string_view(cfg_.Host);
  std::string_view prefix = host, base_path;
  if (auto scheme = host.find("://"); scheme != std::string_view::npos) {
    auto slash = host.find('/', scheme + 3);
    if (slash != std::string_view::npos) {
      prefix = host.substr(0, slash);
      base_path = host.substr(slash);
    }
  }
  auto url = std::string(prefix) + CleanJoin({base_path, "api/v2", endpoint});
  if (HasSuffix(endpoint, "/") && !HasSuffix(url, "/")) url += "/";
  if (!query.empty()) url += "?" + EncodeForm(query);
  return url;
}

void Client::AddBasicAuth(HttpRequest& request) const {
  if (!cfg_.BasicUser.empty() && !cfg_.BasicPass.empty()) {
    request.headers.emplace_back("Authorization", "Basic " + Base64(cfg_.BasicUser + ":" + cfg_.BasicPass));
  }
}

Result<void> Client::LoginCtx(const Context& ctx) {
  if (!cfg_.APIKey.empty() || (cfg_.Username.empty() && cfg_.Password.empty())) return {};
  HttpRequest request{.method = "POST", .url = BuildUrl("auth/login")};
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = EncodeForm({{"username", cfg_.Username}, {"password", cfg_.Password}});
  AddBasicAuth(request);
  auto answer = http_.Do(ctx, std::move(request));
  if (!answer) return std::unexpected(Wrap(answer.error(), "login error"));
  switch (answer->status) {
    case 200:
    case 204: {
      if (answer->body == "Fails.") return std::unexpected(ErrQbitBadCredentials);
      auto cookies = answer->Headers("Set-Cookie");
      if (!cookies.empty()) {
        http_.jar->SetCookies(BuildUrl("/"), cookies);
      } else if (answer->body != "Ok." && !(answer->status == 204 && answer->body.empty())) {
        // A server that answers 204 with no body accepted the login without a cookie
        // round trip of its own (newer Web API versions answer so).
        return std::unexpected(ErrQbitBadCredentials);
      }
      Logf(fmt::format("logged into client: {}", cfg_.Host));
      return {};
    }
    case 401:
      return std::unexpected(ErrQbitBadCredentials);
    case 403:
      return std::unexpected(ErrQbitIPBanned);
    default:
      return std::unexpected(Wrapf(ErrQbitUnexpectedStatus, "login error; status code: {}", answer->status));
  }
}

Result<HttpResponse> Client::RetryDo(const Context& ctx, HttpRequest request) {
  std::vector<Error> failures;
  auto fail = [&](Error last) -> Error {
    failures.push_back(std::move(last));
    std::string text = "All attempts fail:";
    for (size_t i = 0; i < failures.size(); ++i) text += fmt::format("\n#{}: {}", i + 1, failures[i].message());
    auto list = Error::Typed(WrappedErrors{failures}, std::move(text), failures);
    return Wrap(list, "error making request");
  };
  std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < retry_attempts_; ++attempt) {
    auto answer = http_.Do(ctx, request);
    std::optional<Error> failure;
    if (!answer) {
      const auto& err = answer.error();
      if (err.Is(ErrCanceled) || err.Is(ErrDeadlineExceeded)) return std::unexpected(fail(err));
      if (IsConnectionFailure(err)) http_.transport->CloseIdleConnections();
      failure = err;
    } else if (answer->status == 403) {
      if (!cfg_.APIKey.empty()) return answer;
      auto login = LoginCtx(ctx);
      failure = login ? Error::New("qbit re-login") : Wrap(login.error(), "qbit re-login failed");
    } else if (answer->status < 500) {
      return answer;
    } else {
      return std::unexpected(fail(Errorf("unrecoverable status: {}", answer->status)));
    }
    Logf(fmt::format("{}: attempt {} - {}\n", Quote(failure->message()), attempt, request.url));
    failures.push_back(*failure);
    if (attempt + 1 < retry_attempts_) {
      std::uniform_int_distribution<int64_t> jitter(0, 999'999'999);
      auto pause = std::chrono::milliseconds(100) * (int64_t{1} << std::min(attempt, 20)) +
                   std::chrono::nanoseconds(jitter(rng));
      // The pause is not cut short by cancellation: the next attempt then fails at once.
      (void)Context::Background().Sleep(std::chrono::duration_cast<Duration>(pause));
    }
  }
  auto last = failures.back();
  failures.pop_back();
  return std::unexpected(fail(last));
}

Result<HttpResponse> Client::Authenticated(const Context& ctx, HttpRequest request) {
  AddBasicAuth(request);
  if (!cfg_.APIKey.empty()) {
    std::erase_if(request.headers, [](const auto& h) { return EqualFold(h.first, "Authorization"); });
    request.headers.emplace_back("Authorization", "Bearer " + cfg_.APIKey);
  } else if (!http_.jar->HasCookies(BuildUrl("/"))) {
    if (auto login = LoginCtx(ctx); !login) return std::unexpected(Wrap(login.error(), "qbit re-login failed"));
  }
  return RetryDo(ctx, std::move(request));
}

Result<HttpResponse> Client::Get(const Context& ctx, std::string_view endpoint,
                                 const std::map<std::string, std::string>& query) {
  HttpRequest request{.method = "GET", .url = BuildUrl(endpoint, query)};
  auto url = request.url;
  auto answer = Authenticated(ctx, std::move(request));
  if (!answer) return std::unexpected(Wrapf(answer.error(), "error making get request: {}", url));
  return answer;
}

Result<HttpResponse> Client::PostForm(const Context& ctx, std::string_view endpoint,
                                      const std::map<std::string, std::string>& form) {
  HttpRequest request{.method = "POST", .url = BuildUrl(endpoint)};
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = EncodeForm(form);
  auto url = request.url;
  auto answer = Authenticated(ctx, std::move(request));
  if (!answer) return std::unexpected(Wrapf(answer.error(), "error making post request: {}", url));
  return answer;
}

Result<HttpResponse> Client::PostFile(const Context& ctx, std::string_view endpoint, const std::string& file_path,
                                      const std::map<std::string, std::string>& form) {
  std::ifstream in(file_path, std::ios::binary);
  if (!in) return std::unexpected(Errorf("error opening file {}: no such file or unreadable", file_path));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::unexpected(Errorf("error copy file contents to writer: read {}", file_path));
  auto boundary = GenerateTorrentName() + GenerateTorrentName();
  std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"torrents\"; filename=\"" +
                     GenerateTorrentName() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes.str() +
                     "\r\n";
  for (const auto& [k, v] : form) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  HttpRequest request{.method = "POST", .url = BuildUrl(endpoint)};
  request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  request.body = std::move(body);
  auto answer = Authenticated(ctx, std::move(request));
  if (!answer) return std::unexpected(Wrap(answer.error(), "error making post file request"));
  return answer;
}

Result<std::vector<Torrent>> Client::GetTorrentsCtx(const Context& ctx, const TorrentListOptions& o) {
  std::map<std::string, std::string> q;
  if (o.Reverse) q["reverse"] = "true";
  if (o.Limit > 0) q["limit"] = std::to_string(o.Limit);
  if (o.Offset > 0) q["offset"] = std::to_string(o.Offset);
  if (!o.Sort.empty()) q["sort"] = o.Sort;
  if (!o.Filter.empty()) q["filter"] = TranslateFilter(o.Filter);
  if (!o.Category.empty()) q["category"] = o.Category;
  if (!o.Tag.empty()) q["tag"] = o.Tag;
  if (!o.Hashes.empty()) q["hashes"] = Join(o.Hashes, "|");
  if (o.IncludeTrackers) q["includeTrackers"] = "true";
  auto answer = Get(ctx, "torrents/info", q);
  if (!answer) return std::unexpected(Wrap(answer.error(), "get torrents error"));
  if (answer->status != 200) {
    return std::unexpected(Wrapf(ErrQbitUnexpectedStatus, "could not get torrents; status code: {}", answer->status));
  }
  return DecodeBody<std::vector<Torrent>>(answer->body);
}

Result<TorrentProperties> Client::GetTorrentPropertiesCtx(const Context& ctx, const std::string& hash) {
  auto answer = Get(ctx, "torrents/properties", {{"hash", hash}});
  if (!answer) return std::unexpected(Wrap(answer.error(), "could not get torrent properties"));
  if (answer->status == 200) return DecodeBody<TorrentProperties>(answer->body);
  if (answer->status == 404) {
    return std::unexpected(Wrapf(ErrQbitTorrentNotFound,
                                 "could not get torrent properties; torrent hash '{}' was not found", hash));
  }
  return std::unexpected(
      Wrapf(ErrQbitUnexpectedStatus, "could not get torrent properties; status code: {}", answer->status));
}

Result<std::vector<TorrentTracker>> Client::GetTorrentTrackersCtx(const Context& ctx, const std::string& hash) {
  auto answer = Get(ctx, "torrents/trackers", {{"hash", hash}});
  if (!answer) return std::unexpected(Wrapf(answer.error(), "could not get torrent trackers for hash: {}", hash));
  if (answer->status == 200) return DecodeBody<std::vector<TorrentTracker>>(answer->body);
  if (answer->status == 403 || answer->status == 404) return std::vector<TorrentTracker>{};
  return std::unexpected(
      Wrapf(ErrQbitUnexpectedStatus, "could not get torrent trackers; status code: {}", answer->status));
}

Result<TorrentAddResponse> Client::AddTorrentFromFileCtx(const Context& ctx, const std::string& file_path,
                                                         const std::map<std::string, std::string>& options) {
  auto answer = PostFile(ctx, "torrents/add", file_path, options);
  if (!answer) return std::unexpected(Wrapf(answer.error(), "could not add torrent; filePath: {}", file_path));
  return JudgeAdd(*answer, "file", file_path);
}

Result<TorrentAddResponse> Client::AddTorrentFromUrlCtx(const Context& ctx, const std::string& url,
                                                        std::map<std::string, std::string>& options) {
  if (url.empty()) return std::unexpected(ErrQbitNoTorrentURL);
  options["urls"] = url;
  auto answer = PostForm(ctx, "torrents/add", options);
  if (!answer) return std::unexpected(Wrapf(answer.error(), "could not add torrent; url: {}", url));
  return JudgeAdd(*answer, "url", url);
}

Result<void> Client::RecheckCtx(const Context& ctx, const std::vector<std::string>& hashes) {
  auto answer = PostForm(ctx, "torrents/recheck", {{"hashes", Join(hashes, "|")}});
  if (!answer) {
    return std::unexpected(Wrapf(answer.error(), "could not recheck torrents; hashes: {}", ListText(hashes)));
  }
  if (answer->status == 200 || answer->status == 204) return {};
  return std::unexpected(Wrapf(ErrQbitUnexpectedStatus, "could not recheck torrents; hashes: {} | status code: {}",
                               ListText(hashes), answer->status));
}

Result<std::string> Client::ExportTorrentCtx(const Context& ctx, const std::string& hash) {
  auto answer = Get(ctx, "torrents/export", {{"hash", hash}});
  if (!answer) return std::unexpected(Wrap(answer.error(), "could not get export"));
  if (answer->status == 200 || answer->status == 204) return std::move(answer->body);
  if (answer->status == 404) {
    return std::unexpected(Wrapf(ErrQbitTorrentNotFound, "could not get export; torrent hash not found: {}", hash));
  }
  return std::unexpected(Wrapf(ErrQbitUnexpectedStatus, "could not get export; torrent hash: {} | status code: {}",
                               hash, answer->status));
}

Result<std::string> Client::GetWebAPIVersionCtx(const Context& ctx) {
  auto answer = Get(ctx, "app/webapiVersion", {});
  if (!answer) return std::unexpected(Wrap(answer.error(), "could not get webapi version"));
  if (answer->status != 200) {
    return std::unexpected(
        Wrapf(ErrQbitUnexpectedStatus, "could not get webapi version; status code: {}", answer->status));
  }
  if (auto v = Version::Parse(answer->body)) version_.store(std::make_shared<const Version>(*v));
  return std::move(answer->body);
}

Result<Version> Client::GetApiVersion() {
  if (auto cached = version_.load()) return *cached;
  auto text = GetWebAPIVersionCtx(Context::Background());
  if (!text) return std::unexpected(Wrap(text.error(), "could not get webapi version"));
  Logf(fmt::format("webapi version: {}", *text));
  auto cached = version_.load();
  if (!cached) return std::unexpected(Errorf("could not parse webapi version {}", Quote(*text)));
  return *cached;
}

std::string Client::TranslateFilter(const std::string& filter) {
  bool stopped = filter == "paused" || filter == "stopped";
  bool running = filter == "resumed" || filter == "running";
  if (!stopped && !running) return filter;
  auto version = GetApiVersion();
  if (!version) return filter;
  bool newer = version->Compare(Version{4, 6, 0, ""}) >= 0;
  if (stopped) return newer ? "stopped" : "paused";
  return newer ? "running" : "resumed";
}

}  // namespace strev::qbittorrent
