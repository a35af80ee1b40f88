// The engine-side records a workflow State keeps beside the public snapshots: the user's
// modified-release decision, the remembered input review, a duplicate assessment staged for
// reuse, and the HDR extractions, measurements and pending request of a running analysis.
// JSON keys are the field names; the stages that write them own their meaning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/hdr_decoded.h"
#include "api/hdr_request.h"
#include "api/named_types.h"
#include "api/references.h"
#include "api/source_facts.h"
#include "json/fwd.h"

namespace strev::releaseworkflow {

// The user's decision to upload a release that tracker rules flag as modified.
struct ModifiedReleaseDecision {
  api::ReleaseRef Release;
  bool Confirmed = false;
  friend bool operator==(const ModifiedReleaseDecision&, const ModifiedReleaseDecision&) = default;
};
STREV_JSON_DECLARE(ModifiedReleaseDecision);

// The release snapshot (and optionally its readiness snapshot) that the user's input review
// was based on.
struct InputReviewReferences {
  api::ReleaseSnapshotRef Release;
  std::optional<api::InputReadinessSnapshotRef> Readiness;
  friend bool operator==(const InputReviewReferences&, const InputReviewReferences&) = default;
};
STREV_JSON_DECLARE(InputReviewReferences);

// A duplicate assessment staged for reuse after a metadata refresh; its Assessment names the
// retained "dupe:" resource that must survive until the reuse is settled.
struct PendingDuplicateReuse {
  std::optional<api::TrackerReleaseProjectionSetRef> ProjectionContext;
  bool MetadataRefresh = false;
  std::optional<api::ReleaseRef> EquivalentMetadataTo;
  bool QuestionnaireOnly = false;
  api::DupeAssessmentRef Assessment;
  std::vector<api::TrackerID> InvalidatedTrackers;
  friend bool operator==(const PendingDuplicateReuse&, const PendingDuplicateReuse&) = default;
};
STREV_JSON_DECLARE(PendingDuplicateReuse);

// One retained native-metadata extraction, backed by the "hdr-extraction:" resource of its ID.
struct HDRExtractionRecord {
  uint64_t Sequence = 0;
  api::HDRExtractionID ID;
  api::ReleaseRef Release;
  std::string SourceFingerprint;
  std::string TargetID;
  std::string SelectionPolicy;
  uint64_t ResolvedTrackID = 0;
  std::string Schema;
  std::string Dependency;
  int64_t Size = 0;
  std::string SHA256;
  bool Absent = false;
  friend bool operator==(const HDRExtractionRecord&, const HDRExtractionRecord&) = default;
};
STREV_JSON_DECLARE(HDRExtractionRecord);

// One retained decoded-picture or audio measurement, backed by the "hdr-measurement:"
// resource of its map key.
struct HDRMeasurementRecord {
  std::string AudioTrackID;
  std::string AudioScopeFingerprint;
  std::string ID;
  uint64_t Sequence = 0;
  api::ReleaseRef Release;
  std::string TargetID;
  std::string SourceFingerprint;
  api::HDRExtractionID ExtractionID;
  std::string ExtractionSHA256;
  std::string Identity;
  std::string Decoder;
  api::HDRDecodedResult Result;
  int64_t Size = 0;
  std::string SHA256;
  friend bool operator==(const HDRMeasurementRecord&, const HDRMeasurementRecord&) = default;
};
STREV_JSON_DECLARE(HDRMeasurementRecord);

// An HDR analysis request waiting to run.
struct PendingHDRRequest {
  api::HDRAnalysisInstructions Instructions;
  uint64_t RetryAfterSequence = 0;
  std::optional<uint64_t> NativeRetryAfterSequence;
  friend bool operator==(const PendingHDRRequest&, const PendingHDRRequest&) = default;
};
STREV_JSON_DECLARE(PendingHDRRequest);

// The comparison source an HDR analysis command may carry. It never enters the command's
// fingerprint and is absent in a command built from a request.
struct HDRComparisonSource {
  api::HDRComparisonSourceRef Ref;
  std::string Path;
  api::HDRSourceEvidence Evidence;
  friend bool operator==(const HDRComparisonSource&, const HDRComparisonSource&) = default;
};

}  // namespace strev::releaseworkflow
