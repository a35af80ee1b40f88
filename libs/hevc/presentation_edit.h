// The presentation edit of a single file: the window of its presentation timeline that is
// kept, and where that window moves to. Both extractors cut their output pictures with it.
#pragma once

#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "hevc/flavour.h"
#include "hevc/picture.h"
#include "hevc/resolver.h"

namespace strev::hevc {

struct editWindow {
  Timestamp Start;     // first presentation time kept
  Timestamp Duration;  // pictures at Start + Duration or later are dropped
  Timestamp Offset;    // the time Start moves to
};

// Every time valid, with a non-zero timescale and a value of 0 or more; else
// "presentation-edit" (unsupported).
Result<void> validateEdit(const Flavour& flavour, const editWindow& edit);

// Keeps the pictures whose time lies in [Start, Start + Duration) and moves them to
// Offset + (time - Start), in lowest terms, packed at the front of the same list.
// "edit-timing" for a picture without a valid time, "edit-timing-range" for a moved time
// that does not fit (both unsupported).
Result<void> applyEdit(const Flavour& flavour, const Context& ctx, std::vector<resolvedPicture>& pictures,
                       const editWindow& edit);

}  // namespace strev::hevc
