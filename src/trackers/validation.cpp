#include "trackers/validation.h"

#include "base/error.h"
#include "base/strings.h"
#include "trackers/capabilities.h"
#include "trackers/programme_coverage.h"
#include "trackers/registry.h"
#include "trackers/rule_sets.h"

namespace strev::trackers {

Result<std::vector<api::RuleFailure>> EvaluateTrackerValidationWithRegistry(const Context& ctx,
                                                                          const Registry* registry,
                                                                          std::string_view tracker,
                                                                          api::Logger& logger,
                                                                          const api::TrackerValidationSubject& subject) {
  const api::RuleSubject rules = RuleSubjectFromValidation(subject);
  auto out = TRY(evaluateRules(ctx, registry, tracker, logger, rules));
  auto policy = TRY(evaluateValidationPolicy(ctx, registry, tracker, logger, subject));
  for (auto& f : policy) out.push_back(std::move(f));
  return out;
}

Result<std::vector<api::RuleFailure>> evaluateValidationPolicy(const Context& ctx, const Registry* registry,
                                                              std::string_view tracker, api::Logger& logger,
                                                              const api::TrackerValidationSubject& subject) {
  std::vector<api::RuleFailure> out;
  if (!registry) return out;
  auto d = registry->LookupDescriptor(tracker);
  if (!d || !d->Validation.Check) return out;
  auto found = d->Validation.Check(ctx, subject, logger);
  if (!found)
    return std::unexpected(Wrapf(found.error(), "trackers: {} validation policy {}", ToUpper(TrimSpace(tracker)),
                                 d->Validation.ID));
  for (auto& f : programmeCoverageGuidance(subject)) found->push_back(std::move(f));
  out.reserve(found->size());
  for (const auto& f : *found) out.push_back(NormalizeRuleFailure(f));
  return out;
}

Result<std::vector<api::RuleFailure>> EvaluatePreparationRules(const Context& ctx, const PreparationInput& input,
                                                              const api::TrackerValidationSubject& subject,
                                                              const ValidationPolicyBinding& binding) {
  api::TrackerValidationSubject copy = subject;
  if (input.Projection) copy.FinalizedUploadName = input.Projection->UploadReleaseName;
  api::Logger& logger = input.Logger ? *input.Logger : api::DiscardLogger();
  if (const Registry* registry = input.validationRegistry.get()) {
    auto out = TRY(EvaluateTrackerValidationWithRegistry(ctx, registry, input.Tracker, logger, copy));
    if (auto d = registry->LookupDescriptor(input.Tracker)) {
      for (auto& f : inputReadinessRuleFailures(d->Definition.get(), input.Meta)) out.push_back(std::move(f));
    }
    return out;
  }
  if (!binding.Check) return std::vector<api::RuleFailure>{};
  auto out = TRY(binding.Check(ctx, copy, logger));
  for (auto& f : programmeCoverageGuidance(copy)) out.push_back(std::move(f));
  return out;
}

std::vector<api::RuleFailure> inputReadinessRuleFailures(const Definition* definition,
                                                         const api::UploadSubject& subject) {
  std::vector<api::RuleFailure> out;
  auto* p = dynamic_cast<const InputReadinessProvider*>(definition);
  if (!p) return out;
  for (const auto& outcome : p->InputReadiness(subject)) {
    if (outcome.Status != api::InputReadinessFieldMissing && outcome.Status != api::InputReadinessFieldInvalid) continue;
    api::RuleFailure f;
    f.Rule = "input." + outcome.Key;
    f.Reason = outcome.Message;
    f.Disposition = outcome.Disposition;
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace strev::trackers
