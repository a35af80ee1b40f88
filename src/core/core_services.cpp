#include "core/core_services.h"

namespace strev::core {

// The port takes a mutable context handle; a copy shares the caller's scope.

Result<api::ReleaseCorrectionsSnapshot> preparedReleasePortStore::LoadReleaseCorrections(const Context& ctx,
                                                                                         std::string_view source_path) {
  Context scope = ctx;
  return port_->LoadReleaseCorrections(scope, source_path);
}

Result<api::ReleaseCorrectionsSnapshot> preparedReleasePortStore::CompareAndSwapReleaseCorrections(
    const Context& ctx, std::string_view source_path, uint64_t expected_revision,
    const api::StoredReleaseCorrectionsV1& corrections) {
  Context scope = ctx;
  return port_->CompareAndSwapReleaseCorrections(scope, source_path, expected_revision, corrections);
}

Result<api::PreparedRelease> preparedReleasePortStore::LoadPreparedRelease(const Context& ctx,
                                                                           std::string_view source_path) {
  Context scope = ctx;
  return port_->LoadPreparedRelease(scope, source_path);
}

Result<api::ReleaseCorrectionsSnapshot> preparedReleasePortStore::UpdateReleaseCorrections(
    const Context& ctx, std::string_view source_path, const api::ReleaseCorrectionUpdate& update) {
  Context scope = ctx;
  return port_->UpdateReleaseCorrections(scope, source_path, update);
}

Result<uint64_t> preparedReleasePortStore::CommitPreparedReleaseWithCorrections(
    const Context& ctx, const api::PreparedRelease& release, std::optional<api::PreparedGeneration> predecessor,
    uint64_t expected_revision, const api::StoredReleaseCorrectionsV1& corrections,
    const CompatibilityFunc& compatibility) {
  Context scope = ctx;
  return port_->CommitPreparedReleaseWithCorrections(scope, release, predecessor, expected_revision, corrections,
                                                     compatibility);
}

}  // namespace strev::core
