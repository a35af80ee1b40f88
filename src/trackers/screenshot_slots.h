// Image references of tracker descriptions as screenshot slots: every image of a BBCode
// description, in text order, with the kind of section it stands in ("comparison" for the
// body of a [comparison=...] block, "wrapped" for a centred or aligned block, "inline" for
// anything else) and whether it belongs to the rendered screenshot gallery.
//
// Pure functions over their arguments; the patterns are compiled once and only read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/content_repository.h"

namespace strev::trackers {

// Every image reference of the description as a slot, numbered by normalizeSlotOrders; empty
// for a blank description. Comparison images are all kept (a repeated URL gives one slot per
// occurrence); any other image is kept once per section kind, reference and host. Images of
// comparison and wrapped blocks render in the gallery, except the lone image of a wrapped
// block on a poster host; loose images do not.
std::vector<api::ScreenshotSlot> parseDescriptionImageSlots(std::string_view source_path,
                                                            std::string_view description);

// Numbers the slots from 0, fills a blank OriginalKey from ImagePath or OriginalURL, and gives
// every variant its slot's source path, disc and order and a "global" scope when it has none.
// Changes the list in place; applying it twice changes nothing more.
void normalizeSlotOrders(std::vector<api::ScreenshotSlot>& slots);

}  // namespace strev::trackers
