#include "api/identity.h"

#include "api/corrections.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(IdentityProvenanceSet,
                  STREV_JSON_FIELD(TMDB, "TMDB"),
                  STREV_JSON_FIELD(IMDB, "IMDB"),
                  STREV_JSON_FIELD(TVDB, "TVDB"),
                  STREV_JSON_FIELD(TVmaze, "TVmaze"),
                  STREV_JSON_FIELD(MAL, "MAL"),
                  STREV_JSON_FIELD(Category, "Category"))

STREV_JSON_RECORD(IdentityOverrideState,
                  STREV_JSON_FIELD(TMDB, "TMDB"),
                  STREV_JSON_FIELD(IMDB, "IMDB"),
                  STREV_JSON_FIELD(TVDB, "TVDB"),
                  STREV_JSON_FIELD(TVmaze, "TVmaze"),
                  STREV_JSON_FIELD(MAL, "MAL"),
                  STREV_JSON_FIELD(Category, "Category"))

STREV_JSON_RECORD(IdentityResolutionKey,
                  STREV_JSON_FIELD(SourceFingerprint, "SourceFingerprint"),
                  STREV_JSON_FIELD(IntentFingerprint, "IntentFingerprint"),
                  STREV_JSON_FIELD(ContractVersion, "ContractVersion"))

STREV_JSON_RECORD(IdentityDependency,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(TMDBID, "TMDBID"),
                  STREV_JSON_FIELD(IMDBID, "IMDBID"),
                  STREV_JSON_FIELD(TVDBID, "TVDBID"),
                  STREV_JSON_FIELD(TVmazeID, "TVmazeID"),
                  STREV_JSON_FIELD(MALID, "MALID"))

STREV_JSON_RECORD(IdentityDependencySet,
                  STREV_JSON_FIELD(TMDB, "TMDB"),
                  STREV_JSON_FIELD(IMDB, "IMDB"),
                  STREV_JSON_FIELD(TVDB, "TVDB"),
                  STREV_JSON_FIELD(TVmaze, "TVmaze"),
                  STREV_JSON_FIELD(MAL, "MAL"))

STREV_JSON_RECORD(ExternalIdentity,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Generation, "Generation"),
                  STREV_JSON_FIELD(TMDBID, "TMDBID"),
                  STREV_JSON_FIELD(IMDBID, "IMDBID"),
                  STREV_JSON_FIELD(TVDBID, "TVDBID"),
                  STREV_JSON_FIELD(TVmazeID, "TVmazeID"),
                  STREV_JSON_FIELD(MALID, "MALID"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(Provenance, "Provenance"),
                  STREV_JSON_FIELD(Overrides, "Overrides"),
                  STREV_JSON_FIELD(Conflict, "Conflict"),
                  STREV_JSON_FIELD(Resolution, "Resolution"),
                  STREV_JSON_FIELD(Dependencies, "Dependencies"),
                  STREV_JSON_FIELD(ResolvedAt, "ResolvedAt"))

STREV_JSON_RECORD(ProviderAvailabilityEvidence,
                  STREV_JSON_FIELD(Provider, "Provider"),
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(Source, "Source"))

