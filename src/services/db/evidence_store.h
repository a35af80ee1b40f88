// The metadata evidence cache's store: the outcome and raw JSON answer of one outside lookup,
// keyed by source path, source fingerprint, lookup domain and query key (each trimmed).
//
// A record is valid when its four keys are not blank, its payload is at most 16,777,216 bytes
// and fits its outcome ("success" and "empty": one JSON value; "failed": empty or one JSON
// value; the outcome compared exactly). Invalid records are neither stored nor returned.
//
// The store holds only the repository pointer; it is as safe to share as the repository.
#pragma once

#include <string_view>

#include "api/content_repository.h"
#include "base/context.h"
#include "base/result.h"
#include "services/db/repository.h"

namespace strev::db {

class MetadataEvidenceStore : public api::MetadataEvidenceRepository {
 public:
  // `repository` may be null: every operation then fails with "db: repository not initialized".
  explicit MetadataEvidenceStore(SQLiteRepository* repository) : repo_(repository) {}

  // ErrNotFound, unwrapped, for a lookup never stored. Failures: "db metadata evidence: load:
  // ...", "db metadata evidence: invalid stored record".
  Result<api::MetadataEvidence> LoadMetadataEvidence(Context& ctx, std::string_view source_path,
                                                     std::string_view source_fingerprint, std::string_view domain,
                                                     std::string_view key) override;
  // One upsert statement, outside the write transaction and its busy retry (the connection's
  // busy timeout still applies). Failures: "db metadata evidence: save canceled: ...",
  // "db metadata evidence: save: ..."; an invalid record is ErrInvalidInput.
  Result<void> SaveMetadataEvidence(Context& ctx, const api::MetadataEvidence& evidence) override;

 private:
  Result<void> checkReady() const;
  SQLiteRepository* repo_;
};

}  // namespace strev::db
