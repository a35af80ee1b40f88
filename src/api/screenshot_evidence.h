// Screenshot references and evidence: which hosted screenshots count for a tracker. A
// `ScreenshotReference` is one hosted screenshot as a tracker sees it, with a stable id; the
// rules here bind references and imported screenshot evidence to the current release,
// fingerprint a tracker's exact screenshots independently of local paths, and count how many
// different screenshots a list of references shows.
//
// JSON keys are the field names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/images.h"
#include "api/media_assets.h"
#include "api/named_types.h"
#include "json/fwd.h"

namespace strev::api {

struct ScreenshotReference {
  // The id of the screenshot shown: the fingerprint of its ordinal among the distinct final
  // screenshot paths of the exact media.
  WorkflowFingerprint ID;
  // The hosted addresses, trimmed.
  std::string RawURL;
  std::string ImgURL;
  std::string WebURL;
  friend bool operator==(const ScreenshotReference&, const ScreenshotReference&) = default;
};
STREV_JSON_DECLARE(ScreenshotReference);

// The usage scope of an image link normalised: trimmed; "tracker:" (any letter case) and a
// trimmed remainder becomes "tracker:" and the remainder in upper case, or "global" when
// nothing follows; any other scope is only trimmed.
std::string normalizeScreenshotUsageScope(std::string_view scope);

// True when a normalised scope applies to the tracker: empty, "global" in any letter case,
// or exactly "tracker:" and the trimmed, upper-cased tracker id.
bool screenshotScopeAppliesTo(std::string_view normalized_scope, std::string_view tracker);

// A fingerprint of the tracker's final screenshots and their hosted copies that does not
// depend on local paths; empty for absent exact media or when it cannot be computed (a NaN
// timestamp, a time outside years 0 to 9999).
WorkflowFingerprint validationScreenshotFingerprint(const std::optional<ExactMediaAssets>& exact_media,
                                                    std::string_view tracker);

// How many different screenshots the `counted` references show. Two references show the
// same screenshot when they share an id or, through `known`, a trimmed raw address; a counted
// reference whose id does not occur in `known` is not counted.
int64_t CountDistinctScreenshotReferences(const std::vector<ScreenshotReference>& known,
                                          const std::vector<ScreenshotReference>& counted);

}  // namespace strev::api
