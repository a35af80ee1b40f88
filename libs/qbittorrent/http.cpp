#include "qbittorrent/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/strings.h"
#include "qbittorrent/errors.h"

namespace strev::qbittorrent {

std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return v;
  }
  return "";
}

std::vector<std::string> HttpResponse::Headers(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) out.push_back(v);
  }
  return out;
}

UrlParts ParseUrl(std::string_view url) {
  UrlParts p;
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) {
    p.path = std::string(url);
    return p;
  }
  p.scheme = ToLower(url.substr(0, scheme_end));
  auto rest = url.substr(scheme_end + 3);
  auto path_start = rest.find_first_of("/?#");
  auto authority = rest.substr(0, path_start);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view hostport = authority;
  if (!hostport.empty() && hostport.front() == '[') {
    auto close = hostport.find(']');
    p.host = std::string(hostport.substr(0, close + 1));
    if (close + 1 < hostport.size() && hostport[close + 1] == ':') p.port = std::string(hostport.substr(close + 2));
  } else if (auto colon = hostport.rfind(':'); colon != std::string_view::npos) {
    p.host = std::string(hostport.substr(0, colon));
    p.port = std::string(hostport.substr(colon + 1));
  } else {
    p.host = std::string(hostport);
  }
  p.host = ToLower(p.host);
  if (path_start != std::string_view::npos) {
    auto path = rest.substr(path_start);
    path = path.substr(0, path.find_first_of("?#"));
    p.path = std::string(path);
  }
  if (p.path.empty()) p.path = "/";
  return p;
}

std::string QueryEscape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string EncodeForm(const std::map<std::string, std::string>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {  // std::map iterates sorted by key
    if (!out.empty()) out.push_back('&');
    out += QueryEscape(k) + "=" + QueryEscape(v);
  }
  return out;
}

void CookieJar::SetCookies(std::string_view url, const std::vector<std::string>& set_cookie_headers) {
  auto parts = ParseUrl(url);
  std::lock_guard lock(mu_);
  for (const auto& header : set_cookie_headers) {
    auto attrs = Split(header, ";");
    if (attrs.empty()) continue;
    auto pair = TrimSpace(attrs[0]);
    auto eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    Cookie c{parts.host, "/", std::string(TrimSpace(pair.substr(0, eq))), std::string(TrimSpace(pair.substr(eq + 1)))};
    bool expired = false;
    for (size_t i = 1; i < attrs.size(); ++i) {
      auto a = TrimSpace(attrs[i]);
      auto aeq = a.find('=');
      auto key = ToLower(TrimSpace(a.substr(0, aeq)));
      auto value = aeq == std::string_view::npos ? std::string_view{} : TrimSpace(a.substr(aeq + 1));
      if (key == "path" && HasPrefix(value, "/")) c.path = std::string(value);
      if (key == "max-age" && !value.empty() && (value[0] == '-' || value == "0")) expired = true;
    }
    std::erase_if(cookies_, [&](const Cookie& o) { return o.host == c.host && o.path == c.path && o.name == c.name; });
    if (!expired) cookies_.push_back(std::move(c));
  }
}

std::string CookieJar::CookieHeader(std::string_view url) const {
  auto parts = ParseUrl(url);
  std::lock_guard lock(mu_);
  std::string out;
  for (const auto& c : cookies_) {
    if (c.host != parts.host) continue;
    bool path_ok = c.path == "/" || parts.path == c.path ||
                   (HasPrefix(parts.path, c.path) &&
                    (c.path.back() == '/' || parts.path[c.path.size()] == '/'));
    if (!path_ok) continue;
    if (!out.empty()) out += "; ";
    out += c.name + "=" + c.value;
  }
  return out;
}

Result<HttpResponse> HttpClient::Do(const Context& ctx, HttpRequest request) const {
  if (jar) {
    auto cookies = jar->CookieHeader(request.url);
    if (!cookies.empty()) request.headers.emplace_back("Cookie", cookies);
  }
  auto answer = transport->RoundTrip(ctx, request);
  if (answer && jar) {
    jar->SetCookies(answer->url.empty() ? request.url : answer->url, answer->Headers("Set-Cookie"));
  }
  return answer;
}

