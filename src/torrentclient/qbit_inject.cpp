// One torrent to one qBittorrent destination.
#include "torrentclient/qbit_inject.h"

#include <chrono>

#include "base/sentinels.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "pathing/filepath.h"
#include "pathing/pathing.h"
#include "qbittorrent/client.h"
#include "torrentclient/endpoint_errors.h"
#include "torrentclient/link_plan.h"
#include "torrentclient/login_transport.h"
#include "torrentclient/service.h"
#include "torrentclient/verification.h"

namespace strev::torrentclient {

namespace fp = pathing::filepath;

namespace {

constexpr auto kQbitInjectTimeout = std::chrono::seconds(30);
constexpr int kQbitInjectRetries = 1;

std::string Millis(Duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d + std::chrono::microseconds(500)).count();
  if (ms == 0) return "0s";
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  if (ms < 1000) return fmt::format("{}ms", ms);
  return fmt::format("{}.{:03}s", ms / 1000, ms % 1000);
}

void CleanupFailedLinkStaging(api::Logger& log, const std::string& name, std::string_view tracker,
                              const LinkStagingResult& staging) {
  if (!staging.Cleanup) return;
  if (auto cleaned = staging.Cleanup->Run(); !cleaned) {
    log.Warnf("clients: {} cleanup failed after qbit injection error tracker={}: {}", name, TrimSpace(tracker),
              cleaned.error().message());
    return;
  }
  log.Debugf("clients: {} cleaned staged links after qbit injection error tracker={}", name, TrimSpace(tracker));
}

// Whether an unstaged add finds the torrent's data exactly where the client will look: every
// file matched by path or name, each lying at the save path joined with its place in the
// torrent. Anything less is left to the client's own check.
bool UnstagedDataInPlace(const Context& ctx, const api::ClientSubject& subject, const api::TorrentResult& result) {
  if (IsBlank(result.Path)) return false;
  auto source = SourcePathForQbitSavePath(subject);
  if (!source) return false;
  auto plan = BuildTorrentLinkPlan(ctx, std::string(TrimSpace(result.Path)), subject);
  if (!plan) return false;
  auto parent = fp::Dir(*source);
  for (const auto& f : plan->files) {
    if (f.match == "unique_size") return false;
    if (fp::Clean(f.sourcePath) != fp::Join({parent, f.destRel})) return false;
  }
  return true;
}

}  // namespace

bool QbitAutomaticManagementEnabled(const std::vector<std::string>& paths, const api::ClientSubject& subject) {
  if (paths.empty()) return false;
  auto source = SourcePathForQbitSavePath(subject);
  if (!source) return false;
  auto parent = fp::Clean(fp::Dir(*source));
  for (const auto& entry : paths) {
    auto e = TrimSpace(entry);
    if (e.empty()) continue;
    if (pathing::IsWithinRoot(fp::Clean(e), parent)) return true;
  }
  return false;
}

