#include "trackers/rule_failure.h"

#include <algorithm>
#include <tuple>

#include "api/fingerprint.h"
#include "api/workflow.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::trackers {

namespace {

// What identifies one waivable failure for authorisation. Field order is the hashed order.
struct waivableRuleIdentity {
  api::WorkflowFingerprint EvidenceFingerprint;
  std::string Rule;
  std::string Reason;
  api::RuleDisposition Disposition;
  api::MetadataEvidenceStatus EvidenceStatus;
};
STREV_JSON_RECORD(waivableRuleIdentity,
                  STREV_JSON_FIELD(EvidenceFingerprint, "EvidenceFingerprint"),
                  STREV_JSON_FIELD(Rule, "Rule"),
                  STREV_JSON_FIELD(Reason, "Reason"),
                  STREV_JSON_FIELD(Disposition, "Disposition"),
                  STREV_JSON_FIELD(EvidenceStatus, "EvidenceStatus"))

struct waivableRuleRecord {
  std::string Contract;
  std::string Tracker;
  std::vector<waivableRuleIdentity> Failures;
};
STREV_JSON_RECORD(waivableRuleRecord,
                  STREV_JSON_FIELD(Contract, "Contract"),
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(Failures, "Failures"))

}  // namespace

api::RuleFailure NewRuleFailure(std::string_view rule, std::string_view reason, const api::RuleDisposition& disposition) {
  api::RuleFailure failure;
  failure.Rule = std::string(TrimSpace(rule));
  failure.Reason = std::string(TrimSpace(reason));
  failure.Disposition = api::NormalizeRuleDisposition(disposition);
  return failure;
}

api::RuleFailure NewQuestionnaireRuleFailure(std::string_view rule, std::string_view reason,
                                             const api::RuleDisposition& disposition) {
  api::RuleFailure failure = NewRuleFailure(rule, reason, disposition);
  failure.QuestionnaireInput = true;
  return failure;
}

api::RuleFailure NewEvidenceRuleFailure(std::string_view rule, std::string_view reason,
                                        const api::RuleDisposition& disposition,
                                        const api::MetadataEvidenceStatus& status) {
  api::RuleFailure failure = NewRuleFailure(rule, reason, disposition);
  failure.EvidenceStatus = normalizeRuleEvidenceStatus(status);
  return failure;
}

api::MetadataEvidenceStatus normalizeRuleEvidenceStatus(const api::MetadataEvidenceStatus& status) {
  if (status == api::MetadataEvidencePartial || status == api::MetadataEvidenceComplete ||
      status == api::MetadataEvidenceUnavailable || status == api::MetadataEvidenceContradictory) {
    return status;
  }
  return api::MetadataEvidenceUnavailable;
}

api::RuleFailure NormalizeRuleFailure(const api::RuleFailure& failure) {
  api::RuleFailure normalized = NewRuleFailure(failure.Rule, failure.Reason, failure.Disposition);
  normalized.LanguageCorrectionTrackIDs = failure.LanguageCorrectionTrackIDs;
  normalized.AudioOriginCorrectionTrackIDs = failure.AudioOriginCorrectionTrackIDs;
  normalized.QuestionnaireInput = failure.QuestionnaireInput;
  normalized.DebugBypass = failure.DebugBypass;
  normalized.EvidenceFingerprint = failure.EvidenceFingerprint;
  if (!failure.EvidenceStatus.empty()) normalized.EvidenceStatus = normalizeRuleEvidenceStatus(failure.EvidenceStatus);
  return normalized;
}

