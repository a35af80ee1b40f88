#include "api/provider_metadata.h"

#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(TMDBCompany,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Name, "Name"),
                  STREV_JSON_FIELD(LogoPath, "LogoPath"),
                  STREV_JSON_FIELD(OriginCountry, "OriginCountry"))

STREV_JSON_RECORD(TMDBNetwork,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Name, "Name"),
                  STREV_JSON_FIELD(LogoPath, "LogoPath"),
                  STREV_JSON_FIELD(OriginCountry, "OriginCountry"))

STREV_JSON_RECORD(TMDBCountry,
                  STREV_JSON_FIELD(ISO3166, "ISO3166"),
                  STREV_JSON_FIELD(Name, "Name"))

STREV_JSON_RECORD(TMDBLocalizedData,
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(Overview, "Overview"),
                  STREV_JSON_FIELD(EpisodeTitle, "EpisodeTitle"),
                  STREV_JSON_FIELD(EpisodeOverview, "EpisodeOverview"),
                  STREV_JSON_FIELD(TrailerURL, "TrailerURL"),
                  STREV_JSON_FIELD(Genres, "Genres"),
                  STREV_JSON_FIELD(ContentRating, "ContentRating"),
                  STREV_JSON_FIELD(Poster, "Poster"))

STREV_JSON_RECORD(TMDBMetadata,
                  STREV_JSON_FIELD(TMDBID, "TMDBID"),
                  STREV_JSON_FIELD(IMDBID, "IMDBID"),
                  STREV_JSON_FIELD(TVDBID, "TVDBID"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(OriginalTitle, "OriginalTitle"),
                  STREV_JSON_FIELD(Year, "Year"),
                  STREV_JSON_FIELD(ReleaseDate, "ReleaseDate"),
                  STREV_JSON_FIELD(FirstAirDate, "FirstAirDate"),
                  STREV_JSON_FIELD(LastAirDate, "LastAirDate"),
                  STREV_JSON_FIELD(OriginCountry, "OriginCountry"),
                  STREV_JSON_FIELD(OriginalLanguage, "OriginalLanguage"),
                  STREV_JSON_FIELD(Overview, "Overview"),
                  STREV_JSON_FIELD(Poster, "Poster"),
                  STREV_JSON_FIELD(TMDBPosterPath, "TMDBPosterPath"),
                  STREV_JSON_FIELD(Logo, "Logo"),
                  STREV_JSON_FIELD(LogoLookupAttempted, "LogoLookupAttempted"),
                  STREV_JSON_FIELD(TMDBLogo, "TMDBLogo"),
                  STREV_JSON_FIELD(Backdrop, "Backdrop"),
                  STREV_JSON_FIELD(TMDBType, "TMDBType"),
                  STREV_JSON_FIELD(Runtime, "Runtime"),
                  STREV_JSON_FIELD(Genres, "Genres"),
                  STREV_JSON_FIELD(GenreIDs, "GenreIDs"),
                  STREV_JSON_FIELD(Creators, "Creators"),
                  STREV_JSON_FIELD(Directors, "Directors"),
                  STREV_JSON_FIELD(Cast, "Cast"),
                  STREV_JSON_FIELD(MALID, "MALID"),
                  STREV_JSON_FIELD(Anime, "Anime"),
                  STREV_JSON_FIELD(Demographic, "Demographic"),
                  STREV_JSON_FIELD(RetrievedAKA, "RetrievedAKA"),
                  STREV_JSON_FIELD(Keywords, "Keywords"),
                  STREV_JSON_FIELD(LocalizedTitles, "LocalizedTitles"),
                  STREV_JSON_FIELD(YouTube, "YouTube"),
                  STREV_JSON_FIELD(Certification, "Certification"),
                  STREV_JSON_FIELD(ProductionCompanies, "ProductionCompanies"),
                  STREV_JSON_FIELD(ProductionCountries, "ProductionCountries"),
                  STREV_JSON_FIELD(Networks, "Networks"),
                  STREV_JSON_FIELD(IMDbMismatch, "IMDbMismatch"),
                  STREV_JSON_FIELD(MismatchedIMDbID, "MismatchedIMDbID"),
                  STREV_JSON_FIELD(Localized, "Localized"),
                  STREV_JSON_FIELD(SpokenLanguages, "SpokenLanguages", json::kOmitEmpty))

STREV_JSON_RECORD(IMDBPerson,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Name, "Name"))

