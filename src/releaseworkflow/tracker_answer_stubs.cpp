// Answers this build cannot apply yet: refused by name, nothing saved.
#include "base/strings.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/tracker_stages.h"

namespace strev::releaseworkflow {

Result<api::ReleaseWorkflowCurrent> authorizeTrackerRules(StageCall&, const api::TrackerReleaseProjection&,
                                                          const api::RequiredAction&,
                                                          const api::RequiredActionAnswer&) {
  return UnavailableStage(Quote("rule authorization"));
}

Result<api::ReleaseWorkflowCurrent> authorizeModifiedRelease(StageCall&, const api::TrackerReleaseProjectionSet&,
                                                             const api::RequiredAction&,
                                                             const api::RequiredActionAnswer&) {
  return UnavailableStage(Quote("modified-release confirmation"));
}

Result<api::ReleaseWorkflowCurrent> reviewTrackerReleaseName(StageCall&, const api::RequiredAction&,
                                                             const api::RequiredActionAnswer&) {
  return UnavailableStage(Quote("release name review"));
}

}  // namespace strev::releaseworkflow
