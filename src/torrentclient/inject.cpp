// Injection: one torrent to every destination client of a request.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "api/external_effects.h"
#include "base/crypto.h"
#include "base/sentinels.h"
#include "base/strings.h"
#include "json/codec.h"
#include "logging/logger.h"
#include "pathing/file.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "redaction/redaction.h"
#include "torrentclient/link_tree.h"
#include "torrentclient/service.h"

namespace strev::torrentclient {

namespace fp = pathing::filepath;

namespace {

bool IsURLOnly(const api::TorrentResult& result) { return IsBlank(result.Path) && !IsBlank(result.URL); }

// Creates a hidden temporary file beside `destination` (permission bits 0666 before the
// umask, as a plain create would have).
Result<pathing::File> CreateTemporaryBeside(const std::string& dir, const std::string& base, std::string& tmp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto random = RandomBytes(6);
    if (!random) return random.error();
    tmp = fp::Join({dir, "." + base + "." + HexEncode(*random) + ".tmp"});
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return pathing::File(fd, tmp);
    if (errno != EEXIST) return pathing::PathErrorFromErrno("open", tmp, errno);
  }
  return pathing::PathErrorFromErrno("open", tmp, EEXIST);
}

}  // namespace

Result<void> Service::WaitInjectDelay(const Context& ctx, std::string_view tracker) const {
  int64_t delay = cfg_.PostUpload.InjectDelay;
  if (const auto* tc = TrackerConfig(tracker); tc && tc->InjectDelay) delay = *tc->InjectDelay;
  if (delay <= 0) return {};
  logging::FromContext(ctx, logger_)
      ->Debugf("clients: waiting {}s before injection for tracker {}", delay, TrimSpace(tracker));
  if (auto slept = ctx.Sleep(std::chrono::seconds(delay)); !slept) return ContextCanceledError(ctx);
  return {};
}

