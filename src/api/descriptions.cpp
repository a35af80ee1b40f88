#include "api/descriptions.h"

#include <set>

#include "api/fingerprint.h"
#include "api/logger.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(DescriptionOverrideInput,
                  STREV_JSON_FIELD(GroupKey, "groupKey"),
                  STREV_JSON_FIELD(Source, "source"),
                  STREV_JSON_FIELD(Final, "final", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds", json::kOmitEmpty))

STREV_JSON_RECORD(DescriptionInstructions,
                  STREV_JSON_FIELD(Overrides, "overrides", json::kOmitEmpty),
                  STREV_JSON_FIELD(QuestionnaireAnswers, "questionnaireAnswers", json::kOmitEmpty),
                  STREV_JSON_FIELD(Options, "options"),
                  STREV_JSON_FIELD(ImageHost, "imageHost"),
                  STREV_JSON_FIELD(TrackerConfig, "trackerConfig", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerSite, "trackerSite", json::kOmitEmpty),
                  STREV_JSON_FIELD(Client, "client", json::kOmitEmpty),
                  STREV_JSON_FIELD(Torrent, "torrent", json::kOmitEmpty),
                  STREV_JSON_FIELD(TemplateVersion, "templateVersion", json::kOmitEmpty))

STREV_JSON_RECORD(DescriptionOverrideMutation,
                  STREV_JSON_FIELD(Descriptions, "descriptions"),
                  STREV_JSON_FIELD(GroupKey, "groupKey"),
                  STREV_JSON_FIELD(Source, "source"))

STREV_JSON_RECORD(RenderedDescription,
                  STREV_JSON_FIELD(GroupKey, "groupKey"),
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds"),
                  STREV_JSON_FIELD(Source, "source"),
                  STREV_JSON_FIELD(Rendered, "rendered"),
                  STREV_JSON_FIELD(ImagePreviews, "imagePreviews", json::kOmitEmpty),
                  STREV_JSON_FIELD(ContentFingerprint, "contentFingerprint"))

STREV_JSON_RECORD(DescriptionTrackerResult,
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Message, "message", json::kOmitEmpty))

