// The stage subjects: projections of exactly one generation published by this process,
// each re-checked against the source on disk and handed out as an independent copy.
#include <mutex>

#include "preparedrelease/errors.h"
#include "preparedrelease/inspection.h"
#include "preparedrelease/module.h"
#include "preparedrelease/reuse.h"

namespace strev::preparedrelease {

Result<envelope> Module::resolveEnvelope(const Context& ctx, std::string_view source_path,
                                         api::PreparedGeneration generation) const {
  if (!store_) return Error::New("prepared release: module is not initialized");
  auto normalized = normalizeSourcePath(source_path);
  if (!normalized || generation == 0) {
    return NewIncompatiblePreparationError(std::string(source_path), std::string(kReasonInvalidReleaseReference));
  }
  const std::string key = CanonicalSourceKey(*normalized);
  std::optional<envelope> found;
  {
    std::shared_lock lock(mu_);
    auto it = envelopes_.find(key);
    if (it != envelopes_.end() && it->second.result.Release.Generation == generation) found = it->second;
  }
  if (!found) return NewStalePreparationError(key, generation, StaleReasonGeneration);
  auto copy = TRY(cloneEnvelope(*found));
  TRY(validateSeedSource(ctx, copy));
  return copy;
}

}  // namespace strev::preparedrelease
