#include "api/preflight.h"

#include <map>
#include <set>

#include "api/fingerprint.h"
#include "api/readiness.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(TrackerPreflightResult,
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(State, "state"),
                  STREV_JSON_FIELD(AuthReady, "authReady"),
                  STREV_JSON_FIELD(ClaimsReady, "claimsReady"),
                  STREV_JSON_FIELD(BannedGroupsReady, "bannedGroupsReady"),
                  STREV_JSON_FIELD(RemoteMetadataReady, "remoteMetadataReady"),
                  STREV_JSON_FIELD(ConfigFingerprint, "configFingerprint"),
                  STREV_JSON_FIELD(ProjectionFingerprint, "projectionFingerprint"),
                  STREV_JSON_FIELD(RequiredActions, "requiredActions", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failures, "failures", json::kOmitEmpty),
                  STREV_JSON_FIELD(AssessedAt, "assessedAt"),
                  STREV_JSON_FIELD(FreshUntil, "freshUntil"))

STREV_JSON_RECORD(TrackerPreflightAssessment,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(ProjectionSet, "projectionSet"),
                  STREV_JSON_FIELD(Runtime, "runtime"),
                  STREV_JSON_FIELD(ExecutionMode, "executionMode", json::kOmitEmpty),
                  STREV_JSON_FIELD(InputFingerprint, "inputFingerprint"),
                  STREV_JSON_FIELD(Results, "results"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"),
                  STREV_JSON_FIELD(ExpiresAt, "expiresAt"))

STREV_JSON_RECORD(TrackerApprovalSnapshot,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(Selection, "selection"),
                  STREV_JSON_FIELD(ProjectionSet, "projectionSet"),
                  STREV_JSON_FIELD(Preflight, "preflight"),
                  STREV_JSON_FIELD(Dupes, "dupes"),
                  STREV_JSON_FIELD(CandidateTrackerIDs, "candidateTrackerIds"),
                  STREV_JSON_FIELD(ApprovedTrackerIDs, "approvedTrackerIds"),
                  STREV_JSON_FIELD(InputFingerprint, "inputFingerprint"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"))

STREV_JSON_RECORD(TrackerApproval,
                  STREV_JSON_FIELD(ActionID, "actionId"),
                  STREV_JSON_FIELD(Dupes, "dupes"),
                  STREV_JSON_FIELD(InputFingerprint, "inputFingerprint"),
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds"))

STREV_JSON_RECORD(UploadApproval,
                  STREV_JSON_FIELD(ActionID, "actionId"),
                  STREV_JSON_FIELD(DryRun, "dryRun"),
                  STREV_JSON_FIELD(InputFingerprint, "inputFingerprint"))

STREV_JSON_RECORD(TrackerTitleSearchEvidence,
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(TitleFingerprint, "titleFingerprint"),
                  STREV_JSON_FIELD(ResultFingerprint, "resultFingerprint"),
                  STREV_JSON_FIELD(ConfigFingerprint, "configFingerprint"),
                  STREV_JSON_FIELD(PolicyID, "policyId"),
                  STREV_JSON_FIELD(SubtitleInspectedTorrentCount, "subtitleInspectedTorrentCount"),
                  STREV_JSON_FIELD(EnglishSubtitleTorrentCount, "englishSubtitleTorrentCount"),
                  STREV_JSON_FIELD(TorrentCount, "torrentCount"),
                  STREV_JSON_FIELD(FreshUntil, "freshUntil"),
                  STREV_JSON_FIELD(CheckedAt, "checkedAt"))

STREV_JSON_RECORD(TrackerContentFailure,
                  STREV_JSON_FIELD(Tracker, "tracker"),
                  STREV_JSON_FIELD(Code, "code"),
                  STREV_JSON_FIELD(Message, "message"))

namespace {

struct titleSearchIdentity {
  std::string SourcePath;
  PreparedGeneration Generation = 0;
  int64_t TMDBID = 0;
  CanonicalCategory Category;
};
STREV_JSON_RECORD(titleSearchIdentity,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Generation, "Generation"),
                  STREV_JSON_FIELD(TMDBID, "TMDBID"),
                  STREV_JSON_FIELD(Category, "Category"))

// True when the evidence was made for this identity; false when the identity has none.
bool madeFor(const TrackerTitleSearchEvidence& evidence, const ExternalIdentity& identity) {
  auto fingerprint = TitleSearchIdentityFingerprint(identity);
  return fingerprint && evidence.TitleFingerprint == *fingerprint;
}

}  // namespace

bool isSupportedWorkflowExecutionMode(const WorkflowExecutionMode& mode) {
  return mode.empty() || mode == "normal" || mode == "debug";
}

Result<void> TrackerPreflightAssessment::Validate() const {
  constexpr std::string_view prefix = "tracker preflight";
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateWorkflowIdentity(WorkflowID, Revision); !ok) return Wrap(ok.error(), prefix);
  if (!isSupportedWorkflowExecutionMode(ExecutionMode)) {
    return Errorf("tracker preflight has unsupported execution mode {}", Quote(ExecutionMode.str()));
  }
  if (auto ok = validateTypedRef(ProjectionSet, "tracker projections"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Runtime, "tracker runtime"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateWorkflowFingerprint(InputFingerprint); !ok) return Wrap(ok.error(), "tracker preflight input");
  if (!ExpiresAt.After(CreatedAt)) return Error::New("tracker preflight expiry must follow creation");
  if (Results.empty()) return Error::New("tracker preflight requires results");

  std::set<std::string> seen;
  bool any_ready = false;
  bool any_failed = false;
  bool all_ready = true;
  for (const TrackerPreflightResult& r : Results) {
    const std::string id = normalizeTrackerID(r.TrackerID.str()).str();
    if (id.empty() || r.AssessedAt.IsZero() || !r.FreshUntil.After(r.AssessedAt)) {
      return Error::New("tracker preflight result requires tracker id and valid freshness");
    }
    if (!seen.insert(id).second) return Errorf("tracker preflight contains duplicate tracker {}", id);
    if (auto ok = validateWorkflowFingerprint(r.ConfigFingerprint); !ok) {
      return Wrapf(ok.error(), "tracker preflight {} config", id);
    }
    if (auto ok = validateWorkflowFingerprint(r.ProjectionFingerprint); !ok) {
      return Wrapf(ok.error(), "tracker preflight {} projection", id);
    }
    if (r.State == TrackerPreflightReady) {
      if (!r.AuthReady || !r.ClaimsReady || !r.BannedGroupsReady || !r.RemoteMetadataReady) {
        return Errorf("ready tracker preflight {} has incomplete prerequisites", id);
      }
    } else if (r.State == TrackerPreflightFailed) {
      if (r.Failures.empty()) return Errorf("failed tracker preflight {} requires a failure", id);
    } else if (r.State == TrackerPreflightExpired || r.State == TrackerPreflightRetryable) {
      if (r.Failures.empty()) return Errorf("{} tracker preflight {} requires a failure", r.State, id);
    } else if (r.State == TrackerPreflightActionRequired) {
      if (r.RequiredActions.empty()) return Errorf("action-required tracker preflight {} requires an action", id);
    } else {
      return Errorf("tracker preflight {} has invalid state {}", id, Quote(r.State.str()));
    }
    any_ready = any_ready || r.State == TrackerPreflightReady;
    any_failed = any_failed || r.State == TrackerPreflightFailed;
    all_ready = all_ready && r.State == TrackerPreflightReady;
  }

  if (Status == StageStatusReady && !any_ready) {
    return Error::New("ready tracker preflight requires at least one ready result");
  }
  if (Status == StageStatusFailed && !any_failed) return Error::New("failed tracker preflight requires a failed result");
  if (Status == StageStatusBlocked && all_ready) return Error::New("blocked tracker preflight requires a non-ready result");
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), prefix);
  return Ok();
}

Result<void> TrackerApprovalSnapshot::Validate() const {
  constexpr std::string_view prefix = "tracker approval";
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateWorkflowIdentity(WorkflowID, Revision); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Release, "release"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Selection, "tracker selection"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(ProjectionSet, "tracker projections"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Preflight, "tracker preflight"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Dupes, "duplicate assessment"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateWorkflowFingerprint(InputFingerprint); !ok) return Wrap(ok.error(), "tracker approval input");
  if (CandidateTrackerIDs.empty() || ApprovedTrackerIDs.empty()) {
    return Error::New("tracker approval requires non-empty candidate and approved tracker IDs");
  }
  std::map<std::string, size_t> positions;
  for (size_t i = 0; i < CandidateTrackerIDs.size(); ++i) {
    const std::string id = normalizeTrackerID(CandidateTrackerIDs[i].str()).str();
    if (id.empty()) return Error::New("tracker approval candidate ID is required");
    if (!positions.emplace(id, i).second) return Errorf("tracker approval contains duplicate candidate {}", id);
  }
  bool first = true;
  size_t previous = 0;
  for (const TrackerID& approved : ApprovedTrackerIDs) {
    const std::string id = normalizeTrackerID(approved.str()).str();
    auto it = positions.find(id);
    if (it == positions.end()) return Errorf("tracker approval includes non-candidate tracker {}", id);
    if (!first && it->second <= previous) return Error::New("tracker approval IDs must preserve candidate order");
    first = false;
    previous = it->second;
  }
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), prefix);
  return Ok();
}

