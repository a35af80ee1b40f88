// The settings every HTTP client of the tracker and image-host code starts from, and the one
// way such a client sends a request (`Do`).
//
// A Client here is the configuration a request layer is built with: which transport carries
// the requests, how redirects are handled, which cookie jar is used and how long one request
// may take in all. The parts are shared handles: a copied client shares its transport, redirect
// policy and jar with the original, and only the timeout is its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/time.h"

namespace strev::httpclient {

// Every client gets this overall request timeout unless its caller asks for another.
inline constexpr Duration kDefaultTimeout = std::chrono::seconds(45);
// Redirects the default policy follows before it gives up.
inline constexpr int kMaxRedirects = 10;

struct Request {
  std::string Method = "GET";
  std::string URL;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  // The most body bytes kept of the answer; 0 keeps everything. A longer body is cut to this
  // length, the rest is not read, and the answer says so (BodyTruncated).
  size_t MaxBodyBytes = 0;
};

struct Response {
  int Status = 0;
  std::string URL;  // the URL that gave this answer
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  bool BodyTruncated = false;

  // The first header of that name (letter case ignored), or "".
  std::string Header(std::string_view name) const;
};

// The connection layer that carries requests. A client without one uses the libcurl transport.
class Transport {
 public:
  virtual ~Transport() = default;
  // Sends one request and reads its whole answer without following redirects. The context
  // bounds the exchange (cancellation and deadline); a failure before an answer is an error.
  virtual Result<Response> RoundTrip(const Context& ctx, const Request& request) = 0;
};

// Decides whether a redirect is followed. A client without one follows at most kMaxRedirects.
class RedirectPolicy {
 public:
  virtual ~RedirectPolicy() = default;
  // `next` is the request the redirect asks for; `via` the requests sent so far, oldest first.
  // An error stops the exchange with that error.
  virtual Result<void> Check(const Request& next, const std::vector<Request>& via) const = 0;
};

// Stores and supplies cookies. A client without one sends and keeps no cookies.
class CookieJar {
 public:
  virtual ~CookieJar() = default;
};

struct Client {
  std::shared_ptr<httpclient::Transport> Transport;            // null: the platform's default transport
  std::shared_ptr<httpclient::RedirectPolicy> CheckRedirect;   // null: the default redirect policy
  std::shared_ptr<httpclient::CookieJar> Jar;                  // null: no cookie jar
  Duration Timeout{};                                          // the whole request, redirects included
};

// A client with the default transport and redirect policy, no cookie jar and the given overall
// request timeout; a timeout of zero or less gives kDefaultTimeout.
Client New(Duration timeout);

// A copy of `client` (transport, redirect policy and jar shared), or a default client when
// none is given, with the given timeout; a timeout of zero or less gives kDefaultTimeout, so no
// client ever waits without bound.
Client CloneWithTimeout(const Client* client, Duration timeout);

// The libcurl transport (HTTP and HTTPS only, proxies from the usual environment variables,
// certificates verified). One shared instance serves every client without a transport.
std::shared_ptr<Transport> DefaultTransport();

// Sends the request through the client: its timeout bounds the whole exchange, redirects
// included; 301, 302, 303, 307 and 308 answers with a Location are followed as the redirect
// policy allows (303, and 301/302 after a POST, continue as a GET without a body). When a
// redirect leaves the origin (scheme, host and port), the Authorization and Cookie headers are
// not sent on. Errors read "<METHOD> <url>: <cause>".
Result<Response> Do(const Context& ctx, const Client& client, Request request);

// The parts of an absolute http or https URL: scheme and host lower-cased, the port explicit
// (the scheme's default when the URL names none). Fails for anything else.
struct URLParts {
  std::string Scheme;
  std::string Host;
  int Port = 0;
  std::string Path;
  std::string Query;
};
Result<URLParts> ParseURL(std::string_view url);
// The reference resolved against the base (RFC 3986).
Result<std::string> ResolveURL(std::string_view base, std::string_view reference);
// The URL with its query replaced entirely by `query` (already encoded; empty removes it).
Result<std::string> WithQuery(std::string_view url, std::string_view query);
// Form encoding of one key or value: unreserved characters stay, space becomes "+", every
// other byte "%XX".
std::string QueryEscape(std::string_view text);
// True for the loopback hosts "127.0.0.1" (and all of 127.0.0.0/8), "::1" and "localhost".
bool IsLoopbackHost(std::string_view host);

}  // namespace strev::httpclient
