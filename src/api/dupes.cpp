#include "api/dupes.h"

#include <initializer_list>
#include <set>
#include <utility>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(DupeSearchEvidence,
                  STREV_JSON_FIELD(Complete, "complete"),
                  STREV_JSON_FIELD(Pages, "pages"),
                  STREV_JSON_FIELD(CandidateCount, "candidateCount"),
                  STREV_JSON_FIELD(Scope, "scope", json::kOmitEmpty),
                  STREV_JSON_FIELD(WorkScope, "workScope", json::kOmitEmpty),
                  STREV_JSON_FIELD(WrongWorkCount, "wrongWorkCount", json::kOmitEmpty),
                  STREV_JSON_FIELD(Warnings, "warnings", json::kOmitEmpty))

STREV_JSON_RECORD(DupeReason, STREV_JSON_FIELD(Code, "code"), STREV_JSON_FIELD(Message, "message", json::kOmitEmpty))

STREV_JSON_RECORD(DupeMatchProjection,
                  STREV_JSON_FIELD(EvidenceFingerprint, "evidenceFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id", json::kOmitEmpty),
                  STREV_JSON_FIELD(Name, "name"),
                  STREV_JSON_FIELD(Link, "link", json::kOmitEmpty),
                  STREV_JSON_FIELD(SizeBytes, "sizeBytes", json::kOmitEmpty),
                  STREV_JSON_FIELD(Flags, "flags", json::kOmitEmpty),
                  STREV_JSON_FIELD(Reason, "reason", json::kOmitEmpty),
                  STREV_JSON_FIELD(Relation, "relation", json::kOmitEmpty),
                  STREV_JSON_FIELD(Reasons, "reasons", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDR, "hdr"),
                  STREV_JSON_FIELD(Category, "category", json::kOmitEmpty),
                  STREV_JSON_FIELD(Type, "type", json::kOmitEmpty),
                  STREV_JSON_FIELD(Resolution, "resolution", json::kOmitEmpty),
                  STREV_JSON_FIELD(Source, "source", json::kOmitEmpty),
                  STREV_JSON_FIELD(Codec, "codec", json::kOmitEmpty),
                  STREV_JSON_FIELD(Container, "container", json::kOmitEmpty),
                  STREV_JSON_FIELD(Provider, "provider", json::kOmitEmpty),
                  STREV_JSON_FIELD(Group, "group", json::kOmitEmpty),
                  STREV_JSON_FIELD(ReleaseOrigin, "releaseOrigin", json::kOmitEmpty),
                  STREV_JSON_FIELD(Edition, "edition", json::kOmitEmpty),
                  STREV_JSON_FIELD(Region, "region", json::kOmitEmpty),
                  STREV_JSON_FIELD(ThreeD, "threeD", json::kOmitEmpty),
                  STREV_JSON_FIELD(Repack, "repack", json::kOmitEmpty),
                  STREV_JSON_FIELD(Season, "season", json::kOmitEmpty),
                  STREV_JSON_FIELD(Episode, "episode", json::kOmitEmpty),
                  STREV_JSON_FIELD(Date, "date", json::kOmitEmpty),
                  STREV_JSON_FIELD(Pack, "pack"),
                  STREV_JSON_FIELD(Internal, "internal"),
                  STREV_JSON_FIELD(Trumpable, "trumpable"),
                  STREV_JSON_FIELD(EvidenceStatus, "evidenceStatus", json::kOmitEmpty))

