// The snapshots of a workflow's early stages: the user's fact instructions, the prepared
// release adopted, the tracker catalogue and runtime state as the workflow saw them, the
// tracker selection and the per-tracker projection instructions.
//
// Every snapshot is immutable once built. Normalize, ComputeFingerprint and WithFingerprint
// work on a deep copy; ComputeFingerprint covers the normalised content only (never the
// identity, revision, fingerprint or creation time); Validate recomputes the fingerprint and
// refuses a mismatch, so a snapshot changed after WithFingerprint is caught.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/corrections.h"
#include "api/named_types.h"
#include "api/patch.h"
#include "api/prepared_release.h"
#include "api/provider_metadata.h"
#include "api/references.h"
#include "api/source_facts.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"
#include "json/value.h"

namespace strev::api {

// The user's fact instructions for a release (JSON keys are the field names).
struct ReleaseFactInstructions {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  ReleaseFactInstructions() = default;
  ReleaseFactInstructions(const ReleaseFactInstructions&);
  ReleaseFactInstructions(ReleaseFactInstructions&&) noexcept;
  ReleaseFactInstructions& operator=(const ReleaseFactInstructions&);
  ReleaseFactInstructions& operator=(ReleaseFactInstructions&&) noexcept;
  ~ReleaseFactInstructions();

  ExternalIDOverrides Identity;
  // "movie" or "tv" when the user chose a category.
  std::optional<CanonicalCategory> Category;
  ReleaseNameOverrides ReleaseName;
  MetadataOverrides Metadata;
  // A tracker page from which metadata is looked up: an absolute http or https URL.
  std::string SourceLookup;
  std::optional<BluraySelection> Bluray;
  PlaylistInstruction Playlist;
  // The release's identifier on individual trackers, by tracker identifier.
  std::optional<std::map<std::string, std::string>> TrackerIDs;
  friend bool operator==(const ReleaseFactInstructions&, const ReleaseFactInstructions&);
};
STREV_JSON_DECLARE(ReleaseFactInstructions);

// The user's fact instructions for one workflow at one revision.
struct ReleaseFactInstructionSnapshot {
  ReleaseFactInstructionSnapshotID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  ReleaseFactInstructions Instructions;
  // Revision of the stored corrections taken together with the instructions; 0 when none.
  uint64_t CorrectionRevision = 0;
  // The correction fields the user set explicitly; not fingerprinted.
  std::vector<CorrectionFieldRef> ExplicitCorrectionFields;
  WorkflowFingerprint Fingerprint;
  Time CreatedAt;

  // Trims SourceLookup, normalises the Blu-ray selection and rebuilds TrackerIDs with
  // trimmed, upper-cased keys and trimmed values, dropping blank keys. When keys collide the
  // value of the key already in normal form wins, else that of the key sorting first.
  Result<ReleaseFactInstructionSnapshot> Normalize() const;
  // Fingerprints the normalised instructions, together with CorrectionRevision when it is
  // not 0.
  Result<WorkflowFingerprint> ComputeFingerprint() const;
  Result<ReleaseFactInstructionSnapshot> WithFingerprint() const;
  Result<void> Validate() const;
  Result<ReleaseFactInstructionSnapshot> Clone() const;
  friend bool operator==(const ReleaseFactInstructionSnapshot&, const ReleaseFactInstructionSnapshot&) = default;
};
STREV_JSON_DECLARE(ReleaseFactInstructionSnapshot);

// One exact prepared generation adopted by a workflow.
struct ReleaseSnapshot {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  ReleaseSnapshot() = default;
  ReleaseSnapshot(const ReleaseSnapshot&);
  ReleaseSnapshot(ReleaseSnapshot&&) noexcept;
  ReleaseSnapshot& operator=(const ReleaseSnapshot&);
  ReleaseSnapshot& operator=(ReleaseSnapshot&&) noexcept;
  ~ReleaseSnapshot();

  ReleaseSnapshotID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  ReleaseFactInstructionSnapshotRef FactInstructions;
  WorkflowFingerprint PreparationFingerprint;
  PreparedRelease Release;
  PreparedReleaseDisplay Display;
  std::vector<PreparationDiagnostic> Diagnostics;
  WorkflowFingerprint Fingerprint;
  Time CreatedAt;

