// The settings every HTTP client of the tracker and image-host code starts from.
//
// A Client here is the configuration a request layer is built with: which transport carries
// the requests, how redirects are handled, which cookie jar is used and how long one request
// may take in all. The parts are shared handles: a copied client shares its transport, redirect
// policy and jar with the original, and only the timeout is its own.
#pragma once

#include <chrono>
#include <memory>

#include "base/time.h"

namespace strev::httpclient {

// Every client gets this overall request timeout unless its caller asks for another.
inline constexpr Duration kDefaultTimeout = std::chrono::seconds(45);

// The connection layer that carries requests. A client without one uses the platform's
// default transport.
class Transport {
 public:
  virtual ~Transport() = default;
};

// Decides whether a redirect is followed. A client without one follows the default policy.
class RedirectPolicy {
 public:
  virtual ~RedirectPolicy() = default;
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

}  // namespace strev::httpclient