STREV_JSON_RECORD(IMDBAKA,
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(Country, "Country"),
                  STREV_JSON_FIELD(Language, "Language"),
                  STREV_JSON_FIELD(Attributes, "Attributes"))

STREV_JSON_RECORD(IMDBEditionDetail,
                  STREV_JSON_FIELD(DisplayName, "DisplayName"),
                  STREV_JSON_FIELD(Seconds, "Seconds"),
                  STREV_JSON_FIELD(Minutes, "Minutes"),
                  STREV_JSON_FIELD(Attributes, "Attributes"))

STREV_JSON_RECORD(IMDBReleaseDate,
                  STREV_JSON_FIELD(Year, "Year"),
                  STREV_JSON_FIELD(Month, "Month"),
                  STREV_JSON_FIELD(Day, "Day"))

STREV_JSON_RECORD(IMDBEpisode,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(ReleaseYear, "ReleaseYear"),
                  STREV_JSON_FIELD(ReleaseDate, "ReleaseDate"),
                  STREV_JSON_FIELD(Season, "Season"),
                  STREV_JSON_FIELD(SeasonKnown, "SeasonKnown"),
                  STREV_JSON_FIELD(EpisodeText, "EpisodeText"))

STREV_JSON_RECORD(IMDBSeasonSummary,
                  STREV_JSON_FIELD(Season, "Season"),
                  STREV_JSON_FIELD(Year, "Year"),
                  STREV_JSON_FIELD(YearRange, "YearRange"))

STREV_JSON_RECORD(IMDBMetadata,
                  STREV_JSON_FIELD(IMDBID, "IMDBID"),
                  STREV_JSON_FIELD(IMDbIDText, "IMDbIDText"),
                  STREV_JSON_FIELD(IMDbURL, "IMDbURL"),
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(Year, "Year"),
                  STREV_JSON_FIELD(EndYear, "EndYear"),
                  STREV_JSON_FIELD(AKA, "AKA"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Plot, "Plot"),
                  STREV_JSON_FIELD(Rating, "Rating"),
                  STREV_JSON_FIELD(RatingCount, "RatingCount"),
                  STREV_JSON_FIELD(RatingText, "RatingText"),
                  STREV_JSON_FIELD(RuntimeMinutes, "RuntimeMinutes"),
                  STREV_JSON_FIELD(RuntimeText, "RuntimeText"),
                  STREV_JSON_FIELD(Genres, "Genres"),
                  STREV_JSON_FIELD(Country, "Country"),
                  STREV_JSON_FIELD(CountryList, "CountryList"),
                  STREV_JSON_FIELD(Cover, "Cover"),
                  STREV_JSON_FIELD(Directors, "Directors"),
                  STREV_JSON_FIELD(Creators, "Creators"),
                  STREV_JSON_FIELD(Writers, "Writers"),
                  STREV_JSON_FIELD(Stars, "Stars"),
                  STREV_JSON_FIELD(Editions, "Editions"),
                  STREV_JSON_FIELD(EditionDetails, "EditionDetails"),
                  STREV_JSON_FIELD(Akas, "Akas"),
                  STREV_JSON_FIELD(Episodes, "Episodes"),
                  STREV_JSON_FIELD(SeasonsSummary, "SeasonsSummary"),
                  STREV_JSON_FIELD(SoundMixes, "SoundMixes"),
                  STREV_JSON_FIELD(TVYear, "TVYear"),
                  STREV_JSON_FIELD(OriginalLanguage, "OriginalLanguage"),
                  STREV_JSON_FIELD(SpokenLanguages, "SpokenLanguages", json::kOmitEmpty))

STREV_JSON_RECORD(TVDBRemoteLink,
                  STREV_JSON_FIELD(Provider, "Provider"),
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(State, "State"))

STREV_JSON_RECORD(TVDBRemoteLinks,
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(Links, "Links"))

STREV_JSON_RECORD(TVDBNameDisambiguation,
                  STREV_JSON_FIELD(CanonicalName, "CanonicalName"),
                  STREV_JSON_FIELD(SeriesYear, "SeriesYear"),
                  STREV_JSON_FIELD(Locale, "Locale"),
                  STREV_JSON_FIELD(SameNameSeries, "SameNameSeries"),
                  STREV_JSON_FIELD(SameNameAndYearSeries, "SameNameAndYearSeries"),
                  STREV_JSON_FIELD(IncludeYear, "IncludeYear"),
                  STREV_JSON_FIELD(IncludeLocale, "IncludeLocale"),
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(Source, "Source"))

