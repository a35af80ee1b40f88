// Provider metadata: what TMDB, IMDb, TheTVDB, TVmaze, AniList and the Blu-ray release
// catalogue site know about a release, filed per source and prepared generation, with the
// checks that decide whether a stored record belongs to the release at hand, the Blu-ray
// candidate choice, the provider search records and the display records of the web front end.
//
// Records are written in the fact JSON form (untagged: field names are the keys) unless a
// key is given. Texts are empty and integers 0 when a provider does not give the value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/identity.h"
#include "api/named_types.h"
#include "api/source_facts.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// How a preparation treats stored provider data: fetch again, load what is stored, or (the
// empty text) reuse what is stored when it is current.
STREV_API_CONSTANT(ExternalFreshness, ExternalFreshnessRefresh, "refresh");
STREV_API_CONSTANT(ExternalFreshness, ExternalFreshnessLoad, "load");

// True for "refresh".
bool RequiresRefresh(const ExternalFreshness& freshness);

// The version of the rules by which screenshots are imported from an earlier upload.
inline constexpr std::string_view kImportedScreenshotPolicyVersion = "imported-screenshot-reference-v1";

struct TMDBCompany {
  int64_t ID = 0;
  std::string Name;
  std::string LogoPath;
  std::string OriginCountry;
  friend bool operator==(const TMDBCompany&, const TMDBCompany&) = default;
};
STREV_JSON_DECLARE(TMDBCompany);

struct TMDBNetwork {
  int64_t ID = 0;
  std::string Name;
  std::string LogoPath;
  std::string OriginCountry;
  friend bool operator==(const TMDBNetwork&, const TMDBNetwork&) = default;
};
STREV_JSON_DECLARE(TMDBNetwork);

struct TMDBCountry {
  std::string ISO3166;
  std::string Name;
  friend bool operator==(const TMDBCountry&, const TMDBCountry&) = default;
};
STREV_JSON_DECLARE(TMDBCountry);

// Texts in one language.
struct TMDBLocalizedData {
  std::string Title;
  std::string Overview;
  std::string EpisodeTitle;
  std::string EpisodeOverview;
  std::string TrailerURL;
  std::string Genres;
  std::string ContentRating;
  std::string Poster;
  friend bool operator==(const TMDBLocalizedData&, const TMDBLocalizedData&) = default;
};
STREV_JSON_DECLARE(TMDBLocalizedData);

// A TMDB film or series record. Its JSON form writes LocalizedTitles as an object even when
// it is empty; an encoding failure reads "api: marshal TMDB metadata: <cause>".
struct TMDBMetadata {
  int64_t TMDBID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  std::string Category;
  std::string Title;
  std::string OriginalTitle;
  int64_t Year = 0;
  std::string ReleaseDate;
  std::string FirstAirDate;
  std::string LastAirDate;
  std::vector<std::string> OriginCountry;
  std::string OriginalLanguage;
  std::string Overview;
  std::string Poster;
  std::string TMDBPosterPath;
  std::string Logo;
  bool LogoLookupAttempted = false;
  std::string TMDBLogo;
  std::string Backdrop;
  std::string TMDBType;
  int64_t Runtime = 0;
  std::string Genres;
  std::string GenreIDs;
  std::vector<std::string> Creators;
  std::vector<std::string> Directors;
  std::vector<std::string> Cast;
  int64_t MALID = 0;
  bool Anime = false;
  std::string Demographic;
  std::string RetrievedAKA;
  std::string Keywords;
  std::map<std::string, std::string> LocalizedTitles;
  std::string YouTube;
  std::string Certification;
  std::vector<TMDBCompany> ProductionCompanies;
  std::vector<TMDBCountry> ProductionCountries;
  std::vector<TMDBNetwork> Networks;
  bool IMDbMismatch = false;
  int64_t MismatchedIMDbID = 0;
  std::map<std::string, TMDBLocalizedData> Localized;
  std::vector<std::string> SpokenLanguages;  // omitted when empty
  friend bool operator==(const TMDBMetadata&, const TMDBMetadata&) = default;
};
STREV_JSON_DECLARE(TMDBMetadata);
STREV_JSON_DECLARE_CUSTOM(TMDBMetadata);

