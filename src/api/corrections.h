// Release corrections: what a user changed about the facts derived for a source.
//
// A correction names one of a closed set of fields (`CorrectionField`). Values travel in
// three override groups (identity, release name, metadata) in which an absent optional means
// "leave the derived fact in force" and a present one, even an empty one, is the user's value;
// every copy keeps the two apart. The stored form of a source's corrections is
// `StoredReleaseCorrectionsV1`; the web UI and the command line change it with a
// `ReleaseCorrectionPatch`, decoded strictly (UnmarshalReleaseCorrectionPatch). Applying an
// update to the stored record lives in api/apply_corrections.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/named_types.h"
#include "base/error.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

// The 55 correctable fields, in the order in which `Fields` lists set values.
STREV_API_CONSTANT(CorrectionField, CorrectionFieldIdentityTMDB, "identity.tmdb");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldIdentityIMDB, "identity.imdb");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldIdentityTVDB, "identity.tvdb");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldIdentityTVmaze, "identity.tvmaze");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldIdentityMAL, "identity.mal");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldIdentityKeepTMDB, "identity.keep_tmdb");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldIdentityKeepIMDB, "identity.keep_imdb");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldIdentityKeepTVDB, "identity.keep_tvdb");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldIdentityKeepTVmaze, "identity.keep_tvmaze");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldIdentityKeepMAL, "identity.keep_mal");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameCategory, "release_name.category");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameType, "release_name.type");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameSource, "release_name.source");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameResolution, "release_name.resolution");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameTag, "release_name.tag");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameService, "release_name.service");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameEdition, "release_name.edition");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNamePresentation, "release_name.presentation");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameReleaseFeatures, "release_name.release_features");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameRepack, "release_name.repack");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameThreeD, "release_name.three_d");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameSeason, "release_name.season");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameEpisode, "release_name.episode");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameEpisodeTitle, "release_name.episode_title");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameManualYear, "release_name.manual_year");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameManualDate, "release_name.manual_date");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameUseSeasonEpisode, "release_name.use_season_episode");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameNoSeason, "release_name.no_season");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameNoYear, "release_name.no_year");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameNoAKA, "release_name.no_aka");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameNoTag, "release_name.no_tag");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameNoEpisodeTitle, "release_name.no_episode_title");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameNoDistributor, "release_name.no_distributor");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameNoEdition, "release_name.no_edition");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameNoDub, "release_name.no_dub");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameNoDual, "release_name.no_dual");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameDualAudio, "release_name.dual_audio");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldReleaseNameRegion, "release_name.region");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataDistributor, "metadata.distributor");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataOriginalLanguage, "metadata.original_language");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataPersonalRelease, "metadata.personal_release");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataCommentary, "metadata.commentary");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataWebDV, "metadata.web_dv");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataStreamOptimized, "metadata.stream_optimized");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataAnime, "metadata.anime");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataTitle, "metadata.title");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataAlternateTitle, "metadata.alternate_title");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataOriginalTitle, "metadata.original_title");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataGenres, "metadata.genres");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataAudioLanguages, "metadata.audio_languages");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataSubtitleLanguages, "metadata.subtitle_languages");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataHardcodedSubs, "metadata.hardcoded_subs");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataHardcodedSubtitleLanguages,
                   "metadata.hardcoded_subtitle_languages");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataTrackLanguages, "metadata.track_languages");
STREV_API_CONSTANT(CorrectionField, CorrectionFieldMetadataTrackAudioOrigins, "metadata.track_audio_origins");

// True for the ten fields whose corrections depend on the identified content (titles,
// genres, original language, manual year and date, season, episode, episode title); only
// these may be confirmed.
bool IsContentBound(const CorrectionField& field);
// Membership in the 55-member set.
bool isCorrectionField(const CorrectionField& field);
// True for the five provider ids and "release_name.category": the fields whose reset also
// drops the user's pin from the resolved identity.
bool isIdentityResetField(const CorrectionField& field);
// True for "metadata.track_languages" and "metadata.track_audio_origins".
bool isTrackCorrectionField(const CorrectionField& field);

