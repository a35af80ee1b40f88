// Rule failures: how a tracker check reports what it found, and the one decision that tells
// whether a tracker's failures stop an upload.
//
// Every check (rule sets, evidence validators, language policy, metadata requirements, input
// readiness, modified-release detection, a tracker's own validation) reports api::RuleFailure
// records built here, so rule and reason are trimmed and the disposition is always one of
// "strict", "advisory" and "waivable". The waivable failures of one tracker are authorised by
// the user through their fingerprint, which depends only on what was found, never on the
// order of the checks or on track ids. Everything here is a pure function over values.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/named_types.h"
#include "api/projection.h"
#include "api/readiness.h"
#include "api/validation_subject.h"
#include "base/context.h"
#include "base/result.h"

namespace strev::trackers {

// The contract version written into the waivable-rule fingerprint.
inline constexpr std::string_view kWaivableRulesContract = "tracker-waivable-rules-v1";
// The rule id of the modified-release failure shared by every tracker.
inline constexpr std::string_view kModifiedReleaseRule = "modified_release";

// A failure with rule and reason trimmed of white space and the disposition passed through
// api::NormalizeRuleDisposition (exact comparison: "" and "blocking" give "waivable",
// "warning" gives "advisory", anything unknown, a padded or capitalised word included, gives
// "strict"); every other field empty.
api::RuleFailure NewRuleFailure(std::string_view rule, std::string_view reason, const api::RuleDisposition& disposition);

// NewRuleFailure, answered through the tracker questionnaire.
api::RuleFailure NewQuestionnaireRuleFailure(std::string_view rule, std::string_view reason,
                                             const api::RuleDisposition& disposition);

// NewRuleFailure with the evidence status normalised by normalizeRuleEvidenceStatus, so an
// empty or unknown status reads "unavailable".
api::RuleFailure NewEvidenceRuleFailure(std::string_view rule, std::string_view reason,
                                        const api::RuleDisposition& disposition,
                                        const api::MetadataEvidenceStatus& status);

// "complete", "partial", "unavailable" and "contradictory" stay (exactly); every other value,
// the empty one included, becomes "unavailable".
api::MetadataEvidenceStatus normalizeRuleEvidenceStatus(const api::MetadataEvidenceStatus& status);

// The failure rebuilt by NewRuleFailure from its rule, reason and disposition, with both
// track-id lists, the questionnaire and debug flags and the evidence fingerprint copied; an
// empty evidence status stays empty, any other goes through normalizeRuleEvidenceStatus.
api::RuleFailure NormalizeRuleFailure(const api::RuleFailure& failure);

// The fingerprint of the tracker's waivable failures: empty (and no error) when none of the
// normalised failures is waivable. Otherwise the canonical fingerprint of
// {Contract, Tracker (trimmed, upper case), Failures}, where Failures are the identities
// {EvidenceFingerprint, Rule, Reason, Disposition, EvidenceStatus} sorted by rule, reason,
// evidence status and evidence fingerprint. Track ids and flags take no part. An encoding
// failure reads "fingerprint waivable tracker rules: <cause>".
Result<api::WorkflowFingerprint> WaivableRuleFailureFingerprint(std::string_view tracker,
                                                                const std::vector<api::RuleFailure>& failures);

// Whether the failure stops execution in the mode (empty reads "normal"): a DebugBypass
// failure never blocks in "debug"; "advisory" never blocks; "strict" always blocks otherwise;
// "waivable" blocks unless waived, and never in "debug".
bool RuleFailureBlocksExecution(const api::RuleFailure& failure, const api::WorkflowExecutionMode& mode, bool waived);

// The first failure of the list, in list order, that blocks, as a pointer into `failures`
// (nullptr when none blocks). The waivable failures count as waived only when the projection
// carries a non-empty RuleAuthorizationFingerprint that equals both its
// WaivableRuleFingerprint and the fingerprint of the list without the shared
// modified-release failure; that failure is waived only by a true ModifiedReleaseDecision.
// The only error is the fingerprint's, and then no failure is returned.
Result<const api::RuleFailure*> FirstBlockingRuleFailure(std::string_view tracker,
                                                         const std::vector<api::RuleFailure>& failures,
                                                         const api::WorkflowExecutionMode& mode,
                                                         const api::TrackerReleaseProjection* projection);

// True for the waivable "modified_release" failure (rule trimmed, disposition normalised);
// its strict form is never shared and never waived.
bool sharedModifiedReleaseFailure(const api::RuleFailure& failure);

// A tracker's extra validation over the validation subject of one release.
using ValidationCheck = std::function<Result<std::vector<api::RuleFailure>>(
    const Context& ctx, const api::TrackerValidationSubject& subject, api::Logger& logger)>;

// The language assessment a validation policy may carry.
using LanguageAssessmentFunc = std::function<std::vector<api::RuleFailure>(const api::TrackerValidationSubject& subject)>;

// Binds a tracker's extra validation check. The ID is versioned and enters the tracker's
// policy fingerprint.
struct ValidationPolicyBinding {
  std::string ID;
  ValidationCheck Check;
  LanguageAssessmentFunc LanguageAssessment;  // may be empty
};

// A binding with the id trimmed, a check that finds nothing for any subject, and no language
// assessment.
ValidationPolicyBinding NoExtraValidationPolicy(std::string_view id);

// "validation policy ID is required" for a blank id, else "validation policy check is
// required" without a check; the language assessment is not checked.
Result<void> validateValidationPolicy(const ValidationPolicyBinding& binding);

}  // namespace strev::trackers
