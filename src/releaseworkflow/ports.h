// The ports the engine is built over: the three persistence repositories (one object serves
// all of them), the private resource store, the release preparer, the stage builders and the
// small function-valued hooks of the host. Every implementation must be safe for concurrent
// use: one Module is shared by every task of the process.
//
// Repository errors use the engine's sentinels (releaseworkflow/errors.h); the persistence
// adapter (releaseworkflow/persistent_repository.h) maps the store's own onto them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/active_input.h"
#include "api/apply_corrections.h"
#include "api/dupes.h"
#include "api/external_effects.h"
#include "api/operation.h"
#include "api/patch.h"
#include "api/preflight.h"
#include "api/preparation_input.h"
#include "api/projection.h"
#include "api/provider_metadata.h"
#include "api/snapshots.h"
#include "api/source_facts.h"
#include "api/stage_subjects.h"
#include "api/upload_subject.h"
#include "api/workflow.h"
#include "api/workflow_repository.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/effect_reporter.h"
#include "releaseworkflow/state.h"
#include "releaseworkflow/state_records.h"

namespace strev::releaseworkflow {

// ---- persistence ----

// Workflow states.
class Repository {
 public:
  virtual ~Repository() = default;
  // Each stores one member of the state of exactly that revision without raising it
  // (ErrRevisionConflict when the stored revision moved on).
  virtual Result<void> CheckpointHDRExtractions(Context& ctx, std::string_view owner_id,
                                                const api::WorkflowID& workflow_id, api::WorkflowRevision revision,
                                                const std::map<api::HDRExtractionID, HDRExtractionRecord>& records) = 0;
  virtual Result<void> CheckpointHDRMeasurements(Context& ctx, std::string_view owner_id,
                                                 const api::WorkflowID& workflow_id, api::WorkflowRevision revision,
                                                 const std::map<std::string, HDRMeasurementRecord>& records) = 0;
  virtual Result<void> CheckpointHDRRequest(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                            api::WorkflowRevision revision, const PendingHDRRequest& request) = 0;
  // Inserts the state. A non-empty creation key the owner already used with the same
  // fingerprint returns that stored state replayed; with another fingerprint
  // ErrIdempotencyConflict; an existing workflow id ErrRevisionConflict.
  virtual Result<api::Replayable<State>> Create(Context& ctx, std::string_view owner_id, std::string_view creation_key,
                                                const api::WorkflowFingerprint& fingerprint, const State& state) = 0;
  virtual Result<void> Delete(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) = 0;
  // The stored state, normalised; ErrNotFound when absent.
  virtual Result<State> Load(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) = 0;
  // Writes the state (which carries the new revision) only where the stored revision is
  // `expected_revision`, else ErrRevisionConflict.
  virtual Result<void> Save(Context& ctx, std::string_view owner_id, api::WorkflowRevision expected_revision,
                            const State& state) = 0;
};

// Durable operation rows.
class OperationRepository {
 public:
  virtual ~OperationRepository() = default;
  // The same key and fingerprint returns the stored operation replayed; the key with another
  // fingerprint, or another queued or running operation of the workflow, is
  // ErrOperationConflict.
  virtual Result<api::Replayable<api::ReleaseWorkflowOperationRecord>> CreateOperation(
      Context& ctx, const api::ReleaseWorkflowOperationRecord& record) = 0;
  // Every queued or running operation of every owner.
  virtual Result<std::vector<api::ReleaseWorkflowOperationRecord>> ListActiveOperations(Context& ctx) = 0;
  virtual Result<std::vector<api::ReleaseWorkflowOperationRecord>> ListInterruptedOperationsWithIncompleteWork(
      Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) = 0;
  virtual Result<api::ReleaseWorkflowOperationRecord> LoadLatestOperation(Context& ctx, std::string_view owner_id,
                                                                          const api::WorkflowID& workflow_id) = 0;
  // ErrNotFound when absent.
  virtual Result<api::ReleaseWorkflowOperationRecord> LoadOperation(Context& ctx, std::string_view owner_id,
                                                                    const api::WorkflowID& workflow_id,
                                                                    const api::WorkflowOperationID& operation_id) = 0;
  virtual Result<api::ReleaseWorkflowOperationRecord> LoadOperationByIdempotency(Context& ctx,
                                                                                 std::string_view owner_id,
                                                                                 const api::WorkflowID& workflow_id,
                                                                                 std::string_view command,
                                                                                 std::string_view idempotency_key) = 0;
  // Writes only where the stored sequence is `expected_sequence` and the record's is one
  // higher, else ErrRevisionConflict.
  virtual Result<void> SaveOperation(Context& ctx, uint64_t expected_sequence,
                                     const api::ReleaseWorkflowOperationRecord& record) = 0;
};

// Intents, events, external effects, work leases and continuations. Begin and completion of
// effects come from EffectDurability, which the effect reporter uses directly.
class DurabilityRepository : public EffectDurability {
 public:
  virtual Result<api::Replayable<api::ReleaseWorkflowIntentRecord>> AcceptIntent(
      Context& ctx, const api::ReleaseWorkflowIntentRecord& intent) = 0;
  virtual Result<std::vector<api::WorkflowEvent>> AppendEvents(Context& ctx, std::string_view owner_id,
                                                               const api::WorkflowID& workflow_id,
                                                               const std::vector<api::WorkflowEvent>& events) = 0;
  virtual Result<void> CheckpointWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) = 0;
  virtual Result<void> ClaimWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) = 0;
  virtual Result<void> CompleteWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) = 0;
  virtual Result<std::vector<api::WorkflowID>> ListLegacyRecoveryWorkflowIDs(Context& ctx,
                                                                             std::string_view owner_id) = 0;
  virtual Result<std::vector<api::WorkflowEvent>> LoadEvents(Context& ctx, std::string_view owner_id,
                                                             const api::WorkflowID& workflow_id,
                                                             uint64_t after_sequence, int limit) = 0;
  virtual Result<api::ReleaseWorkflowWorkRecord> LoadWork(Context& ctx, std::string_view owner_id,
                                                          const api::WorkflowID& workflow_id,
                                                          const api::WorkflowOperationID& operation_id) = 0;
  virtual Result<void> MarkOperationEffectsUnknown(Context& ctx, std::string_view owner_id,
                                                   const api::WorkflowID& workflow_id,
                                                   const api::WorkflowOperationID& operation_id, const Time& at) = 0;
  virtual Result<std::vector<api::ReleaseWorkflowEffectRecord>> RecoverLegacyEffects(Context& ctx,
                                                                                     std::string_view owner_id,
                                                                                     const api::WorkflowID& workflow_id,
                                                                                     const Time& at) = 0;
  virtual Result<void> RenewWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) = 0;
  virtual Result<void> ResolveEffectUnknown(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                            const api::WorkflowExternalEffectKind& kind, std::string_view scope_id,
                                            const Time& at,
                                            const std::vector<api::WorkflowExternalEffectReceipt>& expected) = 0;
  virtual Result<void> SaveContinuation(Context& ctx, const api::ReleaseWorkflowContinuationRecord& record) = 0;
};

