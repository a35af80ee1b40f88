// The release's base store: "base-torrents" beside the release torrent, a directory of
// torrent files each named by the SHA-256 of its own bytes, that only grows. Reused torrents
// are retained there in their cleaned upload form; torrents generated in one Create call are
// published there together or discarded together.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/service_ports.h"
#include "api/stage_subjects.h"
#include "base/context.h"
#include "base/result.h"
#include "torrent/internal/single.h"

namespace strev::torrent {

inline constexpr std::string_view kBaseStoreDir = "base-torrents";

// The process-wide lock held from the check of a base-store destination to its rename.
std::mutex& baseStoreLock();

// The base-store path for the bytes of the torrent file at `path`, creating the store (mode
// 0700). Failure: "torrent: retain base artifact: %w".
Result<std::string> variantPath(const Context& ctx, std::string_view tmp_root, const std::string& path,
                                const api::TorrentSubject& subject);

// Copies a reused torrent into the base store in its cleaned upload form and returns its
// base-store path. The copy is checked against the client's reported identity and the
// subject's content first. Failures: "torrent: retain base artifact: %w", "torrent: stage
// retained base: %w", "torrent: close retained base: %w", "torrent: retained base identity
// changed". Leaves no temporary file behind and the store unchanged on failure.
Result<std::string> retainVariant(const Context& ctx, std::string_view tmp_root, const std::string& path,
                                  const api::TorrentSubject& subject);

// The torrents generated or converted in one Create call, in the order they were made.
class variantPublication final : public api::TorrentPublication {
 public:
  // Moves each staged file to its destination, or drops it when the destination already
  // holds the same bytes; returns `path`. Failures: "torrent: generated base destination
  // changed", "torrent: retain base artifact: %w"; a stop leaves the later files staged.
  Result<std::string> Publish() override;
  // Removes every staging file still present, going on after failures; the failures are
  // returned joined.
  Result<void> Discard() override;

  std::vector<std::shared_ptr<generatedTorrentPublication>> files;
  std::string path;
};

}  // namespace strev::torrent
