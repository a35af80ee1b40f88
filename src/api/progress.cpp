#include "api/progress.h"

#include <algorithm>
#include <memory>

#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(WorkflowProgressUpdate,
                  STREV_JSON_FIELD(BlurayCandidate, "BlurayCandidate"),
                  STREV_JSON_FIELD(Phase, "Phase"),
                  STREV_JSON_FIELD(ItemID, "ItemID"),
                  STREV_JSON_FIELD(Kind, "Kind"),
                  STREV_JSON_FIELD(Label, "Label"),
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(Completed, "Completed"),
                  STREV_JSON_FIELD(Total, "Total"),
                  STREV_JSON_FIELD(Message, "Message"),
                  STREV_JSON_FIELD(ItemOnly, "ItemOnly"))

STREV_JSON_RECORD(PreparationProgressUpdate,
                  STREV_JSON_FIELD(BlurayCandidate, "blurayCandidate", json::kOmitEmpty),
                  STREV_JSON_FIELD(CorrelationID, "correlationID"),
                  STREV_JSON_FIELD(Phase, "phase"),
                  STREV_JSON_FIELD(Order, "order"),
                  STREV_JSON_FIELD(Label, "label"),
                  STREV_JSON_FIELD(Message, "message"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Substep, "substep", json::kOmitEmpty),
                  STREV_JSON_FIELD(CompletedItems, "completedItems", json::kOmitEmpty),
                  STREV_JSON_FIELD(TotalItems, "totalItems", json::kOmitEmpty),
                  STREV_JSON_FIELD(ElapsedSeconds, "elapsedSeconds", json::kOmitEmpty),
                  STREV_JSON_FIELD(CompletedBytes, "completedBytes", json::kOmitEmpty),
                  STREV_JSON_FIELD(TotalBytes, "totalBytes", json::kOmitEmpty),
                  STREV_JSON_FIELD(Timestamp, "timestamp"))

STREV_JSON_RECORD(DupeProgressUpdate,
                  STREV_JSON_FIELD(SourcePath, "sourcePath"),
                  STREV_JSON_FIELD(Tracker, "tracker"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Message, "message"),
                  STREV_JSON_FIELD(Completed, "completed"),
                  STREV_JSON_FIELD(Total, "total"),
                  STREV_JSON_FIELD(Result, "result"))

STREV_JSON_RECORD(DVDMenuProgressUpdate,
                  STREV_JSON_FIELD(Phase, "phase"),
                  STREV_JSON_FIELD(Message, "message"),
                  STREV_JSON_FIELD(DiscoveredMenus, "discoveredMenus"),
                  STREV_JSON_FIELD(VisitedStates, "visitedStates"),
                  STREV_JSON_FIELD(VisitedButtons, "visitedButtons"),
                  STREV_JSON_FIELD(CapturedCount, "capturedCount"),
                  STREV_JSON_FIELD(WarningCount, "warningCount"))

STREV_JSON_RECORD(ImageUploadProgressTarget,
                  STREV_JSON_FIELD(AttemptID, "AttemptID"),
                  STREV_JSON_FIELD(Host, "Host"),
                  STREV_JSON_FIELD(UsageScope, "UsageScope"),
                  STREV_JSON_FIELD(Trackers, "Trackers"),
                  STREV_JSON_FIELD(Fallback, "Fallback"),
                  STREV_JSON_FIELD(Total, "Total"),
                  STREV_JSON_FIELD(Reused, "Reused"))

STREV_JSON_RECORD(ImageUploadProgressUpdate,
                  STREV_JSON_FIELD(CorrelationID, "correlationID"),
                  STREV_JSON_FIELD(AttemptID, "attemptID"),
                  STREV_JSON_FIELD(Host, "host"),
                  STREV_JSON_FIELD(UsageScope, "usageScope"),
                  STREV_JSON_FIELD(Trackers, "trackers"),
                  STREV_JSON_FIELD(Fallback, "fallback"),
                  STREV_JSON_FIELD(Completed, "completed"),
                  STREV_JSON_FIELD(Total, "total"),
                  STREV_JSON_FIELD(Succeeded, "succeeded"),
                  STREV_JSON_FIELD(Failed, "failed"),
                  STREV_JSON_FIELD(Reused, "reused"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Message, "message"),
                  STREV_JSON_FIELD(Timestamp, "timestamp"))