Result<void> Service::InjectWatchFolder(const Context& ctx, const std::string& name, const std::string& watch_folder,
                                        const std::string& torrent_path) const {
  auto log = logging::FromContext(ctx, logger_);
  if (IsBlank(watch_folder)) return Errorf("clients: {} watch_folder is required", name);
  log->Debugf("clients: writing torrent to watch folder for {}", name);
  auto torrent = fp::Abs(torrent_path);
  if (!torrent) return Wrapf(torrent.error(), "clients: {} torrent", name);
  struct stat st {};
  if (::stat(watch_folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return Wrapf(ErrNotFound, "clients: {} watch_folder", name);
    return Wrapf(pathing::PathErrorFromErrno("stat", watch_folder, errno), "clients: {} watch_folder", name);
  }
  if (!S_ISDIR(st.st_mode)) return Errorf("clients: {} watch_folder is not a directory", name);
  if (ctx.Done()) return ContextCanceledError(ctx);
  int in = ::open(torrent->c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    if (errno == ENOENT) return Wrapf(ErrNotFound, "clients: {} torrent", name);
    return Wrapf(pathing::PathErrorFromErrno("open", *torrent, errno), "clients: {} torrent", name);
  }
  pathing::File source(in, *torrent);
  auto base = fp::Base(*torrent);
  auto destination = fp::Join({watch_folder, base});
  // A client watching the folder must never pick up a half-written file: the copy is made
  // under a hidden temporary name and renamed over the destination once it is complete.
  std::string tmp;
  auto out = CreateTemporaryBeside(watch_folder, base, tmp);
  if (!out) return Wrapf(out.error(), "clients: {} write torrent", name);
  Result<void> copied;
  for (;;) {
    auto chunk = source.ReadAtMost(64 * 1024);
    if (!chunk) {
      copied = chunk.error();
      break;
    }
    if (chunk->empty()) break;
    if (copied = out->WriteAll(*chunk); !copied) break;
    if (chunk->size() < 64 * 1024) break;
  }
  if (copied) copied = out->Close();
  if (copied && ::rename(tmp.c_str(), destination.c_str()) != 0) {
    copied = pathing::PathErrorFromErrno("rename", destination, errno);
  }
  if (!copied) {
    (void)out->Close();
    ::unlink(tmp.c_str());
    return Wrapf(copied.error(), "clients: {} write torrent", name);
  }
  if (ctx.Done()) return ContextCanceledError(ctx);
  log->Debugf("clients: copied torrent to watch folder path={}", destination);
  return {};
}

Result<void> Service::InjectDestinations(const Context& ctx, const api::ClientSubject& subject,
                                         const api::TorrentResult& result, bool& injected) {
  auto log = logging::FromContext(ctx, logger_);
  if (ctx.Done()) return ContextCanceledError(ctx);
  log->Debugf("clients: injecting torrent for {}", subject.SourcePath);
  if (IsBlank(result.Path) && IsBlank(result.URL)) {
    log->Debugf("clients: skipping injection for {}: no torrent file or URL", subject.SourcePath);
    return ErrInvalidInput;
  }
  log->Tracef("clients: injection input source={} tracker={} has_file={} has_url={} configured_clients={}",
              subject.SourcePath, TrimSpace(result.Tracker), !IsBlank(result.Path), !IsBlank(result.URL),
              cfg_.TorrentClients.size());
  if (cfg_.TorrentClients.empty()) {
    log->Debugf("clients: no torrent clients configured, skipping injection");
    return {};
  }
  auto resolved = ResolveInjectionDestinations(subject, result);
  if (!resolved.destinations || resolved.destinations->empty()) {
    log->Debugf("clients: no matching torrent clients selected, skipping injection");
    return {};
  }
  log->Debugf("clients: selected {} torrent client(s) for injection", resolved.destinations->size());
  bool url_only = IsURLOnly(result);
  int skipped_watch = 0;
  // std::map keeps its keys in byte order.
  for (const auto& [name, configured] : *resolved.destinations) {
    auto client = ApplyClientOverrides(resolved.overrides.category, resolved.overrides.tag, configured);
    auto type = NormalizedClientType(client);
    log->Debugf("clients: processing client name={} type={}", name, type);
    if (type == "watch" && url_only) {
      log->Debugf("clients: skipping watch folder client {} for URL injection", name);
      ++skipped_watch;
      continue;
    }
    TRY(WaitInjectDelay(ctx, result.Tracker));
    if (type == "none" || type == "disabled") {
      log->Debugf("clients: skipping disabled client {}", name);
    } else if (type == "watch") {
      TRY(InjectWatchFolder(ctx, name, client.WatchFolder, result.Path));
      injected = true;
    } else if (type == "qbit" || type == "qbittorrent" || type == "vanto") {
      TRY(InjectQbit(ctx, name, client, subject, result));
      injected = true;
    } else {
      return Wrapf(ErrNotImplemented, "clients: type {} not yet supported", Quote(config::ClientType(client)));
    }
  }
  bool selector = resolved.overrides.selector && !IsBlank(*resolved.overrides.selector);
  if (selector && url_only && skipped_watch > 0 && !injected) {
    return Wrap(ErrInvalidInput, "clients: no selected torrent client supports URL injection");
  }
  log->Debugf("clients: injection dispatch complete for {}", subject.SourcePath);
  return {};
}

Result<void> Service::Inject(Context& ctx, const api::ClientSubject& subject, const api::TorrentResult& result) {
  auto log = logging::FromContext(ctx, logger_);
  if (live_test_) {
    auto refused = live_test_->RejectMutation(api::LiveTestEffect::kClientMutation);
    log->Warnf("clients: injection state=blocked reason=live_test");
    return Wrap(refused, "live-test client injection");
  }
  bool injected = false;
  auto done = InjectDestinations(ctx, subject, result, injected);
  if (done) return {};
  auto err = done.error();
  if (result.VerifyInjection && injected) {
    err = Error::Wrapping(
        fmt::format("clients: partial injection: {}: {}", api::ErrExternalEffectOutcomeUnknown.message(), err.message()),
        {api::ErrExternalEffectOutcomeUnknown, err});
  }
  log->Warnf("clients: injection blocked err={}", redaction::RedactValue(err.message()));
  return err;
}

Result<api::WorkflowFingerprint> Service::InjectionDestinationFingerprint(const api::ClientSubject& subject,
                                                                         const api::TorrentResult& result) {
  auto resolved = ResolveInjectionDestinations(subject, result);
  DestinationSet enabled;
  if (resolved.destinations) {
    for (const auto& [name, configured] : *resolved.destinations) {
      auto client = ApplyClientOverrides(resolved.overrides.category, resolved.overrides.tag, configured);
      auto type = NormalizedClientType(client);
      if (type == "none" || type == "disabled") continue;
      enabled.emplace(name, std::move(client));
    }
  }
  if (enabled.empty()) return api::ErrNoClientInjectionDestination;
  auto encoded = json::Marshal(enabled);
  if (!encoded) return Wrap(encoded.error(), "clients: injection destination fingerprint");
  auto key = key_->Get();
  if (!key) return Wrap(key.error(), "clients: injection destination fingerprint");
  return api::WorkflowFingerprint(HmacSha256Hex(*key, *encoded));
}

}  // namespace strev::torrentclient
