#include "preparedrelease/store.h"

#include "services/db/repository.h"

namespace strev::preparedrelease {

Result<api::ReleaseCorrectionsSnapshot> RepositoryStore::LoadReleaseCorrections(const Context& ctx,
                                                                                std::string_view source_path) {
  return repository_.LoadReleaseCorrections(ctx, source_path);
}

Result<api::ReleaseCorrectionsSnapshot> RepositoryStore::CompareAndSwapReleaseCorrections(
    const Context& ctx, std::string_view source_path, uint64_t expected_revision,
    const api::StoredReleaseCorrectionsV1& corrections) {
  return repository_.CompareAndSwapReleaseCorrections(ctx, source_path, expected_revision, corrections);
}

Result<api::PreparedRelease> RepositoryStore::LoadPreparedRelease(const Context& ctx, std::string_view source_path) {
  return repository_.LoadPreparedRelease(ctx, source_path);
}

}  // namespace strev::preparedrelease