struct IMDBPerson {
  std::string ID;
  std::string Name;
  friend bool operator==(const IMDBPerson&, const IMDBPerson&) = default;
};
STREV_JSON_DECLARE(IMDBPerson);

struct IMDBAKA {
  std::string Title;
  std::string Country;
  std::string Language;
  std::vector<std::string> Attributes;
  friend bool operator==(const IMDBAKA&, const IMDBAKA&) = default;
};
STREV_JSON_DECLARE(IMDBAKA);

struct IMDBEditionDetail {
  std::string DisplayName;
  int64_t Seconds = 0;
  int64_t Minutes = 0;
  std::vector<std::string> Attributes;
  friend bool operator==(const IMDBEditionDetail&, const IMDBEditionDetail&) = default;
};
STREV_JSON_DECLARE(IMDBEditionDetail);

struct IMDBReleaseDate {
  int64_t Year = 0;
  int64_t Month = 0;
  int64_t Day = 0;
  friend bool operator==(const IMDBReleaseDate&, const IMDBReleaseDate&) = default;
};
STREV_JSON_DECLARE(IMDBReleaseDate);

struct IMDBEpisode {
  std::string ID;
  std::string Title;
  int64_t ReleaseYear = 0;
  IMDBReleaseDate ReleaseDate;
  int64_t Season = 0;
  bool SeasonKnown = false;
  std::string EpisodeText;
  friend bool operator==(const IMDBEpisode&, const IMDBEpisode&) = default;
};
STREV_JSON_DECLARE(IMDBEpisode);

struct IMDBSeasonSummary {
  int64_t Season = 0;
  int64_t Year = 0;
  std::string YearRange;
  friend bool operator==(const IMDBSeasonSummary&, const IMDBSeasonSummary&) = default;
};
STREV_JSON_DECLARE(IMDBSeasonSummary);

struct IMDBMetadata {
  int64_t IMDBID = 0;
  std::string IMDbIDText;
  std::string IMDbURL;
  std::string Title;
  int64_t Year = 0;
  int64_t EndYear = 0;
  std::string AKA;
  std::string Type;
  std::string Plot;
  double Rating = 0;
  int64_t RatingCount = 0;
  std::string RatingText;
  int64_t RuntimeMinutes = 0;
  std::string RuntimeText;
  std::string Genres;
  std::string Country;
  std::string CountryList;
  std::string Cover;
  std::vector<IMDBPerson> Directors;
  std::vector<IMDBPerson> Creators;
  std::vector<IMDBPerson> Writers;
  std::vector<IMDBPerson> Stars;
  std::vector<std::string> Editions;
  std::map<std::string, IMDBEditionDetail> EditionDetails;
  std::vector<IMDBAKA> Akas;
  std::vector<IMDBEpisode> Episodes;
  std::vector<IMDBSeasonSummary> SeasonsSummary;
  std::vector<std::string> SoundMixes;
  int64_t TVYear = 0;
  std::string OriginalLanguage;
  std::vector<std::string> SpokenLanguages;  // omitted when empty
  friend bool operator==(const IMDBMetadata&, const IMDBMetadata&) = default;
};
STREV_JSON_DECLARE(IMDBMetadata);

// One of TheTVDB's links to another provider. State is "valid" for a usable link,
// "conflicting" when the linked id was dropped from the identity, and "unsupported" for an
// IMDb link that names a single episode.
struct TVDBRemoteLink {
  IdentityProvider Provider;
  int64_t ID = 0;
  std::string State;
  friend bool operator==(const TVDBRemoteLink&, const TVDBRemoteLink&) = default;
};
STREV_JSON_DECLARE(TVDBRemoteLink);