// ---- private resources ----

// A value kept in the private resource store. Stages derive their retained values from it
// (and from the capability interfaces below); plain records travel in a PrivateRecord.
class PrivateResource {
 public:
  virtual ~PrivateResource() = default;
};
using PrivateValue = std::shared_ptr<PrivateResource>;

// A value the store releases when it drops it without handing it to a reader (expiry,
// deletion, invalidation). The error is ignored.
class ReleasablePrivateResource : public virtual PrivateResource {
 public:
  virtual Result<void> Release() = 0;
};

// A value that can be written to disk by the on-disk vault: its kind and payload bytes.
class DurablePrivateResource : public virtual PrivateResource {
 public:
  struct Encoded {
    std::string kind;
    std::string bytes;
  };
  virtual Result<Encoded> MarshalPrivateResource() const = 0;
};

// A retained media value whose mutation must be finished once the command that made it is
// committed.
class RetainedMediaCommitter : public virtual PrivateResource {
 public:
  virtual Result<void> Commit(Context& ctx) = 0;
};

// A readable and closable stream of one artifact's bytes.
class MediaArtifactBody {
 public:
  virtual ~MediaArtifactBody() = default;
  // Up to `buffer.size()` bytes; 0 at the end of the stream.
  virtual Result<size_t> Read(std::span<char> buffer) = 0;
  virtual Result<void> Close() = 0;
};

// One opened artifact: its stream, content type and the file name to offer (may be empty).
struct MediaArtifactContent {
  std::unique_ptr<MediaArtifactBody> Body;
  std::string ContentType;
  std::string Filename;
};