STREV_JSON_RECORD(UploadProgressUpdate,
                  STREV_JSON_FIELD(SourcePath, "sourcePath"),
                  STREV_JSON_FIELD(Tracker, "tracker"),
                  STREV_JSON_FIELD(Task, "task"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Message, "message"),
                  STREV_JSON_FIELD(CompletedPieces, "completedPieces"),
                  STREV_JSON_FIELD(TotalPieces, "totalPieces"),
                  STREV_JSON_FIELD(Percent, "percent"),
                  STREV_JSON_FIELD(HashRateMiB, "hashRateMiB"),
                  STREV_JSON_FIELD(Timestamp, "timestamp"))

namespace {

// One key object per kind: a context lookup matches the key's address, so no other code can
// reach these values.
const ContextKey<WorkflowProgressReporter> workflowProgressReporterKey("workflow progress reporter");
const ContextKey<PreparationProgressReporter> preparationProgressReporterKey("preparation progress reporter");
const ContextKey<DupeProgressReporter> dupeProgressReporterKey("dupe progress reporter");
const ContextKey<DVDMenuProgressReporter> dvdMenuProgressReporterKey("dvd menu progress reporter");
const ContextKey<ImageUploadProgressReporter> imageUploadProgressReporterKey("image upload progress reporter");
const ContextKey<UploadProgressReporter> uploadProgressReporterKey("upload progress reporter");
const ContextKey<ImageUploadProgressTarget> imageUploadProgressTargetKey("image upload progress target");

template <class Reporter>
Context withReporter(const Context& ctx, const ContextKey<Reporter>& key, Reporter reporter) {
  if (!reporter) return ctx;
  return ctx.WithValue(key, std::make_shared<const Reporter>(std::move(reporter)));
}

template <class Reporter, class Update>
void emit(const Context& ctx, const ContextKey<Reporter>& key, const Update& update) {
  std::shared_ptr<const Reporter> reporter = ctx.Value(key);
  if (reporter && *reporter) (*reporter)(update);
}

struct phasePresentation {
  std::string_view phase;
  int64_t order;
  std::string_view label;
};

constexpr phasePresentation kPhasePresentations[] = {
    {"source_inspection", 100, "Inspect source"},
    {"prepared_cache", 200, "Check prepared cache"},
    {"reset_cleanup", 250, "Reset previous metadata"},
    {"candidate_selection", 275, "Select Blu-ray candidate"},
    {"source_evidence", 300, "Collect source evidence"},
    {"disctally", 350, "Analyze Blu-ray playlists"},
    {"client_discovery", 400, "Search torrent clients"},
    {"tracker_evidence", 500, "Collect tracker evidence"},
    {"dudivedod_identity", 600, "Read DudivEdod identity"},
    {"arr_identity", 700, "Query Sonarr and Radarr"},
    {"external_identity", 800, "Resolve external identity"},
    {"media_facts", 900, "Derive media facts"},
    {"canonical_identity", 1000, "Resolve canonical identity"},
    {"generation_commit", 1100, "Commit prepared generation"},
    {"preview_projection", 1200, "Build metadata preview"},
};

}  // namespace

Context WithWorkflowProgressReporter(const Context& ctx, WorkflowProgressReporter reporter) {
  return withReporter(ctx, workflowProgressReporterKey, std::move(reporter));
}
Context WithPreparationProgressReporter(const Context& ctx, PreparationProgressReporter reporter) {
  return withReporter(ctx, preparationProgressReporterKey, std::move(reporter));
}
Context WithDupeProgressReporter(const Context& ctx, DupeProgressReporter reporter) {
  return withReporter(ctx, dupeProgressReporterKey, std::move(reporter));
}
Context WithDVDMenuProgressReporter(const Context& ctx, DVDMenuProgressReporter reporter) {
  return withReporter(ctx, dvdMenuProgressReporterKey, std::move(reporter));
}
Context WithImageUploadProgressReporter(const Context& ctx, ImageUploadProgressReporter reporter) {
  return withReporter(ctx, imageUploadProgressReporterKey, std::move(reporter));
}
Context WithUploadProgressReporter(const Context& ctx, UploadProgressReporter reporter) {
  return withReporter(ctx, uploadProgressReporterKey, std::move(reporter));
}