// Its JSON form writes Links as a list even when it is empty; an encoding failure reads
// "api: marshal TVDB remote links: <cause>".
struct TVDBRemoteLinks {
  MetadataEvidenceStatus Status;
  std::vector<TVDBRemoteLink> Links;
  friend bool operator==(const TVDBRemoteLinks&, const TVDBRemoteLinks&) = default;
};
STREV_JSON_DECLARE(TVDBRemoteLinks);
STREV_JSON_DECLARE_CUSTOM(TVDBRemoteLinks);

// How to tell same-named series apart.
struct TVDBNameDisambiguation {
  std::string CanonicalName;
  int64_t SeriesYear = 0;
  std::string Locale;
  int64_t SameNameSeries = 0;
  int64_t SameNameAndYearSeries = 0;
  bool IncludeYear = false;
  bool IncludeLocale = false;
  MetadataEvidenceStatus Status;
  std::string Source;
  friend bool operator==(const TVDBNameDisambiguation&, const TVDBNameDisambiguation&) = default;
};
STREV_JSON_DECLARE(TVDBNameDisambiguation);

struct TVDBEpisodeMetadata {
  int64_t ID = 0;
  int64_t SeasonNumber = 0;
  int64_t EpisodeNumber = 0;
  std::string EpisodeName;
  std::string EpisodeNameEnglish;
  std::string EpisodeOverview;
  std::string EpisodeOverviewEnglish;
  std::string EpisodeAired;
  std::string EpisodeImage;
  friend bool operator==(const TVDBEpisodeMetadata&, const TVDBEpisodeMetadata&) = default;
};
STREV_JSON_DECLARE(TVDBEpisodeMetadata);

struct TVDBMetadata {
  TVDBRemoteLinks RemoteLinks;
  int64_t TVDBID = 0;
  std::string Name;
  std::string NameEnglish;
  std::string Overview;
  std::string OverviewEnglish;
  std::string FirstAired;
  int64_t Year = 0;
  bool YearFromAlias = false;
  std::string YearSource;
  std::string YearConfidence;
  TVDBNameDisambiguation NameDisambiguation;
  std::string Type;
  std::string Status;
  std::string Network;
  std::string OriginalCountry;
  std::string OriginalLanguage;
  bool HasEnglish = false;
  std::string Genres;
  std::string Poster;
  std::string PosterThumbnail;
  bool PosterThumbnailLookupAttempted = false;
  std::vector<std::string> Aliases;
  int64_t EpisodeSeason = 0;
  bool EpisodeSeasonKnown = false;
  int64_t EpisodeNumber = 0;
  std::string EpisodeName;
  std::string EpisodeNameEnglish;
  std::string EpisodeOverview;
  std::string EpisodeOverviewEnglish;
  std::string EpisodeAired;
  std::string EpisodeImage;
  std::vector<TVDBEpisodeMetadata> Episodes;
  friend bool operator==(const TVDBMetadata&, const TVDBMetadata&) = default;
};
STREV_JSON_DECLARE(TVDBMetadata);

struct TVmazeMetadata {
  int64_t TVmazeID = 0;
  std::string Name;
  std::string Premiered;
  std::string Ended;
  std::string Summary;
  std::string Status;
  std::string Type;
  std::string Language;
  std::string Genres;
  int64_t Runtime = 0;
  int64_t AverageRuntime = 0;
  double Rating = 0;
  int64_t Weight = 0;
  std::string OfficialSite;
  std::string Country;
  std::string Network;
  std::string NetworkCountry;
  std::string NetworkLogo;
  std::string WebChannel;
  std::string WebCountry;
  std::string WebLogo;
  std::string Poster;
  std::string PosterMedium;
  std::string Backdrop;
  std::string BackdropMedium;
  bool BackdropLookupAttempted = false;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  friend bool operator==(const TVmazeMetadata&, const TVmazeMetadata&) = default;
};
STREV_JSON_DECLARE(TVmazeMetadata);

