// Module: the release-workflow engine.
//
// One Module per application core holds the engine's ports (the persistence repositories,
// the private resource store, the release preparer, the stage builders), its per-process
// Coordinator, a logger, a clock and an identifier generator. Every engine operation is a
// method of Module: synchronous commands here; durable operations, queries, recovery and the
// composite upload are added by their own files. After New the Module is shared by every
// task of the process and read without locking; only SetOperationLifetime writes to it, once,
// before the core is handed to a front end.
//
// Every change to a workflow goes through Execute: the command is checked, serialised
// against every other command of its workflow by the coordinator's command lock, applied to
// the loaded State through the stage-operation table, saved under the loaded revision with
// its idempotency receipt, and the private resources the commit made obsolete are dropped.
// A command either commits or leaves the stored workflow untouched.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/application.h"
#include "api/continuation.h"
#include "api/upload_feedback.h"
#include "api/upload_request.h"
#include "api/logger.h"
#include "api/workflow.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/command.h"
#include "releaseworkflow/coordinator.h"
#include "releaseworkflow/ids.h"
#include "releaseworkflow/media_reads.h"
#include "releaseworkflow/operation_records.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/stage_table.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

class Module;

// One construction option; an error aborts New.
using Option = std::function<Result<void>(Module& module)>;

// Absent allowed (not a live test).
Option WithLiveTestPolicy(std::shared_ptr<api::LiveTestPolicy> policy);
Option WithTrackerProjectionBuilder(std::shared_ptr<TrackerProjectionBuilder> builder);
Option WithInputReadinessEvaluator(std::shared_ptr<InputReadinessEvaluator> evaluator);
Option WithTrackerPreflightBuilder(std::shared_ptr<TrackerPreflightBuilder> builder);
Option WithDupeAssessmentBuilder(std::shared_ptr<DupeAssessmentBuilder> builder);
Option WithMediaArtifactBuilder(std::shared_ptr<MediaArtifactBuilder> builder);
Option WithAudioAnalysisBuilder(std::shared_ptr<AudioAnalysisBuilder> builder);
// Absent allowed.
Option WithHDRAnalysisBuilder(std::shared_ptr<HDRAnalysisBuilder> builder);
Option WithDescriptionBuilder(std::shared_ptr<DescriptionBuilder> builder);
Option WithUploadPlanBuilder(std::shared_ptr<UploadPlanBuilder> builder);
Option WithOperationErrorClassifier(OperationErrorClassifier classifier);
Option WithLogger(std::shared_ptr<api::Logger> logger);
// Absent allowed.
Option WithHDRComparisonInspector(HDRComparisonInspector inspector);
// Both are required together.
Option WithActiveInputs(std::shared_ptr<api::ActiveInputRepository> inputs, InputVerifier verifier);
Option WithSubmissionHistoryFilter(std::shared_ptr<SubmissionHistoryFilter> filter);
// Replaces the coordinator New made (which was never started and needs no clean-up).
Option WithCoordinator(std::shared_ptr<Coordinator> coordinator);
// Absent allowed (admission always passes).
Option WithConfigActivationGuard(ConfigActivationGuard guard);
// The fingerprint must not be empty; generation 0 is allowed.
Option WithConfigActivationAuthority(api::ConfigActivationAuthority authority);
// The engine's time; the system clock by default.
Option WithClock(std::shared_ptr<const Clock> clock);
// The engine's identifiers; random ones by default.
Option WithIDGenerator(std::shared_ptr<IDGenerator> ids);
// Replaces the stage-operation table (DefaultStageOperations by default).
Option WithStageOperations(StageOperations stages);

// The timing of durable operations. Each must be positive ("release workflow: operation
// timings must be positive"); the defaults are those a production process runs with.
struct OperationTimings {
  // How often a worker renews its work lease, and how far ahead each renewal (and every saved
  // change of the operation) moves the lease.
  Duration LeaseRenewal = std::chrono::seconds(20);
  Duration LeaseLength = std::chrono::seconds(60);
  // How long a start-up recovery pass may wait for live foreign leases.
  Duration StartupRecoveryBound = std::chrono::seconds(65);
  // The progress reporter writes at most one batch per window.
  Duration ProgressWindow = std::chrono::milliseconds(100);
  // How long the accepted command of an operation is retained for recovery.
  Duration CommandRetention = std::chrono::hours(24);
  // The bound of writes that must survive the caller's cancellation (admission clean-up,
  // completion, effect outcomes).
  Duration DetachedWrite = std::chrono::seconds(5);
};
Option WithOperationTimings(OperationTimings timings);
// The wall clock of the progress reporter's batching window; the system clock by default.
Option WithProgressClock(std::shared_ptr<const Clock> clock);

