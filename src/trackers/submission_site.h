// The site under which a tracker's submissions are fenced.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace strev::trackers {

// "<NAME>|<scheme>://<host><path>": the tracker name trimmed and upper-cased, then the
// registered site address with scheme and host lower-cased, the scheme's default port
// dropped and trailing "/" removed from the path ("/" when nothing is left). The address must
// have a scheme and a host and no user information, query or fragment; otherwise fails with
// "registered tracker site is invalid for %q" (the key). Two spellings of one site thus
// fence the same submissions.
Result<std::string> CanonicalSubmissionTrackerSite(std::string_view name, std::string_view site);

}  // namespace strev::trackers