struct AniListTag {
  std::string Name;
  int64_t Rank = 0;
  std::string Category;
  bool IsAdult = false;
  bool IsGeneralSpoiler = false;
  bool IsMediaSpoiler = false;
  friend bool operator==(const AniListTag&, const AniListTag&) = default;
};
STREV_JSON_DECLARE(AniListTag);

struct AniListStudio {
  int64_t ID = 0;
  std::string Name;
  std::string SiteURL;
  friend bool operator==(const AniListStudio&, const AniListStudio&) = default;
};
STREV_JSON_DECLARE(AniListStudio);

struct AniListTrailer {
  std::string ID;
  std::string Site;
  std::string Thumbnail;
  friend bool operator==(const AniListTrailer&, const AniListTrailer&) = default;
};
STREV_JSON_DECLARE(AniListTrailer);

// As AniList gives them.
struct AniListAiringEpisode {
  int64_t AiringAt = 0;
  int64_t TimeUntilAiring = 0;
  int64_t Episode = 0;
  friend bool operator==(const AniListAiringEpisode&, const AniListAiringEpisode&) = default;
};
STREV_JSON_DECLARE(AniListAiringEpisode);

struct AniListExternalLink {
  std::string Site;
  std::string URL;
  std::string Type;
  std::string Language;
  friend bool operator==(const AniListExternalLink&, const AniListExternalLink&) = default;
};
STREV_JSON_DECLARE(AniListExternalLink);

struct AniListMetadata {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  AniListMetadata() = default;
  AniListMetadata(const AniListMetadata&);
  AniListMetadata(AniListMetadata&&) noexcept;
  AniListMetadata& operator=(const AniListMetadata&);
  AniListMetadata& operator=(AniListMetadata&&) noexcept;
  ~AniListMetadata();

  int64_t AniListID = 0;
  int64_t MALID = 0;
  std::string SiteURL;
  std::string TitleRomaji;
  std::string TitleEnglish;
  std::string TitleNative;
  std::string TitleUserPreferred;
  std::string Description;
  std::string Format;
  std::string Status;
  std::string StartDate;
  std::string EndDate;
  std::string Season;
  int64_t SeasonYear = 0;
  int64_t Episodes = 0;
  int64_t Duration = 0;
  std::string CountryOfOrigin;
  std::string Source;
  std::string CoverExtraLarge;
  std::string CoverLarge;
  std::string CoverMedium;
  std::string CoverColor;
  std::string BannerImage;
  std::vector<std::string> Genres;
  std::vector<std::string> Synonyms;
  int64_t AverageScore = 0;
  int64_t MeanScore = 0;
  int64_t Popularity = 0;
  int64_t Favourites = 0;
  bool IsAdult = false;
  std::vector<AniListTag> Tags;
  std::vector<AniListStudio> Studios;
  AniListTrailer Trailer;
  AniListAiringEpisode NextAiringEpisode;
  std::vector<AniListExternalLink> ExternalLinks;
  friend bool operator==(const AniListMetadata&, const AniListMetadata&);
};
STREV_JSON_DECLARE(AniListMetadata);

struct BlurayVideoSpec {
  std::string Codec;
  std::string Resolution;
  friend bool operator==(const BlurayVideoSpec&, const BlurayVideoSpec&) = default;
};
STREV_JSON_DECLARE(BlurayVideoSpec);

struct BlurayDiscSpec {
  std::string Type;
  int64_t Count = 0;
  std::string Format;
  friend bool operator==(const BlurayDiscSpec&, const BlurayDiscSpec&) = default;
};
STREV_JSON_DECLARE(BlurayDiscSpec);

struct BlurayPlaybackSpec {
  std::string Region;
  std::string RegionNotes;
  friend bool operator==(const BlurayPlaybackSpec&, const BlurayPlaybackSpec&) = default;
};
STREV_JSON_DECLARE(BlurayPlaybackSpec);