// The active-input lease this process keeps alive with its heartbeat. Each duration must be
// positive ("release workflow: active input timings must be positive").
struct ActiveInputTimings {
  // How far ahead of now every claim, reservation, commit, roll-back and renewal sets the lease.
  Duration LeaseLength = std::chrono::seconds(60);
  Duration HeartbeatPeriod = std::chrono::seconds(20);
  // How long starting a heartbeat waits for the one it replaces to finish.
  Duration ReplaceWait = std::chrono::seconds(5);
  // The wait before a renewal that failed for a passing reason (a busy database) is tried
  // again.
  Duration RenewalRetry = std::chrono::seconds(5);
  // How the heartbeat waits between renewals: the context's Sleep when empty. Tests that move
  // a fake clock replace it.
  std::function<Result<void>(const Context&, Duration)> Sleep;
  // At start-up: how long to wait for another process's live lease to run out, how long to
  // keep trying to close an idle slot, and the pause between those attempts.
  Duration StartupForeignWait = std::chrono::seconds(65);
  Duration StartupIdleWait = std::chrono::seconds(65);
  Duration StartupIdleRetry = std::chrono::milliseconds(250);
  // How long rolling an open back waits for the previous workflow's workers before it gives
  // the lease up instead: one stuck worker must not hold every transition of the process.
  Duration RollbackWorkerWait = std::chrono::seconds(5);
};

// One request to open an input. `BrowseRoots` confines the source path of a request that
// comes from the web front end or the API to the configured browse roots; absent (the
// command line) leaves it unconfined, and an empty list admits no path. It is not part of
// the request's fingerprint.
struct OpenInputRequest {
  uint64_t ExpectedRevision = 0;
  api::PrepareInput Input;
  std::optional<api::ReleaseCorrectionPatch> CorrectionPatch;
  std::string IdempotencyKey;
  releaseworkflow::TrackerDecisionMode TrackerDecisionMode;
  std::optional<CompositeUploadSession> Composite;
  api::WorkflowFingerprint RequestFingerprint;
  std::optional<std::vector<std::string>> BrowseRoots;
};

// True for the active-input record of a legacy recovery: "recovering" with a workflow but no
// input, version, reservation or requested path.
bool IsLegacyRecoverySlot(const api::ActiveInputRecord& record);
// The "empty" record that follows `from`: next revision, same fence and lease expiry, the
// given owner and coordinator.
api::ActiveInputRecord EmptiedActiveInput(const api::ActiveInputRecord& from, std::string owner_id,
                                          std::string coordinator_id);
Option WithActiveInputTimings(ActiveInputTimings timings);

class Module {
 public:
  // One object must serve the Repository, OperationRepository and DurabilityRepository
  // ports. Failures: "release workflow: repository, private store, and preparer are
  // required", "release workflow: operation repository is required", "release workflow:
  // durability repository is required", the coordinator's, or the first option's (absent
  // options are skipped).
  static Result<std::unique_ptr<Module>> New(std::shared_ptr<Repository> repository,
                                             std::shared_ptr<PrivateResourceStore> private_store,
                                             std::shared_ptr<ReleasePreparer> preparer,
                                             std::vector<Option> options = {});

  // Applies one command for the owner and returns a deep copy of its result. Errors matched
  // by identity: ErrRevisionConflict (stale expected revision, nothing saved),
  // ErrIdempotencyConflict (a key reused with another command), ErrOperationConflict
  // (another durable operation owns the workflow), ErrInvalidTransition, ErrNotFound.
  Result<api::ReleaseWorkflowCurrent> Execute(Context& ctx, std::string_view owner_id, const Command& command);

  // Each later command borrows the runtime generation through `lifetime`.
  void SetOperationLifetime(OperationLifetime lifetime);

  // ---- durable operations (start.cpp, worker.cpp, queries.cpp) ----

  // Admits a long-running command as a durable operation and returns at once with its
  // admission status ("queued", sequence 1); a worker of this process runs it. A repeated
  // start with the same non-empty idempotency key answers the operation the first one made.
  Result<api::WorkflowOperationStatus> Start(Context& ctx, std::string_view owner_id, const Command& command);
  // The workflow's current view: header, current snapshots, latest operation, continuation.
  Result<api::ReleaseWorkflowCurrent> Current(Context& ctx, std::string_view owner_id,
                                              const api::WorkflowID& workflow_id);
  Result<api::WorkflowOperationStatus> Operation(Context& ctx, std::string_view owner_id,
                                                 const api::WorkflowID& workflow_id,
                                                 const api::WorkflowOperationID& operation_id);
  // The operation's persisted events after `after_sequence`, at most `limit` (1..1000, any
  // other value is 1000).
  Result<std::vector<api::WorkflowEvent>> OperationEvents(Context& ctx, std::string_view owner_id,
                                                          const api::WorkflowID& workflow_id,
                                                          const api::WorkflowOperationID& operation_id,
                                                          uint64_t after_sequence, int64_t limit);
  // Asks a queued or running operation of this process to stop; does not wait for it.
  Result<api::WorkflowOperationStatus> CancelOperation(Context& ctx, std::string_view owner_id,
                                                       const api::WorkflowID& workflow_id,
                                                       const api::WorkflowOperationID& operation_id);