// The retained media of a media set, kept as "media:" + set id.
class RetainedMediaResource : public virtual PrivateResource {
 public:
  // Opens one artifact of `set` as a stream with its content type. A retained value that
  // keeps no artifact content answers ErrPrivateResourceUnavailable.
  virtual Result<MediaArtifactContent> OpenArtifact(Context& ctx, const api::MediaArtifactSet& set,
                                                    const api::PublicResourceID& artifact_id);
  // The retained media of `set` without the named artifacts (their files are the
  // implementation's to drop). A retained value that cannot delete answers
  // ErrPrivateResourceUnavailable.
  virtual Result<std::shared_ptr<RetainedMediaResource>> DeleteArtifacts(
      Context& ctx, const api::MediaArtifactSet& set, const std::vector<api::PublicResourceID>& artifact_ids);
};

// A plain record kept as a private resource.
template <class T>
class PrivateRecord final : public PrivateResource {
 public:
  explicit PrivateRecord(T value) : value(std::move(value)) {}
  T value;
};

template <class T>
PrivateValue MakePrivateRecord(T value) {
  return std::make_shared<PrivateRecord<T>>(std::move(value));
}

// The record inside a value made by MakePrivateRecord<T>, or nullptr.
template <class T>
const T* PrivateRecordValue(const PrivateValue& value) {
  auto* record = dynamic_cast<const PrivateRecord<T>*>(value.get());
  return record ? &record->value : nullptr;
}

// Retained private resources, addressed by (owner, workflow id, resource id). Owner and
// resource id are trimmed; all three must be non-empty ("private resource owner, workflow,
// and id are required"), except that Delete then does nothing. Values are handed out as
// stored, never copied.
class PrivateResourceStore {
 public:
  virtual ~PrivateResourceStore() = default;
  // As Get, then removes the resource and remembers it as consumed.
  virtual Result<PrivateValue> Consume(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                       std::string_view resource_id, const Time& now) = 0;
  // Removes the resource if present and releases it; never fails.
  virtual void Delete(std::string_view owner_id, const api::WorkflowID& workflow_id, std::string_view resource_id) = 0;
  // The value when present and not expired; ErrPrivateResourceConsumed after a consume;
  // ErrPrivateResourceUnavailable when absent or expired (an expired value is dropped and
  // released).
  virtual Result<PrivateValue> Get(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                   std::string_view resource_id, const Time& now) = 0;
  // Drops every other resource of the workflow (and its consumed marks).
  virtual Result<void> InvalidateWorkflowExcept(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                                const std::vector<std::string>& keep) = 0;
  // Stores with an expiry, which is required ("private resource expiry is required"); clears
  // a consumed mark.
  virtual Result<void> Put(std::string_view owner_id, const api::WorkflowID& workflow_id, std::string_view resource_id,
                           PrivateValue value, const Time& expires_at) = 0;
  virtual Result<void> PutWithoutExpiry(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                        std::string_view resource_id, PrivateValue value) = 0;
};

// ---- the release preparer (the prepared-release module, supplied by the core) ----

class ReleasePreparer {
 public:
  virtual ~ReleasePreparer() = default;
  virtual Result<bool> CorrectionsCurrent(Context& ctx, std::string_view source_path, uint64_t revision) = 0;
  virtual Result<bool> CorrectionsUnchanged(Context& ctx, const api::PrepareInput& input,
                                            const api::ReleaseCorrectionUpdate& update, uint64_t revision) = 0;
  virtual Result<api::PrepareResult> Prepare(Context& ctx, const api::PrepareInput& input) = 0;
  virtual Result<api::PrepareResult> PrepareResolved(Context& ctx, const api::ResolvedPreparationInput& resolved) = 0;
  virtual Result<api::PreparedReleaseDisplay> ResolveDisplay(Context& ctx, const api::ReleaseRef& ref) = 0;
  virtual Result<api::DuplicateSubject> ResolveDuplicateSubject(Context& ctx, const api::DuplicateCheckInput& input) = 0;
  virtual Result<api::ResolvedPreparationInput> ResolveInput(Context& ctx, const api::PrepareInput& input,
                                                             const api::ReleaseCorrectionUpdate& update) = 0;
  virtual Result<api::UploadSubject> ResolveUploadSubject(Context& ctx, const api::UploadSubjectInput& input) = 0;
};

// ---- stage builders (implemented by the application core) ----
//
// The engine holds each builder that the host configures and hands it to the stage that
// uses it. Their operations are declared with those stages.