struct BluraySpecs {
  BlurayVideoSpec Video;
  std::vector<std::string> Audio;
  std::vector<std::string> Subtitles;
  BlurayDiscSpec Discs;
  BlurayPlaybackSpec Playback;
  friend bool operator==(const BluraySpecs&, const BluraySpecs&) = default;
};
STREV_JSON_DECLARE(BluraySpecs);

struct BlurayImage {
  std::string Kind;
  std::string URL;
  std::string PreviewURL;
  friend bool operator==(const BlurayImage&, const BlurayImage&) = default;
};
STREV_JSON_DECLARE(BlurayImage);

struct BlurayReleaseCandidate {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  BlurayReleaseCandidate() = default;
  BlurayReleaseCandidate(const BlurayReleaseCandidate&);
  BlurayReleaseCandidate(BlurayReleaseCandidate&&) noexcept;
  BlurayReleaseCandidate& operator=(const BlurayReleaseCandidate&);
  BlurayReleaseCandidate& operator=(BlurayReleaseCandidate&&) noexcept;
  ~BlurayReleaseCandidate();

  std::string ReleaseDate;
  std::string ReleaseID;
  std::string ProductID;
  std::string MovieTitle;
  std::string MovieYear;
  std::string Title;
  std::string URL;
  std::string Price;
  std::string Publisher;
  std::string Country;
  std::string Region;
  std::string DetailsStatus;
  std::string DetailsIdentityVersion;  // omitted when empty
  double Score = 0;
  // This is the selected release.
  bool Accepted = false;
  std::vector<std::string> Warnings;
  std::vector<std::string> MatchNotes;
  BluraySpecs Specs;
  std::vector<BlurayImage> CoverImages;
  bool GenericDisc = false;
  bool SpecsMissing = false;
  friend bool operator==(const BlurayReleaseCandidate&, const BlurayReleaseCandidate&);
};
STREV_JSON_DECLARE(BlurayReleaseCandidate);

// A search of the Blu-ray release catalogue site.
struct BlurayMetadata {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  BlurayMetadata() = default;
  BlurayMetadata(const BlurayMetadata&);
  BlurayMetadata(BlurayMetadata&&) noexcept;
  BlurayMetadata& operator=(const BlurayMetadata&);
  BlurayMetadata& operator=(BlurayMetadata&&) noexcept;
  ~BlurayMetadata();

  std::string SourcePath;
  std::string Country;
  int64_t IMDBID = 0;
  std::string SearchURL;
  std::string SelectedReleaseID;
  std::string SelectedURL;
  bool AutoSelected = false;
  std::string SelectionReason;
  double BestScore = 0;
  double Threshold = 0;
  std::vector<BlurayReleaseCandidate> Candidates;
  Time UpdatedAt;

  // The first candidate whose trimmed ReleaseID equals the trimmed id without regard to
  // case; null for a blank id or no match. Valid until Candidates changes.
  const BlurayReleaseCandidate* CandidateByID(std::string_view release_id) const;
  // CandidateByID of SelectedReleaseID.
  const BlurayReleaseCandidate* SelectedCandidate() const;
  // Selects the candidate CandidateByID finds: stores its trimmed ReleaseID and URL, the
  // flag and the trimmed reason, and marks it (and any candidate with the same id) alone as
  // accepted. Changes nothing and returns false when no candidate matches.
  bool SelectCandidate(std::string_view release_id, bool automatic, std::string_view reason);
  friend bool operator==(const BlurayMetadata&, const BlurayMetadata&);
};
STREV_JSON_DECLARE(BlurayMetadata);

// A preparation control: fetch catalogue details for one release or for all candidates.
struct BlurayDetailRequest {
  std::string ReleaseID;
  bool All = false;
  friend bool operator==(const BlurayDetailRequest&, const BlurayDetailRequest&) = default;
};
STREV_JSON_DECLARE(BlurayDetailRequest);

