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

Result<api::ReleaseCorrectionsSnapshot> RepositoryStore::UpdateReleaseCorrections(
    const Context& ctx, std::string_view source_path, const api::ReleaseCorrectionUpdate& update) {
  return repository_.UpdateReleaseCorrections(ctx, source_path, update);
}

Result<uint64_t> RepositoryStore::CommitPreparedReleaseWithCorrections(
    const Context& ctx, const api::PreparedRelease& release, std::optional<api::PreparedGeneration> predecessor,
    uint64_t expected_revision, const api::StoredReleaseCorrectionsV1& corrections,
    const CompatibilityFunc& compatibility) {
  std::optional<uint64_t> expected_predecessor;
  if (predecessor) expected_predecessor = static_cast<uint64_t>(*predecessor);
  return repository_.CommitPreparedReleaseWithCorrections(ctx, release, expected_predecessor, expected_revision,
                                                          corrections, compatibility);
}

}  // namespace strev::preparedrelease
