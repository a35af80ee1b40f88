// External identity: which film or series a release is, by its ids at TMDB, IMDb, TheTVDB,
// TVmaze and MyAnimeList, its canonical category, and where each id came from.
//
// The records are written in the fact JSON form: untagged, field names are the keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/named_types.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

struct ExternalIDOverrides;  // api/corrections.h

STREV_API_CONSTANT(IdentityProvider, IdentityProviderTMDB, "tmdb");
STREV_API_CONSTANT(IdentityProvider, IdentityProviderIMDB, "imdb");
STREV_API_CONSTANT(IdentityProvider, IdentityProviderTVDB, "tvdb");
STREV_API_CONSTANT(IdentityProvider, IdentityProviderTVmaze, "tvmaze");
STREV_API_CONSTANT(IdentityProvider, IdentityProviderMAL, "mal");

// Lower case; the stored upper-case `Category` of the repositories is a different type.
STREV_API_CONSTANT(CanonicalCategory, CanonicalCategoryMovie, "movie");
STREV_API_CONSTANT(CanonicalCategory, CanonicalCategoryTV, "tv");
STREV_API_CONSTANT(CanonicalCategory, CanonicalCategoryUnknown, "unknown");

// Where an id or the category came from. A media-library manager that supplied an id is
// named by itself ("sonarr", "radarr"); "arr" stands for one that gave none.
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceUnknown, "unknown");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceExplicit, "explicit");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceRetained, "retained");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenancePersisted, "persisted");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceTracker, "tracker");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceDudivEdod, "dudivedod");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceScene, "scene");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenancePrepared, "prepared");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceArr, "arr");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceProvider, "provider");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceTMDBSearch, "tmdb_search");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceIMDBSearch, "imdb_search");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceStoredIdentity, "stored_identity");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceLegacyIdentityEvidence, "legacy_identity_evidence");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceStoredProviderMetadata, "stored_provider_metadata");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceProviderCandidate, "provider_candidate");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceProviderMetadataCandidate, "provider_metadata_candidate");
STREV_API_CONSTANT(IdentityProvenance, IdentityProvenanceLegacy, "legacy");

// What the user's override does to one value.
STREV_API_CONSTANT(OverrideState, OverrideStateUnset, "unset");
STREV_API_CONSTANT(OverrideState, OverrideStateValue, "value");
STREV_API_CONSTANT(OverrideState, OverrideStateClear, "clear");

// Where a fact of the prepared release came from; "automatic" is the default.
STREV_API_CONSTANT(FactProvenance, FactProvenanceAutomatic, "automatic");
STREV_API_CONSTANT(FactProvenance, FactProvenanceManual, "manual");
STREV_API_CONSTANT(FactProvenance, FactProvenanceManualEmpty, "manual_empty");

// True for "manual" and "manual_empty".
bool IsManual(const FactProvenance& provenance);

STREV_API_CONSTANT(RequirementKind, RequirementKindCategory, "category");
STREV_API_CONSTANT(RequirementKind, RequirementKindProviderID, "provider_id");

// "not_found": the provider was asked and has no entry. Other values are chosen by the
// services that write them and carried unchanged.
STREV_API_CONSTANT(ProviderAvailabilityStatus, ProviderAvailabilityNotFound, "not_found");

// The version of the identity contract; a stored identity with another one is not reused.
inline constexpr std::string_view kExternalIdentityContractVersion = "external-identity-v16-tmdb-spoken-languages";

struct IdentityProvenanceSet {
  IdentityProvenance TMDB;
  IdentityProvenance IMDB;
  IdentityProvenance TVDB;
  IdentityProvenance TVmaze;
  IdentityProvenance MAL;
  IdentityProvenance Category;
  friend bool operator==(const IdentityProvenanceSet&, const IdentityProvenanceSet&) = default;
};
STREV_JSON_DECLARE(IdentityProvenanceSet);

struct IdentityOverrideState {
  OverrideState TMDB;
  OverrideState IMDB;
  OverrideState TVDB;
  OverrideState TVmaze;
  OverrideState MAL;
  OverrideState Category;
  friend bool operator==(const IdentityOverrideState&, const IdentityOverrideState&) = default;
};
STREV_JSON_DECLARE(IdentityOverrideState);

// What an identity was resolved from. A stored identity is reused only when all three match.
struct IdentityResolutionKey {
  std::string SourceFingerprint;
  std::string IntentFingerprint;
  std::string ContractVersion;
  friend bool operator==(const IdentityResolutionKey&, const IdentityResolutionKey&) = default;
};
STREV_JSON_DECLARE(IdentityResolutionKey);

// One provider id (`ID`) and the other ids it was derived from (0 when not used).
struct IdentityDependency {
  int64_t ID = 0;
  int64_t TMDBID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  int64_t TVmazeID = 0;
  int64_t MALID = 0;
  friend bool operator==(const IdentityDependency&, const IdentityDependency&) = default;
};
STREV_JSON_DECLARE(IdentityDependency);

