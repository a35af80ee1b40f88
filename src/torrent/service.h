// The torrent service: one accepted BitTorrent v1 torrent per tracker of a release, reused
// where an acceptable one exists (a client's, an earlier run's, one beside the source, a
// single-file conversion of a larger one) and hashed only where none does.
//
// Every artifact lives in the release's base store ("base-torrents" in the release's working
// directory under the tmp root), named by the SHA-256 of its bytes, so a later run finds
// what this one kept. Artifacts carry nothing tracker-specific: generated ones are private,
// without announce or source, created by "strev with plenk" with the comment "uploaded with
// strev"; reused ones are kept in the same cleaned form.
#pragma once

#include <memory>
#include <string>

#include "api/logger.h"
#include "api/service_ports.h"
#include "torrent/registry.h"

namespace strev::torrent {

struct serviceRecord;

class Service final : public api::TorrentService {
 public:
  // `tmp_root` is the working root beside the database (trimmed here); without it nothing is
  // hashed or retained. `registry` may be null (no tracker declares a policy); `logger` is
  // the fallback for calls whose context carries none.
  Service(std::shared_ptr<api::Logger> logger, std::string tmp_root, std::shared_ptr<const TrackerRegistry> registry);

  // The artifact of every tracker of the subject (trackers normalised: trimmed, upper-cased,
  // each once), or the base artifact when it names none. Trackers whose torrent may not be
  // hashed and for which nothing fits are listed as skipped. A ".torrent" source is checked
  // and returned as it is. With DeferGenerationPublication the files generated here stay
  // staged behind PendingPublication, whose holder must Publish or Discard them; otherwise
  // they are published before the call returns. Concurrent calls are safe, for one release
  // too. Fails with ErrInvalidInput for a blank source and with ErrNotFound (wrapped) when
  // nothing is reusable and hashing is not allowed.
  Result<api::TorrentResult> Create(Context& ctx, const api::TorrentSubject& subject) override;

 private:
  std::shared_ptr<const serviceRecord> record_;
};

}  // namespace strev::torrent