// The twelve release features a correction may carry; the last four are 3D formats.
STREV_API_CONSTANT(ReleaseFeature, ReleaseFeatureExtras, "extras");
STREV_API_CONSTANT(ReleaseFeature, ReleaseFeatureHybrid, "hybrid");
STREV_API_CONSTANT(ReleaseFeature, ReleaseFeatureRemaster, "remaster");
STREV_API_CONSTANT(ReleaseFeature, ReleaseFeature4KRemaster, "4k_remaster");
STREV_API_CONSTANT(ReleaseFeature, ReleaseFeatureRestoration, "restoration");
STREV_API_CONSTANT(ReleaseFeature, ReleaseFeature4KRestoration, "4k_restoration");
STREV_API_CONSTANT(ReleaseFeature, ReleaseFeatureTwoDiscSet, "two_disc_set");
STREV_API_CONSTANT(ReleaseFeature, ReleaseFeature2D3DEdition, "2d_3d_edition");
STREV_API_CONSTANT(ReleaseFeature, ReleaseFeature3DAnaglyph, "3d_anaglyph");
STREV_API_CONSTANT(ReleaseFeature, ReleaseFeature3DFullSBS, "3d_full_sbs");
STREV_API_CONSTANT(ReleaseFeature, ReleaseFeature3DHalfSBS, "3d_half_sbs");
STREV_API_CONSTANT(ReleaseFeature, ReleaseFeature3DHalfOU, "3d_half_ou");

// The display label of a feature ("Remastered", "3D Half SBS"); empty for any other value.
std::string ReleaseFeatureLabel(const ReleaseFeature& feature);
// Exact membership in the twelve features.
bool isReleaseFeature(const ReleaseFeature& feature);

// Provider id overrides. A present id above 0 is the id to use; a present id of 0 or below
// states that the provider has no id for the work.
struct ExternalIDOverrides {
  std::optional<int64_t> TMDBID;
  std::optional<int64_t> IMDBID;
  std::optional<int64_t> TVDBID;
  std::optional<int64_t> TVmazeID;
  std::optional<int64_t> MALID;
  std::optional<bool> KeepTMDB;
  std::optional<bool> KeepIMDB;
  std::optional<bool> KeepTVDB;
  std::optional<bool> KeepTVmaze;
  std::optional<bool> KeepMAL;
  friend bool operator==(const ExternalIDOverrides&, const ExternalIDOverrides&) = default;
};
STREV_JSON_DECLARE(ExternalIDOverrides);

// Release-name overrides; every member is written as null when absent.
struct ReleaseNameOverrides {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  ReleaseNameOverrides() = default;
  ReleaseNameOverrides(const ReleaseNameOverrides&);
  ReleaseNameOverrides(ReleaseNameOverrides&&) noexcept;
  ReleaseNameOverrides& operator=(const ReleaseNameOverrides&);
  ReleaseNameOverrides& operator=(ReleaseNameOverrides&&) noexcept;
  ~ReleaseNameOverrides();

  std::optional<bool> ThreeD;
  std::optional<std::string> Category;  // a canonical category
  std::optional<std::string> Type;
  std::optional<std::string> Source;
  std::optional<std::string> Resolution;
  std::optional<std::string> Tag;
  std::optional<std::string> Service;
  std::optional<std::string> Repack;
  std::optional<std::string> Presentation;
  std::optional<std::vector<ReleaseFeature>> ReleaseFeatures;
  std::optional<std::string> Edition;
  std::optional<std::string> Season;
  std::optional<std::string> Episode;
  std::optional<std::string> EpisodeTitle;
  std::optional<int64_t> ManualYear;
  std::optional<std::string> ManualDate;
  std::optional<bool> UseSeasonEpisode;
  std::optional<bool> NoSeason;
  std::optional<bool> NoYear;
  std::optional<bool> NoAKA;
  std::optional<bool> NoTag;
  std::optional<bool> NoEpisodeTitle;
  std::optional<bool> NoDistributor;
  std::optional<bool> NoEdition;
  std::optional<bool> NoDub;
  std::optional<bool> NoDual;
  std::optional<bool> DualAudio;
  std::optional<std::string> Region;
  friend bool operator==(const ReleaseNameOverrides&, const ReleaseNameOverrides&);
};
STREV_JSON_DECLARE(ReleaseNameOverrides);

// The languages of one track of the source manifest.
struct TrackLanguageCorrection {
  std::string TrackID;  // not blank
  std::optional<std::vector<std::string>> Languages;
  std::string ManifestFingerprint;  // the manifest the track id belongs to; not blank
  friend bool operator==(const TrackLanguageCorrection&, const TrackLanguageCorrection&) = default;
};
STREV_JSON_DECLARE(TrackLanguageCorrection);

// The audio origin of one audio track: "original", "dubbed" or "unresolved".
struct TrackAudioOriginCorrection {
  std::string TrackID;
  TrackAudioOrigin Origin;
  std::string ManifestFingerprint;
  friend bool operator==(const TrackAudioOriginCorrection&, const TrackAudioOriginCorrection&) = default;
};
STREV_JSON_DECLARE(TrackAudioOriginCorrection);