struct IdentityDependencySet {
  IdentityDependency TMDB;
  IdentityDependency IMDB;
  IdentityDependency TVDB;
  IdentityDependency TVmaze;
  IdentityDependency MAL;
  friend bool operator==(const IdentityDependencySet&, const IdentityDependencySet&) = default;
};
STREV_JSON_DECLARE(IdentityDependencySet);

// The resolved provider identity of one prepared generation. Ids are 0 when none.
struct ExternalIdentity {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  ExternalIdentity() = default;
  ExternalIdentity(const ExternalIdentity&);
  ExternalIdentity(ExternalIdentity&&) noexcept;
  ExternalIdentity& operator=(const ExternalIdentity&);
  ExternalIdentity& operator=(ExternalIdentity&&) noexcept;
  ~ExternalIdentity();

  std::string SourcePath;
  PreparedGeneration Generation = 0;
  int64_t TMDBID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  int64_t TVmazeID = 0;
  int64_t MALID = 0;
  CanonicalCategory Category;
  IdentityProvenanceSet Provenance;
  IdentityOverrideState Overrides;
  IdentityConflictStatus Conflict;
  IdentityResolutionKey Resolution;
  IdentityDependencySet Dependencies;
  Time ResolvedAt;

  // The normalised category when it is "movie" or "tv"; otherwise a MissingRequirementError
  // of requirement "category" (the category to use then is "unknown"). Trackers call this
  // before mapping the category onto their own.
  Result<CanonicalCategory> RequireCategory() const;

  // The id of the provider named by the exact lower-case word; 0 for any other word.
  int64_t ProviderID(const IdentityProvider& provider) const;

  // A copy whose provenances follow the user's keep flags: for TMDB, IMDb, TVDB, TVmaze and
  // MAL in turn, a provider the user set explicitly (provenance "explicit", override state
  // "value" or "clear") is left alone; a present, true keep flag with an id above 0 makes the
  // provenance "retained"; otherwise "retained" becomes "persisted". Ids and the category are
  // never changed.
  ExternalIdentity WithProviderRetention(const ExternalIDOverrides& overrides) const;

  friend bool operator==(const ExternalIdentity&, const ExternalIdentity&) noexcept;
};
STREV_JSON_DECLARE(ExternalIdentity);

// Whether one provider has an entry for the release.
struct ProviderAvailabilityEvidence {
  IdentityProvider Provider;
  ProviderAvailabilityStatus Status;
  // What was asked; the entry counts only when this is not blank.
  std::string Source;
  friend bool operator==(const ProviderAvailabilityEvidence&, const ProviderAvailabilityEvidence&) = default;
};
STREV_JSON_DECLARE(ProviderAvailabilityEvidence);

// A provider search hit offered to the user. Its JSON form writes `Directors` and `Cast` as
// lists even when they are empty; an encoding failure reads
// "api: marshal identity candidate: <cause>".
struct ExternalIdentityCandidate {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  ExternalIdentityCandidate() = default;
  ExternalIdentityCandidate(const ExternalIdentityCandidate&);
  ExternalIdentityCandidate(ExternalIdentityCandidate&&) noexcept;
  ExternalIdentityCandidate& operator=(const ExternalIdentityCandidate&);
  ExternalIdentityCandidate& operator=(ExternalIdentityCandidate&&) noexcept;
  ~ExternalIdentityCandidate();

  IdentityProvider Provider;
  int64_t ID = 0;
  std::string Title;
  std::string OriginalTitle;
  int64_t Year = 0;
  CanonicalCategory Category;
  std::string MediaType;
  std::string Overview;
  std::string PosterURL;
  double Similarity = 0;
  std::vector<std::string> Directors;
  std::vector<std::string> Cast;
  std::string CastSource;
  int64_t RuntimeMinutes = 0;
  std::string RuntimeKind;
  MetadataEvidenceStatus DetailsStatus;
  friend bool operator==(const ExternalIdentityCandidate&, const ExternalIdentityCandidate&);
};
STREV_JSON_DECLARE(ExternalIdentityCandidate);
STREV_JSON_DECLARE_CUSTOM(ExternalIdentityCandidate);

// A canonical requirement that an upload cannot do without: the category, or one
// provider's id. Carried as the payload of the error made by NewMissingRequirementError, so
// callers find it with `err.As<MissingRequirementError>()`.
struct MissingRequirementError {
  RequirementKind Requirement;
  IdentityProvider Provider;

  // "missing canonical <provider> provider ID" for "provider_id", else
  // "missing canonical category".
  std::string Message() const;
  friend bool operator==(const MissingRequirementError&, const MissingRequirementError&) = default;
};

// The message of a possibly absent requirement error: "missing canonical requirement" when
// absent.
std::string MissingRequirementMessage(const MissingRequirementError* missing);

// An error carrying `missing` as its payload, with its message.
Error NewMissingRequirementError(MissingRequirementError missing);

// Trimmed and lower-cased: "movie"/"film" give "movie"; "tv"/"series"/"episode"/"television"
// give "tv"; "unknown" and the empty text give "unknown". Any other word fails with
// "unsupported canonical category"; the category to use then is "unknown".
Result<CanonicalCategory> NormalizeCanonicalCategory(std::string_view category);

}  // namespace strev::api
