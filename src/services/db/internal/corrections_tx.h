// Reading and writing a source's stored corrections inside a caller's transaction (or on the
// database directly, for a single read).
#pragma once

#include <optional>
#include <string_view>

#include "api/apply_corrections.h"
#include "api/corrections.h"
#include "base/context.h"
#include "base/result.h"
#include "services/db/sql.h"

namespace strev::db {

struct storedCorrections {
  api::ReleaseCorrectionsSnapshot snapshot;
  bool exists = false;  // a release_overrides row holds the source
  // Set by loadReleaseCorrectionsForWriteTx when the stored version-1 document no longer
  // normalises ("db load release corrections: validate: ..."); the snapshot then holds the
  // document as decoded.
  std::optional<Error> invalid;
};

// The snapshot of `source_path` (used as given). No row: empty version-1 corrections at
// revision 0, not existing. A row without a document: corrections built from its older
// override columns. Otherwise the document, decoded leniently, normalised and validated.
Result<storedCorrections> loadReleaseCorrectionsTx(const Context& ctx, Conn& conn, std::string_view source_path);

// As loadReleaseCorrectionsTx for a writer that may replace the document: a stored document
// that decodes as version 1 but no longer normalises is returned with `invalid` set instead
// of failing, so that corrections which discard it ("replace", "reset_all") can still be
// stored under its revision. Decode and version failures still fail.
Result<storedCorrections> loadReleaseCorrectionsForWriteTx(const Context& ctx, Conn& conn,
                                                           std::string_view source_path);

// Whether `update` throws the stored corrections away, so that stored corrections which no
// longer normalise do not stand in its way.
bool releaseCorrectionUpdateDiscardsStored(const api::ReleaseCorrectionUpdate& update);

// Stores `next` (normalised) only where the stored revision is still `expected`; a lost race
// is a CorrectionRevisionConflictError.
Result<void> writeReleaseCorrectionsTx(const Context& ctx, Conn& tx, std::string_view source_path,
                                       uint64_t expected, bool existed, const api::ReleaseCorrectionsSnapshot& next);

// True when both encode and the encodings are byte for byte the same.
bool releaseCorrectionsEqual(const api::StoredReleaseCorrectionsV1& a, const api::StoredReleaseCorrectionsV1& b);

// The 24 older override columns of release_overrides, in reading order.
inline constexpr std::string_view kLegacyOverrideColumns =
    "category, release_type, release_source, release_resolution, tag, service, edition, season, episode, "
    "episode_title, manual_year, manual_date, use_season_episode, no_season, no_year, no_aka, no_tag, "
    "no_episode_title, no_distributor, no_edition, no_dub, no_dual, dual_audio, region";

// Version-1 corrections whose release-name part comes from the 24 columns that start at
// column `first` of the current row.
api::StoredReleaseCorrectionsV1 legacyReleaseCorrections(const Rows& row, int first);

}  // namespace strev::db
