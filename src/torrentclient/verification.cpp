#include "torrentclient/verification.h"

#include "api/external_effects.h"
#include "base/strings.h"
#include "metainfo/metainfo.h"
#include "qbittorrent/client.h"

namespace strev::torrentclient {

Result<QbitInjectionArtifact> LoadQbitInjectionArtifact(std::string_view path) {
  auto trimmed = std::string(TrimSpace(path));
  if (trimmed.empty()) return Error::New("clients: qbit injection verification requires a local torrent artifact");
  auto meta = metainfo::LoadFromFile(trimmed);
  if (!meta) return Error::New("clients: qbit injection verification could not read torrent metainfo");
  auto info = meta->UnmarshalInfo();
  if (!info || meta->InfoBytes.view().empty() || !info->HasV1()) {
    return Error::New("clients: qbit injection verification requires valid v1 torrent metainfo");
  }
  QbitInjectionArtifact artifact;
  artifact.hash = meta->HashInfoBytes().HexString();
  for (const auto& tier : meta->UpvertedAnnounceList()) {
    for (const auto& url : tier) {
      auto u = std::string(TrimSpace(url));
      if (!u.empty()) artifact.trackers.insert(u);
    }
  }
  return artifact;
}

Result<bool> QbitInjectionArtifact::Installed(const Context& ctx, qbittorrent::Client& client) const {
  auto listed = client.GetTorrentsCtx(ctx, {.Hashes = {hash}});
  if (!listed) return Wrap(listed.error(), "read injected torrent");
  bool found = false;
  for (const auto& t : *listed) found = found || EqualFold(t.Hash, hash);
  if (!found) return false;
  if (trackers.empty()) return true;
  auto listed_trackers = client.GetTorrentTrackersCtx(ctx, hash);
  if (!listed_trackers) return Wrap(listed_trackers.error(), "read injected torrent trackers");
  std::set<std::string> have;
  for (const auto& t : *listed_trackers) have.insert(std::string(TrimSpace(t.Url)));
  for (const auto& want : trackers) {
    if (!have.contains(want)) return false;
  }
  return true;
}

Result<void> QbitInjectionArtifact::WaitInstalled(const Context& ctx, qbittorrent::Client& client) const {
  auto bounded = ctx.WithTimeout(wait);
  for (;;) {
    auto installed = Installed(bounded, client);
    // A readback cut short by the end of the wait is the wait running out, not a failure of
    // the client.
    bool wait_over = bounded.Done() || (!installed && installed.error().Is(ErrDeadlineExceeded));
    if (!installed && !(wait_over && !ctx.Done())) {
      return Error::Wrapping("clients: qbit injection readback failed: " + api::ErrExternalEffectOutcomeUnknown.message(),
                             {api::ErrExternalEffectOutcomeUnknown});
    }
    if (installed && *installed) return {};
    if (!installed || !bounded.Sleep(poll)) {
      return Error::Wrapping("clients: qbit injection could not verify the required torrent trackers: " +
                                 api::ErrExternalEffectOutcomeUnknown.message(),
                             {api::ErrExternalEffectOutcomeUnknown});
    }
  }
}

}  // namespace strev::torrentclient
