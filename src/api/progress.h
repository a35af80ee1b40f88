// Progress reporting through the request context.
//
// Long-running work reports progress without knowing who listens: a listener installs a
// reporter in the Context with one of the With...Reporter functions, and the worker calls
// the matching Emit function, which looks the reporter up and calls it once, synchronously
// on the emitting thread, with its own copy of the update. Without a reporter of that kind
// emitting does nothing. A reporter installed in a derived context shadows one of the same
// kind further out; other kinds pass through. Keys are private to this family, so nothing
// else can store or read a reporter.
//
// This family holds no state and takes no lock. A reporter runs on whichever thread emits;
// when work emits from several threads at once, the reporter must synchronise itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/constant.h"
#include "api/dupes.h"
#include "api/named_types.h"
#include "api/provider_metadata.h"
#include "base/context.h"
#include "base/error.h"
#include "json/fwd.h"

namespace strev::api {

// Preparation phases, in the order the presentation table gives them.
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhaseSourceInspection, "source_inspection");
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhasePreparedCache, "prepared_cache");
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhaseResetCleanup, "reset_cleanup");
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhaseCandidateSelection, "candidate_selection");
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhaseSourceEvidence, "source_evidence");
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhaseDiscTally, "disctally");
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhaseClientDiscovery, "client_discovery");
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhaseTrackerEvidence, "tracker_evidence");
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhaseDudivEdodIdentity, "dudivedod_identity");
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhaseArrIdentity, "arr_identity");
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhaseExternalIdentity, "external_identity");
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhaseMediaFacts, "media_facts");
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhaseCanonicalIdentity, "canonical_identity");
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhaseGenerationCommit, "generation_commit");
STREV_API_CONSTANT(PreparationProgressPhase, PreparationPhasePreviewProjection, "preview_projection");

STREV_API_CONSTANT(PreparationProgressStatus, PreparationProgressRunning, "running");
STREV_API_CONSTANT(PreparationProgressStatus, PreparationProgressCompleted, "completed");
// Complete, but optional metadata was unavailable.
STREV_API_CONSTANT(PreparationProgressStatus, PreparationProgressPartial, "partial");
STREV_API_CONSTANT(PreparationProgressStatus, PreparationProgressFailed, "failed");
STREV_API_CONSTANT(PreparationProgressStatus, PreparationProgressCanceled, "canceled");
STREV_API_CONSTANT(PreparationProgressStatus, PreparationProgressSkipped, "skipped");

STREV_API_CONSTANT(ImageUploadProgressStatus, ImageUploadProgressRunning, "running");
STREV_API_CONSTANT(ImageUploadProgressStatus, ImageUploadProgressCompleted, "completed");
STREV_API_CONSTANT(ImageUploadProgressStatus, ImageUploadProgressFailed, "failed");

// Progress of a workflow stage operation (JSON keys are the field names).
struct WorkflowProgressUpdate {
  std::optional<BlurayReleaseCandidate> BlurayCandidate;
  std::string Phase;
  // The item the update is about; empty for the whole operation.
  std::string ItemID;
  std::string Kind;
  std::string Label;
  StageStatus Status;
  int64_t Completed = 0;
  int64_t Total = 0;
  std::string Message;
  // Its counts do not advance the operation's overall counts.
  bool ItemOnly = false;
  friend bool operator==(const WorkflowProgressUpdate&, const WorkflowProgressUpdate&) = default;
};
STREV_JSON_DECLARE(WorkflowProgressUpdate);

// Progress of one preparation phase.
struct PreparationProgressUpdate {
  std::optional<BlurayReleaseCandidate> BlurayCandidate;
  // The front-end request that started the work; set by the web server's reporter.
  std::string CorrelationID;
  PreparationProgressPhase Phase;
  int64_t Order = 0;
  std::string Label;
  std::string Message;
  PreparationProgressStatus Status;
  std::string Substep;
  int64_t CompletedItems = 0;
  // 0 while unknown.
  int64_t TotalItems = 0;
  int64_t ElapsedSeconds = 0;
  int64_t CompletedBytes = 0;
  int64_t TotalBytes = 0;
  // RFC 3339; empty when built by NewPreparationProgressUpdate.
  std::string Timestamp;

  // The sub-step, then " — c/t processed" (or " — c processed; total not yet known" while
  // the total is 0), then " (Ns elapsed)", then ": " and the message. Bytes never appear.
  std::string Detail() const;
  friend bool operator==(const PreparationProgressUpdate&, const PreparationProgressUpdate&) = default;
};
STREV_JSON_DECLARE(PreparationProgressUpdate);

// Progress of the duplicate check of one tracker.
struct DupeProgressUpdate {
  std::string SourcePath;
  std::string Tracker;
  std::string Status;
  std::string Message;
  int64_t Completed = 0;
  int64_t Total = 0;
  DupeCheckResult Result;
  friend bool operator==(const DupeProgressUpdate&, const DupeProgressUpdate&) = default;
};
STREV_JSON_DECLARE(DupeProgressUpdate);

// Progress of DVD-menu capture ("preflight", "discovering", "capturing", "persisting",
// "complete").
struct DVDMenuProgressUpdate {
  std::string Phase;
  std::string Message;
  int64_t DiscoveredMenus = 0;
  int64_t VisitedStates = 0;
  int64_t VisitedButtons = 0;
  int64_t CapturedCount = 0;
  int64_t WarningCount = 0;
  friend bool operator==(const DVDMenuProgressUpdate&, const DVDMenuProgressUpdate&) = default;
};
STREV_JSON_DECLARE(DVDMenuProgressUpdate);

