// The few projection and tracker-list helpers the release-name gate needs from tracker
// preparation: the projection that follows from the subject and the tracker name alone, the
// reviewed questionnaire answers, and the resolution of an upload's tracker list.
#pragma once

#include <string>
#include <vector>

#include "api/logger.h"
#include "api/projection.h"
#include "api/upload_subject.h"
#include "config/config.h"
#include "trackers/definition.h"

namespace strev::trackers {

class Registry;

// A fresh projection built from the input alone; no release-name policy applied.
api::TrackerReleaseProjection pureReleaseProjection(const PreparationInput& input);

// The input with the projection's questionnaire answers copied into the subject under the
// projection's tracker; unchanged without a projection or answers.
PreparationInput applyReviewedQuestionnaire(PreparationInput input);

// The names trimmed and upper-cased, blank ones dropped, the known ones kept in order; every
// unknown non-blank name is logged "trackers: unknown tracker "<name>", skipping".
std::vector<std::string> filterKnownTrackersWithRegistry(const std::vector<std::string>& names, api::Logger* logger,
                                                         const Registry* registry);

// The configured default trackers, then the explicit names not yet present, without the names
// to remove; every name trimmed and upper-cased, blanks and repeats dropped.
std::vector<std::string> resolveTrackersWithDefaults(const std::vector<std::string>& requested,
                                                     const std::vector<std::string>& removed,
                                                     const config::Config& cfg);

}  // namespace strev::trackers
