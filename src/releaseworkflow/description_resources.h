// What the description stages hand to the description builder besides the release, the
// projections and the media set: the retained media with the audio analysis, the trackers
// whose imported screenshot references are suppressed and, while HDR analysis is on, a loader
// of the current HDR analysis narrowed to the images a description may show. Also the
// carrying over of the user's explicit HDR image selection from one analysis to the next.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "api/hdr_request.h"
#include "api/hdr_result.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

class Module;

// The description resources for the retained media value `media`: the audio step's value
// with the current screenshot suppression and, while the header has HDR analysis enabled, a
// DescriptionResources record whose HDR loader calls resolveHDRDescriptionResources on
// `state` as it is when the builder calls it (nothing about HDR is checked before). `state`
// and `module` must outlive every call of the loader. Errors of the audio step are returned
// unchanged.
Result<PrivateValue> descriptionResources(Module& module, std::string_view owner_id, const State& state,
                                          const PrivateValue& media, const Time& now);

// The workflow's current HDR analysis with its retained files, for descriptions. Refusals
// wrap ErrInvalidTransition ("HDR analysis must be generated", "every requested HDR target
// must complete"); a retained value that is missing or not HDR files is
// ErrPrivateResourceUnavailable. A native-profile result is a copy narrowed per target to its
// audio statistics entries and to the selected images (the header's explicit selection, else
// the description images); a narrowed copy that can include nothing is
// ErrPrivateResourceIntegrity. The stored result is never changed.
Result<std::pair<api::HDRAnalysisResult, std::shared_ptr<RetainedHDRAnalysisResource>>>
resolveHDRDescriptionResources(Module& module, Context& ctx, std::string_view owner_id, const State& state,
                               const Time& now);

// The text a carried-over selection shows when some selected image was dropped.
inline constexpr std::string_view kHDRImageRemapRecoveryNote =
    "Some explicitly selected HDR images are unavailable or no longer have a unique compatible measurement and "
    "rendering. Select replacement images explicitly.";

// The explicit selection `selection` carried over from `previous` to `next`, in the order of
// the old one: an id that `next` still offers as selectable is kept; otherwise, for results
// of the same source path and manifest, the one selectable image of the same target that
// matches the old image (kind, format, profile, audio track and, for v3, the measurement and
// rendering fingerprints; before v3, equal rendering and decoded options) replaces it. Ids
// without exactly one new candidate, or whose candidate is already selected, are dropped with
// the recovery note. None without a selection; never fails.
std::optional<api::HDRImageSelection> remapHDRImages(const std::optional<api::HDRImageSelection>& selection,
                                                     const std::optional<api::HDRAnalysisResult>& previous,
                                                     const std::optional<api::HDRAnalysisResult>& next);

}  // namespace strev::releaseworkflow