namespace {

std::string MethodName(std::string_view m) {
  // Go-style method spelling in request-error texts ("Post", "Get").
  std::string out = ToLower(m);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

class CurlTransport final : public RoundTripper {
 public:
  explicit CurlTransport(TransportOptions options) : options_(options) {
    static CurlGlobal global;
  }
  ~CurlTransport() override { CloseIdleConnections(); }

  Result<HttpResponse> RoundTrip(const Context& ctx, const HttpRequest& request) override;

  void CloseIdleConnections() override {
    std::lock_guard lock(mu_);
    for (CURL* h : idle_) curl_easy_cleanup(h);
    idle_.clear();
  }

 private:
  CURL* Acquire() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        curl_easy_reset(h);
        return h;
      }
    }
    return curl_easy_init();
  }
  void Release(CURL* h) {
    std::lock_guard lock(mu_);
    if (idle_.size() < 10) {
      idle_.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }

  TransportOptions options_;
  std::mutex mu_;  // guards idle_
  std::vector<CURL*> idle_;
};

struct Transfer {
  HttpResponse* response;
  const Context* ctx;
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  static_cast<Transfer*>(user)->response->body.append(data, size * n);
  return size * n;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (HasPrefix(line, "HTTP/")) {
    // A new answer (after a redirect or a 100-continue): keep only the cookies seen so far.
    std::erase_if(t->response->headers, [](const auto& h) { return !EqualFold(h.first, "Set-Cookie"); });
    t->response->body.clear();
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response->headers.emplace_back(std::string(TrimSpace(line.substr(0, colon))),
                                      std::string(TrimSpace(line.substr(colon + 1))));
  }
  return size * n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->ctx->Done() ? 1 : 0;
}

Result<HttpResponse> CurlTransport::RoundTrip(const Context& ctx, const HttpRequest& request) {
  if (auto err = ctx.Err()) {
    RequestError re{MethodName(request.method), request.url, *err, err->Is(ErrDeadlineExceeded), false};
    auto text = fmt::format("{} {}: {}", re.op, Quote(re.url), err->message());
    return std::unexpected(Error::Typed(std::move(re), std::move(text), {*err}));
  }
  CURL* h = Acquire();
  if (h == nullptr) return std::unexpected(Error::New("curl: could not create a handle"));
  HttpResponse response;
  Transfer transfer{&response, &ctx};
  curl_slist* headers = nullptr;
  for (const auto& [k, v] : request.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip for small bodies

  auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(options_.timeout).count();
  bool deadline_caps = false;  // the context's deadline, not the transport's own, limits the transfer
  if (auto deadline = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
    deadline_caps = left < timeout;
    timeout = std::max<long long>(1, std::min<long long>(timeout, left));
  }
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTREDIR, CURL_REDIR_POST_301 | CURL_REDIR_POST_302 | CURL_REDIR_POST_303);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L);
  if (options_.tls_skip_verify) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

  CURLcode code = curl_easy_perform(h);
  curl_slist_free_all(headers);
  if (code != CURLE_OK) {
    curl_easy_cleanup(h);  // a failed handle may hold a broken connection
    RequestError re;
    // curl measures its own time: when the context's deadline set the limit, the transfer may
    // end a moment before the context notices. It is the deadline all the same.
    std::optional<Error> ended = ctx.Err();
    if (!ended && deadline_caps && code == CURLE_OPERATION_TIMEDOUT) ended = ErrDeadlineExceeded;
    if (auto err = ended) {
      re.op = MethodName(request.method);
      re.url = request.url;
      re.cause = *err;
      re.timeout = err->Is(ErrDeadlineExceeded);
      auto text = fmt::format("{} {}: {}", re.op, Quote(re.url), err->message());
      return std::unexpected(Error::Typed(std::move(re), std::move(text), {*err}));
    }
    re.op = MethodName(request.method);
    re.url = request.url;
    re.timeout = code == CURLE_OPERATION_TIMEDOUT;
    re.connection = code == CURLE_COULDNT_CONNECT || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR ||
                    code == CURLE_GOT_NOTHING || code == CURLE_PARTIAL_FILE;
    std::string cause_text = code == CURLE_COULDNT_CONNECT ? "connection refused" : curl_easy_strerror(code);
    if (code == CURLE_GOT_NOTHING || code == CURLE_PARTIAL_FILE) cause_text = "unexpected EOF";
    if (code == CURLE_SEND_ERROR) cause_text = "broken pipe";
    if (code == CURLE_RECV_ERROR) cause_text = "connection reset by peer";
    re.cause = Error::Typed(NetworkError{re.timeout}, cause_text);
    auto text = fmt::format("{} {}: {}", re.op, Quote(re.url), cause_text);
    auto cause = re.cause;
    return std::unexpected(Error::Typed(std::move(re), std::move(text), {cause}));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  response.status = static_cast<int>(status);
  response.url = effective ? effective : request.url;
  Release(h);
  return response;
}

}  // namespace

std::shared_ptr<RoundTripper> NewCurlTransport(TransportOptions options) {
  return std::make_shared<CurlTransport>(options);
}

}  // namespace strev::qbittorrent
