// The tracker validation entry points: everything a tracker checks about a release as one
// ordered list of rule failures. The order is fixed: modified release, metadata requirements,
// the rule set, the tracker's own validation check, the programme coverage guidance and,
// during a preparation, the tracker's input-readiness outcomes.
#pragma once

#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/readiness.h"
#include "api/upload_subject.h"
#include "api/validation_subject.h"
#include "base/context.h"
#include "base/result.h"
#include "trackers/definition.h"
#include "trackers/rule_failure.h"

namespace strev::trackers {

class Registry;

// The rule set's failures, then the validation policy's. An unregistered tracker is no error.
Result<std::vector<api::RuleFailure>> EvaluateTrackerValidationWithRegistry(const Context& ctx,
                                                                          const Registry* registry,
                                                                          std::string_view tracker,
                                                                          api::Logger& logger,
                                                                          const api::TrackerValidationSubject& subject);

// The tracker's own check and the coverage guidance, normalised. A failing check ends the
// evaluation: "trackers: <NAME> validation policy <id>: <cause>".
Result<std::vector<api::RuleFailure>> evaluateValidationPolicy(const Context& ctx, const Registry* registry,
                                                              std::string_view tracker, api::Logger& logger,
                                                              const api::TrackerValidationSubject& subject);

// What a tracker preparation checks. The checks see the projection's upload name. With the
// input's registry: the full validation plus input readiness; without one, the binding's check
// (its failures as it made them) and the coverage guidance.
Result<std::vector<api::RuleFailure>> EvaluatePreparationRules(const Context& ctx, const PreparationInput& input,
                                                              const api::TrackerValidationSubject& subject,
                                                              const ValidationPolicyBinding& binding);

// The definition's missing and invalid input fields as failures "input.<key>", their message
// and disposition kept as given.
std::vector<api::RuleFailure> inputReadinessRuleFailures(const Definition* definition,
                                                         const api::UploadSubject& subject);

}  // namespace strev::trackers