// Metadata overrides. The two per-track lists count as set when they have entries; an
// absent list and a present empty one are still kept apart.
struct MetadataOverrides {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  MetadataOverrides() = default;
  MetadataOverrides(const MetadataOverrides&);
  MetadataOverrides(MetadataOverrides&&) noexcept;
  MetadataOverrides& operator=(const MetadataOverrides&);
  MetadataOverrides& operator=(MetadataOverrides&&) noexcept;
  ~MetadataOverrides();

  std::optional<std::string> Distributor;
  std::optional<std::string> OriginalLanguage;
  std::optional<bool> PersonalRelease;
  std::optional<bool> Commentary;
  std::optional<bool> WebDV;
  std::optional<bool> StreamOptimized;
  std::optional<bool> Anime;
  std::optional<std::string> Title;
  std::optional<std::string> AlternateTitle;
  std::optional<std::string> OriginalTitle;
  std::optional<std::vector<std::string>> Genres;
  std::optional<std::vector<std::string>> AudioLanguages;
  std::optional<std::vector<std::string>> SubtitleLanguages;
  std::optional<bool> HardcodedSubs;
  std::optional<std::vector<std::string>> HardcodedSubtitleLanguages;
  std::optional<std::vector<TrackLanguageCorrection>> TrackLanguages;
  std::optional<std::vector<TrackAudioOriginCorrection>> TrackAudioOrigins;
  friend bool operator==(const MetadataOverrides&, const MetadataOverrides&);
};
STREV_JSON_DECLARE(MetadataOverrides);

// Names one correctable value; `TrackID` only for the two per-track fields.
struct CorrectionFieldRef {
  CorrectionField Field;
  std::string TrackID;
  friend bool operator==(const CorrectionFieldRef&, const CorrectionFieldRef&) = default;
};
STREV_JSON_DECLARE(CorrectionFieldRef);

// The values a user sets, in three groups.
struct ReleaseCorrectionValues {
  ExternalIDOverrides Identity;
  ReleaseNameOverrides ReleaseName;
  MetadataOverrides Metadata;

  // Every set value, in the order of the field table; per-track entries in list order. Empty
  // when the values do not pass the reference check (blank or repeated track ids, missing
  // manifest fingerprints, unknown audio origins).
  std::vector<CorrectionFieldRef> Fields() const;
  // A copy with the listed values removed (each reference checked first, not confirming).
  // Defined with the update rules in apply_corrections.cpp.
  Result<ReleaseCorrectionValues> WithoutFields(const std::vector<CorrectionFieldRef>& refs) const;

  friend bool operator==(const ReleaseCorrectionValues&, const ReleaseCorrectionValues&) = default;
};
STREV_JSON_DECLARE(ReleaseCorrectionValues);

// A user's change to the stored corrections, as the web UI and the command line send it.
// Its JSON form is written like any record; reading it is strict: unknown members are
// refused at every level (see UnmarshalReleaseCorrectionPatch).
struct ReleaseCorrectionPatch {
  ReleaseCorrectionValues Values;
  std::optional<std::vector<CorrectionFieldRef>> ResetFields;
  std::optional<std::vector<CorrectionFieldRef>> ConfirmFields;
  std::optional<uint64_t> ExpectedRevision;  // required when ConfirmFields is not empty

  // Checks the patch on a normalised copy; the patch itself is left as it is. Every rule
  // failure is a CorrectionConflictError (the category rule gives a plain error).
  Result<void> Validate() const;
  friend bool operator==(const ReleaseCorrectionPatch&, const ReleaseCorrectionPatch&) = default;
};
STREV_JSON_DECLARE(ReleaseCorrectionPatch);
// The strict decoder, also used when a patch is read as a member of another record.
Result<void> UnmarshalJson(const json::Value& j, ReleaseCorrectionPatch& patch);

// Decodes a patch body strictly: it must be one JSON object, no member may be unknown at any
// level, no value may have the wrong type and nothing but white space may follow. `patch`
// changes only on success.
Result<void> UnmarshalReleaseCorrectionPatch(std::string_view data, ReleaseCorrectionPatch* patch);

// The identity of a source generation that a content-bound correction was made against.
struct ProviderIDSet {
  int64_t TMDBID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  int64_t TVmazeID = 0;
  int64_t MALID = 0;
  friend bool operator==(const ProviderIDSet&, const ProviderIDSet&) = default;
};
STREV_JSON_DECLARE(ProviderIDSet);

