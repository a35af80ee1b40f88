// The ports of the prepared-release module, and the adapter of the store port over the
// project's SQLite repository.
#pragma once

#include <cstdint>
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

 private:
  db::SQLiteRepository& repository_;
};

}  // namespace strev::preparedrelease