STREV_JSON_RECORD(TVDBEpisodeMetadata,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(SeasonNumber, "SeasonNumber"),
                  STREV_JSON_FIELD(EpisodeNumber, "EpisodeNumber"),
                  STREV_JSON_FIELD(EpisodeName, "EpisodeName"),
                  STREV_JSON_FIELD(EpisodeNameEnglish, "EpisodeNameEnglish"),
                  STREV_JSON_FIELD(EpisodeOverview, "EpisodeOverview"),
                  STREV_JSON_FIELD(EpisodeOverviewEnglish, "EpisodeOverviewEnglish"),
                  STREV_JSON_FIELD(EpisodeAired, "EpisodeAired"),
                  STREV_JSON_FIELD(EpisodeImage, "EpisodeImage"))

STREV_JSON_RECORD(TVDBMetadata,
                  STREV_JSON_FIELD(RemoteLinks, "RemoteLinks"),
                  STREV_JSON_FIELD(TVDBID, "TVDBID"),
                  STREV_JSON_FIELD(Name, "Name"),
                  STREV_JSON_FIELD(NameEnglish, "NameEnglish"),
                  STREV_JSON_FIELD(Overview, "Overview"),
                  STREV_JSON_FIELD(OverviewEnglish, "OverviewEnglish"),
                  STREV_JSON_FIELD(FirstAired, "FirstAired"),
                  STREV_JSON_FIELD(Year, "Year"),
                  STREV_JSON_FIELD(YearFromAlias, "YearFromAlias"),
                  STREV_JSON_FIELD(YearSource, "YearSource"),
                  STREV_JSON_FIELD(YearConfidence, "YearConfidence"),
                  STREV_JSON_FIELD(NameDisambiguation, "NameDisambiguation"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(Network, "Network"),
                  STREV_JSON_FIELD(OriginalCountry, "OriginalCountry"),
                  STREV_JSON_FIELD(OriginalLanguage, "OriginalLanguage"),
                  STREV_JSON_FIELD(HasEnglish, "HasEnglish"),
                  STREV_JSON_FIELD(Genres, "Genres"),
                  STREV_JSON_FIELD(Poster, "Poster"),
                  STREV_JSON_FIELD(PosterThumbnail, "PosterThumbnail"),
                  STREV_JSON_FIELD(PosterThumbnailLookupAttempted, "PosterThumbnailLookupAttempted"),
                  STREV_JSON_FIELD(Aliases, "Aliases"),
                  STREV_JSON_FIELD(EpisodeSeason, "EpisodeSeason"),
                  STREV_JSON_FIELD(EpisodeSeasonKnown, "EpisodeSeasonKnown"),
                  STREV_JSON_FIELD(EpisodeNumber, "EpisodeNumber"),
                  STREV_JSON_FIELD(EpisodeName, "EpisodeName"),
                  STREV_JSON_FIELD(EpisodeNameEnglish, "EpisodeNameEnglish"),
                  STREV_JSON_FIELD(EpisodeOverview, "EpisodeOverview"),
                  STREV_JSON_FIELD(EpisodeOverviewEnglish, "EpisodeOverviewEnglish"),
                  STREV_JSON_FIELD(EpisodeAired, "EpisodeAired"),
                  STREV_JSON_FIELD(EpisodeImage, "EpisodeImage"),
                  STREV_JSON_FIELD(Episodes, "Episodes"))

STREV_JSON_RECORD(TVmazeMetadata,
                  STREV_JSON_FIELD(TVmazeID, "TVmazeID"),
                  STREV_JSON_FIELD(Name, "Name"),
                  STREV_JSON_FIELD(Premiered, "Premiered"),
                  STREV_JSON_FIELD(Ended, "Ended"),
                  STREV_JSON_FIELD(Summary, "Summary"),
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Language, "Language"),
                  STREV_JSON_FIELD(Genres, "Genres"),
                  STREV_JSON_FIELD(Runtime, "Runtime"),
                  STREV_JSON_FIELD(AverageRuntime, "AverageRuntime"),
                  STREV_JSON_FIELD(Rating, "Rating"),
                  STREV_JSON_FIELD(Weight, "Weight"),
                  STREV_JSON_FIELD(OfficialSite, "OfficialSite"),
                  STREV_JSON_FIELD(Country, "Country"),
                  STREV_JSON_FIELD(Network, "Network"),
                  STREV_JSON_FIELD(NetworkCountry, "NetworkCountry"),
                  STREV_JSON_FIELD(NetworkLogo, "NetworkLogo"),
                  STREV_JSON_FIELD(WebChannel, "WebChannel"),
                  STREV_JSON_FIELD(WebCountry, "WebCountry"),
                  STREV_JSON_FIELD(WebLogo, "WebLogo"),
                  STREV_JSON_FIELD(Poster, "Poster"),
                  STREV_JSON_FIELD(PosterMedium, "PosterMedium"),
                  STREV_JSON_FIELD(Backdrop, "Backdrop"),
                  STREV_JSON_FIELD(BackdropMedium, "BackdropMedium"),
                  STREV_JSON_FIELD(BackdropLookupAttempted, "BackdropLookupAttempted"),
                  STREV_JSON_FIELD(IMDBID, "IMDBID"),
                  STREV_JSON_FIELD(TVDBID, "TVDBID"))