class InputReadinessEvaluator {
 public:
  virtual ~InputReadinessEvaluator() = default;
  // The trackers' input readiness of the upload subject.
  virtual Result<api::InputReadinessEvaluation> Evaluate(Context& ctx, const api::UploadSubject& subject,
                                                         const std::vector<api::TrackerID>& trackers) const = 0;
  // What the trackers require of a preparation, merged into one set.
  virtual Result<api::MetadataRequirementSet> Requirements(Context& ctx,
                                                           const std::vector<api::TrackerID>& trackers) const = 0;
};
// Which selected trackers already hold a confirmed submission of this content.
struct ConfirmedSubmissionFilter {
  std::vector<api::TrackerID> Allowed;  // tracker keys that may still be submitted, in the walk's order
  std::vector<api::SubmissionExclusion> Exclusions;
};
class SubmissionHistoryFilter {
 public:
  virtual ~SubmissionHistoryFilter() = default;
  // All or nothing: a tracker whose earlier submission has an unknown outcome fails the
  // whole filter.
  virtual Result<ConfirmedSubmissionFilter> FilterConfirmedSubmissions(
      Context& ctx, const api::UploadSubject& subject, const std::vector<api::TrackerID>& trackers) const = 0;
};
// The rule authorizations the user gave, by tracker: the fingerprint of the waivable rule
// failures the user accepted for that tracker.
using RuleAuthorizations = std::map<api::TrackerID, api::WorkflowFingerprint>;
// What one projection build yields: the catalogue and runtime it read, the selection it made
// (the tracker ids in the given order) and the projections.
struct TrackerProjectionBuild {
  api::TrackerCatalogSnapshot Catalog;
  api::TrackerRuntimeSnapshot Runtime;
  api::TrackerSelection Selection;
  api::TrackerReleaseProjectionSet Projections;
};
class TrackerProjectionBuilder {
 public:
  virtual ~TrackerProjectionBuilder() = default;
  // Projects the release onto each tracker. Equal inputs give equal projections; a given
  // authorization that equals a projection's waivable rule fingerprint authorizes it.
  virtual Result<TrackerProjectionBuild> Build(
      Context& ctx, const api::ReleaseSnapshot& release, const api::UploadSubject& subject,
      const std::vector<api::TrackerID>& trackers,
      const std::map<api::TrackerID, api::TrackerProjectionInstructions>& instructions,
      const std::optional<RuleAuthorizations>& authorizations, const api::WorkflowExecutionMode& mode) const = 0;
};
// Optional capability of a tracker projection builder: fills each tracker result's
// questionnaire from the subject's answers and the tracker's projection. Without it duplicate
// assessments are published with the questionnaires their builder gave them.
class DuplicateQuestionnaireProjector {
 public:
  virtual ~DuplicateQuestionnaireProjector() = default;
  virtual Result<api::DupeAssessment> DuplicateQuestionnaires(const api::UploadSubject& subject,
                                                              const api::TrackerReleaseProjectionSet& projections,
                                                              const api::DupeAssessment& assessment) = 0;
};
// What one preflight build yields: the assessment (one result per projected tracker) and the
// finalized projection of each tracker.
struct TrackerPreflightBuild {
  api::TrackerPreflightAssessment Assessment;
  std::vector<api::TrackerReleaseProjection> Projections;
};
class TrackerPreflightBuilder {
 public:
  virtual ~TrackerPreflightBuilder() = default;
  // Checks every projected tracker against the live trackers; reads the tracker guidance
  // history from the context.
  virtual Result<TrackerPreflightBuild> Build(Context& ctx, const api::UploadSubject& subject,
                                              const api::TrackerCatalogSnapshot& catalog,
                                              const api::TrackerRuntimeSnapshot& runtime,
                                              const api::TrackerReleaseProjectionSet& projections,
                                              const Time& now) const = 0;
};
// A built duplicate assessment with the private evidence to retain beside it (may be empty).
struct BuiltDupeAssessment {
  api::DupeAssessment Assessment;
  PrivateValue Evidence;
};
class DupeAssessmentBuilder {
 public:
  virtual ~DupeAssessmentBuilder() = default;
  // One result per projection, with the projection's lineage fingerprints; `skip_remote`
  // leaves the trackers' own searches out.
  virtual Result<BuiltDupeAssessment> Build(Context& ctx, const api::DuplicateSubject& subject,
                                            const api::TrackerReleaseProjectionSet& projections,
                                            const api::TrackerPreflightAssessment& preflight, const Time& now,
                                            bool skip_remote) const = 0;
};
// What a duplicate check may keep of an earlier assessment: the assessment, the projections it
// was made against and its retained private evidence, minus the invalidated trackers.
struct DuplicateAssessmentReuse {
  std::optional<api::ReleaseRef> EquivalentMetadataTo;
  bool QuestionnaireOnly = false;
  api::DupeAssessment Assessment;
  api::TrackerReleaseProjectionSet Projections;
  PrivateValue PrivateEvidence;
  std::vector<api::TrackerID> InvalidatedTrackers;
};
// Optional capability of a duplicate assessment builder: after only questionnaire answers
// changed, rebuilds the earlier assessment of `reuse` against the new projections and preflight
// without searching the trackers again.
class QuestionnaireDupeAssessmentRebinder {
 public:
  virtual ~QuestionnaireDupeAssessmentRebinder() = default;
  virtual Result<BuiltDupeAssessment> RebindQuestionnaire(Context& ctx, const api::DuplicateSubject& subject,
                                                          const api::TrackerReleaseProjectionSet& projections,
                                                          const api::TrackerPreflightAssessment& preflight,
                                                          const Time& now, bool skip_remote,
                                                          const DuplicateAssessmentReuse& reuse) = 0;
};
// Optional capability of a duplicate assessment builder: builds with what an earlier
// assessment may lend (`reuse`), searching again only what changed.
class IncrementalDupeAssessmentBuilder {
 public:
  virtual ~IncrementalDupeAssessmentBuilder() = default;
  virtual Result<BuiltDupeAssessment> BuildWithReuse(Context& ctx, const api::DuplicateSubject& subject,
                                                     const api::TrackerReleaseProjectionSet& projections,
                                                     const api::TrackerPreflightAssessment& preflight,
                                                     const Time& now, bool skip_remote,
                                                     const DuplicateAssessmentReuse& reuse) const = 0;
};
// A media set the media builder made, with what it retains beside it (may be none). The
// retained value is kept as "media:" + the published set's id.
struct BuiltMediaArtifacts {
  api::MediaArtifactSet Media;
  PrivateValue Retained;
};
// The same with the retained value typed, as the incremental builder and the restorer give it.
struct RetainedMediaArtifacts {
  api::MediaArtifactSet Media;
  std::shared_ptr<RetainedMediaResource> Retained;
};
// The media builder of the application core. Build captures the release images that
// `instructions` ask for, for the downstream `projections` (which carry `release`), and sets
// the set's RequirementsFingerprint from those projections. Planning (MediaPlanner), the
// capabilities below and mutation are optional capabilities of the same object. A builder
// that offers no capture answers an error.
class MediaArtifactBuilder {
 public:
  virtual ~MediaArtifactBuilder() = default;
  virtual Result<BuiltMediaArtifacts> Build(Context& ctx, const api::ReleaseRef& release,
                                            const api::TrackerReleaseProjectionSet& projections,
                                            const api::MediaCaptureInstructions& instructions, const Time& now);
};
// Optional capability of the media builder, preferred to Build when present: extends
// `current` (the workflow's current or restored set, none for a first capture) whose retained
// value is `retained` (none when it was not kept), keeping what still serves the instructions.
class IncrementalMediaArtifactBuilder {
 public:
  virtual ~IncrementalMediaArtifactBuilder() = default;
  virtual Result<RetainedMediaArtifacts> BuildIncremental(Context& ctx, const api::ReleaseRef& release,
                                                          const api::TrackerReleaseProjectionSet& projections,
                                                          const api::MediaCaptureInstructions& instructions,
                                                          const std::optional<api::MediaArtifactSet>& current,
                                                          const PrivateValue& retained, const Time& now) = 0;
};
// Optional capability of the media builder: a set for `projections` made of earlier images of
// the same content, from `earlier` (with its retained value) or from the media recorded as
// reusable. A set without artifacts means there is nothing to restore.
class CompatibleMediaRestorer {
 public:
  virtual ~CompatibleMediaRestorer() = default;
  virtual Result<RetainedMediaArtifacts> RestoreCompatible(Context& ctx, const api::ReleaseRef& release,
                                                           const api::TrackerReleaseProjectionSet& projections,
                                                           const std::optional<api::MediaArtifactSet>& earlier,
                                                           const PrivateValue& retained, const Time& now) = 0;
};
// Optional capability of the media builder: keeps a committed media set so that later runs of
// the same content can restore it. Each set is recorded once.
class ReusableMediaRecorder {
 public:
  virtual ~ReusableMediaRecorder() = default;
  // True when `media` is already recorded.
  virtual Result<bool> HasReusableMediaCommit(Context& ctx, const api::MediaArtifactSet& media) = 0;
  virtual Result<void> RecordReusableMedia(Context& ctx, const api::MediaArtifactSet& media,
                                           const PrivateValue& retained) = 0;
};
class HDRAnalysisBuilder {
 public:
  virtual ~HDRAnalysisBuilder() = default;
};
// A staged image with the attachment that names it (releaseworkflow/media_mutations.h).
struct StagedMediaAttachment;
// What a media mutation hands back: the changed set and the retained media behind it.
struct MutatedMedia {
  api::MediaArtifactSet Media;
  std::shared_ptr<RetainedMediaResource> Retained;
};
// A hosting run's result: the set with its hosted copies, its retained media and the attempts
// made (to be appended to the set's host attempts).
struct HostedMedia {
  api::MediaArtifactSet Media;
  std::shared_ptr<RetainedMediaResource> Retained;
  std::vector<api::HostedImageAttempt> Attempts;
};
// Optional capability of the media builder: attaches staged images, hosts images and drops
// hosted copies. Without it attachment, hosting and hosted-image removal are unavailable.
class MediaArtifactMutator {
 public:
  virtual ~MediaArtifactMutator() = default;
  // The set (the current one, or a new one when `current` is none) with the staged images
  // attached. A new set carries the requirements fingerprint of `projections`; an extended one
  // keeps its own.
  virtual Result<MutatedMedia> Attach(Context& ctx, const api::ReleaseRef& release,
                                      const api::TrackerReleaseProjectionSet& projections,
                                      const std::optional<api::MediaArtifactSet>& current, const PrivateValue& retained,
                                      const std::vector<StagedMediaAttachment>& attachments, const Time& now) = 0;
  // Hosts the named local images on `host` (empty: on the hosts each tracker of `projections`
  // accepts, preferring `preferred_host`), bracketing the uploads as one "image_hosting"
  // external effect through the context's reporter (scope: workflowImageHostingEffectScope).
  // An outcome that cannot be known is reported as an api::OperationError with code
  // "unknown_submission_outcome" and operation "image_hosting".
  virtual Result<HostedMedia> UploadImages(Context& ctx, const api::ReleaseRef& release,
                                           const api::TrackerReleaseProjectionSet& projections,
                                           const api::MediaArtifactSet& media, const PrivateValue& retained,
                                           const std::vector<api::PublicResourceID>& artifact_ids,
                                           std::string_view host, bool retry,
                                           const std::optional<std::string>& preferred_host, const Time& now) = 0;
  // The set without the named hosted images. Records no external effect.
  virtual Result<MutatedMedia> RemoveHostedImages(Context& ctx, const api::ReleaseRef& release,
                                                  const api::MediaArtifactSet& media, const PrivateValue& retained,
                                                  const std::vector<api::PublicResourceID>& artifact_ids,
                                                  const Time& now) = 0;
};
// The private files behind a retained audio analysis.
class RetainedAudioAnalysisResource : public virtual PrivateResource {
 public:
  // Opens one artifact of `result` as a stream with its content type. Files that cannot be
  // opened as streams answer ErrPrivateResourceUnavailable.
  virtual Result<MediaArtifactContent> OpenArtifact(Context& ctx, const api::AudioAnalysisResult& result,
                                                    const api::PublicResourceID& artifact_id);
};
// Optional capability of a retained audio analysis: the local file of one of its artifacts.
class RetainedAudioAnalysisLocalPath : public virtual PrivateResource {
 public:
  virtual Result<std::string> LocalArtifactPath(const api::AudioAnalysisResult& result,
                                                const api::PublicResourceID& artifact_id) const = 0;
};
// The audio analysis of the application core. Build analyses the instructions' tracks of
// `release` in the managed attempt `attempt_id` and returns the result with the resource that
// holds its files (which may be none). `previous` is an earlier result of the same
// instructions whose completed artifacts may be reused; `previous_resource` its files, when
// they are still retained.
class AudioAnalysisBuilder {
 public:
  virtual ~AudioAnalysisBuilder() = default;
  virtual Result<std::pair<api::AudioAnalysisResult, std::shared_ptr<RetainedAudioAnalysisResource>>> Build(
      Context& ctx, const api::ReleaseRef& release, const api::AudioAnalysisInstructions& instructions,
      std::string_view attempt_id, const Time& now, const std::optional<api::AudioAnalysisResult>& previous,
      const std::shared_ptr<RetainedAudioAnalysisResource>& previous_resource) = 0;
};
// Optional capability of an audio-analysis builder: carries an earlier analysis of the same
// content over to a new release, with copies of its files under a new attempt.
// ErrPrivateResourceUnavailable when the earlier analysis cannot be carried over.
class CompatibleAudioAnalysisRestorer {
 public:
  virtual ~CompatibleAudioAnalysisRestorer() = default;
  virtual Result<std::pair<api::AudioAnalysisResult, std::shared_ptr<RetainedAudioAnalysisResource>>>
  RestoreCompatible(Context& ctx, const api::ReleaseRef& release, const api::AudioAnalysisResult& earlier,
                    const std::shared_ptr<RetainedAudioAnalysisResource>& retained, std::string_view attempt_id) = 0;
};
// The pair of fingerprints a description build is bound to: what it renders from, and the
// templates it renders with.
struct DescriptionFingerprints {
  api::WorkflowFingerprint Input;
  api::WorkflowFingerprint Template;
  friend bool operator==(const DescriptionFingerprints&, const DescriptionFingerprints&) = default;
};
// The description renderer of the application core. `resources` is either the media set's
// retained media value or a DescriptionResources record that holds it (stage_callbacks.h).
// Build must give the set the fingerprints that Fingerprints gives for the same inputs.
class DescriptionBuilder {
 public:
  virtual ~DescriptionBuilder() = default;
  virtual Result<DescriptionFingerprints> Fingerprints(Context& ctx, const api::ReleaseRef& release,
                                                       const api::TrackerReleaseProjectionSet& projections,
                                                       const api::MediaArtifactSet& media,
                                                       const PrivateValue& resources,
                                                       const api::DescriptionInstructions& instructions) = 0;
  virtual Result<api::DescriptionSet> Build(Context& ctx, const api::ReleaseRef& release,
                                            const api::TrackerReleaseProjectionSet& projections,
                                            const api::MediaArtifactSet& media, const PrivateValue& resources,
                                            const api::DescriptionInstructions& instructions, const Time& now) = 0;
};
// A stored reusable description brought back for new inputs, with the instructions it was
// made from. A set with an empty Status means that nothing could be restored.
struct RestoredDescriptions {
  api::DescriptionSet Set;
  api::DescriptionInstructions Instructions;
};
// Optional capability of a description builder: descriptions kept per source path, so that a
// later workflow of the same source renders nothing again. Whether a stored description fits
// the new inputs is the builder's decision.
class ReusableDescriptionBuilder {
 public:
  virtual ~ReusableDescriptionBuilder() = default;
  virtual Result<RestoredDescriptions> RestoreCompatibleDescriptions(
      Context& ctx, const api::ReleaseRef& release, const api::TrackerReleaseProjectionSet& projections,
      const api::MediaArtifactSet& media, const PrivateValue& resources,
      const api::DescriptionInstructions& instructions) = 0;
  // The record to keep for the set's source path; none when the set is not worth keeping.
  virtual Result<std::optional<api::ReusableDescriptionRecord>> PrepareReusableDescriptions(
      Context& ctx, const api::ReleaseRef& release, const api::TrackerReleaseProjectionSet& projections,
      const api::MediaArtifactSet& media, const PrivateValue& resources,
      const api::DescriptionInstructions& instructions, const api::DescriptionSet& set) = 0;
};
// What an HDR analysis is made for: the prepared release and its analysable videos.
struct HDRPreparation {
  api::ReleaseRef Release;
  std::vector<api::HDRAnalysisTarget> Targets;
};
// The retained files of an HDR analysis attempt, kept as "hdr-analysis:" + attempt id.
class RetainedHDRAnalysisResource : public virtual PrivateResource {
 public:
  // The local file of one artifact of `result`.
  virtual Result<std::string> LocalArtifactPath(const api::HDRAnalysisResult& result,
                                                const api::PublicResourceID& artifact_id) const = 0;
  virtual Result<MediaArtifactContent> OpenArtifact(Context& ctx, const api::HDRAnalysisResult& result,
                                                    const api::PublicResourceID& artifact_id) = 0;
};
// Optional capability of an HDR analysis builder: confirms that a stored result still
// describes the preparation (its release, and the manifest of the release's HDR source).
class HDRAnalysisAuthorityValidator {
 public:
  virtual ~HDRAnalysisAuthorityValidator() = default;
  virtual Result<void> ValidateAuthority(Context& ctx, const HDRPreparation& preparation,
                                         const api::HDRAnalysisResult& result) = 0;
};
// What the upload-plan builder is asked for. Callers set the first four; the upload stage
// replaces TrackerIDs, TrackerApproval and AuthorityFingerprint with those of the resolved
// downstream tracker set.
struct UploadPlanBuildOptions {
  bool DryRun = false;
  bool ReviewOnly = false;
  bool NoSeed = false;
  std::vector<api::TrackerID> TrackerIDs;
  std::optional<api::TrackerApprovalSnapshotRef> TrackerApproval;
  api::WorkflowFingerprint AuthorityFingerprint;
};