  // ---- media reads (media_reads.cpp) ----

  // The media plan of the current release and downstream trackers, with its content-derived
  // id. Failures: ErrNotFound without owner or workflow; ErrInvalidTransition while the
  // release or the projections are missing or stale, or without a media planner.
  Result<api::MediaPlan> MediaPlan(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id);
  // Renders one frame at `timestamp_seconds` (finite, not negative) and retains it for 15
  // minutes as "preview:" + the returned preview id. ErrRevisionConflict when the workflow is
  // not at `expected_revision`.
  Result<api::FramePreview> PreviewFrame(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                         api::WorkflowRevision expected_revision, std::string_view disc_id,
                                         double timestamp_seconds);
  // The picture of a preview that has not expired; it can be read again.
  Result<MediaArtifactContent> PreviewArtifact(Context& ctx, std::string_view owner_id,
                                               const api::WorkflowID& workflow_id, std::string_view preview_id);
  // Retains a copy of an image for one hour as "staged-media:" + the returned resource id.
  struct StagedMedia {
    std::string ResourceID;
    std::string ContentType;
    int64_t SizeBytes = 0;
  };
  Result<StagedMedia> StageMediaResource(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                         api::WorkflowRevision expected_revision, const StagedMediaContent& content);
  // Opens one artifact of the current media set `media`; ErrRevisionConflict when `media` is
  // not the header's current set.
  Result<MediaArtifactContent> MediaArtifact(Context& ctx, std::string_view owner_id,
                                             const api::WorkflowID& workflow_id,
                                             const api::PublicResourceID& artifact_id,
                                             const api::MediaArtifactSetRef& media);

  // ---- the composite upload and the continuation (composite_*.cpp, continue_step.cpp) ----

  // Normalises a one-shot upload request, creates its workflow with the composite session and
  // starts the "composite_upload" operation. Under a live-test policy only a "debug" request
  // runs ("live-test composite upload: ..." otherwise).
  Result<api::ReleaseWorkflowCurrent> StartUpload(Context& ctx, std::string_view owner_id,
                                                  const api::CreateReleaseWorkflowUploadRequest& request);
  // The same start under the live-test policy, always as a dry run.
  Result<api::ReleaseWorkflowCurrent> StartLiveTestUpload(Context& ctx, std::string_view owner_id,
                                                          const api::CreateReleaseWorkflowUploadRequest& request);
  // Answers a pending action of a paused composite upload and resumes it; a resent answer
  // (same key and answer) replays without applying it again.
  Result<api::ReleaseWorkflowCurrent> SubmitUploadFeedback(Context& ctx, std::string_view owner_id,
                                                           const api::WorkflowID& workflow_id,
                                                           const api::ReleaseWorkflowUploadFeedback& feedback);
  // One interactive transition towards the request's goal.
  Result<api::ReleaseWorkflowCurrent> Continue(Context& ctx, std::string_view owner_id,
                                               const api::ContinueReleaseWorkflowRequest& request);

  // ---- the active input (active_input_record.cpp, active_input_heartbeat.cpp) ----

  // The installation's active-input record as the owner may see it. Owner ids are opaque
  // labels ("cli", an id derived from a web session, "api:" + token owner), never secrets.
  // A record held by another owner is "active input: busy"; an "empty" record is returned to
  // anyone, but only its last owner sees its own id in it. Failures: "release workflow: active
  // input capability and owner are required", "release workflow read active input: %w".
  Result<api::ActiveInputRecord> ActiveInput(Context& ctx, std::string_view owner_id);
  // The source path to show for an input: the user's spelling from the verified manifest while
  // it still names the record's canonical path at the record's version, else
  // "active input: changed"; the canonical path when the manifest names none.
  Result<std::string> InputSourcePath(Context& ctx, std::string_view input_id);
  // Whether this process holds the record: not "empty", fenced, and leased by this
  // coordinator.
  bool OwnsActiveInput(const api::ActiveInputRecord& record) const;
  // Starts the lease heartbeat of `fence` for this process, replacing (and first stopping)
  // the one running. The caller holds the coordinator's ActiveMutex(). Failures: "release
  // workflow coordinator is shutting down", "release workflow replace input heartbeat: %w".
  Result<void> startActiveInputHeartbeat(Context& ctx, uint64_t fence);
  const ActiveInputTimings& activeInputTimings() const { return active_input_timings_; }

