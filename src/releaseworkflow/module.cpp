#include "releaseworkflow/module.h"

#include <fmt/format.h>

namespace strev::releaseworkflow {

namespace {

// The system clock, shared without ownership.
std::shared_ptr<const Clock> systemClock() { return std::shared_ptr<const Clock>(&SystemClock(), [](const Clock*) {}); }

Option required(bool present, std::string_view refusal, std::function<void(Module&)> set) {
  if (!present) {
    std::string text(refusal);
    return [text](Module&) -> Result<void> { return Error::New(text); };
  }
  return [set = std::move(set)](Module& m) -> Result<void> {
    set(m);
    return Ok();
  };
}

}  // namespace

Result<std::unique_ptr<Module>> Module::New(std::shared_ptr<Repository> repository,
                                            std::shared_ptr<PrivateResourceStore> private_store,
                                            std::shared_ptr<ReleasePreparer> preparer, std::vector<Option> options) {
  if (!repository || !private_store || !preparer) {
    return Error::New("release workflow: repository, private store, and preparer are required");
  }
  auto* operations = dynamic_cast<OperationRepository*>(repository.get());
  if (operations == nullptr) return Error::New("release workflow: operation repository is required");
  auto* durability = dynamic_cast<DurabilityRepository*>(repository.get());
  if (durability == nullptr) return Error::New("release workflow: durability repository is required");

  std::unique_ptr<Module> module(new Module());
  module->coordinator_ = TRY(Coordinator::New());
  module->repository_ = std::move(repository);
  module->operations_ = operations;
  module->durability_ = durability;
  module->private_ = std::move(private_store);
  module->preparer_ = std::move(preparer);
  module->logger_ = std::make_shared<api::NopLogger>();
  module->clock_ = systemClock();
  module->progress_clock_ = systemClock();
  module->ids_ = RandomIDGenerator();
  module->operation_error_classifier_ = [](const api::OperationKind&, const Error& err) { return err; };
  module->stages_ = DefaultStageOperations();
  for (auto& option : options) {
    if (!option) continue;
    TRY(option(*module));
  }
  return module;
}

Result<api::ReleaseWorkflowCurrent> Module::Execute(Context& ctx, std::string_view owner_id, const Command& command) {
  return execute(ctx, owner_id, command.mutation());
}

void Module::SetOperationLifetime(OperationLifetime lifetime) { operation_lifetime_ = std::move(lifetime); }

Result<std::string> Module::NewID(std::string_view kind) const {
  auto id = ids_->NewID(kind);
  if (!id) return Wrapf(id.error(), "release workflow generate {} id", kind);
  return id;
}

Time Module::Now() const { return clock_->Now().UTC(); }

Result<void> Module::requireActiveConfig(Context& ctx) const {
  if (!config_activation_guard_) return Ok();
  if (auto admitted = config_activation_guard_(ctx); !admitted) {
    return Wrap(admitted.error(), "release workflow: config activation admission");
  }
  return Ok();
}

// ---- options ----

Option WithLiveTestPolicy(std::shared_ptr<api::LiveTestPolicy> policy) {
  return [policy = std::move(policy)](Module& m) -> Result<void> {
    m.live_test_ = policy;
    return Ok();
  };
}

Option WithTrackerProjectionBuilder(std::shared_ptr<TrackerProjectionBuilder> builder) {
  return required(builder != nullptr, "release workflow: tracker projection builder is required",
                  [builder](Module& m) { m.tracker_projector_ = builder; });
}

Option WithInputReadinessEvaluator(std::shared_ptr<InputReadinessEvaluator> evaluator) {
  return required(evaluator != nullptr, "release workflow: input readiness evaluator is required",
                  [evaluator](Module& m) { m.input_readiness_ = evaluator; });
}

Option WithTrackerPreflightBuilder(std::shared_ptr<TrackerPreflightBuilder> builder) {
  return required(builder != nullptr, "release workflow: tracker preflight builder is required",
                  [builder](Module& m) { m.tracker_preflight_ = builder; });
}

Option WithDupeAssessmentBuilder(std::shared_ptr<DupeAssessmentBuilder> builder) {
  return required(builder != nullptr, "release workflow: duplicate assessment builder is required",
                  [builder](Module& m) { m.dupe_builder_ = builder; });
}

Option WithMediaArtifactBuilder(std::shared_ptr<MediaArtifactBuilder> builder) {
  return required(builder != nullptr, "release workflow: media artifact builder is required",
                  [builder](Module& m) { m.media_builder_ = builder; });
}

Option WithAudioAnalysisBuilder(std::shared_ptr<AudioAnalysisBuilder> builder) {
  return required(builder != nullptr, "release workflow: audio analysis builder is required",
                  [builder](Module& m) { m.audio_analysis_builder_ = builder; });
}

Option WithHDRAnalysisBuilder(std::shared_ptr<HDRAnalysisBuilder> builder) {
  return [builder = std::move(builder)](Module& m) -> Result<void> {
    m.hdr_analysis_builder_ = builder;
    return Ok();
  };
}

Option WithDescriptionBuilder(std::shared_ptr<DescriptionBuilder> builder) {
  return required(builder != nullptr, "release workflow: description builder is required",
                  [builder](Module& m) { m.description_builder_ = builder; });
}

Option WithUploadPlanBuilder(std::shared_ptr<UploadPlanBuilder> builder) {
  return required(builder != nullptr, "release workflow: upload plan builder is required",
                  [builder](Module& m) { m.upload_plan_builder_ = builder; });
}

Option WithOperationErrorClassifier(OperationErrorClassifier classifier) {
  return required(classifier != nullptr, "release workflow: operation error classifier is required",
                  [classifier](Module& m) { m.operation_error_classifier_ = classifier; });
}

Option WithLogger(std::shared_ptr<api::Logger> logger) {
  return required(logger != nullptr, "release workflow: logger is required",
                  [logger](Module& m) { m.logger_ = logger; });
}

Option WithHDRComparisonInspector(HDRComparisonInspector inspector) {
  return [inspector = std::move(inspector)](Module& m) -> Result<void> {
    m.hdr_comparison_inspector_ = inspector;
    return Ok();
  };
}

Option WithActiveInputs(std::shared_ptr<api::ActiveInputRepository> inputs, InputVerifier verifier) {
  return required(inputs != nullptr && verifier != nullptr,
                  "release workflow: active input repository and verifier are required",
                  [inputs, verifier](Module& m) {
                    m.active_inputs_ = inputs;
                    m.input_verifier_ = verifier;
                  });
}

Option WithSubmissionHistoryFilter(std::shared_ptr<SubmissionHistoryFilter> filter) {
  return required(filter != nullptr, "release workflow: submission history filter is required",
                  [filter](Module& m) { m.submission_history_ = filter; });
}

Option WithCoordinator(std::shared_ptr<Coordinator> coordinator) {
  return required(coordinator != nullptr, "release workflow: coordinator is required",
                  [coordinator](Module& m) { m.coordinator_ = coordinator; });
}

Option WithConfigActivationGuard(ConfigActivationGuard guard) {
  return [guard = std::move(guard)](Module& m) -> Result<void> {
    m.config_activation_guard_ = guard;
    return Ok();
  };
}

Option WithConfigActivationAuthority(api::ConfigActivationAuthority authority) {
  return required(!authority.Fingerprint.empty(), "release workflow: config activation fingerprint is required",
                  [authority](Module& m) { m.config_activation_authority_ = authority; });
}

Option WithClock(std::shared_ptr<const Clock> clock) {
  return required(clock != nullptr, "release workflow: clock is required",
                  [clock](Module& m) { m.clock_ = clock; });
}

Option WithIDGenerator(std::shared_ptr<IDGenerator> ids) {
  return required(ids != nullptr, "release workflow: id generator is required", [ids](Module& m) { m.ids_ = ids; });
}

Option WithStageOperations(StageOperations stages) {
  return [stages = std::move(stages)](Module& m) -> Result<void> {
    m.stages_ = CompleteStageOperations(stages);
    return Ok();
  };
}

Option WithOperationTimings(OperationTimings timings) {
  const bool positive = timings.LeaseRenewal.count() > 0 && timings.LeaseLength.count() > 0 &&
                        timings.StartupRecoveryBound.count() > 0 && timings.ProgressWindow.count() > 0 &&
                        timings.CommandRetention.count() > 0 && timings.DetachedWrite.count() > 0;
  return required(positive, "release workflow: operation timings must be positive",
                  [timings](Module& m) { m.timings_ = timings; });
}

Option WithProgressClock(std::shared_ptr<const Clock> clock) {
  return required(clock != nullptr, "release workflow: progress clock is required",
                  [clock](Module& m) { m.progress_clock_ = clock; });
}

}  // namespace strev::releaseworkflow
