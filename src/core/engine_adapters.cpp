#include "core/engine_adapters.h"

#include <algorithm>
#include <cmath>

#include "api/progress.h"

namespace strev::core {

void VerificationProgress::operator()(std::string_view /*path*/, int64_t done, int64_t total) {
  total = std::max<int64_t>(total, 0);
  done = std::max<int64_t>(done, 0);
  if (total > 0) done = std::min(done, total);
  int64_t percent = 0;
  if (total > 0) percent = static_cast<int64_t>(std::floor(static_cast<double>(done) / static_cast<double>(total) * 100));
  if (done < total && percent < last_percent_ + 5) return;
  last_percent_ = percent;
  auto update = api::NewPreparationProgressUpdate(api::PreparationPhaseSourceInspection, api::PreparationProgressRunning,
                                                  "Verifying source content.");
  update.CompletedBytes = done;
  update.TotalBytes = total;
  api::EmitPreparationProgress(ctx_, update);
}

releaseworkflow::ConfigActivationGuard configActivationGuard(ConfigActivationLoader load, uint64_t generation,
                                                             api::WorkflowFingerprint fingerprint) {
  return [load = std::move(load), generation, fingerprint = std::move(fingerprint)](Context& ctx) -> Result<void> {
    auto active = load(ctx);
    if (!active) return Wrap(active.error(), "load active config generation");
    if (active->ActiveGeneration == generation && active->Fingerprint == fingerprint) return {};
    return api::ErrConfigActivationGenerationChanged;
  };
}

}  // namespace strev::core