STREV_JSON_RECORD(DescriptionSet,
                  STREV_JSON_FIELD(HDRArtifacts, "hdrArtifacts", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(ReleaseRef, "releaseRef"),
                  STREV_JSON_FIELD(ProjectionSet, "projectionSet"),
                  STREV_JSON_FIELD(TrackerApproval, "trackerApproval", json::kOmitEmpty),
                  STREV_JSON_FIELD(Media, "media", json::kOmitEmpty),
                  STREV_JSON_FIELD(InputFingerprint, "inputFingerprint"),
                  STREV_JSON_FIELD(TemplateFingerprint, "templateFingerprint"),
                  STREV_JSON_FIELD(Descriptions, "descriptions"),
                  STREV_JSON_FIELD(TrackerResults, "trackerResults", json::kOmitEmpty),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(RequiredActions, "requiredActions", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failures, "failures", json::kOmitEmpty),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"))

STREV_JSON_RECORD(ReusableDescription,
                  STREV_JSON_FIELD(RendererVersion, "rendererVersion", json::kOmitEmpty),
                  STREV_JSON_FIELD(CompatibilityFingerprint, "compatibilityFingerprint"),
                  STREV_JSON_FIELD(Descriptions, "descriptions"),
                  STREV_JSON_FIELD(TrackerResults, "trackerResults", json::kOmitEmpty),
                  STREV_JSON_FIELD(Overrides, "overrides", json::kOmitEmpty))

STREV_JSON_RECORD(ReusableDescriptionRecord,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Description, "Description"))

namespace {

Result<void> validateDescriptionOverrides(const std::vector<DescriptionOverrideInput>& overrides) {
  std::set<std::string> keys;
  for (const DescriptionOverrideInput& input : overrides) {
    const std::string key = ToLower(TrimSpace(input.GroupKey));
    if (key.empty() || (IsBlank(input.Source) && !input.Final)) {
      return Error::New("description overrides require a group key and source");
    }
    if (!keys.insert(key).second) return Errorf("duplicate description override group {}", key);
    std::set<TrackerID> trackers;
    for (const TrackerID& raw : input.TrackerIDs) {
      const TrackerID id = normalizeTrackerID(raw.str());
      if (id.empty() || !trackers.insert(id).second) {
        return Errorf("description override {} contains blank or duplicate tracker IDs", key);
      }
    }
  }
  return Ok();
}

// The rules a description obeys in a set and in a reusable description.
Result<void> validateRenderedDescriptions(const std::vector<RenderedDescription>& descriptions) {
  std::set<std::string> groups;
  for (const RenderedDescription& description : descriptions) {
    const std::string key(TrimSpace(description.GroupKey));
    if (key.empty()) return Error::New("description group key is required");
    if (!groups.insert(key).second) return Errorf("description set contains duplicate group {}", key);
    std::set<std::string> trackers;
    for (const TrackerID& id : description.TrackerIDs) {
      if (IsBlank(id.str())) return Errorf("description group {} contains an empty tracker ID", key);
      if (!trackers.insert(id.str()).second) {
        return Errorf("description group {} contains duplicate tracker {}", key, id);
      }
    }
    if (auto ok = validateWorkflowFingerprint(description.ContentFingerprint); !ok) {
      return Wrapf(ok.error(), "description group {}", key);
    }
  }
  return Ok();
}

Result<void> validateDescriptionTrackerResults(const std::vector<DescriptionTrackerResult>& results) {
  std::set<TrackerID> seen;
  for (const DescriptionTrackerResult& result : results) {
    const TrackerID id = normalizeTrackerID(result.TrackerID.str());
    if (id.empty()) return Error::New("description tracker result requires a tracker ID");
    if (!seen.insert(id).second) return Errorf("description set contains duplicate tracker result {}", id);
    const StageStatus& status = result.Status;
    if (status != StageStatusCompleted && status != StageStatusFailed && status != StageStatusSkipped) {
      return Errorf("description tracker result {} has invalid status {}", id, Quote(status.str()));
    }
    if (status != StageStatusCompleted && IsBlank(result.Message)) {
      return Errorf("description tracker result {} requires a message", id);
    }
  }
  return Ok();
}

}  // namespace

Result<void> DescriptionInstructions::Validate() const {
  if (auto level = ParseLogLevel(Options.RunLogLevel); !level) {
    return Wrap(level.error(), "description run log level");
  }
  TRY(validateDescriptionOverrides(Overrides));
  // The answers are walked in key order, so the first violation named is always the same.
  for (const auto& [tracker, answers] : QuestionnaireAnswers) {
    if (IsBlank(tracker.str())) return Error::New("description questionnaire tracker ID is required");
    for (const auto& [question, answer] : answers) {
      if (IsBlank(question)) return Errorf("description questionnaire key is required for tracker {}", tracker);
    }
  }
  return Ok();
}

Result<void> DescriptionSet::Validate() const {
  constexpr std::string_view prefix = "description set";
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateWorkflowIdentity(WorkflowID, Revision); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Release, "release"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(ProjectionSet, "tracker projections"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateOptionalTrackerApprovalRef(TrackerApproval); !ok) return Wrap(ok.error(), prefix);
  if (!ReleaseRef.Valid()) return Error::New("description set requires an exact release ref");
  if (!Media) return Error::New("description set requires exact media artifacts");
  if (auto ok = validateTypedRef(*Media, "media artifacts"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateWorkflowFingerprint(InputFingerprint); !ok) return Wrap(ok.error(), "description input");
  if (auto ok = validateWorkflowFingerprint(TemplateFingerprint); !ok) {
    return Wrap(ok.error(), "description template");
  }
  TRY(validateRenderedDescriptions(Descriptions));
  TRY(validateDescriptionTrackerResults(TrackerResults));
  if (Status == StageStatusCompleted) {
    if (Descriptions.empty()) return Error::New("completed description set requires descriptions");
  } else if (Status == StageStatusFailed) {
    if (Failures.empty()) return Error::New("failed description set requires failures");
  } else if (Status == StageStatusBlocked) {
    if (RequiredActions.empty() && Failures.empty()) {
      return Error::New("blocked description set requires actions or failures");
    }
  } else if (Status != StageStatusSkipped) {
    return Errorf("description set has invalid status {}", Quote(Status.str()));
  }
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), prefix);
  return Ok();
}

bool ReusableDescription::Valid() const {
  if (!validateWorkflowFingerprint(CompatibilityFingerprint)) return false;
  if (Descriptions.empty()) return false;
  if (!validateRenderedDescriptions(Descriptions)) return false;
  if (!validateDescriptionTrackerResults(TrackerResults)) return false;
  DescriptionInstructions instructions;
  instructions.Overrides = Overrides;
  return static_cast<bool>(instructions.Validate());
}

bool ReusableDescriptionRecord::Valid() const { return !IsBlank(SourcePath) && Description.Valid(); }

}  // namespace strev::api

namespace strev::api {

DescriptionSet::DescriptionSet(const DescriptionSet&) = default;
DescriptionSet::DescriptionSet(DescriptionSet&&) noexcept = default;
DescriptionSet& DescriptionSet::operator=(const DescriptionSet&) = default;
DescriptionSet& DescriptionSet::operator=(DescriptionSet&&) noexcept = default;
DescriptionSet::~DescriptionSet() = default;
bool operator==(const DescriptionSet&, const DescriptionSet&) = default;

DescriptionInstructions::DescriptionInstructions(const DescriptionInstructions&) = default;
DescriptionInstructions::DescriptionInstructions(DescriptionInstructions&&) noexcept = default;
DescriptionInstructions& DescriptionInstructions::operator=(const DescriptionInstructions&) = default;
DescriptionInstructions& DescriptionInstructions::operator=(DescriptionInstructions&&) noexcept = default;
DescriptionInstructions::~DescriptionInstructions() = default;
bool operator==(const DescriptionInstructions&, const DescriptionInstructions&) = default;

}  // namespace strev::api