STREV_JSON_RECORD(AniListTag,
                  STREV_JSON_FIELD(Name, "Name"),
                  STREV_JSON_FIELD(Rank, "Rank"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(IsAdult, "IsAdult"),
                  STREV_JSON_FIELD(IsGeneralSpoiler, "IsGeneralSpoiler"),
                  STREV_JSON_FIELD(IsMediaSpoiler, "IsMediaSpoiler"))

STREV_JSON_RECORD(AniListStudio,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Name, "Name"),
                  STREV_JSON_FIELD(SiteURL, "SiteURL"))

STREV_JSON_RECORD(AniListTrailer,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Site, "Site"),
                  STREV_JSON_FIELD(Thumbnail, "Thumbnail"))

STREV_JSON_RECORD(AniListAiringEpisode,
                  STREV_JSON_FIELD(AiringAt, "AiringAt"),
                  STREV_JSON_FIELD(TimeUntilAiring, "TimeUntilAiring"),
                  STREV_JSON_FIELD(Episode, "Episode"))

STREV_JSON_RECORD(AniListExternalLink,
                  STREV_JSON_FIELD(Site, "Site"),
                  STREV_JSON_FIELD(URL, "URL"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Language, "Language"))

STREV_JSON_RECORD(AniListMetadata,
                  STREV_JSON_FIELD(AniListID, "AniListID"),
                  STREV_JSON_FIELD(MALID, "MALID"),
                  STREV_JSON_FIELD(SiteURL, "SiteURL"),
                  STREV_JSON_FIELD(TitleRomaji, "TitleRomaji"),
                  STREV_JSON_FIELD(TitleEnglish, "TitleEnglish"),
                  STREV_JSON_FIELD(TitleNative, "TitleNative"),
                  STREV_JSON_FIELD(TitleUserPreferred, "TitleUserPreferred"),
                  STREV_JSON_FIELD(Description, "Description"),
                  STREV_JSON_FIELD(Format, "Format"),
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(StartDate, "StartDate"),
                  STREV_JSON_FIELD(EndDate, "EndDate"),
                  STREV_JSON_FIELD(Season, "Season"),
                  STREV_JSON_FIELD(SeasonYear, "SeasonYear"),
                  STREV_JSON_FIELD(Episodes, "Episodes"),
                  STREV_JSON_FIELD(Duration, "Duration"),
                  STREV_JSON_FIELD(CountryOfOrigin, "CountryOfOrigin"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(CoverExtraLarge, "CoverExtraLarge"),
                  STREV_JSON_FIELD(CoverLarge, "CoverLarge"),
                  STREV_JSON_FIELD(CoverMedium, "CoverMedium"),
                  STREV_JSON_FIELD(CoverColor, "CoverColor"),
                  STREV_JSON_FIELD(BannerImage, "BannerImage"),
                  STREV_JSON_FIELD(Genres, "Genres"),
                  STREV_JSON_FIELD(Synonyms, "Synonyms"),
                  STREV_JSON_FIELD(AverageScore, "AverageScore"),
                  STREV_JSON_FIELD(MeanScore, "MeanScore"),
                  STREV_JSON_FIELD(Popularity, "Popularity"),
                  STREV_JSON_FIELD(Favourites, "Favourites"),
                  STREV_JSON_FIELD(IsAdult, "IsAdult"),
                  STREV_JSON_FIELD(Tags, "Tags"),
                  STREV_JSON_FIELD(Studios, "Studios"),
                  STREV_JSON_FIELD(Trailer, "Trailer"),
                  STREV_JSON_FIELD(NextAiringEpisode, "NextAiringEpisode"),
                  STREV_JSON_FIELD(ExternalLinks, "ExternalLinks"))

STREV_JSON_RECORD(BlurayVideoSpec,
                  STREV_JSON_FIELD(Codec, "Codec"),
                  STREV_JSON_FIELD(Resolution, "Resolution"))

STREV_JSON_RECORD(BlurayDiscSpec,
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Count, "Count"),
                  STREV_JSON_FIELD(Format, "Format"))

