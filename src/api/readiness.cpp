#include "api/readiness.h"

#include <algorithm>
#include <utility>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(MetadataRequirement,
                  STREV_JSON_FIELD(Scope, "scope"),
                  STREV_JSON_FIELD(AnyOf, "anyOf"),
                  STREV_JSON_FIELD(Disposition, "disposition"))

STREV_JSON_RECORD(MetadataRequirementSet,
                  STREV_JSON_FIELD(InspectProgrammeTracks, "inspectProgrammeTracks", json::kOmitEmpty),
                  STREV_JSON_FIELD(Version, "version"),
                  STREV_JSON_FIELD(Requirements, "requirements", json::kOmitEmpty))

STREV_JSON_RECORD(InputReadinessFieldOutcome,
                  STREV_JSON_FIELD(TrackID, "trackId", json::kOmitEmpty),
                  STREV_JSON_FIELD(Key, "key"),
                  STREV_JSON_FIELD(CorrectionField, "correctionField", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds", json::kOmitEmpty),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Disposition, "disposition"),
                  STREV_JSON_FIELD(Message, "message", json::kOmitEmpty))

STREV_JSON_RECORD(InputReadinessEvaluation,
                  STREV_JSON_FIELD(Schemas, "schemas", json::kOmitEmpty),
                  STREV_JSON_FIELD(RequirementsFingerprint, "requirementsFingerprint"),
                  STREV_JSON_FIELD(Fields, "fields", json::kOmitEmpty),
                  STREV_JSON_FIELD(RequiredActions, "requiredActions", json::kOmitEmpty))

STREV_JSON_RECORD(InputReadinessSnapshot,
                  STREV_JSON_FIELD(Schemas, "schemas", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(FactInstructions, "factInstructions"),
                  STREV_JSON_FIELD(CorrectionRevision, "correctionRevision", json::kOmitEmpty),
                  STREV_JSON_FIELD(SelectedTrackerIDs, "selectedTrackerIds", json::kOmitEmpty),
                  STREV_JSON_FIELD(RequirementsFingerprint, "requirementsFingerprint"),
                  STREV_JSON_FIELD(Fields, "fields", json::kOmitEmpty),
                  STREV_JSON_FIELD(RequiredActions, "requiredActions", json::kOmitEmpty),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"))

STREV_JSON_RECORD(RuleFailure,
                  STREV_JSON_FIELD(LanguageCorrectionTrackIDs, "languageCorrectionTrackIds", json::kOmitEmpty),
                  STREV_JSON_FIELD(AudioOriginCorrectionTrackIDs, "audioOriginCorrectionTrackIds", json::kOmitEmpty),
                  STREV_JSON_FIELD(QuestionnaireInput, "questionnaireInput", json::kOmitEmpty),
                  STREV_JSON_FIELD(DebugBypass, "debugBypass", json::kOmitEmpty),
                  STREV_JSON_FIELD(EvidenceFingerprint, "evidenceFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(Rule, "Rule"),
                  STREV_JSON_FIELD(Reason, "Reason"),
                  STREV_JSON_FIELD(Disposition, "Disposition"),
                  STREV_JSON_FIELD(EvidenceStatus, "evidenceStatus", json::kOmitEmpty))

STREV_JSON_RECORD(InputReviewContext,
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(Fields, "fields", json::kOmitEmpty),
                  STREV_JSON_FIELD(SelectedTrackerIDs, "selectedTrackerIds", json::kOmitEmpty))

RuleDisposition NormalizeRuleDisposition(const RuleDisposition& disposition) {
  const std::string& d = disposition.str();
  if (d == "strict") return RuleDispositionStrict;
  if (d == "advisory" || d == "warning") return RuleDispositionAdvisory;
  if (d == "waivable" || d == "blocking" || d.empty()) return RuleDispositionWaivable;
  return RuleDispositionStrict;
}

std::vector<MetadataRequirementField> normalizeMetadataRequirementFields(
    const std::vector<MetadataRequirementField>& fields) {
  std::vector<MetadataRequirementField> out;
  for (const MetadataRequirementField& f : fields) {
    std::string_view trimmed = TrimSpace(f.str());
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

namespace {

// The sort key of a normalised requirement: scope, disposition, then the fields joined with
// NUL, each compared as bytes.
std::string joinedFields(const MetadataRequirement& r) {
  std::string joined;
  for (size_t i = 0; i < r.AnyOf.size(); ++i) {
    if (i > 0) joined.push_back('\0');
    joined += r.AnyOf[i].str();
  }
  return joined;
}

}  // namespace

Result<MetadataRequirementSet> MetadataRequirementSet::Normalize() const {
  MetadataRequirementSet out;
  out.Version = std::string(TrimSpace(Version));
  out.InspectProgrammeTracks = InspectProgrammeTracks;
  if (!Requirements || Requirements->empty()) return out;

  std::vector<MetadataRequirement> requirements;
  requirements.reserve(Requirements->size());
  for (const MetadataRequirement& r : *Requirements) {
    MetadataRequirement n;
    std::string scope = ToLower(TrimSpace(r.Scope.str()));
    if (scope == "tv" || scope == "movie") {
      n.Scope = MetadataRequirementScope(scope);
    } else if (scope == "any" || scope.empty()) {
      n.Scope = MetadataRequirementScopeAny;
    } else {
      return Error::New("unsupported metadata requirement scope");
    }
    n.Disposition = NormalizeRuleDisposition(r.Disposition);
    n.AnyOf = normalizeMetadataRequirementFields(r.AnyOf);
    if (n.AnyOf.empty()) return Error::New("metadata requirement requires at least one field");
    requirements.push_back(std::move(n));
  }
  std::stable_sort(requirements.begin(), requirements.end(),
                   [](const MetadataRequirement& a, const MetadataRequirement& b) {
                     if (a.Scope != b.Scope) return a.Scope < b.Scope;
                     if (a.Disposition != b.Disposition) return a.Disposition < b.Disposition;
                     return joinedFields(a) < joinedFields(b);
                   });
  requirements.erase(std::unique(requirements.begin(), requirements.end()), requirements.end());
  out.Requirements = std::move(requirements);
  return out;
}

Result<void> InputReadinessSnapshot::Validate() const {
  if (!validateSnapshotIdentity(ID.str(), Revision, CreatedAt)) {
    return Error::New("input readiness requires valid identity and timestamp");
  }
  if (!validateWorkflowIdentity(WorkflowID, Revision)) return Error::New("input readiness requires a workflow");
  if (!Release.Valid()) return Error::New("input readiness requires an exact release");
  TRY(validateTypedRef(FactInstructions, "fact instructions"));
  if (!validateWorkflowFingerprint(RequirementsFingerprint)) {
    return Error::New("input readiness requires a requirements fingerprint");
  }
  for (const InputReadinessFieldOutcome& f : Fields) {
    if (IsBlank(f.Key)) return Error::New("input readiness field key is required");
    if (f.Status != InputReadinessFieldReady && f.Status != InputReadinessFieldInvalid &&
        f.Status != InputReadinessFieldMissing) {
      return Error::New("input readiness field status is invalid");
    }
  }
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), "input readiness");
  return Ok();
}

}  // namespace strev::api

namespace strev::api {

InputReadinessSnapshot::InputReadinessSnapshot(const InputReadinessSnapshot&) = default;
InputReadinessSnapshot::InputReadinessSnapshot(InputReadinessSnapshot&&) noexcept = default;
InputReadinessSnapshot& InputReadinessSnapshot::operator=(const InputReadinessSnapshot&) = default;
InputReadinessSnapshot& InputReadinessSnapshot::operator=(InputReadinessSnapshot&&) noexcept = default;
InputReadinessSnapshot::~InputReadinessSnapshot() = default;
bool operator==(const InputReadinessSnapshot&, const InputReadinessSnapshot&) = default;

}  // namespace strev::api
