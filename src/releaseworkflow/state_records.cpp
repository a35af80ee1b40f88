#include "releaseworkflow/state_records.h"

#include "json/record.h"

namespace strev::releaseworkflow {

STREV_JSON_RECORD(ModifiedReleaseDecision,
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(Confirmed, "Confirmed"))

STREV_JSON_RECORD(InputReviewReferences,
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(Readiness, "Readiness"))

STREV_JSON_RECORD(PendingDuplicateReuse,
                  STREV_JSON_FIELD(ProjectionContext, "ProjectionContext"),
                  STREV_JSON_FIELD(MetadataRefresh, "MetadataRefresh"),
                  STREV_JSON_FIELD(EquivalentMetadataTo, "EquivalentMetadataTo"),
                  STREV_JSON_FIELD(QuestionnaireOnly, "QuestionnaireOnly"),
                  STREV_JSON_FIELD(Assessment, "Assessment"),
                  STREV_JSON_FIELD(InvalidatedTrackers, "InvalidatedTrackers"))

STREV_JSON_RECORD(HDRExtractionRecord,
                  STREV_JSON_FIELD(Sequence, "Sequence"),
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(SourceFingerprint, "SourceFingerprint"),
                  STREV_JSON_FIELD(TargetID, "TargetID"),
                  STREV_JSON_FIELD(SelectionPolicy, "SelectionPolicy"),
                  STREV_JSON_FIELD(ResolvedTrackID, "ResolvedTrackID"),
                  STREV_JSON_FIELD(Schema, "Schema"),
                  STREV_JSON_FIELD(Dependency, "Dependency"),
                  STREV_JSON_FIELD(Size, "Size"),
                  STREV_JSON_FIELD(SHA256, "SHA256"),
                  STREV_JSON_FIELD(Absent, "Absent"))

STREV_JSON_RECORD(HDRMeasurementRecord,
                  STREV_JSON_FIELD(AudioTrackID, "AudioTrackID"),
                  STREV_JSON_FIELD(AudioScopeFingerprint, "AudioScopeFingerprint"),
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Sequence, "Sequence"),
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(TargetID, "TargetID"),
                  STREV_JSON_FIELD(SourceFingerprint, "SourceFingerprint"),
                  STREV_JSON_FIELD(ExtractionID, "ExtractionID"),
                  STREV_JSON_FIELD(ExtractionSHA256, "ExtractionSHA256"),
                  STREV_JSON_FIELD(Identity, "Identity"),
                  STREV_JSON_FIELD(Decoder, "Decoder"),
                  STREV_JSON_FIELD(Result, "Result"),
                  STREV_JSON_FIELD(Size, "Size"),
                  STREV_JSON_FIELD(SHA256, "SHA256"))

STREV_JSON_RECORD(PendingHDRRequest,
                  STREV_JSON_FIELD(Instructions, "Instructions"),
                  STREV_JSON_FIELD(RetryAfterSequence, "RetryAfterSequence"),
                  STREV_JSON_FIELD(NativeRetryAfterSequence, "NativeRetryAfterSequence"))

}  // namespace strev::releaseworkflow
