// The prepared-release port, forwarded to the repository.
#include "services/db/prepared_release_store.h"

#include "api/corrections.h"
#include "api/prepared_release.h"

namespace strev::db {

Result<void> PreparedReleaseStore::checkPreparedStoreReady() const {
  if (repo_ == nullptr) return Error::New("db: repository not initialized");
  return Ok();
}

Result<void> PreparedReleaseStore::CommitPreparedRelease(Context& ctx, const api::PreparedRelease& release) {
  TRY(checkPreparedStoreReady());
  return repo_->CommitPreparedRelease(ctx, release);
}

Result<uint64_t> PreparedReleaseStore::CommitPreparedReleaseWithCorrections(
    Context& ctx, const api::PreparedRelease& release, std::optional<api::PreparedGeneration> expected_predecessor,
    uint64_t expected_correction_revision, const api::StoredReleaseCorrectionsV1& corrections,
    const api::PreparationCompatibilityFunc& compatibility) {
  TRY(checkPreparedStoreReady());
  std::optional<uint64_t> predecessor;
  if (expected_predecessor) predecessor = static_cast<uint64_t>(*expected_predecessor);
  return repo_->CommitPreparedReleaseWithCorrections(ctx, release, predecessor, expected_correction_revision,
                                                     corrections, compatibility);
}

Result<api::ReleaseCorrectionsSnapshot> PreparedReleaseStore::CompareAndSwapReleaseCorrections(
    Context& ctx, std::string_view source_path, uint64_t expected_revision,
    const api::StoredReleaseCorrectionsV1& corrections) {
  TRY(checkPreparedStoreReady());
  return repo_->CompareAndSwapReleaseCorrections(ctx, source_path, expected_revision, corrections);
}

Result<api::PreparedRelease> PreparedReleaseStore::LoadPreparedRelease(Context& ctx, std::string_view source_path) {
  TRY(checkPreparedStoreReady());
  return repo_->LoadPreparedRelease(ctx, source_path);
}

Result<api::ReleaseCorrectionsSnapshot> PreparedReleaseStore::LoadReleaseCorrections(Context& ctx,
                                                                                     std::string_view source_path) {
  TRY(checkPreparedStoreReady());
  return repo_->LoadReleaseCorrections(ctx, source_path);
}

Result<void> PreparedReleaseStore::PurgePreparedRelease(Context& ctx, std::string_view source_path) {
  TRY(checkPreparedStoreReady());
  return repo_->PurgePreparedRelease(ctx, source_path);
}

Result<api::ReleaseCorrectionsSnapshot> PreparedReleaseStore::UpdateReleaseCorrections(
    Context& ctx, std::string_view source_path, const api::ReleaseCorrectionUpdate& update) {
  TRY(checkPreparedStoreReady());
  return repo_->UpdateReleaseCorrections(ctx, source_path, update);
}

}  // namespace strev::db