  // ---- opening, recovering and releasing the active input (active_input_*.cpp) ----

  // The preparation input to open with: an explicit freshness stays; otherwise "load", except
  // when the source is the one this process already holds open (then the default freshness).
  Result<api::PrepareInput> PreparationForInputOpen(Context& ctx, const api::ActiveInputRecord& record,
                                                    const api::PrepareInput& input);
  // Puts the request's source into the active-input slot and binds it to a workflow (retained,
  // refreshed or fresh), or replays the record an earlier open with the same key committed.
  // Errors matched by identity: api::ErrActiveInputBusy, api::ErrActiveInputChanged,
  // ErrIdempotencyConflict, api::ErrExternalEffectOutcomeUnknown.
  Result<api::ActiveInputRecord> OpenInput(Context& ctx, std::string_view owner_id, const OpenInputRequest& request);
  // Hands the prepare stage the source verified when its input was opened; nothing without an
  // active-input repository. api::ErrActiveInputChanged when the input moved on.
  Result<void> attachVerifiedInput(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                   api::PrepareInput& input);
  // Clears the slot an earlier process left, waiting for a live foreign lease and for running
  // work within the start-up bounds. A repeated call after success does nothing.
  Result<void> ResetIdleInputOnStartup(Context& ctx);
  // Closes the owner's input at `expected_revision`.
  Result<void> ReleaseInput(Context& ctx, std::string_view owner_id, uint64_t expected_revision);
  // Stops the coordinator's tasks, then gives this process's lease up so that the next
  // process recovers the input at once.
  Result<void> Shutdown(Context& ctx);
  // The context a mutation of the owner's workflow runs in: it carries the active input's
  // authority. Recovers an expired record of this owner first.
  Result<Context> activeMutationContext(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id);
  // The caller holds ActiveMutex().
  Result<api::ActiveInputRecord> recoverActiveInput(Context& ctx, std::string_view owner_id, bool startup,
                                                    const api::ActiveInputRecord& expired);
  Result<api::ActiveInputRecord> finishActiveInputRecovery(Context& ctx, std::string_view owner_id, bool startup,
                                                           const api::ActiveInputRecord& record);
  // The prepare stage's stops (corrections_confirmation.cpp): the workflow becomes "blocked"
  // with exactly one pending action and no failures; a failing id leaves the state unchanged.
  Result<void> blockForPlaylistSelection(State& state, api::WorkflowRevision revision, const Time& now,
                                         std::vector<api::RequiredActionOption> options);
  // `Corrections` already holds the corrections the preparation reported.
  Result<void> blockForCorrectionConfirmation(State& state, api::WorkflowRevision revision, const Time& now,
                                              const api::ContentBinding& binding);
  // Stops the running heartbeat without waiting for it (caller holds ActiveMutex()).
  void stopActiveInputHeartbeat();
  // The steps of OpenInput (active_input_open.cpp, active_input_choice.cpp).
  struct OpenChoice {
    api::WorkflowID WorkflowID;
    std::optional<api::ReleaseWorkflowStateRecord> StateRecord;
    std::optional<api::ActiveInputRetention> Retention;
  };
  Result<OpenChoice> chooseInputWorkflow(Context& ctx, std::string_view owner_id, const OpenInputRequest& request,
                                         const api::ActiveInputRecord& current, const api::InputRecord& verified,
                                         const std::string& reservation_id);
  Result<void> acceptUnchangedInputCorrections(State& state, const OpenInputRequest& request);
  Result<void> cancelPriorInputWork(Context& ctx, std::string_view owner_id, const api::WorkflowID& previous);
  // Hands the committed media of `previous` (the workflow an input switch or an adoption leaves
  // behind) to the media builder's recorder unless it is recorded already (media_reuse.cpp).
  Result<void> reconcileReusableMedia(Context& ctx, std::string_view owner_id, const api::WorkflowID& previous);
  void rollbackInputOpen(std::string_view owner_id, const api::ActiveInputRecord& previous,
                         const api::ActiveInputRecord& reserved);

  // ---- legacy recovery (legacy_recovery.cpp) ----

