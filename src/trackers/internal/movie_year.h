// The film-year facts shared by the structured naming and the film-year correction of the
// resolved names.
#pragma once

#include <cstdint>

#include "api/named_types.h"
#include "api/upload_subject.h"

namespace strev::trackers::internal {

// The "imdb" or "tmdb" record's year, counted when the record is the identity's work or when
// either id is unknown (below 1); 0 for any other provider or a record that does not count.
int64_t providerMovieYear(const api::IdentityProvider& provider, const api::UploadSubject& subject);

// The first non-blank of the identity's and the release's category normalises to "movie".
bool isMovieRelease(const api::UploadSubject& subject);

}  // namespace strev::trackers::internal