STREV_JSON_RECORD(DupeCandidateEvaluation,
                  STREV_JSON_FIELD(EvidenceFingerprint, "evidenceFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id", json::kOmitEmpty),
                  STREV_JSON_FIELD(Name, "name"),
                  STREV_JSON_FIELD(Link, "link", json::kOmitEmpty),
                  STREV_JSON_FIELD(SizeBytes, "sizeBytes", json::kOmitEmpty),
                  STREV_JSON_FIELD(Relation, "relation"),
                  STREV_JSON_FIELD(Reasons, "reasons"),
                  STREV_JSON_FIELD(Flags, "flags", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDR, "hdr"),
                  STREV_JSON_FIELD(Category, "category", json::kOmitEmpty),
                  STREV_JSON_FIELD(Type, "type", json::kOmitEmpty),
                  STREV_JSON_FIELD(Resolution, "resolution", json::kOmitEmpty),
                  STREV_JSON_FIELD(Source, "source", json::kOmitEmpty),
                  STREV_JSON_FIELD(Codec, "codec", json::kOmitEmpty),
                  STREV_JSON_FIELD(Container, "container", json::kOmitEmpty),
                  STREV_JSON_FIELD(Provider, "provider", json::kOmitEmpty),
                  STREV_JSON_FIELD(Group, "group", json::kOmitEmpty),
                  STREV_JSON_FIELD(ReleaseOrigin, "releaseOrigin", json::kOmitEmpty),
                  STREV_JSON_FIELD(Edition, "edition", json::kOmitEmpty),
                  STREV_JSON_FIELD(Region, "region", json::kOmitEmpty),
                  STREV_JSON_FIELD(ThreeD, "threeD", json::kOmitEmpty),
                  STREV_JSON_FIELD(Repack, "repack", json::kOmitEmpty),
                  STREV_JSON_FIELD(Season, "season", json::kOmitEmpty),
                  STREV_JSON_FIELD(Episode, "episode", json::kOmitEmpty),
                  STREV_JSON_FIELD(Date, "date", json::kOmitEmpty),
                  STREV_JSON_FIELD(Pack, "pack"),
                  STREV_JSON_FIELD(Internal, "internal"),
                  STREV_JSON_FIELD(Trumpable, "trumpable"),
                  STREV_JSON_FIELD(EvidenceStatus, "evidenceStatus"))

