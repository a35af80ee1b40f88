// The ports of the prepared-release module, and the adapter of the store port over the
// project's SQLite repository.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "api/apply_corrections.h"
#include "api/corrections.h"
#include "api/prepared_release.h"
#include "base/context.h"
#include "base/result.h"

namespace strev::db {
class SQLiteRepository;
}

namespace strev::preparedrelease {

// Where generations and corrections live. Implementations are safe to call from any task.
class Store {
 public:
  // Computes the compatibility of a generation for the correction revision its commit
  // settles on; may run once per attempt.
  using CompatibilityFunc = std::function<Result<api::PreparationCompatibility>(uint64_t correction_revision)>;

  virtual ~Store() = default;
  virtual Result<api::ReleaseCorrectionsSnapshot> LoadReleaseCorrections(const Context& ctx,
                                                                         std::string_view source_path) = 0;
  // Fails with an error that unwraps to api::ErrReleaseCorrectionConflict when the stored
  // revision is no longer `expected_revision`.
  virtual Result<api::ReleaseCorrectionsSnapshot> CompareAndSwapReleaseCorrections(
      const Context& ctx, std::string_view source_path, uint64_t expected_revision,
      const api::StoredReleaseCorrectionsV1& corrections) = 0;
  // The current generation of a path; ErrNotFound when there is none.
  virtual Result<api::PreparedRelease> LoadPreparedRelease(const Context& ctx, std::string_view source_path) = 0;
  // Applies the update to the stored corrections and stores the result under the next
  // revision; an update that changes nothing writes nothing.
  virtual Result<api::ReleaseCorrectionsSnapshot> UpdateReleaseCorrections(const Context& ctx,
                                                                           std::string_view source_path,
                                                                           const api::ReleaseCorrectionUpdate& update) = 0;
  // Publishes `release` as the current generation of its source together with the
  // corrections it was prepared under, in one transaction; the predecessor (when given; 0
  // demands that no generation exists yet) and
  // the correction revision must still be current. Returns the correction revision in force.
  virtual Result<uint64_t> CommitPreparedReleaseWithCorrections(const Context& ctx, const api::PreparedRelease& release,
                                                                std::optional<api::PreparedGeneration> predecessor,
                                                                uint64_t expected_revision,
                                                                const api::StoredReleaseCorrectionsV1& corrections,
                                                                const CompatibilityFunc& compatibility) = 0;
};

// The store port over a repository the caller keeps open for the adapter's lifetime.
class RepositoryStore final : public Store {
 public:
  explicit RepositoryStore(db::SQLiteRepository& repository) : repository_(repository) {}
  Result<api::ReleaseCorrectionsSnapshot> LoadReleaseCorrections(const Context& ctx,
                                                                 std::string_view source_path) override;
  Result<api::ReleaseCorrectionsSnapshot> CompareAndSwapReleaseCorrections(
      const Context& ctx, std::string_view source_path, uint64_t expected_revision,
      const api::StoredReleaseCorrectionsV1& corrections) override;
  Result<api::PreparedRelease> LoadPreparedRelease(const Context& ctx, std::string_view source_path) override;
  Result<api::ReleaseCorrectionsSnapshot> UpdateReleaseCorrections(const Context& ctx, std::string_view source_path,
                                                                   const api::ReleaseCorrectionUpdate& update) override;
  Result<uint64_t> CommitPreparedReleaseWithCorrections(const Context& ctx, const api::PreparedRelease& release,
                                                        std::optional<api::PreparedGeneration> predecessor,
                                                        uint64_t expected_revision,
                                                        const api::StoredReleaseCorrectionsV1& corrections,
                                                        const CompatibilityFunc& compatibility) override;

 private:
  db::SQLiteRepository& repository_;
};

}  // namespace strev::preparedrelease