  // The owner's workflows with unresolved external effects, while the active input is empty.
  Result<std::vector<api::WorkflowID>> LegacyRecoveryWorkflowIDs(Context& ctx, std::string_view owner_id);
  // The same whatever the active input holds, narrowed to those of `source_path` (and those
  // whose source cannot be told).
  Result<std::vector<api::WorkflowID>> LegacyRecoveryWorkflowIDsForSource(Context& ctx, std::string_view owner_id,
                                                                          std::string_view source_path);
  // api::ErrExternalEffectOutcomeUnknown while a legacy workflow of the source awaits recovery.
  Result<void> requireInputSourceReconciled(Context& ctx, std::string_view owner_id, std::string_view source_path);
  // Closes the legacy recovery slot of the workflow once no operation and no unresolved
  // effect of it is left (caller holds ActiveMutex()).
  Result<void> finishLegacyInputRecoveryLocked(Context& ctx, std::string_view owner_id,
                                               const api::WorkflowID& workflow_id);
  // Locks ActiveMutex() around finishLegacyInputRecoveryLocked; the engine calls it after
  // saving a command admitted during a legacy recovery.
  Result<void> finishLegacyInputRecovery(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id);
  // Takes the active-input slot for the owner's legacy workflow, interrupts its operations,
  // turns its open effects "unknown" and publishes one reconcile action per effect (or
  // confirms one a stored upload result proves); closes the slot at once when nothing is left.
  // Returns the record afterwards; api::ErrActiveInputBusy while the slot holds anything else.
  Result<api::ActiveInputRecord> RecoverLegacyInput(Context& ctx, std::string_view owner_id,
                                                    const api::WorkflowID& workflow_id);
  Result<api::ActiveInputRecord> claimLegacyRecoverySlot(Context& ctx, const std::string& owner,
                                                         const api::WorkflowID& workflow_id);
  Result<void> interruptLegacyRecoveryOperations(Context& ctx, const std::string& owner,
                                                 const api::WorkflowID& workflow_id);
  Result<void> publishLegacyRecoveryActions(Context& ctx, const std::string& owner, const api::WorkflowID& workflow_id,
                                            std::vector<api::ReleaseWorkflowEffectRecord> effects);
  // A pending "reconcile_submission" action for one effect; "release workflow reconciliation
  // effect identity is unavailable" without a kind or scope.
  Result<api::RequiredAction> newReconcileAction(api::WorkflowRevision revision, const Time& now,
                                                 const api::TrackerID& tracker,
                                                 const api::WorkflowExternalEffectKind& kind, std::string_view scope_id,
                                                 std::string_view prompt) const;
  // Drops the reconcile actions of a workflow whose effects are all settled; false while the
  // workflow still has an unresolved effect.
  Result<bool> settleRecoveryActions(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id);

  // ---- engine internals, for the engine's own stages and operations ----

  // The internal entry of Execute, which also takes the engine-internal mutations.
  Result<api::ReleaseWorkflowCurrent> execute(Context& ctx, std::string_view owner_id, const Mutation& command);

  // "release workflow generate <kind> id: ..." around a generator failure.
  Result<std::string> NewID(std::string_view kind) const;
  // The clock's time in UTC.
  Time Now() const;
  // No guard: no error; else "release workflow: config activation admission: ...".
  Result<void> requireActiveConfig(Context& ctx) const;

  // Restart repair of a state last written by another process (see restart_recovery.cpp).
  Result<void> recoverAfterRestart(Context& ctx, std::string_view owner_id, State& state);
  // While the workflow has a queued or running operation, only that operation's own worker
  // may change it (else ErrOperationConflict).
  Result<void> requireOperationOwnership(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id);

