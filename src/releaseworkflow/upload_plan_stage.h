// The upload plan and its dry run: the exact per-tracker submissions of the current
// projections, duplicate assessment, media and descriptions, built once by the core's
// upload-plan builder and kept with the live handle that can submit exactly that plan.
//
// A dry run publishes the plan as an UploadDryRunResult and retains the plan in process
// memory as "upload-plan:" + the dry-run id until the plan expires, so that the later upload
// submits exactly what was reviewed. The retained plan has no serialised form: a restart of
// the process loses it, and the upload then has to be reviewed again.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/descriptions.h"
#include "api/dry_run.h"
#include "api/dupes.h"
#include "api/media_artifacts.h"
#include "api/projection.h"
#include "api/upload_plan.h"
#include "api/workflow.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/commands.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/stage_table.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

inline constexpr std::string_view kUploadPlanResourcePrefix = "upload-plan:";

// The retained upload plan: the plan with the inputs it was built from and the live handle
// that executes exactly it. Held by one party at a time (the handler that built or took it,
// or the private resource store, by reference); released once.
class preparedUploads final : public ReleasablePrivateResource {
 public:
  // A copy of the current set whose Projections hold only the downstream trackers.
  api::TrackerReleaseProjectionSet projections;
  api::DupeAssessment dupes;
  api::MediaArtifactSet media;
  api::DescriptionSet descriptions;
  // The downstream tracker ids, in projection order.
  std::vector<api::TrackerID> trackerIDs;
  // TrackerApproval is the downstream approval reference.
  api::UploadPlan plan;
  // Empty after Release.
  std::shared_ptr<RetainedUploadExecution> execution;
  bool dryRun = false;

  // Releases the handle (when there is one) and empties it whatever the outcome; a failure is
  // "release retained upload execution: %w".
  Result<void> Release() override;
};

// Releases `record` when there is one, ignoring the handle's failure.
void releasePreparedUploads(const std::shared_ptr<preparedUploads>& record);

// Releases the held record on every way out of a handler until it is disarmed.
struct PreparedUploadsGuard {
  std::shared_ptr<preparedUploads> record;
  bool armed = true;
  explicit PreparedUploadsGuard(std::shared_ptr<preparedUploads> held) : record(std::move(held)) {}
  PreparedUploadsGuard(const PreparedUploadsGuard&) = delete;
  PreparedUploadsGuard& operator=(const PreparedUploadsGuard&) = delete;
  ~PreparedUploadsGuard() {
    if (armed) releasePreparedUploads(record);
  }
};

// Gathers the current upload inputs, checks that they are current and belong together, and
// asks the builder for the plan of the downstream trackers (the options' TrackerIDs,
// TrackerApproval and AuthorityFingerprint are replaced by the downstream ones). Refusals wrap
// ErrInvalidTransition; the builder's and the store's errors are wrapped with the step.
Result<std::shared_ptr<preparedUploads>> prepareUploads(Module& module, Context& ctx, std::string_view owner_id,
                                                        const State& state, const Time& now,
                                                        UploadPlanBuildOptions options);

// The plan answers the fingerprint and the downstream projections exactly: one tracker per
// projection, in projection order, with the projection's release name, taxonomy and
// description group. Plain errors.
Result<void> validateUploadPlanBuild(const api::WorkflowFingerprint& fingerprint,
                                     const api::TrackerReleaseProjectionSet& projections, const api::UploadPlan& plan);

// Copies of every tracker's actions in plan order, bound to that tracker, "pending", stamped
// with the revision and `now`, expiring with the plan unless they carry an expiry. The plan is
// not changed.
Result<std::vector<api::RequiredAction>> stampUploadPlanActions(const Module& module, api::WorkflowRevision revision,
                                                                const Time& now, const api::UploadPlan& plan);

// One report per plan tracker, sharing no storage with the plan.
std::vector<api::TrackerDryRunReport> uploadDryRunReports(const std::vector<api::UploadPlanTracker>& trackers);

struct UploadDryRunCounts {
  int64_t succeeded = 0;
  int64_t failed = 0;
  int64_t skipped = 0;
  api::StageStatus status;
};
// "blocked" when a report is; else "partial" with successes and failures; else "completed",
// "failed" or (also for no reports) "skipped".
UploadDryRunCounts reduceUploadDryRunReports(const std::vector<api::TrackerDryRunReport>& reports);

// Why a tracker's dry run failed: its first non-blank warning (redacted) when it is not
// ready, else its client-injection message (redacted), else a fixed advice.
std::string uploadDryRunFailureMessage(const api::UploadPlanTracker& tracker);

// One "reconcile_submission" action (effect kind "client_injection", scope the failure's
// resource) per unknown-outcome failure of the reports, with those failures.
struct DryRunReconciliation {
  std::vector<api::RequiredAction> actions;
  std::vector<api::WorkflowFailure> failures;
};
Result<DryRunReconciliation> reconcileActionsForDryRun(const Module& module, api::WorkflowRevision revision,
                                                       const Time& now, const api::UploadDryRunResult& result);

// "dry_run_uploads": builds the plan as a dry run, publishes its reports and retains the plan.
Result<api::ReleaseWorkflowCurrent> dryRunUploads(StageCall& call, const DryRunUploadsCommand& command);

// Answers a pending "resolve_tracker_preparation" action: the retained plan's handle prepares
// that tracker again with the user's yes or no, and a new dry run over the same retained plan
// is published.
Result<api::ReleaseWorkflowCurrent> resolveTrackerPreparationAction(StageCall& call, const api::RequiredAction& action,
                                                                    const api::RequiredActionAnswer& answer);

// "resolve_tracker_preparation": the answered action must be a pending action of that kind.
Result<api::ReleaseWorkflowCurrent> resolveTrackerPreparation(StageCall& call,
                                                              const ResolveTrackerPreparationCommand& command);

}  // namespace strev::releaseworkflow
