// CommandFromRequest: the front ends' workflow request records turned into engine commands.
// The request is validated first ("validate release workflow request: <reason>"), then its
// command context and members are copied unchanged into a new command; nothing reads or
// changes a workflow. Members a request does not carry keep their zero value.
#pragma once

#include <string>
#include <typeinfo>

#include "api/commands.h"
#include "api/hdr_request.h"
#include "base/result.h"
#include "releaseworkflow/command.h"

namespace strev::releaseworkflow {

Result<Command> CommandFromRequest(const api::AnalyzeReleaseWorkflowAudioRequest& request);
Result<Command> CommandFromRequest(const api::AnalyzeReleaseWorkflowHDRRequest& request);
Result<Command> CommandFromRequest(const api::SelectReleaseWorkflowHDRComparisonRequest& request);
Result<Command> CommandFromRequest(const api::SetReleaseWorkflowAudioAnalysisEnabledRequest& request);
Result<Command> CommandFromRequest(const api::SetReleaseWorkflowHDRAnalysisEnabledRequest& request);
Result<Command> CommandFromRequest(const api::SetReleaseWorkflowMediaSelectionRequest& request);
Result<Command> CommandFromRequest(const api::DeleteReleaseWorkflowMediaRequest& request);
Result<Command> CommandFromRequest(const api::ReorderReleaseWorkflowMediaRequest& request);
Result<Command> CommandFromRequest(const api::AttachReleaseWorkflowMediaRequest& request);
Result<Command> CommandFromRequest(const api::UploadReleaseWorkflowImagesRequest& request);
Result<Command> CommandFromRequest(const api::RetryReleaseWorkflowImageHostRequest& request);
Result<Command> CommandFromRequest(const api::RemoveReleaseWorkflowHostedImagesRequest& request);
Result<Command> CommandFromRequest(const api::SaveReleaseWorkflowDescriptionOverrideRequest& request);
Result<Command> CommandFromRequest(const api::ResetReleaseWorkflowDescriptionOverrideRequest& request);
Result<Command> CommandFromRequest(const api::RetryReleaseWorkflowUploadRequest& request);
Result<Command> CommandFromRequest(const api::RetryReleaseWorkflowClientInjectionRequest& request);
Result<Command> CommandFromRequest(const api::CancelReleaseWorkflowRequest& request);
Result<Command> CommandFromRequest(const api::InvalidateReleaseWorkflowTrackersRequest& request);

// "unsupported release workflow request <type>" for a type with no mapping.
Error UnsupportedRequestError(const std::type_info& type);

template <class Request>
Result<Command> CommandFromRequest(const Request&) {
  return UnsupportedRequestError(typeid(Request));
}

}  // namespace strev::releaseworkflow
