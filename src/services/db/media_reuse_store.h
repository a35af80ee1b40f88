// Reusable media and reusable descriptions: images (and their hosted copies) committed for
// one prepared media binding under a 64-hex media compatibility key, so that a later
// preparation with the same key reuses them; tombstones that withdraw deleted images; the
// record of each committed workflow media revision; and the rendered descriptions of a
// source kept for a later workflow of it.
//
// Writes need the authority of the active input: while a workflow holds it, only that
// workflow under its live lease may write, and only for the source of the input
// (requireReusableMediaAuthority, services/db/workflow_store.h). A commit replaces the whole
// reusable set of its binding in one transaction; a failure leaves nothing of it.
//
// The store holds only the repository pointer; it is as safe to share as the repository.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/content_repository.h"
#include "api/descriptions.h"
#include "base/context.h"
#include "base/result.h"
#include "services/db/repository.h"

namespace strev::db {

class MediaReuseStore : public api::MediaReuseRepository, public api::DescriptionReuseRepository {
 public:
  // `repository` may be null: every operation then fails with "db: repository not initialized".
  explicit MediaReuseStore(SQLiteRepository* repository) : repo_(repository) {}

  // ErrInvalidInput (alone, nothing written) unless the commit names a workflow, a media id
  // and a revision, the binding normalises, the key is valid and the assets normalise. Then,
  // in "commit reusable media": the authority, the binding's assets and hosted links
  // replaced by `assets`, the tombstones that this source (or no source) left on them lifted,
  // and the commit recorded (a repeat updates its time).
  Result<void> CommitReusableMedia(Context& ctx, const api::PreparedMediaBinding& binding,
                                   const api::MediaCompatibilityKey& key,
                                   const std::vector<api::ReusableMediaAsset>& assets,
                                   const api::ReusableMediaCommit& commit) override;
  // Tombstones, under the binding's source path, every image of the binding stored at one of
  // the (trimmed) image paths; the rows stay but no load returns them (for any source) again.
  Result<void> DeleteReusableMediaAssets(Context& ctx, const api::PreparedMediaBinding& binding,
                                         const std::vector<std::string>& image_paths) override;
  // Whether that exact commit is recorded; no text is trimmed.
  Result<bool> HasReusableMediaCommit(Context& ctx, const api::ReusableMediaCommit& commit) override;
  // The key's images that no tombstone hides, newest commit first then by order, one per
  // capture fingerprint and digest, each with its hosted links by host and usage scope.
  // Nothing stored is an empty list.
  Result<std::vector<api::ReusableMediaAsset>> LoadReusableMediaAssets(Context& ctx,
                                                                       const api::MediaCompatibilityKey& key) override;

  // The stored description of the trimmed path; nothing stored is no value and no error.
  // Failures: "db reusable description: load: ...", "... decode: ...", "db reusable
  // description: invalid stored record".
  Result<std::optional<api::ReusableDescription>> LoadReusableDescription(Context& ctx,
                                                                          std::string_view source_path) override;

 private:
  Result<void> checkReady() const;
  SQLiteRepository* repo_;
};

// A normalised copy of the assets of one commit (digests trimmed and lower case, hosts
// trimmed and lower case, usage scopes trimmed), or the first broken rule: "invalid reusable
// media asset", "contradictory reusable image digest", "duplicate reusable media path",
// "contradictory reusable hosted digest", "contradictory reusable hosted processing",
// "invalid reusable hosted link".
Result<std::vector<api::ReusableMediaAsset>> normalizeReusableMediaAssets(
    const api::PreparedMediaBinding& binding, const api::MediaCompatibilityKey& key,
    const std::vector<api::ReusableMediaAsset>& assets);

// The text that groups hosted links with their asset: source path, fingerprint, generation,
// capture fingerprint and lower-case digest joined by NUL.
std::string reusableMediaAssetKey(std::string_view source_path, std::string_view fingerprint, uint64_t generation,
                                  std::string_view capture_fingerprint, std::string_view digest);

}  // namespace strev::db