  // Fingerprints the fact-instruction reference, preparation fingerprint, release, display
  // and diagnostics as stored.
  Result<WorkflowFingerprint> ComputeFingerprint() const;
  Result<void> Validate() const;
  friend bool operator==(const ReleaseSnapshot&, const ReleaseSnapshot&);
};
STREV_JSON_DECLARE(ReleaseSnapshot);

// What a tracker implementation offers.
struct TrackerCapabilityDescriptor {
  bool DuplicateSearch = false;
  bool Rules = false;
  bool Metadata = false;
  bool LocalizedMetadata = false;
  bool TrackerData = false;
  bool Claims = false;
  bool Authentication = false;
  bool StaticBannedGroups = false;
  bool DynamicBannedGroups = false;
  bool ScreenshotRequirement = false;
  bool Description = false;
  bool ImageHosting = false;
  bool TorrentPersonalization = false;
  friend bool operator==(const TrackerCapabilityDescriptor&, const TrackerCapabilityDescriptor&) = default;
};
STREV_JSON_DECLARE(TrackerCapabilityDescriptor);

// One configuration field of a tracker.
struct TrackerCatalogField {
  std::string Key;
  std::string YAMLKey;
  json::Value Default;
  // A tracker counts as configured when one of its activation fields holds a non-blank value.
  bool Activation = false;
  friend bool operator==(const TrackerCatalogField&, const TrackerCatalogField&) = default;
};
STREV_JSON_DECLARE(TrackerCatalogField);

// One tracker implementation as the workflow sees it.
struct TrackerCatalogDescriptor {
  api::TrackerID TrackerID;
  std::string DisplayName;
  std::vector<std::string> Aliases;
  std::string Family;
  std::string BaseURL;
  std::string UploadContentMode;
  std::string DescriptionGroup;
  std::string MetadataLocale;
  std::string ProjectorVersion;
  WorkflowFingerprint PolicyFingerprint;
  TrackerCapabilityDescriptor Capabilities;
  std::vector<TrackerCatalogField> ConfigurationFields;
  friend bool operator==(const TrackerCatalogDescriptor&, const TrackerCatalogDescriptor&) = default;
};
STREV_JSON_DECLARE(TrackerCatalogDescriptor);

// The catalogue of tracker implementations at one point in time.
struct TrackerCatalogSnapshot {
  TrackerCatalogSnapshotID ID;
  WorkflowRevision Revision = 0;
  std::string CatalogVersion;
  std::vector<TrackerCatalogDescriptor> Trackers;
  WorkflowFingerprint Fingerprint;
  Time CreatedAt;

  // Normalises every descriptor (identifier upper case, display name defaulted to it,
  // family and content mode lower case, base URL without trailing "/", aliases upper case,
  // unique and sorted without the own identifier) and sorts descriptors by identifier.
  Result<TrackerCatalogSnapshot> Normalize() const;
  Result<WorkflowFingerprint> ComputeFingerprint() const;
  Result<TrackerCatalogSnapshot> WithFingerprint() const;
  Result<void> Validate() const;
  Result<TrackerCatalogSnapshot> Clone() const;
  friend bool operator==(const TrackerCatalogSnapshot&, const TrackerCatalogSnapshot&) = default;
};
STREV_JSON_DECLARE(TrackerCatalogSnapshot);

// The settings screen's flat listing of trackers and their configuration schemas.
struct TrackerCatalogEntry {
  std::string Name;
  std::string Family;
  std::string BaseURL;
  std::string UploadContentMode;
  std::vector<TrackerCatalogField> Fields;
  bool Configured = false;
  bool Default = false;
  friend bool operator==(const TrackerCatalogEntry&, const TrackerCatalogEntry&) = default;
};
STREV_JSON_DECLARE(TrackerCatalogEntry);

struct TrackerCatalog {
  std::vector<TrackerCatalogEntry> Entries;
  // Names present in the configuration that no implementation serves.
  std::vector<std::string> Unsupported;
  friend bool operator==(const TrackerCatalog&, const TrackerCatalog&) = default;
};
STREV_JSON_DECLARE(TrackerCatalog);

struct TrackerRuntimeEntry {
  api::TrackerID TrackerID;
  bool Configured = false;
  bool Default = false;
  std::string ConfigurationVersion;
  WorkflowFingerprint ConfigFingerprint;
  friend bool operator==(const TrackerRuntimeEntry&, const TrackerRuntimeEntry&) = default;
};
STREV_JSON_DECLARE(TrackerRuntimeEntry);

// The configuration state of every tracker for one catalogue.
struct TrackerRuntimeSnapshot {
  TrackerRuntimeSnapshotID ID;
  WorkflowRevision Revision = 0;
  TrackerCatalogSnapshotRef Catalog;
  std::string RuntimeGeneration;
  std::vector<TrackerRuntimeEntry> Trackers;
  WorkflowFingerprint Fingerprint;
  Time CreatedAt;