STREV_JSON_RECORD(ExternalIdentityCandidate,
                  STREV_JSON_FIELD(Provider, "Provider"),
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(OriginalTitle, "OriginalTitle"),
                  STREV_JSON_FIELD(Year, "Year"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(MediaType, "MediaType"),
                  STREV_JSON_FIELD(Overview, "Overview"),
                  STREV_JSON_FIELD(PosterURL, "PosterURL"),
                  STREV_JSON_FIELD(Similarity, "Similarity"),
                  STREV_JSON_FIELD(Directors, "Directors"),
                  STREV_JSON_FIELD(Cast, "Cast"),
                  STREV_JSON_FIELD(CastSource, "CastSource"),
                  STREV_JSON_FIELD(RuntimeMinutes, "RuntimeMinutes"),
                  STREV_JSON_FIELD(RuntimeKind, "RuntimeKind"),
                  STREV_JSON_FIELD(DetailsStatus, "DetailsStatus"))

// The lists are plain vectors, so the record form already writes [] for no directors or
// cast; the custom form only names the failure.
void MarshalJson(json::Writer& w, const ExternalIdentityCandidate& v) {
  json::Writer inner;
  json::EncodeRecord(inner, JsonRecordInfo(&v), &v);
  auto encoded = inner.Take();
  if (!encoded) {
    w.Fail(Wrap(encoded.error(), "api: marshal identity candidate"));
    w.Null();
    return;
  }
  w.Raw(*encoded);
}

Result<void> UnmarshalJson(const json::Value& j, ExternalIdentityCandidate& v) {
  return json::DecodeRecord(j, JsonRecordInfo(&v), &v);
}

bool IsManual(const FactProvenance& provenance) {
  return provenance == FactProvenanceManual || provenance == FactProvenanceManualEmpty;
}

std::string MissingRequirementError::Message() const {
  if (Requirement == RequirementKindProviderID) {
    return fmt::format("missing canonical {} provider ID", Provider.str());
  }
  return "missing canonical category";
}

std::string MissingRequirementMessage(const MissingRequirementError* missing) {
  if (missing == nullptr) return "missing canonical requirement";
  return missing->Message();
}

Error NewMissingRequirementError(MissingRequirementError missing) {
  std::string message = missing.Message();
  return Error::Typed(std::move(missing), std::move(message));
}

Result<CanonicalCategory> NormalizeCanonicalCategory(std::string_view category) {
  const std::string word = ToLower(TrimSpace(category));
  if (word == "movie" || word == "film") return CanonicalCategoryMovie;
  if (word == "tv" || word == "series" || word == "episode" || word == "television") return CanonicalCategoryTV;
  if (word == "unknown" || word.empty()) return CanonicalCategoryUnknown;
  return Error::New("unsupported canonical category");
}

Result<CanonicalCategory> ExternalIdentity::RequireCategory() const {
  auto category = NormalizeCanonicalCategory(Category.str());
  if (category && (*category == CanonicalCategoryMovie || *category == CanonicalCategoryTV)) return *category;
  return NewMissingRequirementError({RequirementKindCategory, IdentityProvider()});
}

int64_t ExternalIdentity::ProviderID(const IdentityProvider& provider) const {
  if (provider == IdentityProviderTMDB) return TMDBID;
  if (provider == IdentityProviderIMDB) return IMDBID;
  if (provider == IdentityProviderTVDB) return TVDBID;
  if (provider == IdentityProviderTVmaze) return TVmazeID;
  if (provider == IdentityProviderMAL) return MALID;
  return 0;
}

ExternalIdentity ExternalIdentity::WithProviderRetention(const ExternalIDOverrides& overrides) const {
  ExternalIdentity out = *this;
  auto retain = [](IdentityProvenance& provenance, const OverrideState& state, std::optional<bool> keep, int64_t id) {
    if (provenance == IdentityProvenanceExplicit || state == OverrideStateValue || state == OverrideStateClear) return;
    if (keep.value_or(false) && id > 0) {
      provenance = IdentityProvenanceRetained;
    } else if (provenance == IdentityProvenanceRetained) {
      provenance = IdentityProvenancePersisted;
    }
  };
  retain(out.Provenance.TMDB, out.Overrides.TMDB, overrides.KeepTMDB, out.TMDBID);
  retain(out.Provenance.IMDB, out.Overrides.IMDB, overrides.KeepIMDB, out.IMDBID);
  retain(out.Provenance.TVDB, out.Overrides.TVDB, overrides.KeepTVDB, out.TVDBID);
  retain(out.Provenance.TVmaze, out.Overrides.TVmaze, overrides.KeepTVmaze, out.TVmazeID);
  retain(out.Provenance.MAL, out.Overrides.MAL, overrides.KeepMAL, out.MALID);
  return out;
}

}  // namespace strev::api

namespace strev::api {

ExternalIdentityCandidate::ExternalIdentityCandidate(const ExternalIdentityCandidate&) = default;
ExternalIdentityCandidate::ExternalIdentityCandidate(ExternalIdentityCandidate&&) noexcept = default;
ExternalIdentityCandidate& ExternalIdentityCandidate::operator=(const ExternalIdentityCandidate&) = default;
ExternalIdentityCandidate& ExternalIdentityCandidate::operator=(ExternalIdentityCandidate&&) noexcept = default;
ExternalIdentityCandidate::~ExternalIdentityCandidate() = default;
bool operator==(const ExternalIdentityCandidate&, const ExternalIdentityCandidate&) = default;

ExternalIdentity::ExternalIdentity(const ExternalIdentity&) = default;
ExternalIdentity::ExternalIdentity(ExternalIdentity&&) noexcept = default;
ExternalIdentity& ExternalIdentity::operator=(const ExternalIdentity&) = default;
ExternalIdentity& ExternalIdentity::operator=(ExternalIdentity&&) noexcept = default;
ExternalIdentity::~ExternalIdentity() = default;
bool operator==(const ExternalIdentity&, const ExternalIdentity&) noexcept = default;

}  // namespace strev::api
