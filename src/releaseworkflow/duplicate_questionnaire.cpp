#include "releaseworkflow/dupe_publication.h"
#include "releaseworkflow/duplicate_questionnaire.h"

#include "base/strings.h"

namespace strev::releaseworkflow {

bool duplicateQuestionnaireFeedbackAllowed(const api::ReleaseWorkflowCurrent& view, const api::RequiredAction& action,
                                           const CompositeUploadFeedbackResponse& response) {
  if (action.Kind != api::RequiredActionReviewDuplicates || response.Kind.str() != "questionnaire") return false;
  if (action.TrackerID.empty() || action.TrackerID != response.TrackerID) return false;
  if (!view.Dupes || !view.Projections) return false;
  if (view.Dupes->WorkflowID != view.Workflow.ID) return false;
  if (view.Dupes->ProjectionSet.ID != view.Projections->ID ||
      view.Dupes->ProjectionSet.Revision != view.Projections->Revision) {
    return false;
  }
  for (const auto& result : view.Dupes->Results) {
    if (result.TrackerID != action.TrackerID || result.Questionnaire.empty()) continue;
    if (!strictDupeResult(result)) return true;
  }
  return false;
}

}  // namespace strev::releaseworkflow
