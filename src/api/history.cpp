#include "api/history.h"

#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(HistoryEntry,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(ReleaseTitle, "ReleaseTitle"),
                  STREV_JSON_FIELD(ReleaseSource, "ReleaseSource"),
                  STREV_JSON_FIELD(ReleaseResolution, "ReleaseResolution"),
                  STREV_JSON_FIELD(MetadataUpdatedAt, "MetadataUpdatedAt"),
                  STREV_JSON_FIELD(LatestUploadStatus, "LatestUploadStatus"),
                  STREV_JSON_FIELD(LatestUploadAt, "LatestUploadAt"),
                  STREV_JSON_FIELD(RuleFailureCount, "RuleFailureCount"),
                  STREV_JSON_FIELD(RuleAdvisoryCount, "RuleAdvisoryCount"))

STREV_JSON_RECORD(HistoryRecord,
                  STREV_JSON_FIELD(Corrections, "Corrections"),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(ReleaseTitle, "ReleaseTitle"),
                  STREV_JSON_FIELD(ReleaseSource, "ReleaseSource"),
                  STREV_JSON_FIELD(ReleaseResolution, "ReleaseResolution"),
                  STREV_JSON_FIELD(MetadataUpdatedAt, "MetadataUpdatedAt"),
                  STREV_JSON_FIELD(LatestUploadStatus, "LatestUploadStatus"),
                  STREV_JSON_FIELD(LatestUploadAt, "LatestUploadAt"),
                  STREV_JSON_FIELD(Metadata, "Metadata"),
                  STREV_JSON_FIELD(PreparedRelease, "PreparedRelease"),
                  STREV_JSON_FIELD(ReleaseNameOverrides, "ReleaseNameOverrides"),
                  STREV_JSON_FIELD(DescriptionOverride, "DescriptionOverride"),
                  STREV_JSON_FIELD(DescriptionOverrides, "DescriptionOverrides"),
                  STREV_JSON_FIELD(PlaylistSelection, "PlaylistSelection"),
                  STREV_JSON_FIELD(TrackerMetadata, "TrackerMetadata"),
                  STREV_JSON_FIELD(TrackerRuleFailures, "TrackerRuleFailures"),
                  STREV_JSON_FIELD(Screenshots, "Screenshots"),
                  STREV_JSON_FIELD(FinalSelections, "FinalSelections"),
                  STREV_JSON_FIELD(UploadedImages, "UploadedImages"),
                  STREV_JSON_FIELD(UploadHistory, "UploadHistory"))

STREV_JSON_RECORD(HistoryOverview,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(ReleaseTitle, "ReleaseTitle"),
                  STREV_JSON_FIELD(ReleaseSource, "ReleaseSource"),
                  STREV_JSON_FIELD(ReleaseResolution, "ReleaseResolution"),
                  STREV_JSON_FIELD(MetadataUpdatedAt, "MetadataUpdatedAt"),
                  STREV_JSON_FIELD(LatestUploadAt, "LatestUploadAt"),
                  STREV_JSON_FIELD(LatestUploadStatus, "LatestUploadStatus"),
                  STREV_JSON_FIELD(StatusLabel, "StatusLabel"),
                  STREV_JSON_FIELD(Metadata, "Metadata"),
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(Identity, "Identity"),
                  STREV_JSON_FIELD(Display, "Display"),
                  STREV_JSON_FIELD(ReleaseNameOverrides, "ReleaseNameOverrides"),
                  STREV_JSON_FIELD(DescriptionOverride, "DescriptionOverride"),
                  STREV_JSON_FIELD(DescriptionOverrides, "DescriptionOverrides"),
                  STREV_JSON_FIELD(PlaylistSelection, "PlaylistSelection"),
                  STREV_JSON_FIELD(TrackerMetadata, "TrackerMetadata"),
                  STREV_JSON_FIELD(TrackerRuleFailures, "TrackerRuleFailures"),
                  STREV_JSON_FIELD(Screenshots, "Screenshots"),
                  STREV_JSON_FIELD(FinalSelections, "FinalSelections"),
                  STREV_JSON_FIELD(UploadedImages, "UploadedImages"),
                  STREV_JSON_FIELD(UploadHistory, "UploadHistory"))

STREV_JSON_RECORD(HistoryCleanupSnapshot,
                  STREV_JSON_FIELD(Metadata, "Metadata"),
                  STREV_JSON_FIELD(ArtifactPaths, "ArtifactPaths"),
                  STREV_JSON_FIELD(WorkflowScopes, "WorkflowScopes"))

STREV_JSON_RECORD(BrowseDirectoryRequest,
                  STREV_JSON_FIELD(Path, "path"),
                  STREV_JSON_FIELD(Mode, "mode"),
                  STREV_JSON_FIELD(Scope, "scope", json::kOmitEmpty),
                  STREV_JSON_FIELD(Query, "query", json::kOmitEmpty))

STREV_JSON_RECORD(BrowseDirectoryEntry,
                  STREV_JSON_FIELD(Name, "name"),
                  STREV_JSON_FIELD(Path, "path"),
                  STREV_JSON_FIELD(IsDir, "isDir"),
                  STREV_JSON_FIELD(Size, "size"),
                  STREV_JSON_FIELD(ModifiedAt, "modifiedAt"))

STREV_JSON_RECORD(BrowseDirectoryResponse,
                  STREV_JSON_FIELD(CurrentPath, "currentPath"),
                  STREV_JSON_FIELD(ParentPath, "parentPath"),
                  STREV_JSON_FIELD(Mode, "mode"),
                  STREV_JSON_FIELD(Entries, "entries"),
                  STREV_JSON_FIELD(Scope, "scope"),
                  STREV_JSON_FIELD(Incomplete, "incomplete", json::kOmitEmpty))

STREV_JSON_RECORD(ConnectionTestTarget,
                  STREV_JSON_FIELD(Kind, "kind"),
                  STREV_JSON_FIELD(Instance, "instance", json::kOmitEmpty))

STREV_JSON_RECORD(ConnectionTestRequest,
                  STREV_JSON_FIELD(Target, "target"),
                  STREV_JSON_FIELD(Payload, "payload"))

STREV_JSON_RECORD(ConnectionTestResult,
                  STREV_JSON_FIELD(Code, "code"),
                  STREV_JSON_FIELD(Message, "message"))

std::string HistoryStatusLabel(std::string_view status, int64_t rule_failure_count) {
  const std::string lowered = ToLower(TrimSpace(status));
  if (lowered == "error" || lowered == "failed") return "Failed";
  if (lowered == "pending") return "Pending";
  if (lowered == "success" || lowered == "uploaded" || lowered == "completed") return "Uploaded";
  if (lowered == "pending-internal") return "Pending Internal";
  if (lowered.empty()) return rule_failure_count > 0 ? "Rule Issues" : "Stored";

  std::string spaced = lowered;
  for (char& c : spaced) {
    if (c == '-') c = ' ';
  }
  std::string label;
  for (std::string_view word : Fields(spaced)) {
    if (!label.empty()) label += ' ';
    std::string w(word);
    // Only the first byte changes, and only when it is an ASCII letter.
    if (w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
    label += w;
  }
  return label;
}

}  // namespace strev::api
