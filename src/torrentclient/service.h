// The torrent-client service: built once by the core from the configuration and the tracker
// registry, read-only afterwards, so its methods may run at the same time on different
// requests. Every destination set it hands out is a new map owned by the caller.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/application.h"
#include "api/logger.h"
#include "config/config.h"
#include "torrentclient/destinations.h"
#include "torrentclient/tracker_identification.h"

namespace strev::trackers {
class Registry;
}

namespace strev::torrentclient {

class Service {
 public:
  // An absent registry counts as an empty one, an absent logger as one that discards.
  // `live_test`, when given, makes every injection refused.
  static std::shared_ptr<Service> NewServiceWithRegistry(config::Config cfg, std::shared_ptr<api::Logger> logger,
                                                         std::shared_ptr<const trackers::Registry> registry,
                                                         std::shared_ptr<api::LiveTestPolicy> live_test = nullptr);

  const config::Config& Config() const { return cfg_; }
  api::Logger& Logger() const { return *logger_; }
  const TrackerPatterns& Patterns() const { return tracker_patterns_; }
  const std::vector<std::string>& TrackerPriority() const { return tracker_priority_; }
  const std::shared_ptr<api::LiveTestPolicy>& LiveTest() const { return live_test_; }

  // The per-tracker settings of a tracker name (trimmed, letter case ignored), or nullptr.
  const config::TrackerConfig* TrackerConfig(std::string_view tracker) const {
    return FindTrackerConfig(cfg_, tracker);
  }
  // The registry's priority with the configured preferred tracker moved to the front.
  std::vector<std::string> EffectiveTrackerPriority() const {
    return ApplyPreferredTrackerPriority(tracker_priority_, cfg_.Trackers.PreferredTracker);
  }
  InjectionDestinations ResolveInjectionDestinations(const api::ClientSubject& subject,
                                                     const api::TorrentResult& result) const {
    return torrentclient::ResolveInjectionDestinations(cfg_, subject, result);
  }

 private:
  Service() = default;

  std::shared_ptr<api::LiveTestPolicy> live_test_;
  config::Config cfg_;
  std::shared_ptr<api::Logger> logger_;
  TrackerPatterns tracker_patterns_;
  std::vector<std::string> tracker_priority_;
};

}  // namespace strev::torrentclient