Result<void> Service::InjectQbit(const Context& ctx, const std::string& name, const config::TorrentClientConfig& client,
                                 const api::ClientSubject& subject, const api::TorrentResult& result) const {
  auto base_url = std::string(TrimSpace(config::QbitHost(client)));
  auto inner = [&]() -> Result<void> {
    auto log = logging::FromContext(ctx, logger_);
    auto tracker = std::string(TrimSpace(result.Tracker));
    std::optional<QbitInjectionArtifact> artifact;
    if (result.VerifyInjection) {
      auto loaded = LoadQbitInjectionArtifact(result.Path);
      if (!loaded) return loaded.error();
      artifact = std::move(*loaded);
      artifact->poll = readback_poll_;
      artifact->wait = readback_wait_;
    }
    if (base_url.empty()) return Errorf("clients: {} qbit host is required", name);
    if (ctx.Done()) return Wrap(ctx.Err().value_or(ErrCanceled), "context canceled");

    bool proxy = config::UsesVantoProxy(client);
    // The proxy holds the client's session itself: the Web API client gets no credentials, so
    // that it never logs in on its own.
    qbittorrent::Client api_client(qbittorrent::Config{
        .Host = base_url,
        .Username = proxy ? std::string() : config::QbitUsername(client),
        .Password = proxy ? std::string() : config::QbitPassword(client),
        .TLSSkipVerify = config::QbitTLSSkipVerify(client),
        .Timeout = static_cast<int>(kQbitInjectTimeout.count()),
        .RetryAttempts = kQbitInjectRetries,
    });
    auto& http = api_client.GetHTTPClient();
    if (qbit_transport_) http.transport = qbit_transport_;
    InstallQbitLoginValidation(http);

    LinkStagingResult staging;
    if (!artifact) {
      auto staged = PrepareLinkStaging(ctx, name, client, subject, result);
      if (!staged) return staged.error();
      staging = std::move(*staged);
    }
    auto bounded = ctx.WithTimeout(kQbitInjectTimeout);
    log->Debugf("clients: connecting to qbit client={} timeout={} retries={}", name, Millis(kQbitInjectTimeout),
                kQbitInjectRetries);
    if (proxy) {
      log->Debugf("clients: using qbit proxy for client {}", name);
    } else if (auto in = api_client.LoginCtx(bounded); !in) {
      CleanupFailedLinkStaging(*log, name, tracker, staging);
      return Wrapf(in.error(), "clients: {} qbit login", name);
    } else {
      log->Debugf("clients: connected to qbit client {}", name);
    }

    if (artifact) {
      auto present = artifact->Installed(bounded, api_client);
      if (present && *present) return {};
      bounded.Cancel();
      auto staged = PrepareLinkStaging(ctx, name, client, subject, result);
      if (!staged) return staged.error();
      staging = std::move(*staged);
      bounded = ctx.WithTimeout(kQbitInjectTimeout);
      if (!proxy) {
        if (auto in = api_client.LoginCtx(bounded); !in) return Wrapf(in.error(), "clients: {} qbit login", name);
      }
    }

    log->Debugf("clients: preparing qbit add options client={} tracker={} cross_seed={}", name, tracker,
                result.CrossSeed);
    auto started = std::chrono::steady_clock::now();
    qbittorrent::TorrentAddOptions options;
    bool auto_tmm = !staging.Linked && QbitAutomaticManagementEnabled(client.AutomaticManagementPaths, subject);
    // The client skips its hash check only when the data is known to be whole and in place.
    if (staging.Linked) {
      options.SkipChecking = staging.FilesMatchedByName;
    } else if (!auto_tmm) {
      options.SkipChecking = UnstagedDataInPlace(ctx, subject, result);
    }
    if (staging.Linked) {
      options.SavePath = staging.SavePath;
      log->Debugf("clients: qbit link staging selected client={} tracker={} files={} layout_validated={} save_path={}",
                  name, tracker, staging.Files, staging.LayoutValidated, staging.SavePath);
    } else {
      auto save = QbitSavePathForSource(client.LocalPath, client.RemotePath, subject);
      if (!save) return Wrapf(save.error(), "clients: {} resolve qBittorrent save path", name);
      options.SavePath = save->save_path;
      log->Debugf("clients: qbit save path ready client={} mapped={} save_path={}", name, save->mapped,
                  save->save_path);
    }
    auto cross_cat = TrimSpace(client.QbitCrossCategory);
    options.Category = result.CrossSeed && !cross_cat.empty() ? std::string(cross_cat) : config::QbitCategory(client);
    auto cross_tag = TrimSpace(client.QbitCrossTag);
    if (result.CrossSeed && !cross_tag.empty()) {
      options.Tags = std::string(cross_tag);
    } else if (auto tags = config::QbitTags(client); !tags.empty()) {
      options.Tags = tags;
    } else if (client.UseTrackerAsTag) {
      options.Tags = tracker;
    }
    auto form = options.Prepare();
    form["autoTMM"] = auto_tmm ? "true" : "false";
    log->Debugf("clients: qbit add options ready client={} auto_tmm={} skip_hash_check={} elapsed={}", name, auto_tmm,
                options.SkipChecking, Millis(std::chrono::steady_clock::now() - started));

    auto tracker_label = tracker.empty() ? std::string("none") : tracker;
    if (!IsBlank(result.Path)) {
      log->Debugf("clients: adding torrent file to qbit client {} for {}", name, subject.SourcePath);
      auto added = api_client.AddTorrentFromFileCtx(bounded, std::string(TrimSpace(result.Path)), form);
      if (artifact) return artifact->WaitInstalled(bounded, api_client);
      if (!added) {
        CleanupFailedLinkStaging(*log, name, tracker, staging);
        return Wrapf(added.error(), "clients: {} qbit add torrent file", name);
      }
      log->Debugf("clients: added torrent file to qbit client={} tracker={} linked={} qbit_hash_check={}", name,
                  tracker_label, staging.Linked, !options.SkipChecking);
      return {};
    }
    if (!IsBlank(result.URL)) {
      log->Debugf("clients: adding tracker torrent URL to qbit client {} for {}", name, subject.SourcePath);
      auto added = api_client.AddTorrentFromUrlCtx(bounded, std::string(TrimSpace(result.URL)), form);
      if (!added) {
        CleanupFailedLinkStaging(*log, name, tracker, staging);
        return Wrapf(added.error(), "clients: {} qbit add torrent URL", name);
      }
      log->Debugf("clients: added tracker torrent URL to qbit client={} tracker={} linked={} qbit_hash_check={}", name,
                  tracker_label, staging.Linked, !options.SkipChecking);
      return {};
    }
    return ErrInvalidInput;
  };
  auto done = inner();
  if (done) return {};
  return SafeClientError(done.error(), base_url);
}

}  // namespace strev::torrentclient
