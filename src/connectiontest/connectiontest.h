// Connection tests of the settings screens: the frame that runs one probe under a 10-second
// budget with an HTTP client that never follows redirects, the shared request function and
// failure classifier that every probe of the system uses, and the built-in probes of TMDB,
// srrDB, Sonarr/Radarr and the torrent clients. A probe never changes anything remotely and
// never returns an error: its outcome is a snake_case result code and a whole-sentence message.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "httpclient/httpclient.h"

namespace strev::config {
struct Config;
}

namespace strev::connectiontest {

struct Outcome {
  std::string code;
  std::string message;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Headers as sent: a name may repeat.
using Headers = std::vector<std::pair<std::string, std::string>>;

// What a probe receives: the transport sends one request and returns its answer without
// following redirects; `Timeout` bounds each request.
using ProbeClient = httpclient::Client;
using Probe = std::function<Outcome(const Context& ctx, const ProbeClient& client)>;

inline constexpr size_t kResponseLimit = 1024 * 1024;

struct Options {
  // Replaceable for tests; the real services by default.
  std::string TMDBBaseURL = "https://api.themoviedb.org";
  std::string SrrDBBaseURL = "https://api.srrdb.com";
  // The transport of `Run`'s client; the default libcurl transport when null.
  std::shared_ptr<httpclient::Transport> Transport;
};

// Runs the probe under a 10-second deadline with a fresh client (10-second time-out, no
// redirects, no cookie store).
Outcome Run(const Context& ctx, const Probe& probe, const Options& options = {});

// Built-in probes: `kind` is "tmdb", "srrdb", "radarr", "sonarr" or "torrent_client"; `name`
// is a torrent client's name, or "0" to "3" for a Sonarr or Radarr instance.
Outcome Test(const Context& ctx, std::string_view kind, std::string_view name, const config::Config& config,
             const Options& options = {});

struct RequestResult {
  std::string body;
  std::string code;  // empty: the exchange succeeded
  std::string message;
};

// One exchange, judged: only 200 is accepted, its body (at most 1 MiB) classified for API
// errors, error pages, challenges and notices. "Accept: application/json" and
// "User-Agent: strev/connection-test" are added unless given.
RequestResult Request(const Context& ctx, const ProbeClient& client, std::string_view method, std::string_view url,
                      std::string_view body, const Headers& headers);
// Posts a login form; a 302 or 303 answer counts as accepted too.
Outcome SubmitLogin(const Context& ctx, const ProbeClient& client, std::string_view url,
                    const std::vector<std::pair<std::string, std::string>>& form);
// One "Cookie" header of the non-blank cookies, then "User-Agent: strev".
Headers CookieHeaders(const std::map<std::string, std::string>& cookies);
// A failed exchange: "timeout", "canceled", "tls_error" or "unreachable".
Outcome RequestFailure(const Context& ctx, const Error& err);
// Not empty, not the redaction placeholder, not a secret still encrypted.
bool CredentialPresent(std::string_view value);

// The verdict on an accepted body; an empty code when it shows no failure.
Outcome ClassifyBody(const Context& ctx, std::string_view body);

}  // namespace strev::connectiontest