Result<api::WorkflowFingerprint> WaivableRuleFailureFingerprint(std::string_view tracker,
                                                                const std::vector<api::RuleFailure>& failures) {
  std::vector<waivableRuleIdentity> identities;
  for (const api::RuleFailure& failure : failures) {
    api::RuleFailure normalized = NormalizeRuleFailure(failure);
    if (normalized.Disposition != api::RuleDispositionWaivable) continue;
    identities.push_back({std::move(normalized.EvidenceFingerprint), std::move(normalized.Rule),
                          std::move(normalized.Reason), std::move(normalized.Disposition),
                          std::move(normalized.EvidenceStatus)});
  }
  if (identities.empty()) return api::WorkflowFingerprint{};
  // Byte-wise order; the disposition is "waivable" for all and does not take part. Identical
  // identities are all kept, so a failure reported twice counts twice.
  std::stable_sort(identities.begin(), identities.end(), [](const waivableRuleIdentity& a, const waivableRuleIdentity& b) {
    return std::tie(a.Rule, a.Reason, a.EvidenceStatus.str(), a.EvidenceFingerprint.str()) <
           std::tie(b.Rule, b.Reason, b.EvidenceStatus.str(), b.EvidenceFingerprint.str());
  });
  const waivableRuleRecord record{std::string(kWaivableRulesContract), api::normalizeTrackerID(tracker).str(),
                                  std::move(identities)};
  auto fingerprint = api::CanonicalWorkflowFingerprint(record);
  if (!fingerprint) return Wrap(fingerprint.error(), "fingerprint waivable tracker rules");
  return fingerprint;
}

bool RuleFailureBlocksExecution(const api::RuleFailure& failure, const api::WorkflowExecutionMode& mode, bool waived) {
  const bool debug = api::NormalizeWorkflowExecutionMode(mode) == api::WorkflowExecutionDebug;
  if (failure.DebugBypass && debug) return false;
  const api::RuleDisposition disposition = api::NormalizeRuleDisposition(failure.Disposition);
  if (disposition == api::RuleDispositionAdvisory) return false;
  if (disposition == api::RuleDispositionStrict) return true;
  if (waived) return false;
  return !debug;
}

bool sharedModifiedReleaseFailure(const api::RuleFailure& failure) {
  return TrimSpace(failure.Rule) == kModifiedReleaseRule &&
         api::NormalizeRuleDisposition(failure.Disposition) == api::RuleDispositionWaivable;
}

Result<const api::RuleFailure*> FirstBlockingRuleFailure(std::string_view tracker,
                                                         const std::vector<api::RuleFailure>& failures,
                                                         const api::WorkflowExecutionMode& mode,
                                                         const api::TrackerReleaseProjection* projection) {
  bool authorized = false;
  if (projection != nullptr && !projection->RuleAuthorizationFingerprint.empty()) {
    std::vector<api::RuleFailure> authorizable;
    for (const api::RuleFailure& failure : failures) {
      if (!sharedModifiedReleaseFailure(failure)) authorizable.push_back(failure);
    }
    const api::WorkflowFingerprint fingerprint = TRY(WaivableRuleFailureFingerprint(tracker, authorizable));
    authorized = !fingerprint.empty() && fingerprint == projection->WaivableRuleFingerprint &&
                 fingerprint == projection->RuleAuthorizationFingerprint;
  }
  const bool modified_release_accepted =
      projection != nullptr && projection->ModifiedReleaseDecision.value_or(false);
  for (const api::RuleFailure& failure : failures) {
    const bool waived = sharedModifiedReleaseFailure(failure) ? modified_release_accepted : authorized;
    if (RuleFailureBlocksExecution(failure, mode, waived)) return &failure;
  }
  return static_cast<const api::RuleFailure*>(nullptr);
}

ValidationPolicyBinding NoExtraValidationPolicy(std::string_view id) {
  ValidationPolicyBinding binding;
  binding.ID = std::string(TrimSpace(id));
  binding.Check = [](const Context&, const api::TrackerValidationSubject&,
                     api::Logger&) -> Result<std::vector<api::RuleFailure>> { return std::vector<api::RuleFailure>{}; };
  return binding;
}

Result<void> validateValidationPolicy(const ValidationPolicyBinding& binding) {
  if (IsBlank(binding.ID)) return Error::New("validation policy ID is required");
  if (!binding.Check) return Error::New("validation policy check is required");
  return Ok();
}

}  // namespace strev::trackers