struct ImportedScreenshotReference {
  std::string RawURL;
  friend bool operator==(const ImportedScreenshotReference&, const ImportedScreenshotReference&) = default;
};
STREV_JSON_DECLARE(ImportedScreenshotReference);

// Screenshots found in an earlier upload's description on a tracker.
struct ImportedScreenshotEvidence {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  ImportedScreenshotEvidence() = default;
  ImportedScreenshotEvidence(const ImportedScreenshotEvidence&);
  ImportedScreenshotEvidence(ImportedScreenshotEvidence&&) noexcept;
  ImportedScreenshotEvidence& operator=(const ImportedScreenshotEvidence&);
  ImportedScreenshotEvidence& operator=(ImportedScreenshotEvidence&&) noexcept;
  ~ImportedScreenshotEvidence();

  std::string Tracker;
  std::string TrackerID;
  std::string InfoHash;
  std::string SourceFingerprint;
  // Must be kImportedScreenshotPolicyVersion to be current.
  std::string PolicyVersion;
  WorkflowFingerprint DescriptionFingerprint;
  std::vector<ImportedScreenshotReference> References;

  ImportedScreenshotEvidence Clone() const { return *this; }
  friend bool operator==(const ImportedScreenshotEvidence&, const ImportedScreenshotEvidence&);
};
STREV_JSON_DECLARE(ImportedScreenshotEvidence);

// Provider records gathered for one source and generation.
struct SourceScopedMetadata {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  SourceScopedMetadata() = default;
  SourceScopedMetadata(const SourceScopedMetadata&);
  SourceScopedMetadata(SourceScopedMetadata&&) noexcept;
  SourceScopedMetadata& operator=(const SourceScopedMetadata&);
  SourceScopedMetadata& operator=(SourceScopedMetadata&&) noexcept;
  ~SourceScopedMetadata();

  // Absent when no search ran, present and empty when one found nothing; omitted when empty.
  std::optional<std::vector<ExternalIdentityCandidate>> IdentityCandidates;
  std::optional<api::ImportedScreenshotEvidence> ImportedScreenshotEvidence;  // omitted when absent
  std::string SourcePath;
  PreparedGeneration Generation = 0;
  std::optional<TMDBMetadata> TMDB;
  std::optional<IMDBMetadata> IMDB;
  std::optional<TVDBMetadata> TVDB;
  std::optional<TVmazeMetadata> TVmaze;
  std::optional<AniListMetadata> AniList;
  std::optional<BlurayMetadata> Bluray;
  std::vector<ProviderAvailabilityEvidence> ProviderAvailability;
  Time UpdatedAt;

  // True when these records belong to `source_path` and to the identity's generation: the
  // identity's and these records' SourcePath both name the path (trimmed, without regard to
  // case) and the generations are equal. A record whose path is blank belongs to no source.
  bool IsCurrentFor(std::string_view source_path, const ExternalIdentity& identity) const;
  // True when both paths name the source as for IsCurrentFor (generations are not compared),
  // the identity's TVDB id is above 0 and is the TheTVDB record's, and that record has an
  // English or original name.
  bool TVDBNamingAvailable(std::string_view source_path, const ExternalIdentity& identity) const;
  friend bool operator==(const SourceScopedMetadata&, const SourceScopedMetadata&);
};
STREV_JSON_DECLARE(SourceScopedMetadata);

// A stored path names the wanted path when both, trimmed, are equal without regard to letter
// case; a blank path names nothing.
bool sourceScopedPathMatches(std::string_view stored, std::string_view wanted);

// The web API's provider search.
struct ProviderSearchRequest {
  std::string Query;
  CanonicalCategory Category;
  friend bool operator==(const ProviderSearchRequest&, const ProviderSearchRequest&) = default;
};
STREV_JSON_DECLARE(ProviderSearchRequest);

