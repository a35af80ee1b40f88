// Sentinel errors of the qBittorrent Web API client. Every failure that stems from one of
// these wraps it, so callers test for them with Error::Is through any number of wraps.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace strev::qbittorrent {

inline const Error ErrQbitBadCredentials = Error::Sentinel("bad credentials");
inline const Error ErrQbitIPBanned =
    Error::Sentinel("User's IP is banned for too many failed login attempts");
inline const Error ErrQbitUnexpectedStatus = Error::Sentinel("unexpected status code");
inline const Error ErrQbitUnexpectedContentType = Error::Sentinel("unexpected Content-Type");
inline const Error ErrQbitNoTorrentURL = Error::Sentinel("no torrent URL provided");
inline const Error ErrQbitTorrentNotFound = Error::Sentinel("torrent not found");
inline const Error ErrQbitAddFailed = Error::Sentinel("torrent(s) failed to be added");

// Payload of the error that lists the failures of every attempt of one retried request
// ("All attempts fail:" and one "#n: ..." line per attempt). The attempt errors are also the
// error's causes, so sentinels inside them stay matchable.
struct WrappedErrors {
  std::vector<Error> errors;
};

// Payload of a network failure below the HTTP layer (a refused, reset or timed-out
// connection); the transport's RequestError carries it as its cause.
struct NetworkError {
  bool timeout = false;
};

// Payload of a failure before any answer arrived: the method, the URL and the cause, rendered
// as `Method "url": cause`. `timeout` tells a timed-out transfer from other transport failures,
// `connection` a closed, reset or refused connection.
struct RequestError {
  std::string op;
  std::string url;
  Error cause = Error::New("");
  bool timeout = false;
  bool connection = false;
};

}  // namespace strev::qbittorrent
