#include "api/dry_run.h"

#include <set>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(ClientInjectionOutcome,
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Message, "message", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failures, "failures", json::kOmitEmpty))

STREV_JSON_RECORD(TrackerDryRunReport,
                  STREV_JSON_FIELD(Questionnaire, "questionnaire", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(DisplayName, "displayName"),
                  STREV_JSON_FIELD(UploadReleaseName, "uploadReleaseName"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Endpoint, "endpoint", json::kOmitEmpty),
                  STREV_JSON_FIELD(Fields, "fields", json::kOmitEmpty),
                  STREV_JSON_FIELD(Files, "files", json::kOmitEmpty),
                  STREV_JSON_FIELD(PreparedOperationID, "preparedOperationId", json::kOmitEmpty),
                  STREV_JSON_FIELD(TorrentArtifactID, "torrentArtifactId", json::kOmitEmpty),
                  STREV_JSON_FIELD(TorrentFingerprint, "torrentFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(SemanticFingerprint, "semanticFingerprint"),
                  STREV_JSON_FIELD(ClientInjection, "clientInjection"),
                  STREV_JSON_FIELD(Warnings, "warnings", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failures, "failures", json::kOmitEmpty),
                  STREV_JSON_FIELD(EditionFeatures, "editionFeatures", json::kOmitEmpty))

STREV_JSON_RECORD(UploadDryRunResult,
                  STREV_JSON_FIELD(ExplicitDryRun, "explicitDryRun", json::kOmitEmpty),
                  STREV_JSON_FIELD(ClientInjectionRequested, "clientInjectionRequested", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(ProjectionSet, "projectionSet"),
                  STREV_JSON_FIELD(Dupes, "dupes"),
                  STREV_JSON_FIELD(TrackerApproval, "trackerApproval", json::kOmitEmpty),
                  STREV_JSON_FIELD(Media, "media"),
                  STREV_JSON_FIELD(Descriptions, "descriptions"),
                  STREV_JSON_FIELD(InputFingerprint, "inputFingerprint"),
                  STREV_JSON_FIELD(NoSeed, "noSeed"),
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds"),
                  STREV_JSON_FIELD(Reports, "reports"),
                  STREV_JSON_FIELD(SucceededCount, "succeededCount"),
                  STREV_JSON_FIELD(FailedCount, "failedCount"),
                  STREV_JSON_FIELD(SkippedCount, "skippedCount"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"))

STREV_JSON_RECORD(TrackerDryRunFile,
                  STREV_JSON_FIELD(Field, "Field"),
                  STREV_JSON_FIELD(Path, "Path"),
                  STREV_JSON_FIELD(Present, "Present"))

STREV_JSON_RECORD(TrackerDryRunDebugSection,
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(Endpoint, "Endpoint"),
                  STREV_JSON_FIELD(Payload, "Payload"),
                  STREV_JSON_FIELD(Files, "Files"))

STREV_JSON_RECORD(TrackerDryRunDiagnostics, STREV_JSON_FIELD(Duplicate, "Duplicate"))

STREV_JSON_RECORD(TrackerDryRunEntry,
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(Message, "Message"),
                  STREV_JSON_FIELD(Banned, "Banned"),
                  STREV_JSON_FIELD(BannedReason, "BannedReason"),
                  STREV_JSON_FIELD(BannedCheckError, "BannedCheckError"),
                  STREV_JSON_FIELD(ReleaseName, "ReleaseName"),
                  STREV_JSON_FIELD(OriginalReleaseName, "OriginalReleaseName"),
                  STREV_JSON_FIELD(UploadReleaseName, "UploadReleaseName"),
                  STREV_JSON_FIELD(ReleaseNameChanged, "ReleaseNameChanged"),
                  STREV_JSON_FIELD(ReleaseNameChangeReason, "ReleaseNameChangeReason"),
                  STREV_JSON_FIELD(DescriptionGroup, "DescriptionGroup"),
                  STREV_JSON_FIELD(Description, "Description"),
                  STREV_JSON_FIELD(Endpoint, "Endpoint"),
                  STREV_JSON_FIELD(EditionFeatures, "EditionFeatures"),
                  STREV_JSON_FIELD(Payload, "Payload"),
                  STREV_JSON_FIELD(Files, "Files"),
                  STREV_JSON_FIELD(DebugSections, "DebugSections"),
                  STREV_JSON_FIELD(Questionnaire, "Questionnaire"),
                  STREV_JSON_FIELD(RequiredActions, "RequiredActions"),
                  STREV_JSON_FIELD(ImageHost, "ImageHost"),
                  STREV_JSON_FIELD(ContentFailure, "ContentFailure"),
                  STREV_JSON_FIELD(Diagnostics, "Diagnostics"))

namespace {

// The preview of one request's form values: secret-looking keys redacted, file fields shown
// as attachments, addresses without user information, query or fragment.
std::map<std::string, std::string> redactedPayload(const std::map<std::string, std::string>& payload,
                                                   const std::vector<TrackerDryRunFile>& files) {
  std::set<std::string> file_fields;
  for (const TrackerDryRunFile& file : files) file_fields.insert(file.Field);
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : payload) {
    out.emplace(key, UploadPlanPreviewField(key, value, file_fields.contains(key)).Value);
  }
  return out;
}

}  // namespace

bool TrackerDryRunEntry::Ready() const { return EqualFold(TrimSpace(Status), "ready"); }

TrackerDryRunEntry TrackerDryRunEntry::Redacted() const {
  TrackerDryRunEntry copy = *this;
  copy.Endpoint = redactPreviewURL(Endpoint);
  copy.Payload = redactedPayload(Payload, Files);
  for (TrackerDryRunDebugSection& section : copy.DebugSections) {
    section.Endpoint = redactPreviewURL(section.Endpoint);
    section.Payload = redactedPayload(section.Payload, section.Files);
  }
  return copy;
}

Result<void> UploadDryRunResult::Validate() const {
  constexpr std::string_view prefix = "upload dry run";
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateWorkflowIdentity(WorkflowID, Revision); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(ProjectionSet, "tracker projections"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Dupes, "dupe assessment"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Media, "media artifacts"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Descriptions, "descriptions"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateWorkflowFingerprint(InputFingerprint); !ok) return Wrap(ok.error(), "upload dry run input");
  if (auto ok = validateOptionalTrackerApprovalRef(TrackerApproval); !ok) return Wrap(ok.error(), prefix);

  if (TrackerIDs.empty()) return Error::New("upload dry run requires target tracker IDs");
  std::vector<std::string> targets;
  std::set<std::string> target_set;
  for (const TrackerID& raw : TrackerIDs) {
    std::string id = normalizeTrackerID(raw.str()).str();
    if (id.empty()) return Error::New("upload dry run tracker ID is required");
    if (!target_set.insert(id).second) return Errorf("upload dry run contains duplicate target tracker {}", id);
    targets.push_back(std::move(id));
  }
  if (Reports.size() != targets.size()) return Error::New("upload dry run requires one report per target tracker");

  int64_t succeeded = 0;
  int64_t failed = 0;
  int64_t skipped = 0;
  int64_t blocked = 0;
  std::set<std::string> reported;
  for (size_t j = 0; j < Reports.size(); ++j) {
    const TrackerDryRunReport& report = Reports[j];
    const std::string id = normalizeTrackerID(report.TrackerID.str()).str();
    if (id.empty() || IsBlank(report.UploadReleaseName)) {
      return Error::New("upload dry-run report requires tracker id and upload release name");
    }
    if (!target_set.contains(id)) return Errorf("upload dry run report includes untargeted tracker {}", id);
    if (id != targets[j]) return Error::New("upload dry run report order does not match target tracker order");
    if (!reported.insert(id).second) return Errorf("upload dry run contains duplicate tracker {}", id);

    const StageStatus& status = report.Status;
    const StageStatus& injection = report.ClientInjection.Status;
    if (status == StageStatusCompleted) {
      if (!report.Failures.empty()) {
        return Errorf("completed upload dry-run tracker {} must not contain failures", id);
      }
      ++succeeded;
    } else if (status == StageStatusFailed) {
      if (report.Failures.empty() && report.Warnings.empty()) {
        return Errorf("failed upload dry-run tracker {} requires failure detail", id);
      }
      ++failed;
    } else if (status == StageStatusSkipped) {
      if (!report.Failures.empty()) return Errorf("skipped upload dry-run tracker {} must not contain failures", id);
      ++skipped;
    } else if (status == StageStatusBlocked) {
      if (injection == StageStatusCompleted) {
        return Errorf("blocked upload dry-run tracker {} cannot contain completed client injection", id);
      }
      ++blocked;
    } else {
      return Errorf("upload dry-run tracker {} has invalid status {}", id, Quote(status.str()));
    }

    const std::string subject = "upload dry-run tracker " + id;
    TRY(validatePreviewEndpoint(subject, report.Endpoint));
    if (auto ok = validateWorkflowFingerprint(report.SemanticFingerprint); !ok) {
      return Wrapf(ok.error(), "upload dry-run tracker {} semantic fingerprint", id);
    }
    const bool has_torrent_id = !IsBlank(report.TorrentArtifactID.str());
    const bool has_torrent_fingerprint = !IsBlank(report.TorrentFingerprint.str());
    if (has_torrent_id != has_torrent_fingerprint) {
      return Errorf("upload dry-run tracker {} exact torrent id and fingerprint must be paired", id);
    }
    if (has_torrent_fingerprint) {
      if (auto ok = validateWorkflowFingerprint(report.TorrentFingerprint); !ok) {
        return Wrapf(ok.error(), "upload dry-run tracker {} torrent fingerprint", id);
      }
    }
    for (const UploadPlanField& field : report.Fields) {
      const std::string key = ToLower(TrimSpace(field.Key));
      if (key.empty()) return Errorf("upload dry-run tracker {} contains an empty field key", id);
      TRY(validatePreviewFieldValue(subject, key, field.Value));
    }
    if (injection.empty()) return Errorf("upload dry-run tracker {} requires a client-injection outcome", id);
    if (injection == StageStatusPending) {
      if (status != StageStatusBlocked) {
        return Errorf("pending upload dry-run client injection {} requires blocked preparation", id);
      }
    } else if (injection != StageStatusCompleted && injection != StageStatusFailed &&
               injection != StageStatusSkipped) {
      return Errorf("upload dry-run tracker {} has invalid client-injection status {}", id, Quote(injection.str()));
    }
  }

  if (SucceededCount != succeeded || FailedCount != failed || SkippedCount != skipped) {
    return Error::New("upload dry run outcome counts do not match reports");
  }
  if (Status == StageStatusCompleted) {
    if (succeeded == 0 || failed > 0 || blocked > 0) {
      return Error::New("completed upload dry run requires successful reports and no failures");
    }
  } else if (Status == StageStatusPartial) {
    if (succeeded == 0 || failed == 0 || blocked > 0) {
      return Error::New("partial upload dry run requires successful and failed reports");
    }
  } else if (Status == StageStatusFailed) {
    if (failed == 0 || succeeded > 0 || blocked > 0) {
      return Error::New("failed upload dry run requires failures and no successes");
    }
  } else if (Status == StageStatusBlocked) {
    if (blocked == 0) return Error::New("blocked upload dry run requires a blocked report");
  } else if (Status == StageStatusSkipped) {
    if (succeeded > 0 || failed > 0 || blocked > 0) {
      return Error::New("skipped upload dry run requires only skipped reports");
    }
  } else {
    return Errorf("upload dry run has invalid status {}", Quote(Status.str()));
  }
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), prefix);
  return Ok();
}

}  // namespace strev::api

namespace strev::api {

TrackerDryRunReport::TrackerDryRunReport(const TrackerDryRunReport&) = default;
TrackerDryRunReport::TrackerDryRunReport(TrackerDryRunReport&&) noexcept = default;
TrackerDryRunReport& TrackerDryRunReport::operator=(const TrackerDryRunReport&) = default;
TrackerDryRunReport& TrackerDryRunReport::operator=(TrackerDryRunReport&&) noexcept = default;
TrackerDryRunReport::~TrackerDryRunReport() = default;
bool operator==(const TrackerDryRunReport&, const TrackerDryRunReport&) = default;

UploadDryRunResult::UploadDryRunResult(const UploadDryRunResult&) = default;
UploadDryRunResult::UploadDryRunResult(UploadDryRunResult&&) noexcept = default;
UploadDryRunResult& UploadDryRunResult::operator=(const UploadDryRunResult&) = default;
UploadDryRunResult& UploadDryRunResult::operator=(UploadDryRunResult&&) noexcept = default;
UploadDryRunResult::~UploadDryRunResult() = default;
bool operator==(const UploadDryRunResult&, const UploadDryRunResult&) = default;

}  // namespace strev::api