struct RegisteredArtifactAuthority;  // releaseworkflow/registered_artifacts.h

// What one execution returns: the tracker results it has, and the error that ended it early
// (results and error may come together).
struct UploadExecutionOutcome {
  std::vector<api::UploadTrackerResult> Results;
  std::optional<Error> Failure;
};

// The live handle of one built upload plan: it submits, re-prepares and releases exactly that
// plan. It is held by one party at a time; Release is called once, after which the handle is
// not used again.
class RetainedUploadExecution {
 public:
  virtual ~RetainedUploadExecution() = default;
  // Submits the given plan trackers (one fenced "tracker_submission" effect each, then the
  // client injection) with its own bounded concurrency, reporting progress through `ctx`.
  virtual UploadExecutionOutcome Execute(Context& ctx, const std::vector<api::TrackerID>& trackers) = 0;
  // Prepares one tracker of the plan again with the user's answer to its action.
  virtual Result<api::UploadPlanTracker> ResolveAction(Context& ctx, const api::TrackerID& tracker,
                                                       const api::RequiredActionKind& kind, bool confirmed) = 0;
  // The torrents the trackers registered during Execute and the client subject to inject them.
  virtual releaseworkflow::RegisteredArtifactAuthority RegisteredArtifactAuthority() = 0;
  virtual Result<void> Release() = 0;
};

