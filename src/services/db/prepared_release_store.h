// The prepared-release port over the repository: current generations and the corrections
// they were prepared under (services/db/prepared_release.cpp and corrections.cpp hold the
// work; this store only forwards to them).
//
// The store holds only the repository pointer; it is as safe to share as the repository.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "api/content_repository.h"
#include "base/context.h"
#include "base/result.h"
#include "services/db/repository.h"

namespace strev::db {

class PreparedReleaseStore : public api::PreparedReleaseRepository {
 public:
  // `repository` may be null: every operation then fails with "db: repository not initialized".
  explicit PreparedReleaseStore(SQLiteRepository* repository) : repo_(repository) {}

  Result<void> CommitPreparedRelease(Context& ctx, const api::PreparedRelease& release) override;
  // An expected predecessor of 0 demands that the source has no current generation yet.
  Result<uint64_t> CommitPreparedReleaseWithCorrections(Context& ctx, const api::PreparedRelease& release,
                                                        std::optional<api::PreparedGeneration> expected_predecessor,
                                                        uint64_t expected_correction_revision,
                                                        const api::StoredReleaseCorrectionsV1& corrections,
                                                        const api::PreparationCompatibilityFunc& compatibility) override;
  Result<api::ReleaseCorrectionsSnapshot> CompareAndSwapReleaseCorrections(
      Context& ctx, std::string_view source_path, uint64_t expected_revision,
      const api::StoredReleaseCorrectionsV1& corrections) override;
  // ErrNotFound, unwrapped, when the source has no current generation.
  Result<api::PreparedRelease> LoadPreparedRelease(Context& ctx, std::string_view source_path) override;
  Result<api::ReleaseCorrectionsSnapshot> LoadReleaseCorrections(Context& ctx, std::string_view source_path) override;
  Result<void> PurgePreparedRelease(Context& ctx, std::string_view source_path) override;
  Result<api::ReleaseCorrectionsSnapshot> UpdateReleaseCorrections(Context& ctx, std::string_view source_path,
                                                                   const api::ReleaseCorrectionUpdate& update) override;

 private:
  Result<void> checkPreparedStoreReady() const;

  SQLiteRepository* repo_;
};

}  // namespace strev::db