  // ---- durable operation internals ----
  const OperationTimings& timings() const { return timings_; }
  const Clock& progressClock() const { return *progress_clock_; }
  // The read-modify-write of a stored operation (operation_records.cpp). `change` returns
  // whether it changed anything; a declined change writes nothing.
  using OperationChange = std::function<bool(api::WorkflowOperationStatus& status)>;
  Result<api::WorkflowOperationStatus> mutateOperationIf(Context& ctx, std::string_view owner_id,
                                                         const api::WorkflowID& workflow_id,
                                                         const api::WorkflowOperationID& operation_id,
                                                         const OperationChange& change,
                                                         EpochRule rule = EpochRule::kOwnOnly);
  Result<api::WorkflowOperationStatus> mutateOperation(Context& ctx, std::string_view owner_id,
                                                       const api::WorkflowID& workflow_id,
                                                       const api::WorkflowOperationID& operation_id,
                                                       const std::function<void(api::WorkflowOperationStatus&)>& change,
                                                       EpochRule rule = EpochRule::kOwnOnly);
  // The context of a worker's command with the progress and external-effect reporters, and
  // the function that closes the progress reporter (writing what is pending).
  std::pair<Context, std::function<void()>> withOperationReporters(const Context& ctx, std::string_view owner_id,
                                                                   const api::WorkflowID& workflow_id,
                                                                   const api::WorkflowOperationID& operation_id);
  // A fresh external-effect reporter of the operation (empty attempt table) in the context.
  Context withEffectReporter(const Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                             const api::WorkflowOperationID& operation_id);
  // Starts the worker task of an accepted operation; releases and returns when the operation
  // already has a worker here or the coordinator is shutting down.
  void dispatchOperationWorker(const Context& ctx, const std::string& owner_id, const Command& command,
                               std::function<void()> release, const api::ReleaseWorkflowOperationRecord& record);
  // The lease renewal task of a running operation: renews until `ctx` ends; when renewals keep
  // failing until the lease is about to run out, cancels the operation's worker.
  void renewOperationWorkLease(Context ctx, const api::ReleaseWorkflowOperationRecord& record);
  // Writes the terminal change of an operation of this process (else ErrOperationConflict).
  using CompletionChange = std::function<void(api::WorkflowOperationStatus& status)>;
  Result<void> completeOperation(Context& ctx, const CompletionChange& change,
                                 const api::ReleaseWorkflowOperationRecord& record);
  // Settles an accepted operation that will not run; true when it is settled afterwards.
  bool failAcceptedOperation(Context& ctx, bool work_claimed, std::string_view message,
                             const api::ReleaseWorkflowOperationRecord& record);
  // Waits until this process has no worker left for the operation.
  Result<void> waitForOperationCleanup(const Context& ctx, const api::WorkflowOperationID& operation_id);
  // Once per process: settles or resumes the active operations of other process epochs whose
  // lease has expired (operation_recovery.cpp). `timeout` zero is the default start-up bound.
  Result<void> recoverOperationsOnce(Context& ctx, bool startup, Duration timeout);
  Result<void> interruptRecoveredOperation(Context& ctx, std::string_view reason,
                                           const api::ReleaseWorkflowOperationRecord& record);
  // Publishes the final status a completed work row holds when the record still shows the
  // operation active; true when it acted (the caller reloads).
  Result<bool> convergeCompletedOperationCheckpoint(Context& ctx, const api::ReleaseWorkflowOperationRecord& record);

  // ---- private resource rules (see private_resources.cpp) ----
  void cleanupUncommittedResult(std::string_view owner_id, const api::ReleaseWorkflow& loaded,
                                const api::ReleaseWorkflowCurrent& result);
  void cleanupSupersededDupeResources(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                      const api::ReleaseWorkflow& before, const api::ReleaseWorkflow& after);
  void cleanupSupersededMediaResources(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                       const api::ReleaseWorkflow& before, const api::ReleaseWorkflow& after);
  // The supersession clean-up after a commit: companions of snapshots that the commit
  // replaced, by the rules of private_resources.cpp.
  void cleanupAfterCommit(std::string_view owner_id, const api::ReleaseWorkflow& before,
                          const std::map<api::HDRExtractionID, HDRExtractionRecord>& before_extractions,
                          const std::map<std::string, HDRMeasurementRecord>& before_measurements,
                          const std::optional<PendingDuplicateReuse>& before_reuse, const State& after,
                          const api::ReleaseWorkflowCurrent& result);
  Result<void> finalizeRetainedMedia(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                     const std::optional<api::MediaArtifactSet>& media, bool availability_required);
  Result<void> invalidateWorkflowPrivateResources(Context& ctx, std::string_view owner_id, const State& state);
  Result<bool> privateResourceAvailable(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                        std::string_view resource_id, const Time& now);
  Result<void> invalidateUnavailablePrivateAuthority(std::string_view owner_id, api::ReleaseWorkflow& header,
                                                     const Time& now);
  Result<api::ReleaseWorkflowCurrent> cancelWorkflow(Context& ctx, std::string_view owner_id, State& state);
  Result<api::ReleaseWorkflowCurrent> setAudioAnalysisEnabled(State& state, const SetAudioAnalysisEnabledCommand& command);

