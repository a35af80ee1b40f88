#include "trackers/internal/movie_year.h"

#include "api/identity.h"
#include "base/strings.h"

namespace strev::trackers::internal {

int64_t providerMovieYear(const api::IdentityProvider& provider, const api::UploadSubject& subject) {
  const api::SourceScopedMetadata& metadata = subject.ProviderMetadata;
  const auto counts = [](int64_t identity_id, int64_t record_id) {
    return identity_id < 1 || record_id < 1 || identity_id == record_id;
  };
  if (provider == api::IdentityProviderIMDB) {
    if (!metadata.IMDB || !counts(subject.Identity.IMDBID, metadata.IMDB->IMDBID)) return 0;
    return metadata.IMDB->Year;
  }
  if (provider == api::IdentityProviderTMDB) {
    if (!metadata.TMDB || !counts(subject.Identity.TMDBID, metadata.TMDB->TMDBID)) return 0;
    return metadata.TMDB->Year;
  }
  return 0;
}

bool isMovieRelease(const api::UploadSubject& subject) {
  std::string_view category = TrimSpace(subject.Identity.Category.str());
  if (category.empty()) category = TrimSpace(subject.Release.Category);
  auto normalized = api::NormalizeCanonicalCategory(category);
  return normalized && *normalized == "movie";
}

}  // namespace strev::trackers::internal
