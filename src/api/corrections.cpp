#include "api/corrections.h"

#include <algorithm>
#include <array>

#include "api/fingerprint.h"
#include "api/identity.h"
#include "api/naming_rules.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(ExternalIDOverrides,
                  STREV_JSON_FIELD(TMDBID, "TMDBID"),
                  STREV_JSON_FIELD(IMDBID, "IMDBID"),
                  STREV_JSON_FIELD(TVDBID, "TVDBID"),
                  STREV_JSON_FIELD(TVmazeID, "TVmazeID"),
                  STREV_JSON_FIELD(MALID, "MALID"),
                  STREV_JSON_FIELD(KeepTMDB, "KeepTMDB", json::kOmitEmpty),
                  STREV_JSON_FIELD(KeepIMDB, "KeepIMDB", json::kOmitEmpty),
                  STREV_JSON_FIELD(KeepTVDB, "KeepTVDB", json::kOmitEmpty),
                  STREV_JSON_FIELD(KeepTVmaze, "KeepTVmaze", json::kOmitEmpty),
                  STREV_JSON_FIELD(KeepMAL, "KeepMAL", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseNameOverrides,
                  STREV_JSON_FIELD(ThreeD, "ThreeD"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(Resolution, "Resolution"),
                  STREV_JSON_FIELD(Tag, "Tag"),
                  STREV_JSON_FIELD(Service, "Service"),
                  STREV_JSON_FIELD(Repack, "Repack"),
                  STREV_JSON_FIELD(Presentation, "Presentation"),
                  STREV_JSON_FIELD(ReleaseFeatures, "ReleaseFeatures"),
                  STREV_JSON_FIELD(Edition, "Edition"),
                  STREV_JSON_FIELD(Season, "Season"),
                  STREV_JSON_FIELD(Episode, "Episode"),
                  STREV_JSON_FIELD(EpisodeTitle, "EpisodeTitle"),
                  STREV_JSON_FIELD(ManualYear, "ManualYear"),
                  STREV_JSON_FIELD(ManualDate, "ManualDate"),
                  STREV_JSON_FIELD(UseSeasonEpisode, "UseSeasonEpisode"),
                  STREV_JSON_FIELD(NoSeason, "NoSeason"),
                  STREV_JSON_FIELD(NoYear, "NoYear"),
                  STREV_JSON_FIELD(NoAKA, "NoAKA"),
                  STREV_JSON_FIELD(NoTag, "NoTag"),
                  STREV_JSON_FIELD(NoEpisodeTitle, "NoEpisodeTitle"),
                  STREV_JSON_FIELD(NoDistributor, "NoDistributor"),
                  STREV_JSON_FIELD(NoEdition, "NoEdition"),
                  STREV_JSON_FIELD(NoDub, "NoDub"),
                  STREV_JSON_FIELD(NoDual, "NoDual"),
                  STREV_JSON_FIELD(DualAudio, "DualAudio"),
                  STREV_JSON_FIELD(Region, "Region"))

STREV_JSON_RECORD(TrackLanguageCorrection,
                  STREV_JSON_FIELD(TrackID, "trackId"),
                  STREV_JSON_FIELD(Languages, "languages"),
                  STREV_JSON_FIELD(ManifestFingerprint, "manifestFingerprint"))

STREV_JSON_RECORD(TrackAudioOriginCorrection,
                  STREV_JSON_FIELD(TrackID, "trackId"),
                  STREV_JSON_FIELD(Origin, "origin"),
                  STREV_JSON_FIELD(ManifestFingerprint, "manifestFingerprint"))

STREV_JSON_RECORD(MetadataOverrides,
                  STREV_JSON_FIELD(Distributor, "Distributor"),
                  STREV_JSON_FIELD(OriginalLanguage, "OriginalLanguage"),
                  STREV_JSON_FIELD(PersonalRelease, "PersonalRelease"),
                  STREV_JSON_FIELD(Commentary, "Commentary"),
                  STREV_JSON_FIELD(WebDV, "WebDV"),
                  STREV_JSON_FIELD(StreamOptimized, "StreamOptimized"),
                  STREV_JSON_FIELD(Anime, "Anime"),
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(AlternateTitle, "AlternateTitle"),
                  STREV_JSON_FIELD(OriginalTitle, "OriginalTitle"),
                  STREV_JSON_FIELD(Genres, "Genres"),
                  STREV_JSON_FIELD(AudioLanguages, "AudioLanguages"),
                  STREV_JSON_FIELD(SubtitleLanguages, "SubtitleLanguages"),
                  STREV_JSON_FIELD(HardcodedSubs, "HardcodedSubs"),
                  STREV_JSON_FIELD(HardcodedSubtitleLanguages, "HardcodedSubtitleLanguages"),
                  STREV_JSON_FIELD(TrackLanguages, "TrackLanguages", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackAudioOrigins, "TrackAudioOrigins", json::kOmitEmpty))

STREV_JSON_RECORD(CorrectionFieldRef,
                  STREV_JSON_FIELD(Field, "field"),
                  STREV_JSON_FIELD(TrackID, "trackId", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseCorrectionValues,
                  STREV_JSON_FIELD(Identity, "Identity"),
                  STREV_JSON_FIELD(ReleaseName, "ReleaseName"),
                  STREV_JSON_FIELD(Metadata, "Metadata"))

STREV_JSON_RECORD(ReleaseCorrectionPatch,
                  STREV_JSON_FIELD(Values, "values"),
                  STREV_JSON_FIELD(ResetFields, "resetFields", json::kOmitEmpty),
                  STREV_JSON_FIELD(ConfirmFields, "confirmFields", json::kOmitEmpty),
                  STREV_JSON_FIELD(ExpectedRevision, "expectedRevision", json::kOmitEmpty))

STREV_JSON_RECORD(ProviderIDSet,
                  STREV_JSON_FIELD(TMDBID, "tmdbId"),
                  STREV_JSON_FIELD(IMDBID, "imdbId"),
                  STREV_JSON_FIELD(TVDBID, "tvdbId"),
                  STREV_JSON_FIELD(TVmazeID, "tvmazeId"),
                  STREV_JSON_FIELD(MALID, "malId"))

STREV_JSON_RECORD(ContentBinding,
                  STREV_JSON_FIELD(SourceFingerprint, "sourceFingerprint"),
                  STREV_JSON_FIELD(Category, "category"),
                  STREV_JSON_FIELD(ProviderIDs, "providerIds"))

STREV_JSON_RECORD(StoredReleaseCorrectionsV1,
                  STREV_JSON_FIELD(Version, "version"),
                  STREV_JSON_FIELD(Identity, "identity"),
                  STREV_JSON_FIELD(ReleaseName, "releaseName"),
                  STREV_JSON_FIELD(Metadata, "metadata"),
                  STREV_JSON_FIELD(SourceFingerprint, "sourceFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(ContentBindings, "contentBindings", json::kOmitEmpty),
                  STREV_JSON_FIELD(StaleContentFields, "staleContentFields", json::kOmitEmpty),
                  STREV_JSON_FIELD(IdentityResetFields, "identityResetFields", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseCorrectionsSnapshot,
                  STREV_JSON_FIELD(Corrections, "corrections"),
                  STREV_JSON_FIELD(Revision, "revision"))

STREV_JSON_RECORD(CorrectionConfirmation,
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Fields, "fields"),
                  STREV_JSON_FIELD(PreviousBindings, "previousBindings"),
                  STREV_JSON_FIELD(CurrentBinding, "currentBinding"))

namespace {

// ---- The field table ------------------------------------------------------------------

enum FieldFlags : unsigned {
  kContentBound = 1,
  kIdentityReset = 2,
  kPerTrack = 4,
};

template <class C, class F>
C classOf(F C::*);

template <class G>
G& pickGroup(ExternalIDOverrides& id, ReleaseNameOverrides& name, MetadataOverrides& meta) {
  if constexpr (std::is_same_v<G, ExternalIDOverrides>) {
    return id;
  } else if constexpr (std::is_same_v<G, ReleaseNameOverrides>) {
    return name;
  } else {
    return meta;
  }
}

template <class G>
const G& valuesGroup(const ReleaseCorrectionValues& v) {
  if constexpr (std::is_same_v<G, ExternalIDOverrides>) {
    return v.Identity;
  } else if constexpr (std::is_same_v<G, ReleaseNameOverrides>) {
    return v.ReleaseName;
  } else {
    return v.Metadata;
  }
}

template <auto M>
bool memberIsSet(const ReleaseCorrectionValues& v) {
  using G = decltype(classOf(M));
  return (valuesGroup<G>(v).*M).has_value();
}

template <auto M>
void clearMember(ExternalIDOverrides& id, ReleaseNameOverrides& name, MetadataOverrides& meta) {
  using G = decltype(classOf(M));
  (pickGroup<G>(id, name, meta).*M).reset();
}

struct FieldEntry {
  const CorrectionField& field;
  unsigned flags;
  bool (*is_set)(const ReleaseCorrectionValues&);
  void (*clear)(ExternalIDOverrides&, ReleaseNameOverrides&, MetadataOverrides&);
};

#define STREV_CORRECTION(field, group, member, flags) \
  FieldEntry { field, flags, &memberIsSet<&group::member>, &clearMember<&group::member> }

const std::array<FieldEntry, 55>& fieldTable() {
  static const std::array<FieldEntry, 55> table = {{
      STREV_CORRECTION(CorrectionFieldIdentityTMDB, ExternalIDOverrides, TMDBID, kIdentityReset),
      STREV_CORRECTION(CorrectionFieldIdentityIMDB, ExternalIDOverrides, IMDBID, kIdentityReset),
      STREV_CORRECTION(CorrectionFieldIdentityTVDB, ExternalIDOverrides, TVDBID, kIdentityReset),
      STREV_CORRECTION(CorrectionFieldIdentityTVmaze, ExternalIDOverrides, TVmazeID, kIdentityReset),
      STREV_CORRECTION(CorrectionFieldIdentityMAL, ExternalIDOverrides, MALID, kIdentityReset),
      STREV_CORRECTION(CorrectionFieldIdentityKeepTMDB, ExternalIDOverrides, KeepTMDB, 0),
      STREV_CORRECTION(CorrectionFieldIdentityKeepIMDB, ExternalIDOverrides, KeepIMDB, 0),
      STREV_CORRECTION(CorrectionFieldIdentityKeepTVDB, ExternalIDOverrides, KeepTVDB, 0),
      STREV_CORRECTION(CorrectionFieldIdentityKeepTVmaze, ExternalIDOverrides, KeepTVmaze, 0),
      STREV_CORRECTION(CorrectionFieldIdentityKeepMAL, ExternalIDOverrides, KeepMAL, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameCategory, ReleaseNameOverrides, Category, kIdentityReset),
      STREV_CORRECTION(CorrectionFieldReleaseNameType, ReleaseNameOverrides, Type, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameSource, ReleaseNameOverrides, Source, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameResolution, ReleaseNameOverrides, Resolution, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameTag, ReleaseNameOverrides, Tag, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameService, ReleaseNameOverrides, Service, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameEdition, ReleaseNameOverrides, Edition, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNamePresentation, ReleaseNameOverrides, Presentation, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameReleaseFeatures, ReleaseNameOverrides, ReleaseFeatures, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameRepack, ReleaseNameOverrides, Repack, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameThreeD, ReleaseNameOverrides, ThreeD, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameSeason, ReleaseNameOverrides, Season, kContentBound),
      STREV_CORRECTION(CorrectionFieldReleaseNameEpisode, ReleaseNameOverrides, Episode, kContentBound),
      STREV_CORRECTION(CorrectionFieldReleaseNameEpisodeTitle, ReleaseNameOverrides, EpisodeTitle, kContentBound),
      STREV_CORRECTION(CorrectionFieldReleaseNameManualYear, ReleaseNameOverrides, ManualYear, kContentBound),
      STREV_CORRECTION(CorrectionFieldReleaseNameManualDate, ReleaseNameOverrides, ManualDate, kContentBound),
      STREV_CORRECTION(CorrectionFieldReleaseNameUseSeasonEpisode, ReleaseNameOverrides, UseSeasonEpisode, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameNoSeason, ReleaseNameOverrides, NoSeason, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameNoYear, ReleaseNameOverrides, NoYear, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameNoAKA, ReleaseNameOverrides, NoAKA, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameNoTag, ReleaseNameOverrides, NoTag, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameNoEpisodeTitle, ReleaseNameOverrides, NoEpisodeTitle, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameNoDistributor, ReleaseNameOverrides, NoDistributor, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameNoEdition, ReleaseNameOverrides, NoEdition, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameNoDub, ReleaseNameOverrides, NoDub, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameNoDual, ReleaseNameOverrides, NoDual, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameDualAudio, ReleaseNameOverrides, DualAudio, 0),
      STREV_CORRECTION(CorrectionFieldReleaseNameRegion, ReleaseNameOverrides, Region, 0),
      STREV_CORRECTION(CorrectionFieldMetadataDistributor, MetadataOverrides, Distributor, 0),
      STREV_CORRECTION(CorrectionFieldMetadataOriginalLanguage, MetadataOverrides, OriginalLanguage, kContentBound),
      STREV_CORRECTION(CorrectionFieldMetadataPersonalRelease, MetadataOverrides, PersonalRelease, 0),
      STREV_CORRECTION(CorrectionFieldMetadataCommentary, MetadataOverrides, Commentary, 0),
      STREV_CORRECTION(CorrectionFieldMetadataWebDV, MetadataOverrides, WebDV, 0),
      STREV_CORRECTION(CorrectionFieldMetadataStreamOptimized, MetadataOverrides, StreamOptimized, 0),
      STREV_CORRECTION(CorrectionFieldMetadataAnime, MetadataOverrides, Anime, 0),
      STREV_CORRECTION(CorrectionFieldMetadataTitle, MetadataOverrides, Title, kContentBound),
      STREV_CORRECTION(CorrectionFieldMetadataAlternateTitle, MetadataOverrides, AlternateTitle, kContentBound),
      STREV_CORRECTION(CorrectionFieldMetadataOriginalTitle, MetadataOverrides, OriginalTitle, kContentBound),
      STREV_CORRECTION(CorrectionFieldMetadataGenres, MetadataOverrides, Genres, kContentBound),
      STREV_CORRECTION(CorrectionFieldMetadataAudioLanguages, MetadataOverrides, AudioLanguages, 0),
      STREV_CORRECTION(CorrectionFieldMetadataSubtitleLanguages, MetadataOverrides, SubtitleLanguages, 0),
      STREV_CORRECTION(CorrectionFieldMetadataHardcodedSubs, MetadataOverrides, HardcodedSubs, 0),
      STREV_CORRECTION(CorrectionFieldMetadataHardcodedSubtitleLanguages, MetadataOverrides,
                       HardcodedSubtitleLanguages, 0),
      // The per-track lists are set only when they have entries; their values are addressed
      // entry by entry, never through is_set or clear.
      STREV_CORRECTION(CorrectionFieldMetadataTrackLanguages, MetadataOverrides, TrackLanguages, kPerTrack),
      STREV_CORRECTION(CorrectionFieldMetadataTrackAudioOrigins, MetadataOverrides, TrackAudioOrigins, kPerTrack),
  }};
  return table;
}

#undef STREV_CORRECTION

const FieldEntry* findField(const CorrectionField& field) {
  for (const FieldEntry& entry : fieldTable()) {
    if (entry.field == field) return &entry;
  }
  return nullptr;
}

bool hasFlag(const CorrectionField& field, unsigned flag) {
  const FieldEntry* entry = findField(field);
  return entry != nullptr && (entry->flags & flag) != 0;
}

Error duplicateTarget(const CorrectionFieldRef& ref) {
  return NewCorrectionConflictError(ref.Field, ref.TrackID, "duplicate correction target");
}

template <class T>
Result<void> addTrackRef(std::map<std::string, CorrectionFieldRef>& refs, const CorrectionField& field,
                         const T& entry) {
  std::string key = TRY(correctionFieldRefKey(field, entry.TrackID, false));
  CorrectionFieldRef ref{field, entry.TrackID};
  if (refs.contains(key)) return duplicateTarget(ref);
  refs.emplace(std::move(key), std::move(ref));
  return Ok();
}

}  // namespace

// ---- Fields and features --------------------------------------------------------------------

bool IsContentBound(const CorrectionField& field) { return hasFlag(field, kContentBound); }
bool isCorrectionField(const CorrectionField& field) { return findField(field) != nullptr; }
bool isIdentityResetField(const CorrectionField& field) { return hasFlag(field, kIdentityReset); }
bool isTrackCorrectionField(const CorrectionField& field) { return hasFlag(field, kPerTrack); }

void clearCorrectionFieldValue(const CorrectionField& field, ExternalIDOverrides& identity,
                               ReleaseNameOverrides& release_name, MetadataOverrides& metadata) {
  const FieldEntry* entry = findField(field);
  if (entry == nullptr || (entry->flags & kPerTrack) != 0) return;
  entry->clear(identity, release_name, metadata);
}

std::string ReleaseFeatureLabel(const ReleaseFeature& feature) {
  static const std::map<ReleaseFeature, std::string_view> labels = {
      {ReleaseFeatureExtras, "Extras"},
      {ReleaseFeatureHybrid, "Hybrid"},
      {ReleaseFeatureRemaster, "Remastered"},
      {ReleaseFeature4KRemaster, "4K Remaster"},
      {ReleaseFeatureRestoration, "Restored"},
      {ReleaseFeature4KRestoration, "4K Restoration"},
      {ReleaseFeatureTwoDiscSet, "2-Disc Set"},
      {ReleaseFeature2D3DEdition, "2D/3D Edition"},
      {ReleaseFeature3DAnaglyph, "3D Anaglyph"},
      {ReleaseFeature3DFullSBS, "3D Full SBS"},
      {ReleaseFeature3DHalfSBS, "3D Half SBS"},
      {ReleaseFeature3DHalfOU, "3D Half OU"},
  };
  auto it = labels.find(feature);
  return it == labels.end() ? std::string() : std::string(it->second);
}

bool isReleaseFeature(const ReleaseFeature& feature) { return !ReleaseFeatureLabel(feature).empty(); }

// ---- Errors -----------------------------------------------------------------------------------

std::string CorrectionConflictError::Message() const {
  if (!TrackID.empty()) {
    return fmt::format("release correction conflict for {} track {}: {}", Field.str(), Quote(TrackID), Reason);
  }
  if (!Field.empty()) return fmt::format("release correction conflict for {}: {}", Field.str(), Reason);
  return "release correction conflict: " + Reason;
}

Error NewCorrectionConflictError(CorrectionField field, std::string track_id, std::string reason) {
  CorrectionConflictError payload{std::move(field), std::move(track_id), std::move(reason)};
  std::string message = payload.Message();
  return Error::Typed(std::move(payload), std::move(message), {ErrReleaseCorrectionConflict});
}

Error NewCorrectionConflictError(std::string reason) {
  return NewCorrectionConflictError(CorrectionField(), "", std::move(reason));
}

std::string UnsupportedCorrectionVersionError::Message() const {
  return fmt::format("unsupported release correction version {}", Version);
}

Error NewUnsupportedCorrectionVersionError(uint64_t version) {
  UnsupportedCorrectionVersionError payload{version};
  std::string message = payload.Message();
  return Error::Typed(payload, std::move(message), {ErrUnsupportedReleaseCorrectionVersion});
}

std::string CorrectionRevisionConflictError::Message() const {
  return fmt::format("release correction revision {} does not match current revision {}", Expected, Actual);
}

Error NewCorrectionRevisionConflictError(uint64_t expected, uint64_t actual) {
  CorrectionRevisionConflictError payload{expected, actual};
  std::string message = payload.Message();
  return Error::Typed(payload, std::move(message), {ErrReleaseCorrectionConflict});
}

// ---- Normalisation and references --------------------------------------------------------------

Result<void> normalizeReleaseCorrectionValues(ReleaseCorrectionValues& values) {
  ReleaseNameOverrides& name = values.ReleaseName;
  if (name.Repack && !IsSupportedReleaseVersion(*name.Repack)) {
    return NewCorrectionConflictError(CorrectionFieldReleaseNameRepack, "",
                                      fmt::format("unsupported release version {}", Quote(*name.Repack)));
  }
  if (name.Presentation) {
    std::optional<std::string> presentation = NormalizeReleasePresentation(*name.Presentation);
    if (!presentation) {
      return NewCorrectionConflictError(CorrectionFieldReleaseNamePresentation, "",
                                        fmt::format("unsupported presentation {}", Quote(*name.Presentation)));
    }
    name.Presentation = std::move(*presentation);
  }
  if (name.ReleaseFeatures) {
    std::vector<ReleaseFeature> unique;
    for (const ReleaseFeature& feature : *name.ReleaseFeatures) {
      if (!isReleaseFeature(feature)) {
        return NewCorrectionConflictError(CorrectionFieldReleaseNameReleaseFeatures, "",
                                          fmt::format("unsupported release feature {}", Quote(feature.str())));
      }
      if (std::find(unique.begin(), unique.end(), feature) == unique.end()) unique.push_back(feature);
    }
    name.ReleaseFeatures = std::move(unique);
  }
  if (name.Category) {
    auto category = NormalizeCanonicalCategory(*name.Category);
    if (!category) return Wrap(category.error(), "release correction category");
    name.Category = category->str();
  }
  return Ok();
}

Result<std::string> correctionFieldRefKey(const CorrectionField& field, const std::string& track_id,
                                          bool confirming) {
  const FieldEntry* entry = findField(field);
  if (entry == nullptr) return NewCorrectionConflictError(field, track_id, "unknown correction field");
  if ((entry->flags & kPerTrack) != 0) {
    if (confirming) return NewCorrectionConflictError(field, track_id, "track corrections cannot be confirmed");
    if (IsBlank(track_id)) return NewCorrectionConflictError(field, track_id, "track correction requires a track ID");
    return field.str() + ":" + track_id;
  }
  if (!IsBlank(track_id)) {
    return NewCorrectionConflictError(field, track_id, "track ID is only valid for track corrections");
  }
  if (confirming && (entry->flags & kContentBound) == 0) {
    return NewCorrectionConflictError(field, track_id, "field cannot be confirmed");
  }
  return field.str();
}

Result<std::map<std::string, CorrectionFieldRef>> correctionValueRefs(const ReleaseCorrectionValues& values) {
  std::map<std::string, CorrectionFieldRef> refs;
  for (const FieldEntry& entry : fieldTable()) {
    if ((entry.flags & kPerTrack) != 0 || !entry.is_set(values)) continue;
    CorrectionFieldRef ref{entry.field, ""};
    std::string key = TRY(correctionFieldRefKey(ref.Field, ref.TrackID, false));
    if (refs.contains(key)) return duplicateTarget(ref);
    refs.emplace(std::move(key), std::move(ref));
  }
  if (values.Metadata.TrackLanguages) {
    for (const TrackLanguageCorrection& entry : *values.Metadata.TrackLanguages) {
      if (IsBlank(entry.ManifestFingerprint)) {
        return NewCorrectionConflictError(CorrectionFieldMetadataTrackLanguages, entry.TrackID,
                                          "track correction requires a manifest fingerprint");
      }
      TRY(addTrackRef(refs, CorrectionFieldMetadataTrackLanguages, entry));
    }
  }
  if (values.Metadata.TrackAudioOrigins) {
    for (const TrackAudioOriginCorrection& entry : *values.Metadata.TrackAudioOrigins) {
      if (IsBlank(entry.ManifestFingerprint)) {
        return NewCorrectionConflictError(CorrectionFieldMetadataTrackAudioOrigins, entry.TrackID,
                                          "track correction requires a manifest fingerprint");
      }
      if (entry.Origin != "original" && entry.Origin != "dubbed" && entry.Origin != "unresolved") {
        return NewCorrectionConflictError(CorrectionFieldMetadataTrackAudioOrigins, entry.TrackID,
                                          "track audio origin must be original, dubbed or unresolved");
      }
      TRY(addTrackRef(refs, CorrectionFieldMetadataTrackAudioOrigins, entry));
    }
  }
  return refs;
}

Result<std::map<std::string, CorrectionFieldRef>> validateCorrectionFieldRefs(
    const std::optional<std::vector<CorrectionFieldRef>>& refs, bool confirming) {
  std::map<std::string, CorrectionFieldRef> out;
  if (!refs) return out;
  for (const CorrectionFieldRef& ref : *refs) {
    std::string key = TRY(correctionFieldRefKey(ref.Field, ref.TrackID, confirming));
    if (out.contains(key)) return duplicateTarget(ref);
    out.emplace(std::move(key), ref);
  }
  return out;
}

std::vector<CorrectionFieldRef> ReleaseCorrectionValues::Fields() const {
  auto refs = correctionValueRefs(*this);
  if (!refs) return {};
  std::vector<CorrectionFieldRef> out;
  auto add_track = [&](const CorrectionField& field, const std::string& track_id) {
    if (refs->contains(field.str() + ":" + track_id)) out.push_back(CorrectionFieldRef{field, track_id});
  };
  for (const FieldEntry& entry : fieldTable()) {
    if (entry.field == CorrectionFieldMetadataTrackLanguages) {
      if (Metadata.TrackLanguages) {
        for (const TrackLanguageCorrection& t : *Metadata.TrackLanguages) add_track(entry.field, t.TrackID);
      }
    } else if (entry.field == CorrectionFieldMetadataTrackAudioOrigins) {
      if (Metadata.TrackAudioOrigins) {
        for (const TrackAudioOriginCorrection& t : *Metadata.TrackAudioOrigins) add_track(entry.field, t.TrackID);
      }
    } else if (entry.is_set(*this)) {
      out.push_back(CorrectionFieldRef{entry.field, ""});
    }
  }
  return out;
}

// ---- Patch validation --------------------------------------------------------------------------

Result<void> ReleaseCorrectionPatch::Validate() const {
  ReleaseCorrectionPatch copy = *this;
  TRY(normalizeReleaseCorrectionValues(copy.Values));
  const auto value_refs = TRY(correctionValueRefs(copy.Values));
  const auto reset_refs = TRY(validateCorrectionFieldRefs(copy.ResetFields, false));
  const auto confirm_refs = TRY(validateCorrectionFieldRefs(copy.ConfirmFields, true));
  // Keys are visited in sorted order, so the collision reported is always the same one.
  for (const auto& [key, ref] : value_refs) {
    if (reset_refs.contains(key)) {
      return NewCorrectionConflictError(ref.Field, ref.TrackID, "value and reset cannot target the same field");
    }
    if (confirm_refs.contains(key)) {
      return NewCorrectionConflictError(ref.Field, ref.TrackID, "value and confirmation cannot target the same field");
    }
  }
  for (const auto& [key, ref] : reset_refs) {
    if (confirm_refs.contains(key)) {
      return NewCorrectionConflictError(ref.Field, ref.TrackID,
                                        "reset and confirmation cannot target the same field");
    }
  }
  if (!confirm_refs.empty() && !copy.ExpectedRevision) {
    return NewCorrectionConflictError("confirmation requires an expected revision");
  }
  return Ok();
}

Result<ReleaseCorrectionsSnapshot> ReleaseCorrectionsSnapshot::Clone() const { return cloneWorkflowValue(*this); }

// ---- Strict patch decoding ---------------------------------------------------------------------

namespace {

constexpr std::string_view kPatchRecordName = "ReleaseCorrectionPatch";

// Puts the member path into a type mismatch met below it; other errors pass unchanged.
Error withMemberPath(const Error& err, const std::string& path) {
  const json::UnmarshalTypeError* te = err.OwnPayload<json::UnmarshalTypeError>();
  if (te == nullptr) return err;
  json::UnmarshalTypeError next = *te;
  next.record = std::string(kPatchRecordName);
  next.path = te->path.empty() ? path : path + "." + te->path;
  std::string message =
      fmt::format("json: cannot unmarshal {} into field {}.{} of type {}", next.got, next.record, next.path, next.want);
  return Error::Typed(std::move(next), std::move(message));
}

Error typeMismatchAt(const json::Value& got, std::string want, const std::string& path) {
  return withMemberPath(json::TypeMismatch(got, std::move(want)), path);
}

std::string memberPath(const std::string& parent, std::string_view key) {
  return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

// A member key matched to a field exactly first, then ignoring letter case.
const json::FieldInfo* findMember(const json::RecordInfo& info, std::string_view key) {
  for (const json::RecordInfo::Path& path : info.members) {
    if (path.leaf().key == key) return &path.leaf();
  }
  for (const json::RecordInfo::Path& path : info.members) {
    if (EqualFold(path.leaf().key, key)) return &path.leaf();
  }
  return nullptr;
}

using StrictMember = Result<void> (*)(const json::Value& j, void* field, const std::string& path);

struct StrictNested {
  std::string_view key;
  StrictMember decode;
};

// Decodes an object into a record, refusing unknown members. Members named in `nested` are
// records or lists of records decoded strictly in turn; the others by the ordinary rules.
// Members are taken in document order and the first failure ends the decoding.
template <class T>
Result<void> decodeStrictRecord(const json::Value& j, T& record, const std::string& path,
                                std::initializer_list<StrictNested> nested = {}) {
  const json::RecordInfo& info = JsonRecordInfo(static_cast<const T*>(&record));
  if (j.is_null()) return Ok();
  if (!j.is_object()) return typeMismatchAt(j, std::string(info.name), path);
  for (const json::Member& m : j.as_object()) {
    const json::FieldInfo* field = findMember(info, m.key);
    if (field == nullptr) return Errorf("json: unknown field {}", Quote(m.key));
    const std::string child = memberPath(path, field->key);
    void* target = field->get_mut(&record);
    auto strict = std::find_if(nested.begin(), nested.end(), [&](const StrictNested& n) { return n.key == field->key; });
    if (strict != nested.end()) {
      TRY(strict->decode(m.value, target, child));
      continue;
    }
    auto decoded = field->decode(m.value, target);
    if (!decoded) return withMemberPath(decoded.error(), child);
  }
  return Ok();
}

template <class T, Result<void> (*Item)(const json::Value&, T&, const std::string&)>
Result<void> decodeStrictList(const json::Value& j, void* field, const std::string& path) {
  auto& out = *static_cast<std::optional<std::vector<T>>*>(field);
  if (j.is_null()) {
    out.reset();
    return Ok();
  }
  if (!j.is_array()) return typeMismatchAt(j, json::TypeName<std::vector<T>>(), path);
  std::vector<T> items;
  items.reserve(j.as_array().size());
  for (const json::Value& element : j.as_array()) {
    T item{};
    TRY(Item(element, item, path));
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return Ok();
}

template <class T>
Result<void> decodeStrictPlain(const json::Value& j, T& out, const std::string& path) {
  return decodeStrictRecord(j, out, path);
}

template <class T>
Result<void> decodeStrictMember(const json::Value& j, void* field, const std::string& path) {
  return decodeStrictRecord(j, *static_cast<T*>(field), path);
}

Result<void> decodeStrictMetadata(const json::Value& j, void* field, const std::string& path) {
  return decodeStrictRecord(
      j, *static_cast<MetadataOverrides*>(field), path,
      {{"TrackLanguages", &decodeStrictList<TrackLanguageCorrection, &decodeStrictPlain<TrackLanguageCorrection>>},
       {"TrackAudioOrigins",
        &decodeStrictList<TrackAudioOriginCorrection, &decodeStrictPlain<TrackAudioOriginCorrection>>}});
}

Result<void> decodeStrictValues(const json::Value& j, void* field, const std::string& path) {
  return decodeStrictRecord(j, *static_cast<ReleaseCorrectionValues*>(field), path,
                            {{"Identity", &decodeStrictMember<ExternalIDOverrides>},
                             {"ReleaseName", &decodeStrictMember<ReleaseNameOverrides>},
                             {"Metadata", &decodeStrictMetadata}});
}

Result<void> decodeStrictPatch(const json::Value& j, ReleaseCorrectionPatch& out) {
  ReleaseCorrectionPatch fresh;
  auto decoded = decodeStrictRecord(
      j, fresh, "",
      {{"values", &decodeStrictValues},
       {"resetFields", &decodeStrictList<CorrectionFieldRef, &decodeStrictPlain<CorrectionFieldRef>>},
       {"confirmFields", &decodeStrictList<CorrectionFieldRef, &decodeStrictPlain<CorrectionFieldRef>>}});
  if (!decoded) return Wrap(decoded.error(), "decode release correction patch");
  out = std::move(fresh);
  return Ok();
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The length of the object at the front of `data` (after JSON white space), found by
// bracket depth outside strings; npos when it does not close.
size_t leadingObjectLength(std::string_view data) {
  size_t i = 0;
  while (i < data.size() && isJsonSpace(data[i])) ++i;
  if (i == data.size() || data[i] != '{') return std::string_view::npos;
  int depth = 0;
  bool in_string = false;
  for (; i < data.size(); ++i) {
    const char c = data[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

Result<void> UnmarshalJson(const json::Value& j, ReleaseCorrectionPatch& patch) {
  if (!j.is_object()) return Error::New("release correction patch must be an object");
  return decodeStrictPatch(j, patch);
}

Result<void> UnmarshalReleaseCorrectionPatch(std::string_view data, ReleaseCorrectionPatch* patch) {
  if (patch == nullptr) return Error::New("nil release correction patch");
  const std::string_view trimmed = TrimSpace(data);
  if (trimmed.empty() || trimmed.front() != '{') return Error::New("release correction patch must be an object");

  // Only the first value is decoded; whatever follows it must be white space.
  const size_t length = leadingObjectLength(data);
  auto parsed = json::Parse(length == std::string_view::npos ? data : data.substr(0, length));
  if (!parsed) return Wrap(parsed.error(), "decode release correction patch");
  ReleaseCorrectionPatch decoded;
  TRY(decodeStrictPatch(*parsed, decoded));
  const std::string_view rest = length == std::string_view::npos ? std::string_view() : data.substr(length);
  for (char c : rest) {
    if (!isJsonSpace(c)) return Error::New("release correction patch contains trailing JSON");
  }
  *patch = std::move(decoded);
  return Ok();
}

}  // namespace strev::api

namespace strev::api {

ReleaseNameOverrides::ReleaseNameOverrides(const ReleaseNameOverrides&) = default;
ReleaseNameOverrides::ReleaseNameOverrides(ReleaseNameOverrides&&) noexcept = default;
ReleaseNameOverrides& ReleaseNameOverrides::operator=(const ReleaseNameOverrides&) = default;
ReleaseNameOverrides& ReleaseNameOverrides::operator=(ReleaseNameOverrides&&) noexcept = default;
ReleaseNameOverrides::~ReleaseNameOverrides() = default;
bool operator==(const ReleaseNameOverrides&, const ReleaseNameOverrides&) = default;

MetadataOverrides::MetadataOverrides(const MetadataOverrides&) = default;
MetadataOverrides::MetadataOverrides(MetadataOverrides&&) noexcept = default;
MetadataOverrides& MetadataOverrides::operator=(const MetadataOverrides&) = default;
MetadataOverrides& MetadataOverrides::operator=(MetadataOverrides&&) noexcept = default;
MetadataOverrides::~MetadataOverrides() = default;
bool operator==(const MetadataOverrides&, const MetadataOverrides&) = default;

}  // namespace strev::api