// A built plan with the handle that executes it (required).
struct BuiltUploadPlan {
  api::UploadPlan Plan;
  std::shared_ptr<RetainedUploadExecution> Execution;
};

// The upload-plan builder of the application core: the exact per-tracker submissions of the
// current projections, duplicate assessment, media and descriptions.
class UploadPlanBuilder {
 public:
  virtual ~UploadPlanBuilder() = default;
  // The fingerprint the plan built from the same inputs carries as its InputFingerprint.
  virtual Result<api::WorkflowFingerprint> Fingerprint(Context& ctx, const api::TrackerReleaseProjectionSet& projections,
                                                       const api::DupeAssessment& dupes,
                                                       const api::MediaArtifactSet& media,
                                                       const api::DescriptionSet& descriptions,
                                                       const UploadPlanBuildOptions& options) = 0;
  // Builds the plan (torrents, each tracker's prepared submission); may run long and reports
  // progress through `ctx`.
  virtual Result<BuiltUploadPlan> Build(Context& ctx, const api::TrackerReleaseProjectionSet& projections,
                                        const api::DupeAssessment& dupes, const PrivateValue& dupe_evidence,
                                        const api::MediaArtifactSet& media, const PrivateValue& media_resources,
                                        const api::DescriptionSet& descriptions, const PrivateValue& description_inputs,
                                        const UploadPlanBuildOptions& options, const Time& now) = 0;
};

