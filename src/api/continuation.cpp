#include "api/continuation.h"

#include <set>

#include "api/apply_corrections.h"
#include "api/commands.h"
#include "api/fingerprint.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(ContinueReleaseWorkflowRequest,
                  STREV_JSON_FIELD(Authority, "authority", json::kOmitEmpty),
                  STREV_JSON_FIELD(IdempotencyKey, "idempotencyKey"),
                  STREV_JSON_FIELD(Goal, "goal"),
                  STREV_JSON_FIELD(Intent, "intent"),
                  STREV_JSON_FIELD(Answers, "answers", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerApproval, "trackerApproval", json::kOmitEmpty),
                  STREV_JSON_FIELD(Approval, "approval", json::kOmitEmpty))

bool preparationHasFactCorrections(const PrepareInput& preparation) {
  const ReleaseFactInstructions& facts = preparation.Instructions;
  ReleaseCorrectionValues values{facts.Identity, facts.ReleaseName, facts.Metadata};
  return !releaseCorrectionValuesZero(values) || facts.Category.has_value();
}

namespace {

Result<void> validateUploadApproval(const UploadApproval& approval) {
  if (IsBlank(approval.ActionID.str())) return Error::New("upload approval action ID is required");
  if (IsBlank(approval.DryRun.ID.str()) || approval.DryRun.Revision == 0) {
    return Error::New("upload approval requires an exact dry run");
  }
  if (auto ok = validateWorkflowFingerprint(approval.InputFingerprint); !ok) {
    return Wrap(ok.error(), "upload approval");
  }
  return Ok();
}

Result<void> validateTrackerApproval(const TrackerApproval& approval) {
  if (IsBlank(approval.ActionID.str())) return Error::New("tracker approval action ID is required");
  if (IsBlank(approval.Dupes.ID.str()) || approval.Dupes.Revision == 0) {
    return Error::New("tracker approval requires an exact duplicate assessment");
  }
  if (auto ok = validateWorkflowFingerprint(approval.InputFingerprint); !ok) {
    return Wrap(ok.error(), "tracker approval");
  }
  if (approval.TrackerIDs.empty()) return Error::New("tracker approval requires at least one tracker ID");
  std::set<TrackerID> seen;
  for (const auto& id : approval.TrackerIDs) {
    TrackerID normalized = normalizeTrackerID(id.str());
    if (normalized.empty()) return Error::New("tracker approval tracker ID is required");
    if (!seen.insert(normalized).second) {
      return Errorf("tracker approval tracker {} appears more than once", normalized.str());
    }
  }
  return Ok();
}

}  // namespace

Result<void> ContinueReleaseWorkflowRequest::Validate() const {
  const WorkflowIntent& intent = Intent;
  if (intent.HDRAnalysis) TRY(intent.HDRAnalysis->Normalize());

  if (Goal == WorkflowGoalTrackersProjected) {
    if (!Authority) return Error::New("tracker projection requires exact workflow authority");
    if (intent.FactInstructions || intent.CorrectionPatch || !intent.TrackerInputAnswers.empty() ||
        !Answers.empty() || TrackerApproval || Approval) {
      return Error::New("tracker projection cannot change release facts or resolve workflow actions");
    }
  }

  const bool preparationCorrections = intent.Preparation && preparationHasFactCorrections(*intent.Preparation);
  if (!intent.TrackerInputAnswers.empty() &&
      (intent.CorrectionPatch || intent.FactInstructions || preparationCorrections)) {
    return Error::New("trackerInputAnswers cannot be combined with release corrections");
  }

  if (intent.CorrectionPatch) {
    if (intent.FactInstructions) return Error::New("correctionPatch cannot be combined with factInstructions");
    if (preparationCorrections) return Error::New("correctionPatch cannot be combined with preparation fact corrections");
    if (Authority && intent.CorrectionPatch->ExpectedRevision.value_or(0) == 0) {
      return Error::New("correctionPatch requires the loaded correction revision");
    }
    TRY(intent.CorrectionPatch->Validate());
  }

  if (IsBlank(IdempotencyKey)) return Error::New("idempotency key is required");
  if (!validWorkflowGoal(Goal)) return Errorf("unsupported workflow goal {}", Quote(Goal.str()));

  InteractionMode interaction = intent.Interaction;
  if (interaction.empty() && intent.Preparation) interaction = intent.Preparation->Controls.Interaction;
  if (!validWorkflowInteraction(interaction)) {
    return Errorf("unsupported workflow interaction mode {}", Quote(interaction.str()));
  }
  if (!validWorkflowExecutionMode(intent.ExecutionMode)) {
    return Errorf("unsupported workflow execution mode {}", Quote(intent.ExecutionMode.str()));
  }

  if (Authority) {
    if (IsBlank(Authority->WorkflowID.str()) || Authority->ExpectedRevision == 0) {
      return Error::New("exact workflow authority is required");
    }
  } else if (!intent.FactInstructions && !intent.Preparation) {
    return Error::New("begin workflow requires fact or preparation instructions");
  }

  for (const auto& id : intent.TrackerIDs) {
    if (IsBlank(id.str())) return Error::New("tracker ID is required");
  }
  if (auto ok = validateWorkflowTrackerIDList(intent.UploadTrackerIDs); !ok) return Wrap(ok.error(), "upload trackers");
  if (intent.DuplicateCheckCount > 2) return Error::New("duplicate check count cannot exceed two");
  TRY(validateTrackerProjectionInstructions(intent.ProjectionInstructions));

  if (intent.MediaSelection) {
    if (intent.MediaSelection->ArtifactIDs.empty()) {
      return Error::New("explicit media selection requires at least one artifact");
    }
    for (const auto& id : intent.MediaSelection->ArtifactIDs) {
      if (IsBlank(id.str())) return Error::New("media artifact ID is required");
    }
  }
  if (intent.Descriptions) {
    if (auto ok = intent.Descriptions->Validate(); !ok) return Wrap(ok.error(), "description intent");
  }
  if (Approval) TRY(validateUploadApproval(*Approval));
  if (TrackerApproval) TRY(validateTrackerApproval(*TrackerApproval));
  // The rules of the preparation mapping hold for what the web API hands over unmapped.
  if (intent.FactInstructions) TRY(validateFactInstructionAddresses(*intent.FactInstructions));
  if (intent.Preparation) TRY(validatePrepareInput(*intent.Preparation));
  return validateWorkflowEncodable(*this);
}

}  // namespace strev::api
