// Adapters that bind the workflow engine's ports to the core: the progress of the input
// verification and the check that the configuration generation this core serves is still
// the active one. They keep no state between calls, so a failed call can be repeated.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "api/application.h"
#include "api/external_effects.h"
#include "api/preparation_input.h"
#include "api/readiness.h"
#include "api/source_facts.h"
#include "api/upload_subject.h"
#include "base/context.h"
#include "base/result.h"
#include "releaseworkflow/ports.h"

namespace strev::trackers {
class Registry;
}

namespace strev::core {

// The engine's input readiness evaluator over the tracker registry.
class WorkflowInputReadiness final : public releaseworkflow::InputReadinessEvaluator {
 public:
  explicit WorkflowInputReadiness(std::shared_ptr<const trackers::Registry> registry) : registry_(std::move(registry)) {}
  // "input readiness canceled: ..." once the context ended; "input readiness: ..." around the
  // registry's evaluation.
  Result<api::InputReadinessEvaluation> Evaluate(Context& ctx, const api::UploadSubject& subject,
                                                 const std::vector<api::TrackerID>& trackers) const override;
  // "input requirements canceled: ..."; "input requirements: ...".
  Result<api::MetadataRequirementSet> Requirements(Context& ctx,
                                                   const std::vector<api::TrackerID>& trackers) const override;

 private:
  std::shared_ptr<const trackers::Registry> registry_;
};

// The engine's confirmed-submission filter: a tracker whose fence for this content has a
// confirmed success is excluded as "already_uploaded"; one with a failed fence or none may be
// submitted; a started or unknown fence fails the whole filter, since the upload may have
// happened. Trackers are keyed by their registered names, so two ids of one tracker count once.
class WorkflowSubmissionHistoryFilter final : public releaseworkflow::SubmissionHistoryFilter {
 public:
  WorkflowSubmissionHistoryFilter(std::shared_ptr<api::SubmissionFenceRepository> fences,
                                  std::shared_ptr<const trackers::Registry> registry)
      : fences_(std::move(fences)), registry_(std::move(registry)) {}
  Result<releaseworkflow::ConfirmedSubmissionFilter> FilterConfirmedSubmissions(
      Context& ctx, const api::UploadSubject& subject, const std::vector<api::TrackerID>& trackers) const override;

 private:
  std::shared_ptr<api::SubmissionFenceRepository> fences_;
  std::shared_ptr<const trackers::Registry> registry_;
};

// The input verifier the engine runs when it opens an input: the verified source (with its
// byte progress as "source_inspection") as an input record keyed by the canonical source path.
Result<api::InputRecord> verifyWorkflowInput(Context& ctx, const api::PrepareInput& input);

// Refuses a tracker submission whose source no longer matches the manifest the upload plan was
// made from, before the inner reporter sees it; every other effect passes unchecked.
class WorkflowSourceEffectReporter final : public api::WorkflowExternalEffectReporter {
 public:
  WorkflowSourceEffectReporter(std::shared_ptr<api::WorkflowExternalEffectReporter> reporter, api::SourceManifest manifest)
      : reporter_(std::move(reporter)), manifest_(std::move(manifest)) {}
  Result<api::WorkflowExternalEffectReceipt> Begin(Context& ctx, const api::WorkflowExternalEffect& effect) override;
  Result<void> Complete(Context& ctx, const api::WorkflowExternalEffectReceipt& receipt, bool succeeded) override;

 private:
  std::shared_ptr<api::WorkflowExternalEffectReporter> reporter_;
  api::SourceManifest manifest_;
};

// The byte progress of one input verification, reported as "source_inspection" preparation
// progress: the first call always reports, later ones only once at least five more percent
// are done, and a call that reaches the total always reports. Each verification has its own.
class VerificationProgress {
 public:
  explicit VerificationProgress(const Context& ctx) : ctx_(ctx) {}
  // The path is not used.
  void operator()(std::string_view path, int64_t done, int64_t total);

 private:
  const Context& ctx_;
  int64_t last_percent_ = -5;
};

// The guard the engine calls before it admits work: the stored activation must name exactly
// this generation and fingerprint, else the fixed error "config activation: generation
// changed"; a load failure is "load active config generation: ...".
using ConfigActivationLoader = std::function<Result<api::ConfigActivation>(Context& ctx)>;
releaseworkflow::ConfigActivationGuard configActivationGuard(ConfigActivationLoader load, uint64_t generation,
                                                             api::WorkflowFingerprint fingerprint);

}  // namespace strev::core