  // ---- ports and settings ----
  Coordinator& coordinator() const { return *coordinator_; }
  const std::shared_ptr<Coordinator>& sharedCoordinator() const { return coordinator_; }
  Repository& repository() const { return *repository_; }
  OperationRepository& operations() const { return *operations_; }
  DurabilityRepository& durability() const { return *durability_; }
  PrivateResourceStore& privateStore() const { return *private_; }
  ReleasePreparer& preparer() const { return *preparer_; }
  api::Logger& logger() const { return *logger_; }
  const std::shared_ptr<api::Logger>& sharedLogger() const { return logger_; }
  const std::shared_ptr<api::LiveTestPolicy>& liveTest() const { return live_test_; }
  const std::shared_ptr<api::ActiveInputRepository>& activeInputs() const { return active_inputs_; }
  const StageOperations& stages() const { return stages_; }
  const OperationErrorClassifier& operationErrorClassifier() const { return operation_error_classifier_; }
  const std::shared_ptr<InputReadinessEvaluator>& inputReadiness() const { return input_readiness_; }
  const std::shared_ptr<TrackerProjectionBuilder>& trackerProjector() const { return tracker_projector_; }
  const std::shared_ptr<TrackerPreflightBuilder>& trackerPreflight() const { return tracker_preflight_; }
  const std::shared_ptr<DupeAssessmentBuilder>& dupeBuilder() const { return dupe_builder_; }
  const std::shared_ptr<MediaArtifactBuilder>& mediaBuilder() const { return media_builder_; }
  const std::shared_ptr<HDRAnalysisBuilder>& hdrAnalysisBuilder() const { return hdr_analysis_builder_; }
  const HDRComparisonInspector& hdrComparisonInspector() const { return hdr_comparison_inspector_; }
  const std::shared_ptr<AudioAnalysisBuilder>& audioAnalysisBuilder() const { return audio_analysis_builder_; }
  const std::shared_ptr<DescriptionBuilder>& descriptionBuilder() const { return description_builder_; }
  const std::shared_ptr<UploadPlanBuilder>& uploadPlanBuilder() const { return upload_plan_builder_; }
  const std::shared_ptr<SubmissionHistoryFilter>& submissionHistory() const { return submission_history_; }
  const InputVerifier& inputVerifier() const { return input_verifier_; }

 private:
  friend Option WithLiveTestPolicy(std::shared_ptr<api::LiveTestPolicy>);
  friend Option WithTrackerProjectionBuilder(std::shared_ptr<TrackerProjectionBuilder>);
  friend Option WithInputReadinessEvaluator(std::shared_ptr<InputReadinessEvaluator>);
  friend Option WithTrackerPreflightBuilder(std::shared_ptr<TrackerPreflightBuilder>);
  friend Option WithDupeAssessmentBuilder(std::shared_ptr<DupeAssessmentBuilder>);
  friend Option WithMediaArtifactBuilder(std::shared_ptr<MediaArtifactBuilder>);
  friend Option WithAudioAnalysisBuilder(std::shared_ptr<AudioAnalysisBuilder>);
  friend Option WithHDRAnalysisBuilder(std::shared_ptr<HDRAnalysisBuilder>);
  friend Option WithDescriptionBuilder(std::shared_ptr<DescriptionBuilder>);
  friend Option WithUploadPlanBuilder(std::shared_ptr<UploadPlanBuilder>);
  friend Option WithOperationErrorClassifier(OperationErrorClassifier);
  friend Option WithLogger(std::shared_ptr<api::Logger>);
  friend Option WithHDRComparisonInspector(HDRComparisonInspector);
  friend Option WithActiveInputs(std::shared_ptr<api::ActiveInputRepository>, InputVerifier);
  friend Option WithSubmissionHistoryFilter(std::shared_ptr<SubmissionHistoryFilter>);
  friend Option WithCoordinator(std::shared_ptr<Coordinator>);
  friend Option WithConfigActivationGuard(ConfigActivationGuard);
  friend Option WithConfigActivationAuthority(api::ConfigActivationAuthority);
  friend Option WithClock(std::shared_ptr<const Clock>);
  friend Option WithIDGenerator(std::shared_ptr<IDGenerator>);
  friend Option WithStageOperations(StageOperations);
  friend Option WithOperationTimings(OperationTimings);
  friend Option WithProgressClock(std::shared_ptr<const Clock>);
  friend Option WithActiveInputTimings(ActiveInputTimings);

  Module() = default;

  // The steps of execute (see execute.cpp and apply.cpp).
  Result<api::ReleaseWorkflowCurrent> create(Context& ctx, const std::string& owner_id,
                                             const api::WorkflowFingerprint& fingerprint,
                                             const CreateWorkflowCommand& command);
  Result<api::ReleaseWorkflowCurrent> apply(Context& ctx, std::string_view owner_id, State& state,
                                            api::WorkflowRevision revision, const Mutation& command, const Time& now);
  Result<void> rejectLiveTestCommand(const Mutation& command);
  Result<Context> withRunLogLevel(const Context& ctx, std::string_view level) const;

 public:
  Result<api::ReleaseWorkflowCurrent> startUpload(Context& ctx, std::string_view owner_id, bool live_test_goal,
                                                  const api::CreateReleaseWorkflowUploadRequest& request);
  // Binds `session` to the owner's existing workflow at `expected_revision`: everything downstream
  // of its release is cleared so that the composite run starts over on the kept release.
  // `adopted` is false for a replay (the workflow already holds a session of the same request).
  struct CompositeAdoption {
    api::ReleaseWorkflowCurrent view;
    bool adopted = false;
  };
  Result<CompositeAdoption> adoptCompositeInput(Context& ctx, std::string_view owner_id,
                                                const api::WorkflowID& workflow_id,
                                                api::WorkflowRevision expected_revision,
                                                const CompositeUploadSession& session);

