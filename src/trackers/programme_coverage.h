// Programme language coverage: when a pack's programme-language evidence comes from the one
// file whose tracks were inspected, whether that file may stand for the whole release, and
// the advisory that tells the user so.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "api/language_facts.h"
#include "api/readiness.h"
#include "api/validation_subject.h"

namespace strev::trackers {

// The programme-language status, upgraded to the inspected tracks' status when a partial
// pack's evidence all comes from the selected file.
std::string ProgrammeLanguageStatus(const api::TrackerValidationSubject& subject);
// The programme-audio status; "complete" also when the inspected programme tracks account for
// every programme language and one of them is a confirmed original multilingual track.
std::string ProgrammeAudioStatus(const api::TrackerValidationSubject& subject);
// Origin "original", a "mul" language, and every language identified or "mul".
bool confirmedOriginalMultilingualTrack(const api::MediaTrackFacts& track);
// None, or the one advisory that the status rests on the selected file only.
std::vector<api::RuleFailure> programmeCoverageGuidance(const api::TrackerValidationSubject& subject);
// Distinct known programme languages; 0 for contradictory evidence.
std::size_t KnownProgrammeLanguageCount(const api::LanguageFacts& facts);

}  // namespace strev::trackers
