#include "core/engine_adapters.h"

#include <algorithm>
#include <cmath>

#include "api/progress.h"
#include "json/codec.h"
#include "preparedrelease/content_identity.h"
#include "preparedrelease/inspection.h"
#include "trackers/input_readiness.h"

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

Result<api::InputReadinessEvaluation> WorkflowInputReadiness::Evaluate(Context& ctx, const api::UploadSubject& subject,
                                                                       const std::vector<api::TrackerID>& trackers) const {
  if (auto err = ctx.Err()) return Wrap(*err, "input readiness canceled");
  auto evaluated = trackers::EvaluateInputReadiness(registry_.get(), trackers, subject);
  if (!evaluated) return Wrap(evaluated.error(), "input readiness");
  return evaluated;
}

Result<api::MetadataRequirementSet> WorkflowInputReadiness::Requirements(Context& ctx,
                                                                         const std::vector<api::TrackerID>& trackers) const {
  if (auto err = ctx.Err()) return Wrap(*err, "input requirements canceled");
  auto collected = trackers::CollectMetadataRequirements(registry_.get(), trackers);
  if (!collected) return Wrap(collected.error(), "input requirements");
  return collected;
}

Result<api::InputRecord> verifyWorkflowInput(Context& ctx, const api::PrepareInput& input) {
  auto finish = api::BeginPreparationProgress(ctx, api::PreparationPhaseSourceInspection, "Verifying source content.");
  VerificationProgress progress(ctx);
  auto verified = preparedrelease::VerifyInputSourceWithProgress(
      ctx, [&progress](std::string_view path, int64_t done, int64_t total) { progress(path, done, total); }, input);
  if (!verified) {
    finish(verified.error());
    return Wrap(verified.error(), "core: verify workflow input");
  }
  auto encoded = json::Marshal(*verified);
  if (!encoded) {
    Error err = Wrap(encoded.error(), "core: marshal verified source input");
    finish(err);
    return err;
  }
  api::InputRecord record;
  record.CanonicalPath = preparedrelease::CanonicalSourceKey(verified->Manifest.SourcePath);
  record.SourceVersion = verified->Identity.Digest;
  record.Manifest = std::move(*encoded);
  finish(std::nullopt);
  return record;
}

Result<api::WorkflowExternalEffectReceipt> WorkflowSourceEffectReporter::Begin(Context& ctx,
                                                                               const api::WorkflowExternalEffect& effect) {
  if (effect.Kind == api::EffectKindTrackerSubmission) {
    if (auto stable = preparedrelease::VerifySourceManifestStability(ctx, manifest_); !stable) {
      return Wrap(stable.error(), "workflow submission source stability");
    }
  }
  auto receipt = reporter_->Begin(ctx, effect);
  if (!receipt) return Wrap(receipt.error(), "workflow source effect admission");
  return receipt;
}

Result<void> WorkflowSourceEffectReporter::Complete(Context& ctx, const api::WorkflowExternalEffectReceipt& receipt,
                                                    bool succeeded) {
  if (auto done = reporter_->Complete(ctx, receipt, succeeded); !done) {
    return Wrap(done.error(), "workflow source effect completion");
  }
  return Ok();
}

}  // namespace strev::core