// Optional capability of the upload-plan builder: injects again the torrents the trackers
// already registered (the authority a published upload result retained) into the torrent
// clients, without submitting anything to a tracker. One result per tracker it answers for.
class ClientInjectionRetrier {
 public:
  virtual ~ClientInjectionRetrier() = default;
  virtual Result<std::vector<api::UploadTrackerResult>> RetryClientInjections(
      Context& ctx, const releaseworkflow::RegisteredArtifactAuthority& authority,
      const std::vector<api::TrackerID>& trackers) = 0;
};

// Optional capability of the durability repository: the stored external effects of one
// workflow, kind and trimmed scope, in start order.
class ExternalEffectRows {
 public:
  virtual ~ExternalEffectRows() = default;
  virtual Result<std::vector<api::ReleaseWorkflowEffectRecord>> LoadEffectsInScope(
      Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
      const api::WorkflowExternalEffectKind& kind, std::string_view scope_id) = 0;
};

// ---- host hooks ----

// Borrows the runtime generation for one command: a release function, and false when the
// generation is retired.
using OperationLifetime = std::function<std::pair<std::function<void()>, bool>()>;
// Fails when the configuration generation this engine was built for is no longer active.
using ConfigActivationGuard = std::function<Result<void>(Context& ctx)>;
// Verifies a source before it becomes the active input.
using InputVerifier = std::function<Result<api::InputRecord>(Context& ctx, const api::PrepareInput& input)>;
// Inspects a candidate HDR comparison source; the two texts are those the HDR comparison
// stage passes.
using HDRComparisonInspector = std::function<Result<api::HDRSourceEvidence>(Context& ctx, const api::ReleaseRef& release,
                                                                            std::string_view, std::string_view)>;
// Turns an operation's error into the error reported for it.
using OperationErrorClassifier = std::function<Error(const api::OperationKind& kind, const Error& err)>;

}  // namespace strev::releaseworkflow