 private:
  Result<Context> withCommandRunLogLevel(const Context& ctx, std::string_view owner_id, const Mutation& command,
                                         const State& state);
  // The active-input checks of a mutation (active_input_guard.cpp).
  struct MutationContext {
    Context ctx;
    bool legacy_recovery = false;
  };
  Result<MutationContext> mutationContext(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                          const Mutation& command);
  Result<void> saveRecoveredState(Context& ctx, std::string_view owner_id, api::WorkflowRevision expected_revision,
                                  State& state);

  // The steps of durable operations.
  void runOperation(Context ctx, const std::string& owner_id, const Command& command,
                    const api::ReleaseWorkflowOperationRecord& record);
  Result<void> publishOperationAdmissionFailure(Context& ctx, std::string_view message,
                                                const api::ReleaseWorkflowOperationRecord& record);
  Result<std::optional<api::WorkflowOperationStatus>> loadActiveOperationReceipt(
      Context& ctx, std::string_view owner_id, const CommandTarget& target, std::string_view command_name,
      const api::WorkflowFingerprint& accepted);
  struct ReceiptLookup {
    std::string_view command_name;
    std::string idempotency_key;
    api::WorkflowFingerprint accepted;
    api::WorkflowFingerprint legacy;
    const State* state = nullptr;
  };
  Result<std::optional<api::WorkflowOperationStatus>> loadOperationReceipt(Context& ctx, std::string_view owner_id,
                                                                          const api::WorkflowID& workflow_id,
                                                                          const ReceiptLookup& lookup);
  bool operationResultIsCurrent(std::string_view owner_id, const std::optional<api::WorkflowOperationResult>& result,
                                const State& state);
  Result<api::WorkflowOperationStatus> markOperationResultStale(Context& ctx,
                                                                const api::ReleaseWorkflowOperationRecord& record);
  std::pair<std::function<void()>, bool> borrowOperationLifetime();
  Result<void> recoverOperationAfterLease(Context& ctx, bool startup, const api::ReleaseWorkflowOperationRecord& record);
  Result<void> resumeRecoveredOperation(Context& ctx, const api::ReleaseWorkflowOperationRecord& record);
  Result<void> completeInterruptedWorkAfterLease(Context& ctx, const api::ReleaseWorkflowOperationRecord& record);
  Result<void> publishCompletedOperationCheckpointLocked(Context& ctx, const api::ReleaseWorkflowOperationRecord& record,
                                                         api::WorkflowOperationStatus status);
  void startRecoveryWorker(Context& ctx, const api::ReleaseWorkflowOperationRecord& record, Duration remaining);

  std::shared_ptr<Coordinator> coordinator_;
  std::shared_ptr<api::ActiveInputRepository> active_inputs_;
  InputVerifier input_verifier_;
  std::shared_ptr<SubmissionHistoryFilter> submission_history_;
  OperationLifetime operation_lifetime_;
  ConfigActivationGuard config_activation_guard_;
  api::ConfigActivationAuthority config_activation_authority_;
  std::shared_ptr<api::LiveTestPolicy> live_test_;
  std::shared_ptr<Repository> repository_;
  OperationRepository* operations_ = nullptr;  // the same object as repository_
  DurabilityRepository* durability_ = nullptr;  // the same object as repository_
  std::shared_ptr<PrivateResourceStore> private_;
  std::shared_ptr<ReleasePreparer> preparer_;
  std::shared_ptr<InputReadinessEvaluator> input_readiness_;
  std::shared_ptr<TrackerProjectionBuilder> tracker_projector_;
  std::shared_ptr<TrackerPreflightBuilder> tracker_preflight_;
  std::shared_ptr<DupeAssessmentBuilder> dupe_builder_;
  std::shared_ptr<MediaArtifactBuilder> media_builder_;
  std::shared_ptr<HDRAnalysisBuilder> hdr_analysis_builder_;
  HDRComparisonInspector hdr_comparison_inspector_;
  std::shared_ptr<AudioAnalysisBuilder> audio_analysis_builder_;
  std::shared_ptr<DescriptionBuilder> description_builder_;
  std::shared_ptr<UploadPlanBuilder> upload_plan_builder_;
  OperationErrorClassifier operation_error_classifier_;
  std::shared_ptr<api::Logger> logger_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<IDGenerator> ids_;
  StageOperations stages_;
  OperationTimings timings_;
  std::shared_ptr<const Clock> progress_clock_;
  ActiveInputTimings active_input_timings_;
};

}  // namespace strev::releaseworkflow