struct ContentBinding {
  std::string SourceFingerprint;
  CanonicalCategory Category;
  ProviderIDSet ProviderIDs;
  friend bool operator==(const ContentBinding&, const ContentBinding&) = default;
};
STREV_JSON_DECLARE(ContentBinding);

// The persisted corrections of one source path ("version" 1).
struct StoredReleaseCorrectionsV1 {
  uint64_t Version = 0;
  ExternalIDOverrides Identity;
  ReleaseNameOverrides ReleaseName;
  MetadataOverrides Metadata;
  std::string SourceFingerprint;
  std::optional<std::map<CorrectionField, ContentBinding>> ContentBindings;
  std::optional<std::vector<CorrectionField>> StaleContentFields;
  // Identity reset fields the user reset; kept sorted, unique and without a stored value.
  std::optional<std::vector<CorrectionField>> IdentityResetFields;
  friend bool operator==(const StoredReleaseCorrectionsV1&, const StoredReleaseCorrectionsV1&) = default;
};
STREV_JSON_DECLARE(StoredReleaseCorrectionsV1);

// The stored record with its revision; revision 0 when nothing was stored yet.
struct ReleaseCorrectionsSnapshot {
  StoredReleaseCorrectionsV1 Corrections;
  uint64_t Revision = 0;

  // The deep copy through the canonical JSON form.
  Result<ReleaseCorrectionsSnapshot> Clone() const;
  friend bool operator==(const ReleaseCorrectionsSnapshot&, const ReleaseCorrectionsSnapshot&) = default;
};
STREV_JSON_DECLARE(ReleaseCorrectionsSnapshot);

// The question put to the user when content-bound corrections lost their binding, and the
// answer that comes back.
struct CorrectionConfirmation {
  uint64_t Revision = 0;
  std::optional<std::vector<CorrectionField>> Fields;
  std::optional<std::map<CorrectionField, ContentBinding>> PreviousBindings;
  ContentBinding CurrentBinding;
  friend bool operator==(const CorrectionConfirmation&, const CorrectionConfirmation&) = default;
};
STREV_JSON_DECLARE(CorrectionConfirmation);

// Sentinels; the typed errors below unwrap to them.
STREV_API_CONSTANT(Error, ErrReleaseCorrectionConflict, Error::Sentinel("release correction conflict"));
STREV_API_CONSTANT(Error, ErrUnsupportedReleaseCorrectionVersion,
                   Error::Sentinel("unsupported release correction version"));

// A correction rule failure. Recover it with `err.As<CorrectionConflictError>()`; the error
// also matches ErrReleaseCorrectionConflict.
struct CorrectionConflictError {
  CorrectionField Field;
  std::string TrackID;
  std::string Reason;

  std::string Message() const;
};
Error NewCorrectionConflictError(CorrectionField field, std::string track_id, std::string reason);
// A conflict that names no field.
Error NewCorrectionConflictError(std::string reason);

struct UnsupportedCorrectionVersionError {
  uint64_t Version = 0;
  std::string Message() const;
};
Error NewUnsupportedCorrectionVersionError(uint64_t version);

// The patch was made against another revision; matches ErrReleaseCorrectionConflict.
struct CorrectionRevisionConflictError {
  uint64_t Expected = 0;
  uint64_t Actual = 0;
  std::string Message() const;
};
Error NewCorrectionRevisionConflictError(uint64_t expected, uint64_t actual);

// Clears the value that a field names in the three groups; nothing for a per-track field or
// a text outside the set.
void clearCorrectionFieldValue(const CorrectionField& field, ExternalIDOverrides& identity,
                               ReleaseNameOverrides& release_name, MetadataOverrides& metadata);

// Brings set values into canonical form in place: checks the release version, maps the
// presentation and the category, drops repeated release features. The first failure is
// returned; the values may then be partly changed, so callers work on a copy.
Result<void> normalizeReleaseCorrectionValues(ReleaseCorrectionValues& values);

// The key of a reference (the field, or field ":" track id for a per-track field).
Result<std::string> correctionFieldRefKey(const CorrectionField& field, const std::string& track_id,
                                          bool confirming);
// The references of every set value, by key.
Result<std::map<std::string, CorrectionFieldRef>> correctionValueRefs(const ReleaseCorrectionValues& values);
// A list of references checked in order, by key; a repeated key fails.
Result<std::map<std::string, CorrectionFieldRef>> validateCorrectionFieldRefs(
    const std::optional<std::vector<CorrectionFieldRef>>& refs, bool confirming);

}  // namespace strev::api
