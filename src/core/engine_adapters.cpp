#include "core/engine_adapters.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "api/progress.h"
#include "json/codec.h"
#include "preparedrelease/content_identity.h"
#include "preparedrelease/inspection.h"
#include "base/strings.h"
#include "core/submission_content.h"
#include "trackers/input_readiness.h"
#include "trackers/registry.h"
#include "trackers/submission_site.h"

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

Result<releaseworkflow::ConfirmedSubmissionFilter> WorkflowSubmissionHistoryFilter::FilterConfirmedSubmissions(
    Context& ctx, const api::UploadSubject& subject, const std::vector<api::TrackerID>& trackers) const {
  releaseworkflow::ConfirmedSubmissionFilter out;
  if (trackers.empty()) return out;
  if (!fences_ || !registry_) return Error::New("workflow submission history: fence lookup is unavailable");
  // The content the torrent of this subject would carry; only the layout fields matter here.
  api::TorrentSubject request;
  request.SourcePath = subject.SourcePath;
  request.SourceSize = subject.SourceSize;
  request.FileList = subject.FileList;
  request.DiscType = subject.DiscType;
  request.KeepFolder = subject.KeepFolder;
  auto identity = TRY(workflowSubmissionContentIdentity(subject.SourceIdentity, request));
  std::set<std::string> seen;
  for (const auto& id : trackers) {
    auto descriptor = registry_->LookupDescriptor(id.str());
    if (!descriptor || TrimSpace(descriptor->Name).empty()) {
      return Errorf("workflow submission history: registered tracker identity is unavailable for {}", Quote(id.str()));
    }
    std::string key = ToUpper(TrimSpace(descriptor->Name));
    if (!seen.insert(key).second) continue;
    auto site = trackers::CanonicalSubmissionTrackerSite(descriptor->Name, descriptor->BaseURL);
    if (!site) return Wrap(site.error(), "workflow submission history");
    auto fence = fences_->LoadSubmissionFence(ctx, identity, *site);
    if (!fence) {
      if (fence.error().Is(api::ErrSubmissionFenceNotFound)) {
        out.Allowed.emplace_back(key);
        continue;
      }
      return Wrap(fence.error(), fmt::format("workflow submission history: load {}", key));
    }
    const auto& status = fence->Status;
    if (status == api::EffectStatusFailed) {
      out.Allowed.emplace_back(key);
    } else if (status == api::EffectStatusStarted || status == api::EffectStatusUnknown) {
      return Wrap(api::ErrExternalEffectOutcomeUnknown, fmt::format("workflow submission history: {}", key));
    } else if (status == api::EffectStatusSucceeded) {
      if (!fence->ConfirmedAt || fence->ConfirmedAt->IsZero()) {
        return Errorf("workflow submission history: confirmed fence for {} has no confirmation time", key);
      }
      out.Exclusions.push_back(api::SubmissionExclusion{api::TrackerID(key), "already_uploaded", *fence->ConfirmedAt});
    } else {
      return Errorf("workflow submission history: fence for {} has invalid status {}", key, Quote(status.str()));
    }
  }
  return out;
}

}  // namespace strev::core
