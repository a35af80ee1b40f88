// Errors of requests to a torrent client, made fit for logs, the web UI and stored failures:
// the kind of transport failure in plain words, every form of the client's address replaced
// by "[client endpoint]", secrets redacted. The given error stays the cause, so identity
// tests along the chain still work.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"

namespace strev::torrentclient {

inline constexpr std::string_view kClientEndpointMarker = "[client endpoint]";

// The sanitised error; `err` itself when nothing had to change.
Error SafeClientError(const Error& err, std::string_view endpoint);
std::optional<Error> SafeClientError(const std::optional<Error>& err, std::string_view endpoint);

}  // namespace strev::torrentclient