Result<WorkflowFingerprint> TitleSearchIdentityFingerprint(const ExternalIdentity& identity) {
  if (IsBlank(identity.SourcePath) || identity.Generation == 0 || identity.TMDBID <= 0) {
    return Error::New("title search requires prepared source and provider identity");
  }
  auto category = identity.RequireCategory();
  if (!category) return Wrap(category.error(), "title search identity");
  return CanonicalWorkflowFingerprint(
      titleSearchIdentity{identity.SourcePath, identity.Generation, identity.TMDBID, *category});
}

bool TrackerTitleSearchEvidence::Current(const ExternalIdentity& identity) const {
  return Status == MetadataEvidenceComplete && TorrentCount >= 0 && !ResultFingerprint.empty() &&
         madeFor(*this, identity);
}

bool TrackerTitleSearchEvidence::HasOtherTorrent(const ExternalIdentity& identity) const {
  return (Status == MetadataEvidenceComplete || Status == MetadataEvidencePartial) && TorrentCount > 0 &&
         !ResultFingerprint.empty() && madeFor(*this, identity);
}

bool TrackerTitleSearchEvidence::HasEnglishSubtitleTorrent(const ExternalIdentity& identity) const {
  return EnglishSubtitleTorrentCount > 0 && HasOtherTorrent(identity);
}

bool TrackerTitleSearchEvidence::NoEnglishSubtitleTorrent(const ExternalIdentity& identity) const {
  return Current(identity) && EnglishSubtitleTorrentCount == 0 && SubtitleInspectedTorrentCount == TorrentCount;
}

}  // namespace strev::api

namespace strev::api {

TrackerPreflightAssessment::TrackerPreflightAssessment(const TrackerPreflightAssessment&) = default;
TrackerPreflightAssessment::TrackerPreflightAssessment(TrackerPreflightAssessment&&) noexcept = default;
TrackerPreflightAssessment& TrackerPreflightAssessment::operator=(const TrackerPreflightAssessment&) = default;
TrackerPreflightAssessment& TrackerPreflightAssessment::operator=(TrackerPreflightAssessment&&) noexcept = default;
TrackerPreflightAssessment::~TrackerPreflightAssessment() = default;
bool operator==(const TrackerPreflightAssessment&, const TrackerPreflightAssessment&) = default;

}  // namespace strev::api
