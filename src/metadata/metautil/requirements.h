// Whether a prepared release already carries the metadata that trackers require of it.
#pragma once

#include "api/readiness.h"

namespace strev::api {
struct PreparedRelease;
struct ReleaseFactInstructions;
}  // namespace strev::api

namespace strev::metautil {

// True when every requirement in scope (scope empty, "any", or the release identity's
// category without regard to case) has at least one field present in the prepared release,
// its provider records and the user's fact instructions (manual year, genre and
// original-language overrides). An in-scope requirement without fields is never met; an
// empty set is. Provider records count only when linked: the identity's id of that
// provider is above 0 and is the record's (for TMDB the record's category must also agree
// with the identity's). Unknown field names are never present. Nothing is fetched.
bool PreparedRequirementsSatisfied(const api::MetadataRequirementSet& set, const api::PreparedRelease& release,
                                   const api::ReleaseFactInstructions& instructions);

}  // namespace strev::metautil
