// The HDR images that tracker questionnaires may ask about: the HDR artifact evidence of the
// workflow's current description set that still matches the current HDR analysis and the
// user's HDR image selection. Both functions only read the State and never fail.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "api/hdr_evidence.h"
#include "api/named_types.h"
#include "api/upload_subject.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

using TrackerHDRArtifacts = std::map<api::TrackerID, std::vector<api::HDRArtifactEvidence>>;

// Per tracker, copies of the evidence of the current description set whose entries name, one
// to one and in order of the list, exactly the images the current HDR analysis offers now (the
// explicit selection, else the default description images). None unless HDR analysis is
// enabled and the description set, its release, projection set and media set and the HDR
// result are all the current ones, the set is "completed", "partial" or "blocked" and the
// result can include images; a tracker whose description is not complete, or whose evidence
// does not match, is left out.
std::optional<TrackerHDRArtifacts> currentDescriptionHDRArtifacts(const State& state);

// Puts the evidence of currentDescriptionHDRArtifacts into the subject: its
// TrackerHDRArtifacts, one final description group per rendered description serving a tracker
// with evidence, and DescriptionGroupsFinal. A subject is left untouched when no tracker has
// evidence.
void applyDescriptionHDRQuestionnaireEvidence(api::UploadSubject& subject, const State& state);

}  // namespace strev::releaseworkflow
