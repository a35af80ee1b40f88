// API-key expiry guidance: some trackers report in a response header when the API key that
// made the request will expire. The guidance remembers, per key, what the tracker last
// reported and turns it into advice through the tracker's message function.
//
// One guidance object is shared by every copy of the tracker's policies, so what an upload
// observes the preflight sees. Keys are never stored, only their SHA-256 digests. `mu`
// guards the observations alone; the message function runs without it, so it may call back
// into the guidance, and it must tolerate concurrent calls.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/time.h"

namespace strev::trackers {

// What the last response said about a key's expiry.
struct APIKeyExpiry {
  bool Reported = false;            // the response carried the header, even with an unreadable value
  std::optional<Time> ExpiresAt;    // absent when the header was missing or did not parse
  friend bool operator==(const APIKeyExpiry&, const APIKeyExpiry&) = default;
};

// Response headers: each name with its values in order. Names are matched without regard to
// letter case.
using ResponseHeaders = std::map<std::string, std::vector<std::string>>;

class APIKeyGuidance {
 public:
  APIKeyGuidance() = default;
  APIKeyGuidance(std::string header, std::function<std::string(const APIKeyExpiry& expiry, Time now)> message)
      : Header(std::move(header)), Message(std::move(message)) {}
  APIKeyGuidance(const APIKeyGuidance&) = delete;
  APIKeyGuidance& operator=(const APIKeyGuidance&) = delete;

  // The response header that carries the expiry. Set before the object is shared.
  std::string Header;
  // The advice for an observed expiry; an empty text means no advice. Set before sharing.
  std::function<std::string(const APIKeyExpiry& expiry, Time now)> Message;

  // Records what one response said about the key (trimmed): whether the header was present
  // and, when its first value (trimmed) reads as an RFC 3339 date-time, the instant. Replaces
  // the key's earlier observation. Does nothing for a blank key or a status of 0 or less
  // (callers pass 0 and no headers before any response has arrived).
  void Observe(std::string_view key, const ResponseHeaders* headers, int status);

  // Message of the key's last observation, called without the lock; empty for a key never
  // observed (the message function is then not called) or without a message function.
  std::string Guidance(std::string_view key, Time now) const;

 private:
  mutable std::mutex mu_;
  std::map<Sha256Digest, APIKeyExpiry> expiries_;  // guarded by mu_
};

}  // namespace strev::trackers
