// The safe connection test a tracker offers the settings screens, the two ready-made reducers
// of draft settings, and the snapshot and deletion of a tracker's stored authentication state.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/history.h"
#include "base/context.h"
#include "base/result.h"
#include "config/tracker_config.h"
#include "httpclient/httpclient.h"

namespace strev::trackers {

struct ConnectionProbeInput {
  config::TrackerConfig Config;
  // Cookie name to value; absent when none were read.
  std::optional<std::map<std::string, std::string>> Cookies;
};

struct ConnectionProbe {
  // Sends a safe test request to the tracker; empty when no safe test exists.
  std::function<api::ConnectionTestResult(const Context& ctx, const ConnectionProbeInput& input,
                                          const httpclient::Client& client)>
      Test;
  // Reduces the user's unsaved settings to the fields the test uses.
  std::function<config::TrackerConfig(const config::TrackerConfig& draft)> DraftConfig;
  bool StoredCookies = false;  // the test needs the tracker's stored cookies
  std::string UnverifiedReason;  // shown when Test is empty
  // Draft settings that carry a username or a password keep stored cookies unread.
  bool CredentialsOverrideCookies = false;
};

// Settings holding only the API key of `draft`.
config::TrackerConfig APIKeyProbeConfig(const config::TrackerConfig& draft);
// Settings holding only the username and password of `draft`.
config::TrackerConfig LoginProbeConfig(const config::TrackerConfig& draft);

// Captured authentication state of one tracker, put back by Restore.
class AuthStateSnapshot {
 public:
  virtual ~AuthStateSnapshot() = default;
  virtual Result<void> Restore(const Context& ctx) = 0;
};

// The session service takes a snapshot before it deletes a tracker's session and restores it
// when a later deletion step fails.
class AuthStateManager {
 public:
  virtual ~AuthStateManager() = default;
  virtual Result<std::unique_ptr<AuthStateSnapshot>> Snapshot(const Context& ctx, std::string_view tracker) = 0;
  virtual Result<void> Delete(const Context& ctx, std::string_view tracker) = 0;
};

}  // namespace strev::trackers
