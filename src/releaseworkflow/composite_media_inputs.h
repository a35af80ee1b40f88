// Manual images of a one-shot upload: the front end's input adapter reads the comparison and
// DVD-menu files the request names and hands their contents over on the request context; the
// start stages them as private resources and records them on the composite session once.
#pragma once

#include <string_view>
#include <vector>

#include "api/upload_request.h"
#include "api/workflow.h"
#include "base/context.h"
#include "base/result.h"
#include "releaseworkflow/media_reads.h"

namespace strev::releaseworkflow {

class Module;

struct CompositeUploadMediaInputs {
  std::vector<StagedMediaContent> Comparisons;
  std::vector<StagedMediaContent> DVDMenus;
};

// Attaches the staged manual media to a request context.
Context WithCompositeUploadMediaInputs(const Context& ctx, CompositeUploadMediaInputs inputs);
// What the context carries; none is an empty value.
CompositeUploadMediaInputs compositeUploadMediaInputsFromContext(const Context& ctx);

// Stages every comparison, then every menu, at `revision` and records them as the session's
// manual attachments (screenshot/"final", then dvd_menu/"menu", ordered across both lists).
// Nothing happens when the request names no media paths or the session already holds manual
// attachments. A failed staging leaves the images staged before it to expire; a workflow that
// moved past `revision` meanwhile gives ErrRevisionConflict and records nothing.
Result<void> ensureCompositeUploadMediaInputs(Module& module, Context& ctx, std::string_view owner,
                                              const api::WorkflowID& workflow_id, api::WorkflowRevision revision,
                                              const api::CreateReleaseWorkflowUploadRequest& request,
                                              const CompositeUploadMediaInputs& inputs);

}  // namespace strev::releaseworkflow