STREV_JSON_RECORD(BlurayPlaybackSpec,
                  STREV_JSON_FIELD(Region, "Region"),
                  STREV_JSON_FIELD(RegionNotes, "RegionNotes"))

STREV_JSON_RECORD(BluraySpecs,
                  STREV_JSON_FIELD(Video, "Video"),
                  STREV_JSON_FIELD(Audio, "Audio"),
                  STREV_JSON_FIELD(Subtitles, "Subtitles"),
                  STREV_JSON_FIELD(Discs, "Discs"),
                  STREV_JSON_FIELD(Playback, "Playback"))

STREV_JSON_RECORD(BlurayImage,
                  STREV_JSON_FIELD(Kind, "Kind"),
                  STREV_JSON_FIELD(URL, "URL"),
                  STREV_JSON_FIELD(PreviewURL, "PreviewURL"))

STREV_JSON_RECORD(BlurayReleaseCandidate,
                  STREV_JSON_FIELD(ReleaseDate, "ReleaseDate"),
                  STREV_JSON_FIELD(ReleaseID, "ReleaseID"),
                  STREV_JSON_FIELD(ProductID, "ProductID"),
                  STREV_JSON_FIELD(MovieTitle, "MovieTitle"),
                  STREV_JSON_FIELD(MovieYear, "MovieYear"),
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(URL, "URL"),
                  STREV_JSON_FIELD(Price, "Price"),
                  STREV_JSON_FIELD(Publisher, "Publisher"),
                  STREV_JSON_FIELD(Country, "Country"),
                  STREV_JSON_FIELD(Region, "Region"),
                  STREV_JSON_FIELD(DetailsStatus, "DetailsStatus"),
                  STREV_JSON_FIELD(DetailsIdentityVersion, "DetailsIdentityVersion", json::kOmitEmpty),
                  STREV_JSON_FIELD(Score, "Score"),
                  STREV_JSON_FIELD(Accepted, "Accepted"),
                  STREV_JSON_FIELD(Warnings, "Warnings"),
                  STREV_JSON_FIELD(MatchNotes, "MatchNotes"),
                  STREV_JSON_FIELD(Specs, "Specs"),
                  STREV_JSON_FIELD(CoverImages, "CoverImages"),
                  STREV_JSON_FIELD(GenericDisc, "GenericDisc"),
                  STREV_JSON_FIELD(SpecsMissing, "SpecsMissing"))

STREV_JSON_RECORD(BlurayMetadata,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Country, "Country"),
                  STREV_JSON_FIELD(IMDBID, "IMDBID"),
                  STREV_JSON_FIELD(SearchURL, "SearchURL"),
                  STREV_JSON_FIELD(SelectedReleaseID, "SelectedReleaseID"),
                  STREV_JSON_FIELD(SelectedURL, "SelectedURL"),
                  STREV_JSON_FIELD(AutoSelected, "AutoSelected"),
                  STREV_JSON_FIELD(SelectionReason, "SelectionReason"),
                  STREV_JSON_FIELD(BestScore, "BestScore"),
                  STREV_JSON_FIELD(Threshold, "Threshold"),
                  STREV_JSON_FIELD(Candidates, "Candidates"),
                  STREV_JSON_FIELD(UpdatedAt, "UpdatedAt"))

STREV_JSON_RECORD(BlurayDetailRequest,
                  STREV_JSON_FIELD(ReleaseID, "ReleaseID"),
                  STREV_JSON_FIELD(All, "All"))

STREV_JSON_RECORD(ImportedScreenshotReference,
                  STREV_JSON_FIELD(RawURL, "RawURL"))

