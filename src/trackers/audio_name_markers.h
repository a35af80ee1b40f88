// Audio-language markers of release names, for the defaults step of structured naming
// policies: the automatic "Dual-Audio" or "Dubbed" marker from the English-dub and
// original-audio evidence, and the audio component set to the default track's label. Both
// leave full-disc uploads alone.
#pragma once

#include "api/upload_subject.h"
#include "base/result.h"
#include "trackers/name_editor.h"

namespace strev::trackers {

// Clears both markers, then, unless the programme evidence is contradictory, adds "Dual-Audio"
// (English dub beside original audio) or "Dubbed" (English dub alone): in place when the
// document has the component, else directly before the present audio component or the group.
Result<void> ApplyEnglishAudioNameDefaults(NameEditor& editor, const api::UploadSubject& subject);

// Omits the audio component of a release without audio; otherwise sets it to the label of
// the default audio track when every audio track's default flag is known, every default track
// has a named codec, and all default tracks carry one label. A hand-set component stays.
Result<void> ApplyDefaultAudioName(NameEditor& editor, const api::UploadSubject& subject);

}  // namespace strev::trackers
