// When a questionnaire answer may stand for a duplicate review.
#pragma once

#include "api/operation.h"
#include "api/workflow.h"
#include "releaseworkflow/composite_session.h"

namespace strev::releaseworkflow {

// True when the pending "review_duplicates" action of one tracker can be settled by that
// tracker's questionnaire: the view's duplicate assessment belongs to this workflow and its
// current projection set, and the tracker's result asks a questionnaire and has no strict
// ("in_client") match.
bool duplicateQuestionnaireFeedbackAllowed(const api::ReleaseWorkflowCurrent& view, const api::RequiredAction& action,
                                           const CompositeUploadFeedbackResponse& response);

}  // namespace strev::releaseworkflow
