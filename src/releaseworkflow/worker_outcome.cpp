#include "releaseworkflow/worker_outcome.h"

#include "base/strings.h"

namespace strev::releaseworkflow {

namespace {

api::StageStatus normalizeTerminal(const api::StageStatus& status) {
  for (const api::StageStatus* kept : {&api::StageStatusFailed, &api::StageStatusBlocked, &api::StageStatusPartial,
                                       &api::StageStatusCanceled, &api::StageStatusExecuted, &api::StageStatusInterrupted}) {
    if (status == *kept) return status;
  }
  return api::StageStatusCompleted;
}

template <class T>
api::StageStatus statusOf(const std::optional<T>& snapshot) {
  return snapshot ? snapshot->Status : api::StageStatusCompleted;
}

api::StageStatus imageHostingStatus(const std::optional<api::MediaArtifactSet>& media) {
  if (!media || media->HostAttempts.empty()) return api::StageStatusCompleted;
  bool hosting_failed = false;
  for (const api::WorkflowFailure& failure : media->Failures) {
    if (failure.Failure.Operation == api::OperationKindImageHosting) hosting_failed = true;
  }
  if (!hosting_failed) return api::StageStatusCompleted;
  for (const api::HostedImageAttempt& attempt : latestHostedImageAttempts(media->HostAttempts)) {
    if (!attempt.Results.empty()) return api::StageStatusPartial;
  }
  return api::StageStatusFailed;
}

struct Produced {
  api::WorkflowOperationResultKind kind;
  std::string id;
  api::WorkflowRevision revision = 0;
  bool present = false;
};

template <class T>
Produced producedBy(std::string_view kind, const std::optional<T>& snapshot) {
  Produced p;
  p.kind = api::WorkflowOperationResultKind(std::string(kind));
  if (snapshot) {
    p.present = true;
    p.id = snapshot->ID.str();
    p.revision = snapshot->Revision;
  }
  return p;
}

std::optional<Produced> producedFor(const Command& command, const api::ReleaseWorkflowCurrent& c) {
  if (command.As<PrepareReleaseCommand>() || command.As<ResetReleaseCommand>() ||
      command.As<SelectBlurayCandidateCommand>()) {
    return producedBy("release", c.Release);
  }
  if (command.As<EvaluateInputReadinessCommand>()) return producedBy("input_readiness", c.InputReadiness);
  if (command.As<ProjectTrackersCommand>()) return producedBy("tracker_projections", c.Projections);
  if (command.As<PreflightTrackersCommand>()) return producedBy("tracker_preflight", c.Preflight);
  if (command.As<CheckDuplicatesCommand>()) return producedBy("dupes", c.Dupes);
  if (command.As<CaptureMediaCommand>() || command.As<UploadMediaImagesCommand>()) return producedBy("media", c.Media);
  if (command.As<AnalyzeHDRCommand>()) return producedBy("hdr_analysis", c.HDRAnalysis);
  if (command.As<AnalyzeAudioCommand>()) return producedBy("audio_analysis", c.AudioAnalysis);
  if (command.As<GenerateDescriptionsCommand>()) return producedBy("descriptions", c.Descriptions);
  if (command.As<DryRunUploadsCommand>() || command.As<ResolveTrackerPreparationCommand>()) {
    return producedBy("dry_run", c.DryRun);
  }
  if (command.As<ExecuteUploadsCommand>() || command.As<RetryFailedUploadsCommand>() ||
      command.As<RetryClientInjectionsCommand>()) {
    return producedBy("upload_result", c.UploadResult);
  }
  return std::nullopt;
}

}  // namespace

api::StageStatus terminalOperationStatus(const Command& command, const api::ReleaseWorkflowCurrent& c) {
  api::StageStatus status = api::StageStatusCompleted;
  if (command.As<PrepareReleaseCommand>()) {
    const api::WorkflowStatus& w = c.Workflow.Status;
    status = w == api::WorkflowStatusFailed    ? api::StageStatusFailed
             : w == api::WorkflowStatusBlocked ? api::StageStatusBlocked
                                               : api::StageStatusCompleted;
  } else if (command.As<EvaluateInputReadinessCommand>()) {
    status = statusOf(c.InputReadiness);
  } else if (command.As<ProjectTrackersCommand>()) {
    status = statusOf(c.Projections);
  } else if (command.As<PreflightTrackersCommand>()) {
    status = statusOf(c.Preflight);
  } else if (command.As<CheckDuplicatesCommand>()) {
    status = statusOf(c.Dupes);
  } else if (command.As<CaptureMediaCommand>()) {
    status = statusOf(c.Media);
  } else if (command.As<UploadMediaImagesCommand>()) {
    status = imageHostingStatus(c.Media);
  } else if (command.As<AnalyzeHDRCommand>()) {
    status = statusOf(c.HDRAnalysis);
  } else if (command.As<AnalyzeAudioCommand>()) {
    status = statusOf(c.AudioAnalysis);
  } else if (command.As<GenerateDescriptionsCommand>()) {
    status = statusOf(c.Descriptions);
  } else if (command.As<DryRunUploadsCommand>() || command.As<ResolveTrackerPreparationCommand>()) {
    status = statusOf(c.DryRun);
  } else if (command.As<ExecuteUploadsCommand>() || command.As<RetryFailedUploadsCommand>() ||
             command.As<RetryClientInjectionsCommand>()) {
    status = api::StageStatusExecuted;
  }
  return normalizeTerminal(status);
}

Result<std::optional<api::WorkflowOperationResult>> operationResultForCommand(const Command& command,
                                                                              const api::ReleaseWorkflowCurrent& c) {
  if (c.Workflow.AllSelectedTrackersAlreadyUploaded()) {
    // Every selected tracker already had the release: the workflow itself is the result.
    return api::WorkflowOperationResult{api::OperationResultAlreadyUploaded, c.Workflow.Revision, c.Workflow.ID.str(),
                                        c.Workflow.Revision};
  }
  auto produced = producedFor(command, c);
  if (!produced || !produced->present || TrimSpace(produced->id).empty() || produced->revision == 0) {
    return std::nullopt;
  }
  if (c.Workflow.Revision != 0 && c.Workflow.Revision >= produced->revision) {
    return api::WorkflowOperationResult{produced->kind, c.Workflow.Revision, produced->id, produced->revision};
  }
  return Errorf("release workflow {} terminal result lineage is invalid", command.name());
}

std::vector<api::HostedImageAttempt> latestHostedImageAttempts(const std::vector<api::HostedImageAttempt>& attempts) {
  Time latest;
  for (const auto& attempt : attempts) {
    if (attempt.AttemptedAt.After(latest)) latest = attempt.AttemptedAt;
  }
  if (latest == Time()) return attempts;
  std::vector<api::HostedImageAttempt> out;
  for (const auto& attempt : attempts) {
    if (attempt.AttemptedAt == latest) out.push_back(attempt);
  }
  return out;
}

}  // namespace strev::releaseworkflow