struct ProviderCandidateResult {
  IdentityProvider Provider;
  std::string Query;
  int64_t Year = 0;
  CanonicalCategory Category;
  MetadataEvidenceStatus Status;
  bool SearchFailed = false;
  // Filters applied.
  std::map<std::string, std::string> Filters;
  std::vector<ExternalIdentityCandidate> Candidates;
  friend bool operator==(const ProviderCandidateResult&, const ProviderCandidateResult&) = default;
};
STREV_JSON_DECLARE(ProviderCandidateResult);

struct ProviderSearchResult {
  std::string Query;
  CanonicalCategory Category;
  std::vector<ProviderCandidateResult> Providers;
  friend bool operator==(const ProviderSearchResult&, const ProviderSearchResult&) = default;
};
STREV_JSON_DECLARE(ProviderSearchResult);

struct ProviderDisplaySummary {
  std::string Title;
  std::string OriginalTitle;
  int64_t Year = 0;
  std::string Overview;
  std::string PosterURL;
  std::string BackdropURL;
  std::string Category;
  std::string Date;
  std::string EndDate;
  std::string OriginalLanguage;
  std::string MediaType;
  int64_t RuntimeMinutes = 0;
  std::string Genres;
  std::string Keywords;
  std::string TrailerURL;
  double Rating = 0;
  int64_t RatingCount = 0;
  std::string Country;
  friend bool operator==(const ProviderDisplaySummary&, const ProviderDisplaySummary&) = default;
};
STREV_JSON_DECLARE(ProviderDisplaySummary);

// Each member is omitted when absent.
struct ProviderDisplayDetails {
  std::optional<TMDBMetadata> TMDB;
  std::optional<IMDBMetadata> IMDB;
  std::optional<TVDBMetadata> TVDB;
  std::optional<TVmazeMetadata> TVmaze;
  std::optional<AniListMetadata> AniList;
  friend bool operator==(const ProviderDisplayDetails&, const ProviderDisplayDetails&) = default;
};
STREV_JSON_DECLARE(ProviderDisplayDetails);

struct ProviderDisplay {
  IdentityProvider Provider;
  int64_t ID = 0;
  std::string DisplayID;
  std::string URL;
  IdentityProvenance Provenance;
  bool SummaryAvailable = false;
  ProviderDisplaySummary Summary;
  ProviderDisplayDetails Details;
  friend bool operator==(const ProviderDisplay&, const ProviderDisplay&) = default;
};
STREV_JSON_DECLARE(ProviderDisplay);

// An earlier upload of the source on a tracker, as the web UI shows it.
struct TrackerPreview {
  std::string Tracker;
  std::string TrackerID;
  std::string TorrentURL;
  std::string InfoHash;
  int64_t TMDBID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  int64_t MALID = 0;
  std::string Category;
  std::string Description;
  std::string DescriptionHTML;
  std::vector<std::string> ImageURLs;
  std::map<std::string, std::string> ImagePreviews;
  std::string Filename;
  bool Matched = false;
  std::string UpdatedAt;
  friend bool operator==(const TrackerPreview&, const TrackerPreview&) = default;
};
STREV_JSON_DECLARE(TrackerPreview);

// What the web front end shows for a prepared release.
struct PreparedReleaseDisplay {
  bool TVDBNamingAvailable = false;         // omitted when false
  bool CanKeepFolder = false;               // omitted when false
  std::vector<HDRAnalysisTarget> HDRTargets;  // "hdrTargets", omitted when empty
  bool Commentary = false;                  // omitted when false
  std::string ReleaseName;
  std::vector<ProviderDisplay> Providers;
  std::vector<TrackerPreview> TrackerData;
  std::string DudivEdodHTML;  // omitted when empty
  friend bool operator==(const PreparedReleaseDisplay&, const PreparedReleaseDisplay&) = default;
};
STREV_JSON_DECLARE(PreparedReleaseDisplay);

}  // namespace strev::api
