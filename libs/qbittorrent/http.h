// The HTTP layer under the qBittorrent Web API client: a request/answer pair, a replaceable
// round-tripper (libcurl by default), and a cookie store shared by every request of a client.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/time.h"

namespace strev::qbittorrent {

struct HttpRequest {
  std::string method;  // "GET", "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A whole answer: the body is read completely before the round-tripper returns, so a
// connection always goes back to the pool drained.
struct HttpResponse {
  int status = 0;
  std::string url;  // the URL of the final answer, after redirects
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (letter case ignored), or "".
  std::string Header(std::string_view name) const;
  std::vector<std::string> Headers(std::string_view name) const;
};

// Sends one request and returns its answer. A failure before an answer is an error carrying
// a RequestError payload; when the context ended, its cause is the context's error.
class RoundTripper {
 public:
  virtual ~RoundTripper() = default;
  virtual Result<HttpResponse> RoundTrip(const Context& ctx, const HttpRequest& request) = 0;
  // Drops idle pooled connections; the default has none.
  virtual void CloseIdleConnections() {}
};

struct TransportOptions {
  Duration timeout = std::chrono::seconds(60);  // one attempt, redirects and body included
  bool tls_skip_verify = false;
  bool follow_redirects = true;  // false: a redirect answer is returned as the answer
};

// The libcurl transport: proxies from the usual environment variables, connect time-out
// 30 s, TCP keep-alive 30 s, HTTP/2 when offered, at most 10 redirects (unless turned off),
// pooled connections.
std::shared_ptr<RoundTripper> NewCurlTransport(TransportOptions options);

// Cookies by host and path. Cookies of an answer are kept for the host that sent them and
// go with every later request to that host whose path lies under the cookie's path.
class CookieJar {
 public:
  void SetCookies(std::string_view url, const std::vector<std::string>& set_cookie_headers);
  // The "name=value; ..." header value for a request to `url`, or "".
  std::string CookieHeader(std::string_view url) const;
  bool HasCookies(std::string_view url) const { return !CookieHeader(url).empty(); }

 private:
  struct Cookie {
    std::string host, path, name, value;
  };
  mutable std::mutex mu_;  // guards cookies_
  std::vector<Cookie> cookies_;
};

// What GetHTTPClient hands out: the transport (callers may wrap it), the cookie store and
// the per-attempt time-out.
struct HttpClient {
  std::shared_ptr<RoundTripper> transport;
  std::shared_ptr<CookieJar> jar;
  Duration timeout{};

  // Sends through the transport with the jar's cookies and stores the answer's cookies.
  Result<HttpResponse> Do(const Context& ctx, HttpRequest request) const;
};

// Scheme, host and port of a URL ("" when it has none) and its path.
struct UrlParts {
  std::string scheme, host, port, path;
};
UrlParts ParseUrl(std::string_view url);

// Percent-encoding of one query or form component (space as "+").
std::string QueryEscape(std::string_view text);
// key=value pairs sorted by key and joined with "&".
std::string EncodeForm(const std::map<std::string, std::string>& fields);

}  // namespace strev::qbittorrent