// The upload attempt an image uploader works for; a context value, not an update.
struct ImageUploadProgressTarget {
  std::string AttemptID;
  std::string Host;
  std::string UsageScope;
  std::vector<std::string> Trackers;
  bool Fallback = false;
  int64_t Total = 0;
  int64_t Reused = 0;
  friend bool operator==(const ImageUploadProgressTarget&, const ImageUploadProgressTarget&) = default;
};
STREV_JSON_DECLARE(ImageUploadProgressTarget);

// Progress of one image upload attempt.
struct ImageUploadProgressUpdate {
  std::string CorrelationID;
  std::string AttemptID;
  std::string Host;
  std::string UsageScope;
  std::vector<std::string> Trackers;
  bool Fallback = false;
  int64_t Completed = 0;
  int64_t Total = 0;
  int64_t Succeeded = 0;
  int64_t Failed = 0;
  int64_t Reused = 0;
  ImageUploadProgressStatus Status;
  std::string Message;
  std::string Timestamp;
  friend bool operator==(const ImageUploadProgressUpdate&, const ImageUploadProgressUpdate&) = default;
};
STREV_JSON_DECLARE(ImageUploadProgressUpdate);

// Progress of torrent hashing and of a tracker's upload steps.
struct UploadProgressUpdate {
  std::string SourcePath;
  // Empty for work shared by all trackers.
  std::string Tracker;
  std::string Task;
  std::string Status;
  std::string Message;
  int64_t CompletedPieces = 0;
  int64_t TotalPieces = 0;
  int64_t Percent = 0;
  double HashRateMiB = 0;
  std::string Timestamp;
  friend bool operator==(const UploadProgressUpdate&, const UploadProgressUpdate&) = default;
};
STREV_JSON_DECLARE(UploadProgressUpdate);

using WorkflowProgressReporter = std::function<void(WorkflowProgressUpdate)>;
using PreparationProgressReporter = std::function<void(PreparationProgressUpdate)>;
using DupeProgressReporter = std::function<void(DupeProgressUpdate)>;
using DVDMenuProgressReporter = std::function<void(DVDMenuProgressUpdate)>;
using ImageUploadProgressReporter = std::function<void(ImageUploadProgressUpdate)>;
using UploadProgressReporter = std::function<void(UploadProgressUpdate)>;

// Installing: a derived context carrying the reporter; an empty reporter gives back `ctx`.
Context WithWorkflowProgressReporter(const Context& ctx, WorkflowProgressReporter reporter);
Context WithPreparationProgressReporter(const Context& ctx, PreparationProgressReporter reporter);
Context WithDupeProgressReporter(const Context& ctx, DupeProgressReporter reporter);
Context WithDVDMenuProgressReporter(const Context& ctx, DVDMenuProgressReporter reporter);
Context WithImageUploadProgressReporter(const Context& ctx, ImageUploadProgressReporter reporter);
Context WithUploadProgressReporter(const Context& ctx, UploadProgressReporter reporter);

// A derived context carrying the normalised target: identifier, host and scope trimmed,
// host lower case, trackers copied, Total at least 0, Reused within 0..Total.
Context WithImageUploadProgressTarget(const Context& ctx, ImageUploadProgressTarget target);
// The target stored in the context, if any.
std::optional<ImageUploadProgressTarget> ImageUploadProgressTargetFromContext(const Context& ctx);

// Emitting: calls the reporter of the update's kind, if one is installed, and returns when
// it returns.
void EmitWorkflowProgress(const Context& ctx, const WorkflowProgressUpdate& update);
void EmitPreparationProgress(const Context& ctx, const PreparationProgressUpdate& update);
void EmitDupeProgress(const Context& ctx, const DupeProgressUpdate& update);
void ReportDVDMenuProgress(const Context& ctx, const DVDMenuProgressUpdate& update);
void EmitImageUploadProgress(const Context& ctx, const ImageUploadProgressUpdate& update);
void EmitUploadProgress(const Context& ctx, const UploadProgressUpdate& update);

// An update of the phase with its order and label from the presentation table and the
// message trimmed; everything else empty.
PreparationProgressUpdate NewPreparationProgressUpdate(const PreparationProgressPhase& phase,
                                                       const PreparationProgressStatus& status,
                                                       std::string_view message);

// Finishes a phase begun by BeginPreparationProgress: no error emits "completed" with
// "Stage complete.", an error emits "failed" with "Stage failed.".
using PreparationProgressFinish = std::function<void(const std::optional<Error>& err)>;

// Emits the phase as "running" with the message and returns its finish function, bound to
// this context and phase.
PreparationProgressFinish BeginPreparationProgress(const Context& ctx, const PreparationProgressPhase& phase,
                                                   std::string_view message);
// Emits the phase once as "skipped" with the message.
void SkipPreparationProgress(const Context& ctx, const PreparationProgressPhase& phase, std::string_view message);

// The sort order and display label of a phase: the table's entry, else 10000 and the phase
// with "_" replaced by blanks and trimmed ("Preparation" when that is empty).
std::pair<int64_t, std::string> preparationProgressPresentation(const PreparationProgressPhase& phase);

}  // namespace strev::api