Context WithImageUploadProgressTarget(const Context& ctx, ImageUploadProgressTarget target) {
  target.AttemptID = std::string(TrimSpace(target.AttemptID));
  target.Host = ToLower(TrimSpace(target.Host));
  target.UsageScope = std::string(TrimSpace(target.UsageScope));
  target.Total = std::max<int64_t>(target.Total, 0);
  target.Reused = std::clamp<int64_t>(target.Reused, 0, target.Total);
  return ctx.WithValue(imageUploadProgressTargetKey, std::make_shared<const ImageUploadProgressTarget>(std::move(target)));
}

std::optional<ImageUploadProgressTarget> ImageUploadProgressTargetFromContext(const Context& ctx) {
  std::shared_ptr<const ImageUploadProgressTarget> target = ctx.Value(imageUploadProgressTargetKey);
  if (!target) return std::nullopt;
  return *target;
}

void EmitWorkflowProgress(const Context& ctx, const WorkflowProgressUpdate& update) {
  emit(ctx, workflowProgressReporterKey, update);
}
void EmitPreparationProgress(const Context& ctx, const PreparationProgressUpdate& update) {
  emit(ctx, preparationProgressReporterKey, update);
}
void EmitDupeProgress(const Context& ctx, const DupeProgressUpdate& update) {
  emit(ctx, dupeProgressReporterKey, update);
}
void ReportDVDMenuProgress(const Context& ctx, const DVDMenuProgressUpdate& update) {
  emit(ctx, dvdMenuProgressReporterKey, update);
}
void EmitImageUploadProgress(const Context& ctx, const ImageUploadProgressUpdate& update) {
  emit(ctx, imageUploadProgressReporterKey, update);
}
void EmitUploadProgress(const Context& ctx, const UploadProgressUpdate& update) {
  emit(ctx, uploadProgressReporterKey, update);
}

std::pair<int64_t, std::string> preparationProgressPresentation(const PreparationProgressPhase& phase) {
  for (const phasePresentation& p : kPhasePresentations) {
    if (phase == p.phase) return {p.order, std::string(p.label)};
  }
  std::string label = phase.str();
  std::replace(label.begin(), label.end(), '_', ' ');
  label = std::string(TrimSpace(label));
  if (label.empty()) label = "Preparation";
  return {10000, std::move(label)};
}

PreparationProgressUpdate NewPreparationProgressUpdate(const PreparationProgressPhase& phase,
                                                       const PreparationProgressStatus& status,
                                                       std::string_view message) {
  PreparationProgressUpdate update;
  update.Phase = phase;
  update.Status = status;
  auto [order, label] = preparationProgressPresentation(phase);
  update.Order = order;
  update.Label = std::move(label);
  update.Message = std::string(TrimSpace(message));
  return update;
}

PreparationProgressFinish BeginPreparationProgress(const Context& ctx, const PreparationProgressPhase& phase,
                                                   std::string_view message) {
  EmitPreparationProgress(ctx, NewPreparationProgressUpdate(phase, PreparationProgressRunning, message));
  return [ctx, phase](const std::optional<Error>& err) {
    if (err) {
      EmitPreparationProgress(ctx, NewPreparationProgressUpdate(phase, PreparationProgressFailed, "Stage failed."));
    } else {
      EmitPreparationProgress(ctx, NewPreparationProgressUpdate(phase, PreparationProgressCompleted, "Stage complete."));
    }
  };
}

void SkipPreparationProgress(const Context& ctx, const PreparationProgressPhase& phase, std::string_view message) {
  EmitPreparationProgress(ctx, NewPreparationProgressUpdate(phase, PreparationProgressSkipped, message));
}

std::string PreparationProgressUpdate::Detail() const {
  std::string detail = Substep;
  if (TotalItems > 0) {
    detail += fmt::format(" \u2014 {}/{} processed", CompletedItems, TotalItems);
  } else if (CompletedItems > 0) {
    detail += fmt::format(" \u2014 {} processed; total not yet known", CompletedItems);
  }
  if (ElapsedSeconds > 0) detail += fmt::format(" ({}s elapsed)", ElapsedSeconds);
  if (!Message.empty()) {
    if (!detail.empty()) detail += ": ";
    detail += Message;
  }
  return detail;
}

}  // namespace strev::api
