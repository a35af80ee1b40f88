// Descriptions of a release workflow: what the user asks of the description stage
// (`DescriptionInstructions` with per-group override texts), the stage snapshot holding one
// rendered description per description group and a result per tracker (`DescriptionSet`),
// and rendered descriptions kept for reuse between workflows of the same source
// (`ReusableDescription`, held as a `ReusableDescriptionRecord`).
//
// JSON keys are camelCase; `ReusableDescriptionRecord` uses its field names.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/failure.h"
#include "api/hdr_evidence.h"
#include "api/named_types.h"
#include "api/operation.h"
#include "api/overrides.h"
#include "api/references.h"
#include "api/upload_options.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// The user's own text for one description group.
struct DescriptionOverrideInput {
  // Compared trimmed and in lower case; not blank, unique among the overrides.
  std::string GroupKey;
  // May be blank only when Final is set.
  std::string Source;
  // The text is final and used unchanged.
  bool Final = false;
  // None blank, no repeats after trimming and upper-casing.
  std::vector<TrackerID> TrackerIDs;
  friend bool operator==(const DescriptionOverrideInput&, const DescriptionOverrideInput&) = default;
};
STREV_JSON_DECLARE(DescriptionOverrideInput);

// What the user asks of the description stage.
struct DescriptionInstructions {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  DescriptionInstructions() = default;
  DescriptionInstructions(const DescriptionInstructions&);
  DescriptionInstructions(DescriptionInstructions&&) noexcept;
  DescriptionInstructions& operator=(const DescriptionInstructions&);
  DescriptionInstructions& operator=(DescriptionInstructions&&) noexcept;
  ~DescriptionInstructions();

  std::vector<DescriptionOverrideInput> Overrides;
  // Per tracker, answers by question key.
  std::map<TrackerID, std::map<std::string, std::string>> QuestionnaireAnswers;
  // Its run log level must be a known level.
  UploadOptions Options;
  ImageHostOverrides ImageHost;
  TrackerConfigOverrides TrackerConfig;
  TrackerSiteOverrides TrackerSite;
  ClientOverrides Client;
  TorrentOverrides Torrent;
  std::string TemplateVersion;

  // The first violated rule: the run log level, each override in order, then the
  // questionnaire answers in key order.
  Result<void> Validate() const;
  friend bool operator==(const DescriptionInstructions&, const DescriptionInstructions&);
};
STREV_JSON_DECLARE(DescriptionInstructions);

// The override a save request writes.
struct DescriptionOverrideMutation {
  // The description set the override was made against.
  DescriptionSetRef Descriptions;
  std::string GroupKey;
  std::string Source;
  friend bool operator==(const DescriptionOverrideMutation&, const DescriptionOverrideMutation&) = default;
};
STREV_JSON_DECLARE(DescriptionOverrideMutation);

// One group's description.
struct RenderedDescription {
  // Not blank after trimming; unique in the set (trimmed, case kept).
  std::string GroupKey;
  // None blank; no repeats within the group (compared as written).
  std::vector<TrackerID> TrackerIDs;
  // The description source text (BBCode) and its rendered HTML preview.
  std::string Source;
  std::string Rendered;
  // Image address to preview image address.
  std::optional<std::map<std::string, std::string>> ImagePreviews;
  WorkflowFingerprint ContentFingerprint;
  friend bool operator==(const RenderedDescription&, const RenderedDescription&) = default;
};
STREV_JSON_DECLARE(RenderedDescription);

// One tracker's description outcome: "completed", or "failed"/"skipped" with a message.
struct DescriptionTrackerResult {
  api::TrackerID TrackerID;
  StageStatus Status;
  std::string Message;
  friend bool operator==(const DescriptionTrackerResult&, const DescriptionTrackerResult&) = default;
};
STREV_JSON_DECLARE(DescriptionTrackerResult);

// The description stage snapshot.
struct DescriptionSet {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  DescriptionSet() = default;
  DescriptionSet(const DescriptionSet&);
  DescriptionSet(DescriptionSet&&) noexcept;
  DescriptionSet& operator=(const DescriptionSet&);
  DescriptionSet& operator=(DescriptionSet&&) noexcept;
  ~DescriptionSet();

  // The HDR analysis artifacts each tracker's description refers to; not checked.
  std::map<TrackerID, std::vector<HDRArtifactEvidence>> HDRArtifacts;
  DescriptionSetID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  ReleaseSnapshotRef Release;
  api::ReleaseRef ReleaseRef;
  TrackerReleaseProjectionSetRef ProjectionSet;
  std::optional<TrackerApprovalSnapshotRef> TrackerApproval;
  // Required by Validate.
  std::optional<MediaArtifactSetRef> Media;
  WorkflowFingerprint InputFingerprint;
  WorkflowFingerprint TemplateFingerprint;
  // One per group.
  std::vector<RenderedDescription> Descriptions;
  // One per tracker at most.
  std::vector<DescriptionTrackerResult> TrackerResults;
  // "completed", "failed", "blocked" or "skipped".
  StageStatus Status;
  std::vector<RequiredAction> RequiredActions;
  std::vector<WorkflowFailure> Failures;
  Time CreatedAt;

  // The first violated rule: identities and references, exact release ref, media,
  // fingerprints, descriptions, tracker results, the status, and last whether the set can
  // be encoded at all. Groups and trackers are tied only within each group.
  Result<void> Validate() const;
  friend bool operator==(const DescriptionSet&, const DescriptionSet&);
};
STREV_JSON_DECLARE(DescriptionSet);

// Rendered descriptions kept for reuse.
struct ReusableDescription {
  // Not checked by Valid.
  std::string RendererVersion;
  // The inputs the descriptions are valid for.
  WorkflowFingerprint CompatibilityFingerprint;
  std::vector<RenderedDescription> Descriptions;
  std::vector<DescriptionTrackerResult> TrackerResults;
  // The overrides the descriptions were rendered with.
  std::vector<DescriptionOverrideInput> Overrides;

  // A valid compatibility fingerprint, at least one description, descriptions and tracker
  // results by the description-set rules, and overrides that pass the instruction rules.
  bool Valid() const;
  friend bool operator==(const ReusableDescription&, const ReusableDescription&) = default;
};
STREV_JSON_DECLARE(ReusableDescription);

struct ReusableDescriptionRecord {
  // The source the descriptions belong to; not blank.
  std::string SourcePath;
  ReusableDescription Description;

  bool Valid() const;
  // An independent copy.
  ReusableDescriptionRecord Clone() const { return *this; }
  friend bool operator==(const ReusableDescriptionRecord&, const ReusableDescriptionRecord&) = default;
};
STREV_JSON_DECLARE(ReusableDescriptionRecord);

}  // namespace strev::api