STREV_JSON_RECORD(TrackerDupeAssessment,
                  STREV_JSON_FIELD(Questionnaire, "questionnaire", json::kOmitEmpty),
                  STREV_JSON_FIELD(RequiresStaffToken, "requiresStaffToken", json::kOmitEmpty),
                  STREV_JSON_FIELD(StaffTokenConfirmed, "staffTokenConfirmed", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(UploadReleaseName, "uploadReleaseName"),
                  STREV_JSON_FIELD(ProjectionFingerprint, "projectionFingerprint"),
                  STREV_JSON_FIELD(CriteriaFingerprint, "criteriaFingerprint"),
                  STREV_JSON_FIELD(Criteria, "criteria"),
                  STREV_JSON_FIELD(TargetFingerprint, "targetFingerprint"),
                  STREV_JSON_FIELD(SearchFingerprint, "searchFingerprint"),
                  STREV_JSON_FIELD(PolicyID, "policyId"),
                  STREV_JSON_FIELD(PolicyFingerprint, "policyFingerprint"),
                  STREV_JSON_FIELD(EvidenceFingerprint, "evidenceFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(Search, "search"),
                  STREV_JSON_FIELD(Matches, "matches", json::kOmitEmpty),
                  STREV_JSON_FIELD(ReviewReasons, "reviewReasons", json::kOmitEmpty),
                  STREV_JSON_FIELD(Decision, "decision"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(RequiredActions, "requiredActions", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failures, "failures", json::kOmitEmpty),
                  STREV_JSON_FIELD(CheckedAt, "checkedAt"),
                  STREV_JSON_FIELD(FreshUntil, "freshUntil"))

STREV_JSON_RECORD(DupeAssessment,
                  STREV_JSON_FIELD(SkipRemote, "skipRemote", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(ReleaseRef, "releaseRef"),
                  STREV_JSON_FIELD(Selection, "selection"),
                  STREV_JSON_FIELD(ProjectionSet, "projectionSet"),
                  STREV_JSON_FIELD(Preflight, "preflight", json::kOmitEmpty),
                  STREV_JSON_FIELD(InputFingerprint, "inputFingerprint"),
                  STREV_JSON_FIELD(CheckOrdinal, "checkOrdinal", json::kOmitEmpty),
                  STREV_JSON_FIELD(Results, "results"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"),
                  STREV_JSON_FIELD(ExpiresAt, "expiresAt"))

STREV_JSON_RECORD(DupeEvidenceContext,
                  STREV_JSON_FIELD(SlotEvidenceComplete, "SlotEvidenceComplete"),
                  STREV_JSON_FIELD(Target, "Target"),
                  STREV_JSON_FIELD(Candidate, "Candidate"),
                  STREV_JSON_FIELD(CandidateID, "CandidateID"),
                  STREV_JSON_FIELD(CandidateFingerprint, "CandidateFingerprint"),
                  STREV_JSON_FIELD(Trumpable, "Trumpable"),
                  STREV_JSON_FIELD(Relation, "Relation"),
                  STREV_JSON_FIELD(Reason, "Reason"))

STREV_JSON_RECORD(DupeEvidenceDecision, STREV_JSON_FIELD(Relation, "Relation"), STREV_JSON_FIELD(Reason, "Reason"))

STREV_JSON_RECORD(DupeCheckResult,
                  STREV_JSON_FIELD(RequiresStaffToken, "RequiresStaffToken"),
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(CanonicalReleaseName, "CanonicalReleaseName"),
                  STREV_JSON_FIELD(UploadReleaseName, "UploadReleaseName"),
                  STREV_JSON_FIELD(ProjectionFingerprint, "ProjectionFingerprint"),
                  STREV_JSON_FIELD(CriteriaFingerprint, "CriteriaFingerprint"),
                  STREV_JSON_FIELD(ProjectionStatus, "ProjectionStatus"),
                  STREV_JSON_FIELD(PolicyID, "PolicyID"),
                  STREV_JSON_FIELD(PolicyFingerprint, "PolicyFingerprint"),
                  STREV_JSON_FIELD(TargetFingerprint, "TargetFingerprint"),
                  STREV_JSON_FIELD(SearchFingerprint, "SearchFingerprint"),
                  STREV_JSON_FIELD(Search, "Search"),
                  STREV_JSON_FIELD(Evaluations, "Evaluations"),
                  STREV_JSON_FIELD(ReviewReasons, "ReviewReasons"),
                  STREV_JSON_FIELD(HasDupes, "HasDupes"),
                  STREV_JSON_FIELD(Notes, "Notes"),
                  STREV_JSON_FIELD(Skipped, "Skipped"),
                  STREV_JSON_FIELD(SkipReason, "SkipReason"),
                  STREV_JSON_FIELD(SkipCode, "SkipCode"),
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(Error, "Error"),
                  STREV_JSON_FIELD(CheckedAt, "CheckedAt"))

STREV_JSON_RECORD(DupeEntry,
                  STREV_JSON_FIELD(Evidence, "Evidence"),
                  STREV_JSON_FIELD(EnglishSubtitles, "EnglishSubtitles"),
                  STREV_JSON_FIELD(EnglishSubtitlesKnown, "EnglishSubtitlesKnown"),
                  STREV_JSON_FIELD(TrackerSlot, "TrackerSlot"),
                  STREV_JSON_FIELD(Name, "Name"),
                  STREV_JSON_FIELD(SizeBytes, "SizeBytes"),
                  STREV_JSON_FIELD(SizeKnown, "SizeKnown"),
                  STREV_JSON_FIELD(SizeText, "SizeText"),
                  STREV_JSON_FIELD(Files, "Files"),
                  STREV_JSON_FIELD(FileCount, "FileCount"),
                  STREV_JSON_FIELD(Trumpable, "Trumpable"),
                  STREV_JSON_FIELD(Link, "Link"),
                  STREV_JSON_FIELD(Download, "Download"),
                  STREV_JSON_FIELD(Flags, "Flags"),
                  STREV_JSON_FIELD(FlagsPresent, "FlagsPresent"),
                  STREV_JSON_FIELD(FlagsComplete, "FlagsComplete"),
                  STREV_JSON_FIELD(HDR, "HDR"),
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(CanonicalType, "CanonicalType"),
                  STREV_JSON_FIELD(Res, "Res"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(Codec, "Codec"),
                  STREV_JSON_FIELD(Container, "Container"),
                  STREV_JSON_FIELD(Provider, "Provider"),
                  STREV_JSON_FIELD(ProviderIDs, "ProviderIDs"),
                  STREV_JSON_FIELD(Group, "Group"),
                  STREV_JSON_FIELD(ReleaseOrigin, "ReleaseOrigin"),
                  STREV_JSON_FIELD(Edition, "Edition"),
                  STREV_JSON_FIELD(Region, "Region"),
                  STREV_JSON_FIELD(ThreeD, "ThreeD"),
                  STREV_JSON_FIELD(Repack, "Repack"),
                  STREV_JSON_FIELD(Attributes, "Attributes"),
                  STREV_JSON_FIELD(Season, "Season"),
                  STREV_JSON_FIELD(Episode, "Episode"),
                  STREV_JSON_FIELD(Pack, "Pack"),
                  STREV_JSON_FIELD(Internal, "Internal"),
                  STREV_JSON_FIELD(DudivEdod, "DudivEdod"),
                  STREV_JSON_FIELD(DiscTally, "DiscTally"),
                  STREV_JSON_FIELD(Description, "Description"))

STREV_JSON_RECORD(DupeEpisodeMatch,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Name, "Name"),
                  STREV_JSON_FIELD(Link, "Link"),
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(Internal, "Internal"))

STREV_JSON_RECORD(DupeMatch,
                  STREV_JSON_FIELD(FilenameMatch, "FilenameMatch"),
                  STREV_JSON_FIELD(FileCountMatch, "FileCountMatch"),
                  STREV_JSON_FIELD(SizeMatch, "SizeMatch"),
                  STREV_JSON_FIELD(TrumpableID, "TrumpableID"),
                  STREV_JSON_FIELD(MatchedID, "MatchedID"),
                  STREV_JSON_FIELD(MatchedName, "MatchedName"),
                  STREV_JSON_FIELD(MatchedLink, "MatchedLink"),
                  STREV_JSON_FIELD(MatchedDownload, "MatchedDownload"),
                  STREV_JSON_FIELD(MatchedReason, "MatchedReason"),
                  STREV_JSON_FIELD(SeasonPackExists, "SeasonPackExists"),
                  STREV_JSON_FIELD(SeasonPackName, "SeasonPackName"),
                  STREV_JSON_FIELD(SeasonPackLink, "SeasonPackLink"),
                  STREV_JSON_FIELD(SeasonPackID, "SeasonPackID"),
                  STREV_JSON_FIELD(SeasonPackContainsEpisode, "SeasonPackContainsEpisode"),
                  STREV_JSON_FIELD(MatchedEpisodeIDs, "MatchedEpisodeIDs"))

namespace {

// Checks named fingerprints in the order given; the first invalid one is reported.
Result<void> validateResultFingerprints(
    const std::string& id, std::initializer_list<std::pair<std::string_view, const WorkflowFingerprint*>> group) {
  for (const auto& [label, fingerprint] : group) {
    if (auto ok = validateWorkflowFingerprint(*fingerprint); !ok) return Wrapf(ok.error(), "dupe result {} {}", id, label);
  }
  return Ok();
}

struct resultNotes {
  bool pending = false;
  bool failed = false;
};

Result<void> validateResult(const TrackerDupeAssessment& r, const std::string& id, std::set<std::string>& seen,
                            resultNotes& notes) {
  if (id.empty()) return Error::New("dupe result requires tracker id");
  const bool exempt = (r.Decision == DupeDecisionSkipped && r.Status == StageStatusSkipped) ||
                      (r.Decision == DupeDecisionAccepted && r.Status == StageStatusCompleted);
  if (!exempt && IsBlank(r.UploadReleaseName)) {
    return Errorf("dupe result {} requires upload release name unless skipped or an accepted duplicate", id);
  }
  if (!seen.insert(id).second) return Errorf("dupe assessment contains duplicate tracker {}", id);
  if (r.CheckedAt.IsZero() || !r.FreshUntil.After(r.CheckedAt)) return Errorf("dupe result {} has invalid freshness", id);
  TRY(validateResultFingerprints(id, {{"projection", &r.ProjectionFingerprint}, {"criteria", &r.CriteriaFingerprint}}));
  const bool extended = !r.PolicyID.empty() || !r.TargetFingerprint.empty() || !r.SearchFingerprint.empty() ||
                        !r.PolicyFingerprint.empty() || !r.EvidenceFingerprint.empty();
  if (extended) {
    if (IsBlank(r.PolicyID)) return Errorf("dupe result {} extended lineage requires policy id", id);
    TRY(validateResultFingerprints(id, {{"target", &r.TargetFingerprint},
                                        {"search", &r.SearchFingerprint},
                                        {"policy", &r.PolicyFingerprint},
                                        {"evidence", &r.EvidenceFingerprint}}));
  }
  if (r.Decision == DupeDecisionAccepted || r.Decision == DupeDecisionIgnored) {
    bool has_review_reason = false;
    for (const DupeReason& reason : r.ReviewReasons) has_review_reason = has_review_reason || !IsBlank(reason.Code);
    const bool reviewed = !r.Matches.empty() || (r.Search.Complete && has_review_reason);
    if (r.Status != StageStatusCompleted || !reviewed) {
      return Errorf(
          "reviewed dupe result {} requires matches or complete-search policy review reasons and completed status", id);
    }
  } else if (r.Decision == DupeDecisionPending) {
    if (r.RequiredActions.empty() || r.Status != StageStatusBlocked) {
      return Errorf("pending dupe result {} requires blocked status and an action", id);
    }
    notes.pending = true;
  } else if (r.Decision == DupeDecisionSkipped) {
    if (r.Status != StageStatusCompleted && r.Status != StageStatusSkipped && r.Status != StageStatusFailed) {
      return Errorf("skipped dupe result {} has invalid status {}", id, r.Status);
    }
  } else if (r.Decision == DupeDecisionBypassed) {
    if (r.Status != StageStatusCompleted || !r.Matches.empty() || !r.RequiredActions.empty() || !r.Failures.empty()) {
      return Errorf("bypassed dupe result {} must be completed without matches, actions, or failures", id);
    }
  } else if (r.Decision == DupeDecisionNoMatch) {
    if (r.Status != StageStatusCompleted && r.Status != StageStatusSkipped) {
      return Errorf("resolved dupe result {} has invalid status {}", id, r.Status);
    }
    if (r.Status == StageStatusCompleted && extended && !r.Search.Complete) {
      return Errorf("no-match dupe result {} requires complete search", id);
    }
  } else {
    return Errorf("dupe result {} has invalid decision {}", id, Quote(r.Decision.str()));
  }
  if (r.Status == StageStatusFailed) {
    if (r.Failures.empty()) return Errorf("failed dupe result {} requires a failure", id);
    notes.failed = true;
  }
  return Ok();
}

}  // namespace

Result<void> DupeAssessment::Validate() const {
  constexpr std::string_view prefix = "dupe assessment";
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateWorkflowIdentity(WorkflowID, Revision); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Release, "release"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Selection, "tracker selection"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(ProjectionSet, "tracker projections"); !ok) return Wrap(ok.error(), prefix);
  if (!ReleaseRef.Valid()) return Error::New("dupe assessment requires an exact release ref");
  if (auto ok = validateWorkflowFingerprint(InputFingerprint); !ok) return Wrap(ok.error(), "dupe assessment input");
  if (!ExpiresAt.After(CreatedAt)) return Error::New("dupe assessment expiry must follow creation");
  if (Results.empty()) return Error::New("dupe assessment requires results");
  std::set<std::string> seen;
  resultNotes notes;
  for (const TrackerDupeAssessment& r : Results) {
    TRY(validateResult(r, normalizeTrackerID(r.TrackerID.str()).str(), seen, notes));
  }
  if (Status == StageStatusBlocked && !notes.pending) {
    return Error::New("blocked dupe assessment requires a pending result");
  }
  if (Status == StageStatusFailed && !notes.failed) return Error::New("failed dupe assessment requires a failed result");
  if (Status == StageStatusCompleted && notes.pending) {
    return Error::New("completed dupe assessment contains pending results");
  }
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), prefix);
  return Ok();
}

Result<DupeAssessment> DupeAssessment::Clone() const { return cloneWorkflowValue(*this); }

}  // namespace strev::api

namespace strev::api {

DupeMatchProjection::DupeMatchProjection(const DupeMatchProjection&) = default;
DupeMatchProjection::DupeMatchProjection(DupeMatchProjection&&) noexcept = default;
DupeMatchProjection& DupeMatchProjection::operator=(const DupeMatchProjection&) = default;
DupeMatchProjection& DupeMatchProjection::operator=(DupeMatchProjection&&) noexcept = default;
DupeMatchProjection::~DupeMatchProjection() = default;
bool operator==(const DupeMatchProjection&, const DupeMatchProjection&) = default;

DupeAssessment::DupeAssessment(const DupeAssessment&) = default;
DupeAssessment::DupeAssessment(DupeAssessment&&) noexcept = default;
DupeAssessment& DupeAssessment::operator=(const DupeAssessment&) = default;
DupeAssessment& DupeAssessment::operator=(DupeAssessment&&) noexcept = default;
DupeAssessment::~DupeAssessment() = default;
bool operator==(const DupeAssessment&, const DupeAssessment&) = default;

TrackerDupeAssessment::TrackerDupeAssessment(const TrackerDupeAssessment&) = default;
TrackerDupeAssessment::TrackerDupeAssessment(TrackerDupeAssessment&&) noexcept = default;
TrackerDupeAssessment& TrackerDupeAssessment::operator=(const TrackerDupeAssessment&) = default;
TrackerDupeAssessment& TrackerDupeAssessment::operator=(TrackerDupeAssessment&&) noexcept = default;
TrackerDupeAssessment::~TrackerDupeAssessment() = default;
bool operator==(const TrackerDupeAssessment&, const TrackerDupeAssessment&) = default;

}  // namespace strev::api