STREV_JSON_RECORD(ImportedScreenshotEvidence,
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(TrackerID, "TrackerID"),
                  STREV_JSON_FIELD(InfoHash, "InfoHash"),
                  STREV_JSON_FIELD(SourceFingerprint, "SourceFingerprint"),
                  STREV_JSON_FIELD(PolicyVersion, "PolicyVersion"),
                  STREV_JSON_FIELD(DescriptionFingerprint, "DescriptionFingerprint"),
                  STREV_JSON_FIELD(References, "References"))

STREV_JSON_RECORD(SourceScopedMetadata,
                  STREV_JSON_FIELD(IdentityCandidates, "IdentityCandidates", json::kOmitEmpty),
                  STREV_JSON_FIELD(ImportedScreenshotEvidence, "ImportedScreenshotEvidence", json::kOmitEmpty),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Generation, "Generation"),
                  STREV_JSON_FIELD(TMDB, "TMDB"),
                  STREV_JSON_FIELD(IMDB, "IMDB"),
                  STREV_JSON_FIELD(TVDB, "TVDB"),
                  STREV_JSON_FIELD(TVmaze, "TVmaze"),
                  STREV_JSON_FIELD(AniList, "AniList"),
                  STREV_JSON_FIELD(Bluray, "Bluray"),
                  STREV_JSON_FIELD(ProviderAvailability, "ProviderAvailability"),
                  STREV_JSON_FIELD(UpdatedAt, "UpdatedAt"))

STREV_JSON_RECORD(ProviderSearchRequest,
                  STREV_JSON_FIELD(Query, "Query"),
                  STREV_JSON_FIELD(Category, "Category"))

