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
#include "api/service_ports.h"
#include "config/config.h"
#include "torrentclient/destinations.h"
#include "torrentclient/installation_key.h"
#include "torrentclient/link_staging.h"
#include "torrentclient/reflink.h"
#include "torrentclient/selection.h"
#include "torrentclient/tracker_identification.h"

namespace strev::qbittorrent {
class RoundTripper;
class Client;
struct HttpClient;
}  // namespace strev::qbittorrent
namespace strev::trackers {
class Registry;
}

namespace strev::torrentclient {

// A client type that injection does not handle; matched by identity.
inline const Error ErrNotImplemented = Error::Sentinel("not implemented");

// What the search of one client gives: the validated matches and the client's result.
struct ClientSearchOutcome {
  std::vector<api::TorrentMatch> matches;
  api::ClientSearchResult result;
};

class Service final : public api::ClientService {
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

  // ---- The client port ----

  // Sends the torrent to every destination client in byte order of their names: a copy into
  // a watch folder, or an add request to qBittorrent. With VerifyInjection set, a failure
  // after some destination received the torrent wraps api's ErrExternalEffectOutcomeUnknown.
  Result<void> Inject(Context& ctx, const api::ClientSubject& subject, const api::TorrentResult& result) override;
  // HMAC-SHA-256, under the installation key, of the canonical form of every enabled
  // destination's effective settings; api's ErrNoClientInjectionDestination when none.
  Result<api::WorkflowFingerprint> InjectionDestinationFingerprint(const api::ClientSubject& subject,
                                                                   const api::TorrentResult& result) override;
  // Looks through the search clients, one after another, for torrents that hold the
  // subject's source; finding nothing is no error. A client that refuses the login is passed
  // over with a warning. A forced recheck is refused under the live-test policy.
  Result<api::ClientSearchResult> SearchPathedTorrents(Context& ctx, const api::ClientSubject& subject) override;

  // ---- Parts of a search, exposed for their own callers and tests ----

  // The lookup of a requested info hash (already normalised in `subject`): (found, result).
  Result<std::pair<bool, api::ClientSearchResult>> SearchRequestedTorrent(const Context& ctx,
                                                                          const api::ClientSubject& subject) const;
  // One client: list (every torrent, page by page, or the proxy's term search), keep the
  // torrents whose name (or hash) fits, identify their trackers and validate them. Errors
  // never show the client's address; a refused login wraps ErrSearchClientLogin.
  Result<ClientSearchOutcome> SearchQbitClient(const Context& ctx, const std::string& name,
                                               const config::TorrentClientConfig& client,
                                               const api::ClientSubject& subject) const;
  // Proves the matches against the source and keeps the usable torrents (see selection.h).
  // `verified` maps normalised hashes to the client's own verdict on the data.
  Result<TorrentSelection> SelectValidTorrent(const Context& ctx, const std::vector<api::TorrentMatch>& matches,
                                              const std::map<std::string, bool>& verified, qbittorrent::Client* web,
                                              const qbittorrent::HttpClient* http,
                                              const TorrentSelectionInput& input) const;

  // ---- Parts of an injection, exposed for their own callers and tests ----

  Result<void> WaitInjectDelay(const Context& ctx, std::string_view tracker) const;
  Result<void> InjectWatchFolder(const Context& ctx, const std::string& name, const std::string& watch_folder,
                                 const std::string& torrent_path) const;
  Result<void> InjectQbit(const Context& ctx, const std::string& name, const config::TorrentClientConfig& client,
                          const api::ClientSubject& subject, const api::TorrentResult& result) const;
  Result<LinkStagingResult> PrepareLinkStaging(const Context& ctx, const std::string& name,
                                               const config::TorrentClientConfig& client,
                                               const api::ClientSubject& subject,
                                               const api::TorrentResult& result) const;
  // The directory name of a tracker below a linked folder: its "link_dir_name", else its key
  // as configured, else the name itself; "UNKNOWN" for a blank name.
  std::string TrackerLinkDirName(std::string_view tracker) const;

  // ---- Replaceable parts (set before the service is shared) ----

  // The block-clone function of link staging.
  void SetReflink(ReflinkFunc reflink) { reflink_ = std::move(reflink); }
  // The file holding the installation key; by default beside the configured database.
  void SetInstallationKeyPath(std::string path) { key_ = std::make_shared<InstallationKey>(std::move(path)); }
  // The transport under every qBittorrent client that injection builds (the login check is
  // installed on top of it); by default each client's own.
  void SetQbitTransport(std::shared_ptr<qbittorrent::RoundTripper> transport) { qbit_transport_ = std::move(transport); }
  // Readback polling of verified injections (250 ms and 5 s by default).
  // Status polling of a forced recheck (2 s by default).
  void SetRecheckPoll(Duration poll) { recheck_poll_ = poll; }
  void SetReadbackTiming(Duration poll, Duration wait) {
    readback_poll_ = poll;
    readback_wait_ = wait;
  }

 private:
  Service() = default;
  Result<void> InjectDestinations(const Context& ctx, const api::ClientSubject& subject,
                                  const api::TorrentResult& result, bool& injected);

  std::shared_ptr<api::LiveTestPolicy> live_test_;
  config::Config cfg_;
  std::shared_ptr<api::Logger> logger_;
  TrackerPatterns tracker_patterns_;
  std::vector<std::string> tracker_priority_;
  ReflinkFunc reflink_ = ReflinkFile;
  std::shared_ptr<InstallationKey> key_;
  std::shared_ptr<qbittorrent::RoundTripper> qbit_transport_;
  Duration readback_poll_ = std::chrono::milliseconds(250);
  Duration readback_wait_ = std::chrono::seconds(5);
  Duration recheck_poll_ = std::chrono::seconds(2);
};

}  // namespace strev::torrentclient
