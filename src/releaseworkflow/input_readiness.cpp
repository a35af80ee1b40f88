#include "releaseworkflow/input_readiness.h"

#include <algorithm>
#include <optional>
#include <string>

#include "releaseworkflow/internal/fingerprint_record.h"

namespace strev::releaseworkflow {

void retainInputReview(State& state) {
  const api::ReleaseWorkflow& header = state.Workflow;
  if (header.Release && (header.InputReadiness || !state.InputReview)) {
    state.InputReview = InputReviewReferences{*header.Release, header.InputReadiness};
  }
}

api::InputReadinessEvaluation defaultInputReadinessEvaluation(const std::vector<api::TrackerID>& trackers,
                                                              const api::PreparedRelease& release) {
  struct Global {
    std::string_view key;
    std::optional<api::CorrectionField> correction;
  };
  const Global globals[] = {
      {"category", api::CorrectionField("release_name.category")},
      {"type", std::nullopt},
      {"source", std::nullopt},
      {"resolution", std::nullopt},
  };
  const auto missing = release.MissingRequiredUploadFacts();

  api::InputReadinessEvaluation evaluation;
  // A record of two text members always encodes; an empty fingerprint would only fail the
  // snapshot's own validation.
  evaluation.RequirementsFingerprint = internal::FingerprintRecord("fingerprint input readiness")
                                           .Add("Version", std::string(kGlobalInputReadinessVersion))
                                           .Add("TrackerIDs", trackers)
                                           .Finish()
                                           .value_or(api::WorkflowFingerprint());
  for (const auto& global : globals) {
    api::InputReadinessFieldOutcome field;
    field.Key = std::string(global.key);
    field.CorrectionField = global.correction;
    field.Disposition = api::RuleDispositionStrict;
    if (std::ranges::find(missing, global.key) != missing.end()) {
      field.Status = api::InputReadinessFieldMissing;
      field.Message = "Release " + field.Key + " is required.";
    } else {
      field.Status = api::InputReadinessFieldReady;
    }
    evaluation.Fields.push_back(std::move(field));
  }
  return evaluation;
}

}  // namespace strev::releaseworkflow