  // Identifiers normalised, configuration versions trimmed, entries sorted by identifier;
  // duplicates are kept for Validate to refuse.
  Result<TrackerRuntimeSnapshot> Normalize() const;
  Result<WorkflowFingerprint> ComputeFingerprint() const;
  Result<TrackerRuntimeSnapshot> WithFingerprint() const;
  Result<void> Validate() const;
  Result<TrackerRuntimeSnapshot> Clone() const;
  friend bool operator==(const TrackerRuntimeSnapshot&, const TrackerRuntimeSnapshot&) = default;
};
STREV_JSON_DECLARE(TrackerRuntimeSnapshot);

// The trackers a workflow is to serve, in the user's order.
struct TrackerSelection {
  TrackerSelectionID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  TrackerCatalogSnapshotRef Catalog;
  TrackerRuntimeSnapshotRef Runtime;
  std::vector<TrackerID> TrackerIDs;
  WorkflowFingerprint Fingerprint;
  Time CreatedAt;

  // Identifiers normalised in stored order, blanks and repeats dropped (first kept).
  Result<TrackerSelection> Normalize() const;
  Result<WorkflowFingerprint> ComputeFingerprint() const;
  Result<TrackerSelection> WithFingerprint() const;
  Result<void> Validate() const;
  Result<TrackerSelection> Clone() const;
  friend bool operator==(const TrackerSelection&, const TrackerSelection&) = default;
};
STREV_JSON_DECLARE(TrackerSelection);

// The per-tracker projection instructions of a workflow.
struct TrackerProjectionInstructionSnapshot {
  TrackerProjectionInstructionSnapshotID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  std::map<TrackerID, TrackerProjectionInstructions> Instructions;
  WorkflowFingerprint Fingerprint;
  Time CreatedAt;

  // Rekeys by normalised tracker identifier, dropping blank keys; two keys that normalise
  // alike fail with "tracker projection instructions contain duplicate tracker id %s".
  Result<TrackerProjectionInstructionSnapshot> Normalize() const;
  // The fingerprint of the normalised map alone ("{}" when empty).
  Result<WorkflowFingerprint> ComputeFingerprint() const;
  Result<TrackerProjectionInstructionSnapshot> WithFingerprint() const;
  Result<void> Validate() const;
  Result<TrackerProjectionInstructionSnapshot> Clone() const;
  friend bool operator==(const TrackerProjectionInstructionSnapshot&,
                         const TrackerProjectionInstructionSnapshot&) = default;
};
STREV_JSON_DECLARE(TrackerProjectionInstructionSnapshot);

// One decision of a tracker's policy about a release, carried in each tracker projection.
// Codes beginning with "release_name_override" are naming decisions.
struct TrackerPolicyDecision {
  std::string Code;
  // "blocked" (with Blocking), "advisory", "confirmation_required" or "confirmed".
  std::string Decision;
  bool Blocking = false;
  std::string Message;
  std::string NamingRole;
  std::string NamingRuleID;
  RuleDisposition Disposition;
  MetadataEvidenceStatus EvidenceStatus;
  friend bool operator==(const TrackerPolicyDecision&, const TrackerPolicyDecision&) = default;
};
STREV_JSON_DECLARE(TrackerPolicyDecision);

// Checks projection instructions by tracker (in key order): screenshot counts and the
// confirmed-name fingerprint.
Result<void> validateTrackerProjectionInstructions(const std::map<TrackerID, TrackerProjectionInstructions>& instructions);

// Checks the naming decisions of one tracker projection: each needs a role and a rule id,
// and no code/role/rule triple repeats.
Result<void> validateTrackerPolicyDecisions(const TrackerID& tracker_id,
                                            const std::vector<TrackerPolicyDecision>& decisions);

// Accepts an outside address only as an absolute http or https URL with a host and without
// user info, spaces or control characters. `what` names the value in the error
// ("source lookup URL must be an absolute http or https URL without user info").
Result<void> validateOutsideURL(std::string_view url, std::string_view what);

// The outside-address rule for fact instructions, whichever request carries them: a source
// lookup that is not blank must pass validateOutsideURL as the "source lookup URL".
Result<void> validateFactInstructionAddresses(const ReleaseFactInstructions& instructions);

}  // namespace strev::api