STREV_JSON_RECORD(ProviderCandidateResult,
                  STREV_JSON_FIELD(Provider, "Provider"),
                  STREV_JSON_FIELD(Query, "Query"),
                  STREV_JSON_FIELD(Year, "Year"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(SearchFailed, "SearchFailed"),
                  STREV_JSON_FIELD(Filters, "Filters"),
                  STREV_JSON_FIELD(Candidates, "Candidates"))

STREV_JSON_RECORD(ProviderSearchResult,
                  STREV_JSON_FIELD(Query, "Query"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(Providers, "Providers"))

STREV_JSON_RECORD(ProviderDisplaySummary,
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(OriginalTitle, "OriginalTitle"),
                  STREV_JSON_FIELD(Year, "Year"),
                  STREV_JSON_FIELD(Overview, "Overview"),
                  STREV_JSON_FIELD(PosterURL, "PosterURL"),
                  STREV_JSON_FIELD(BackdropURL, "BackdropURL"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(Date, "Date"),
                  STREV_JSON_FIELD(EndDate, "EndDate"),
                  STREV_JSON_FIELD(OriginalLanguage, "OriginalLanguage"),
                  STREV_JSON_FIELD(MediaType, "MediaType"),
                  STREV_JSON_FIELD(RuntimeMinutes, "RuntimeMinutes"),
                  STREV_JSON_FIELD(Genres, "Genres"),
                  STREV_JSON_FIELD(Keywords, "Keywords"),
                  STREV_JSON_FIELD(TrailerURL, "TrailerURL"),
                  STREV_JSON_FIELD(Rating, "Rating"),
                  STREV_JSON_FIELD(RatingCount, "RatingCount"),
                  STREV_JSON_FIELD(Country, "Country"))

STREV_JSON_RECORD(ProviderDisplayDetails,
                  STREV_JSON_FIELD(TMDB, "TMDB", json::kOmitEmpty),
                  STREV_JSON_FIELD(IMDB, "IMDB", json::kOmitEmpty),
                  STREV_JSON_FIELD(TVDB, "TVDB", json::kOmitEmpty),
                  STREV_JSON_FIELD(TVmaze, "TVmaze", json::kOmitEmpty),
                  STREV_JSON_FIELD(AniList, "AniList", json::kOmitEmpty))

STREV_JSON_RECORD(ProviderDisplay,
                  STREV_JSON_FIELD(Provider, "Provider"),
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(DisplayID, "DisplayID"),
                  STREV_JSON_FIELD(URL, "URL"),
                  STREV_JSON_FIELD(Provenance, "Provenance"),
                  STREV_JSON_FIELD(SummaryAvailable, "SummaryAvailable"),
                  STREV_JSON_FIELD(Summary, "Summary"),
                  STREV_JSON_FIELD(Details, "Details"))

STREV_JSON_RECORD(TrackerPreview,
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(TrackerID, "TrackerID"),
                  STREV_JSON_FIELD(TorrentURL, "TorrentURL"),
                  STREV_JSON_FIELD(InfoHash, "InfoHash"),
                  STREV_JSON_FIELD(TMDBID, "TMDBID"),
                  STREV_JSON_FIELD(IMDBID, "IMDBID"),
                  STREV_JSON_FIELD(TVDBID, "TVDBID"),
                  STREV_JSON_FIELD(MALID, "MALID"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(Description, "Description"),
                  STREV_JSON_FIELD(DescriptionHTML, "DescriptionHTML"),
                  STREV_JSON_FIELD(ImageURLs, "ImageURLs"),
                  STREV_JSON_FIELD(ImagePreviews, "ImagePreviews"),
                  STREV_JSON_FIELD(Filename, "Filename"),
                  STREV_JSON_FIELD(Matched, "Matched"),
                  STREV_JSON_FIELD(UpdatedAt, "UpdatedAt"))

STREV_JSON_RECORD(PreparedReleaseDisplay,
                  STREV_JSON_FIELD(TVDBNamingAvailable, "TVDBNamingAvailable", json::kOmitEmpty),
                  STREV_JSON_FIELD(CanKeepFolder, "CanKeepFolder", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDRTargets, "hdrTargets", json::kOmitEmpty),
                  STREV_JSON_FIELD(Commentary, "Commentary", json::kOmitEmpty),
                  STREV_JSON_FIELD(ReleaseName, "ReleaseName"),
                  STREV_JSON_FIELD(Providers, "Providers"),
                  STREV_JSON_FIELD(TrackerData, "TrackerData"),
                  STREV_JSON_FIELD(DudivEdodHTML, "DudivEdodHTML", json::kOmitEmpty))

namespace {

// Writes a record in its ordinary form, naming the record in a failure. The list and map
// members that these forms write as [] and {} even when empty are plain containers, so the
// ordinary form already does so.
template <class T>
void MarshalRecordNamed(json::Writer& w, const T& v, std::string_view failure_prefix) {
  json::Writer inner;
  json::EncodeRecord(inner, JsonRecordInfo(&v), &v);
  auto encoded = inner.Take();
  if (!encoded) {
    w.Fail(Wrap(encoded.error(), failure_prefix));
    w.Null();
    return;
  }
  w.Raw(*encoded);
}

}  // namespace

void MarshalJson(json::Writer& w, const TMDBMetadata& v) { MarshalRecordNamed(w, v, "api: marshal TMDB metadata"); }

Result<void> UnmarshalJson(const json::Value& j, TMDBMetadata& v) {
  return json::DecodeRecord(j, JsonRecordInfo(&v), &v);
}

void MarshalJson(json::Writer& w, const TVDBRemoteLinks& v) {
  MarshalRecordNamed(w, v, "api: marshal TVDB remote links");
}

Result<void> UnmarshalJson(const json::Value& j, TVDBRemoteLinks& v) {
  return json::DecodeRecord(j, JsonRecordInfo(&v), &v);
}

bool RequiresRefresh(const ExternalFreshness& freshness) { return freshness == ExternalFreshnessRefresh; }

bool sourceScopedPathMatches(std::string_view stored, std::string_view wanted) {
  const std::string_view a = TrimSpace(stored);
  const std::string_view b = TrimSpace(wanted);
  return !a.empty() && !b.empty() && EqualFold(a, b);
}

bool SourceScopedMetadata::IsCurrentFor(std::string_view source_path, const ExternalIdentity& identity) const {
  return sourceScopedPathMatches(identity.SourcePath, source_path) &&
         sourceScopedPathMatches(SourcePath, source_path) && Generation == identity.Generation;
}

bool SourceScopedMetadata::TVDBNamingAvailable(std::string_view source_path,
                                               const ExternalIdentity& identity) const {
  if (!sourceScopedPathMatches(identity.SourcePath, source_path) ||
      !sourceScopedPathMatches(SourcePath, source_path)) {
    return false;
  }
  if (!TVDB || identity.TVDBID <= 0 || identity.TVDBID != TVDB->TVDBID) return false;
  return !IsBlank(TVDB->NameEnglish) || !IsBlank(TVDB->Name);
}

const BlurayReleaseCandidate* BlurayMetadata::CandidateByID(std::string_view release_id) const {
  const std::string_view wanted = TrimSpace(release_id);
  if (wanted.empty()) return nullptr;
  for (const BlurayReleaseCandidate& candidate : Candidates) {
    if (EqualFold(TrimSpace(candidate.ReleaseID), wanted)) return &candidate;
  }
  return nullptr;
}

const BlurayReleaseCandidate* BlurayMetadata::SelectedCandidate() const { return CandidateByID(SelectedReleaseID); }

bool BlurayMetadata::SelectCandidate(std::string_view release_id, bool automatic, std::string_view reason) {
  const BlurayReleaseCandidate* found = CandidateByID(release_id);
  if (found == nullptr) return false;
  // Copy before the candidates are written to.
  std::string selected_id(TrimSpace(found->ReleaseID));
  std::string selected_url(TrimSpace(found->URL));
  SelectedReleaseID = std::move(selected_id);
  SelectedURL = std::move(selected_url);
  AutoSelected = automatic;
  SelectionReason = std::string(TrimSpace(reason));
  for (BlurayReleaseCandidate& candidate : Candidates) {
    candidate.Accepted = EqualFold(TrimSpace(candidate.ReleaseID), SelectedReleaseID);
  }
  return true;
}

}  // namespace strev::api

namespace strev::api {

AniListMetadata::AniListMetadata(const AniListMetadata&) = default;
AniListMetadata::AniListMetadata(AniListMetadata&&) noexcept = default;
AniListMetadata& AniListMetadata::operator=(const AniListMetadata&) = default;
AniListMetadata& AniListMetadata::operator=(AniListMetadata&&) noexcept = default;
AniListMetadata::~AniListMetadata() = default;
bool operator==(const AniListMetadata&, const AniListMetadata&) = default;

SourceScopedMetadata::SourceScopedMetadata(const SourceScopedMetadata&) = default;
SourceScopedMetadata::SourceScopedMetadata(SourceScopedMetadata&&) noexcept = default;
SourceScopedMetadata& SourceScopedMetadata::operator=(const SourceScopedMetadata&) = default;
SourceScopedMetadata& SourceScopedMetadata::operator=(SourceScopedMetadata&&) noexcept = default;
SourceScopedMetadata::~SourceScopedMetadata() = default;
bool operator==(const SourceScopedMetadata&, const SourceScopedMetadata&) = default;

BlurayReleaseCandidate::BlurayReleaseCandidate(const BlurayReleaseCandidate&) = default;
BlurayReleaseCandidate::BlurayReleaseCandidate(BlurayReleaseCandidate&&) noexcept = default;
BlurayReleaseCandidate& BlurayReleaseCandidate::operator=(const BlurayReleaseCandidate&) = default;
BlurayReleaseCandidate& BlurayReleaseCandidate::operator=(BlurayReleaseCandidate&&) noexcept = default;
BlurayReleaseCandidate::~BlurayReleaseCandidate() = default;
bool operator==(const BlurayReleaseCandidate&, const BlurayReleaseCandidate&) = default;

BlurayMetadata::BlurayMetadata(const BlurayMetadata&) = default;
BlurayMetadata::BlurayMetadata(BlurayMetadata&&) noexcept = default;
BlurayMetadata& BlurayMetadata::operator=(const BlurayMetadata&) = default;
BlurayMetadata& BlurayMetadata::operator=(BlurayMetadata&&) noexcept = default;
BlurayMetadata::~BlurayMetadata() = default;
bool operator==(const BlurayMetadata&, const BlurayMetadata&) = default;

ImportedScreenshotEvidence::ImportedScreenshotEvidence(const ImportedScreenshotEvidence&) = default;
ImportedScreenshotEvidence::ImportedScreenshotEvidence(ImportedScreenshotEvidence&&) noexcept = default;
ImportedScreenshotEvidence& ImportedScreenshotEvidence::operator=(const ImportedScreenshotEvidence&) = default;
ImportedScreenshotEvidence& ImportedScreenshotEvidence::operator=(ImportedScreenshotEvidence&&) noexcept = default;
ImportedScreenshotEvidence::~ImportedScreenshotEvidence() = default;
bool operator==(const ImportedScreenshotEvidence&, const ImportedScreenshotEvidence&) = default;

}  // namespace strev::api
