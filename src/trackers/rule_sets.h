// Declarative rule sets: a tracker's simple upload rules as data, evaluated over the release
// facts of a rule subject in one fixed order with fixed rule ids, reasons and dispositions.
// The shared pieces (genres, adult content, the language rule, resolution) are exported for
// trackers that write checks of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/readiness.h"
#include "api/stage_subjects.h"
#include "api/validation_subject.h"
#include "base/context.h"
#include "base/result.h"
#include "trackers/policies.h"

namespace strev::trackers {

class Registry;

// The rule facts of a validation subject; lists and fact records are the subject's own copies.
api::RuleSubject RuleSubjectFromValidation(const api::TrackerValidationSubject& subject);

// The modified-release failure, the metadata-requirement failures, then the tracker's rule set
// in its fixed order. Fails only for a context already done: "trackers: evaluate rules: <cause>".
Result<std::vector<api::RuleFailure>> evaluateRules(const Context& ctx, const Registry* registry,
                                                   std::string_view tracker, api::Logger& logger,
                                                   const api::RuleSubject& subject);

// The genres of the subject: the user's list when the user set it (even empty), else the
// genres of the provider records current for this source; trimmed, lower case, unique.
std::vector<std::string> RuleGenres(const api::RuleSubject& subject);
// A genre marks adult content (whole entries only).
bool AdultContent(const api::RuleSubject& subject);

struct LanguageRuleOutcome {
  bool Met = true;
  std::string Message;  // why it is not met
};
LanguageRuleOutcome EvaluateLanguageRule(const std::optional<LanguageRule>& rule, const api::RuleSubject& subject);

// The release resolution, trimmed and lower case.
std::string ResolveRuleResolution(const api::RuleSubject& subject);
bool IsDiscType(std::string_view discType);

// The identity's category when the identity belongs to this source and names one; else empty.
std::string resolveCategory(const api::RuleSubject& subject);
// The work's original language as a lower-case display name; empty when unknown. The user's
// value stands; otherwise only provider records current for this source count.
std::string resolveOriginalLanguage(const api::RuleSubject& subject);

}  // namespace strev::trackers
