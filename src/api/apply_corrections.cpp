#include "api/apply_corrections.h"

#include <algorithm>

#include "api/naming_rules.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(ReleaseCorrectionUpdate,
                  STREV_JSON_FIELD(Mode, "Mode"),
                  STREV_JSON_FIELD(Values, "Values"),
                  STREV_JSON_FIELD(Patch, "Patch"),
                  STREV_JSON_FIELD(Confirmation, "Confirmation"))

namespace {

template <class T>
void overlay(std::optional<T>& target, const std::optional<T>& source) {
  if (source) target = source;
}

bool identityResetValueSet(const StoredReleaseCorrectionsV1& stored, const CorrectionField& field) {
  if (field == CorrectionFieldIdentityTMDB) return stored.Identity.TMDBID.has_value();
  if (field == CorrectionFieldIdentityIMDB) return stored.Identity.IMDBID.has_value();
  if (field == CorrectionFieldIdentityTVDB) return stored.Identity.TVDBID.has_value();
  if (field == CorrectionFieldIdentityTVmaze) return stored.Identity.TVmazeID.has_value();
  if (field == CorrectionFieldIdentityMAL) return stored.Identity.MALID.has_value();
  if (field == CorrectionFieldReleaseNameCategory) return stored.ReleaseName.Category.has_value();
  return false;
}

template <class Entry>
void mergeTrackEntries(std::optional<std::vector<Entry>>& target, const std::optional<std::vector<Entry>>& source) {
  if (!source) return;
  for (const Entry& entry : *source) {
    if (!target) target.emplace();
    auto it = std::find_if(target->begin(), target->end(), [&](const Entry& e) { return e.TrackID == entry.TrackID; });
    if (it != target->end()) {
      *it = entry;
    } else {
      target->push_back(entry);
    }
  }
}

template <class Entry>
void removeTrackEntries(std::optional<std::vector<Entry>>& list, const std::string& track_id) {
  if (!list) return;
  std::erase_if(*list, [&](const Entry& e) { return e.TrackID == track_id; });
  if (list->empty()) list.reset();
}

StoredReleaseCorrectionsV1 freshStoredCorrections() {
  StoredReleaseCorrectionsV1 record;
  record.Version = 1;
  record.IdentityResetFields = sortedIdentityResetFields();
  return record;
}

void sortUnique(std::vector<CorrectionField>& fields) {
  std::sort(fields.begin(), fields.end());
  fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
}

// Brings the stored entries into canonical form; the update modes that keep the stored
// record need it.
Result<void> canonicalizeStoredCorrections(StoredReleaseCorrectionsV1& stored) {
  TRY(normalizeIdentityResetFields(stored));
  ReleaseNameOverrides canonical;
  applyReleaseNameOverrides(canonical, stored.ReleaseName);
  stored.ReleaseName = std::move(canonical);
  return Ok();
}

Result<StoredReleaseCorrectionsV1> applyPatch(StoredReleaseCorrectionsV1 stored, uint64_t current_revision,
                                              const std::optional<ReleaseCorrectionPatch>& patch) {
  if (!patch) return NewCorrectionConflictError("patch update requires a patch");
  ReleaseCorrectionPatch copy = *patch;
  TRY(normalizeReleaseCorrectionValues(copy.Values));
  TRY(copy.Validate());
  if (copy.ExpectedRevision && *copy.ExpectedRevision != current_revision) {
    return NewCorrectionRevisionConflictError(*copy.ExpectedRevision, current_revision);
  }
  stored.Version = 1;
  applyReleaseCorrectionValues(stored, copy.Values);
  if (copy.ResetFields) {
    for (const CorrectionFieldRef& ref : *copy.ResetFields) resetStoredCorrectionField(stored, ref.Field, ref.TrackID);
  }
  return stored;
}

Result<StoredReleaseCorrectionsV1> applyReplace(const ReleaseCorrectionUpdate& update) {
  if (update.Patch) return NewCorrectionConflictError("replace update cannot contain a patch");
  ReleaseCorrectionValues values = update.Values;
  TRY(normalizeReleaseCorrectionValues(values));
  TRY(correctionValueRefs(values));
  StoredReleaseCorrectionsV1 record = freshStoredCorrections();
  applyReleaseCorrectionValues(record, values);
  return record;
}

}  // namespace

const std::vector<CorrectionField>& sortedIdentityResetFields() {
  static const std::vector<CorrectionField> fields = [] {
    std::vector<CorrectionField> f = {CorrectionFieldIdentityTMDB,   CorrectionFieldIdentityIMDB,
                                      CorrectionFieldIdentityTVDB,   CorrectionFieldIdentityTVmaze,
                                      CorrectionFieldIdentityMAL,    CorrectionFieldReleaseNameCategory};
    std::sort(f.begin(), f.end());
    return f;
  }();
  return fields;
}

bool releaseCorrectionValuesZero(const ReleaseCorrectionValues& values) { return values == ReleaseCorrectionValues{}; }

Result<void> normalizeIdentityResetFields(StoredReleaseCorrectionsV1& stored) {
  if (!stored.IdentityResetFields) return Ok();
  for (const CorrectionField& field : *stored.IdentityResetFields) {
    if (!isIdentityResetField(field)) return NewCorrectionConflictError(field, "", "invalid identity reset field");
    if (identityResetValueSet(stored, field)) {
      return NewCorrectionConflictError(field, "", "identity reset conflicts with a stored value");
    }
  }
  sortUnique(*stored.IdentityResetFields);
  return Ok();
}

void applyExternalIDOverrides(ExternalIDOverrides& target, const ExternalIDOverrides& source) {
  overlay(target.KeepTMDB, source.KeepTMDB);
  overlay(target.KeepIMDB, source.KeepIMDB);
  overlay(target.KeepTVDB, source.KeepTVDB);
  overlay(target.KeepTVmaze, source.KeepTVmaze);
  overlay(target.KeepMAL, source.KeepMAL);
  overlay(target.TMDBID, source.TMDBID);
  overlay(target.IMDBID, source.IMDBID);
  overlay(target.TVDBID, source.TVDBID);
  overlay(target.TVmazeID, source.TVmazeID);
  overlay(target.MALID, source.MALID);
}

void applyReleaseNameOverrides(ReleaseNameOverrides& target, const ReleaseNameOverrides& source) {
  ReleaseNameOverrides src = source;
  if (src.Edition) {
    ReleaseNameOverrides split = SeparateEditionOverride(*src.Edition);
    src.Edition = split.Edition;
    if (!src.Presentation && !target.Presentation && split.Presentation) src.Presentation = split.Presentation;
    if (!src.ReleaseFeatures && !target.ReleaseFeatures && split.ReleaseFeatures) {
      src.ReleaseFeatures = split.ReleaseFeatures;
    }
  }
  overlay(target.ReleaseFeatures, src.ReleaseFeatures);
  overlay(target.Category, src.Category);
  overlay(target.Type, src.Type);
  overlay(target.Source, src.Source);
  overlay(target.Resolution, src.Resolution);
  overlay(target.Presentation, src.Presentation);
  overlay(target.Tag, src.Tag);
  overlay(target.Service, src.Service);
  overlay(target.Edition, src.Edition);
  overlay(target.Repack, src.Repack);
  overlay(target.Season, src.Season);
  overlay(target.Episode, src.Episode);
  overlay(target.EpisodeTitle, src.EpisodeTitle);
  overlay(target.ManualDate, src.ManualDate);
  overlay(target.Region, src.Region);
  overlay(target.ManualYear, src.ManualYear);
  overlay(target.ThreeD, src.ThreeD);
  overlay(target.UseSeasonEpisode, src.UseSeasonEpisode);
  overlay(target.NoSeason, src.NoSeason);
  overlay(target.NoYear, src.NoYear);
  overlay(target.NoAKA, src.NoAKA);
  overlay(target.NoTag, src.NoTag);
  overlay(target.NoEpisodeTitle, src.NoEpisodeTitle);
  overlay(target.NoDistributor, src.NoDistributor);
  overlay(target.NoEdition, src.NoEdition);
  overlay(target.NoDub, src.NoDub);
  overlay(target.NoDual, src.NoDual);
  overlay(target.DualAudio, src.DualAudio);
}

void applyMetadataOverrides(MetadataOverrides& target, const MetadataOverrides& source) {
  overlay(target.Distributor, source.Distributor);
  overlay(target.OriginalLanguage, source.OriginalLanguage);
  overlay(target.Title, source.Title);
  overlay(target.AlternateTitle, source.AlternateTitle);
  overlay(target.OriginalTitle, source.OriginalTitle);
  overlay(target.PersonalRelease, source.PersonalRelease);
  overlay(target.Commentary, source.Commentary);
  overlay(target.WebDV, source.WebDV);
  overlay(target.StreamOptimized, source.StreamOptimized);
  overlay(target.Anime, source.Anime);
  overlay(target.HardcodedSubs, source.HardcodedSubs);
  overlay(target.Genres, source.Genres);
  overlay(target.AudioLanguages, source.AudioLanguages);
  overlay(target.SubtitleLanguages, source.SubtitleLanguages);
  overlay(target.HardcodedSubtitleLanguages, source.HardcodedSubtitleLanguages);
  mergeTrackEntries(target.TrackLanguages, source.TrackLanguages);
  mergeTrackEntries(target.TrackAudioOrigins, source.TrackAudioOrigins);
}

void applyReleaseCorrectionValues(StoredReleaseCorrectionsV1& stored, const ReleaseCorrectionValues& values) {
  applyExternalIDOverrides(stored.Identity, values.Identity);
  applyReleaseNameOverrides(stored.ReleaseName, values.ReleaseName);
  applyMetadataOverrides(stored.Metadata, values.Metadata);
  if (!stored.IdentityResetFields) return;
  for (const CorrectionFieldRef& ref : values.Fields()) std::erase(*stored.IdentityResetFields, ref.Field);
}

void resetStoredCorrectionField(StoredReleaseCorrectionsV1& stored, const CorrectionField& field,
                                const std::string& track_id) {
  if (isIdentityResetField(field)) {
    if (!stored.IdentityResetFields) stored.IdentityResetFields.emplace();
    std::vector<CorrectionField>& marks = *stored.IdentityResetFields;
    if (std::find(marks.begin(), marks.end(), field) == marks.end()) {
      marks.push_back(field);
      std::sort(marks.begin(), marks.end());
    }
  }
  if (field == CorrectionFieldMetadataTrackLanguages) {
    removeTrackEntries(stored.Metadata.TrackLanguages, track_id);
  } else if (field == CorrectionFieldMetadataTrackAudioOrigins) {
    removeTrackEntries(stored.Metadata.TrackAudioOrigins, track_id);
  } else {
    clearCorrectionFieldValue(field, stored.Identity, stored.ReleaseName, stored.Metadata);
  }
  if (stored.ContentBindings) stored.ContentBindings->erase(field);
  if (stored.StaleContentFields) std::erase(*stored.StaleContentFields, field);
}

Result<StoredReleaseCorrectionsV1> ApplyReleaseCorrectionUpdate(const StoredReleaseCorrectionsV1& stored,
                                                                uint64_t current_revision,
                                                                const ReleaseCorrectionUpdate& update) {
  StoredReleaseCorrectionsV1 copy = stored;
  if (copy.Version > 1) return NewUnsupportedCorrectionVersionError(copy.Version);

  // Both discard the stored record, so a stored entry that no longer canonicalises must not
  // stand in the way: these are the modes a user recovers with.
  if (update.Mode == ReleaseCorrectionUpdateReplace) return applyReplace(update);
  if (update.Mode == ReleaseCorrectionUpdateResetAll) {
    if (update.Patch || !releaseCorrectionValuesZero(update.Values)) {
      return NewCorrectionConflictError("reset-all update cannot contain correction values");
    }
    return freshStoredCorrections();
  }

  TRY(canonicalizeStoredCorrections(copy));
  if (update.Mode == ReleaseCorrectionUpdatePatch) return applyPatch(std::move(copy), current_revision, update.Patch);
  if (update.Mode == ReleaseCorrectionUpdateInherit) {
    if (update.Patch || !releaseCorrectionValuesZero(update.Values)) {
      return NewCorrectionConflictError("inherit update cannot contain correction values");
    }
    return copy;
  }
  return NewCorrectionConflictError("unsupported correction update mode");
}

Result<ReleaseCorrectionValues> ReleaseCorrectionValues::WithoutFields(const std::vector<CorrectionFieldRef>& refs) const {
  TRY(validateCorrectionFieldRefs(std::optional<std::vector<CorrectionFieldRef>>(refs), false));
  StoredReleaseCorrectionsV1 stored;
  stored.Version = 1;
  stored.Identity = Identity;
  stored.ReleaseName = ReleaseName;
  stored.Metadata = Metadata;
  for (const CorrectionFieldRef& ref : refs) resetStoredCorrectionField(stored, ref.Field, ref.TrackID);
  return ReleaseCorrectionValues{std::move(stored.Identity), std::move(stored.ReleaseName), std::move(stored.Metadata)};
}

ExternalIdentity WithoutResetPins(const ExternalIdentity& identity, const std::vector<CorrectionField>& fields) {
  ExternalIdentity out = identity;
  auto listed = [&](const CorrectionField& field) {
    return std::find(fields.begin(), fields.end(), field) != fields.end();
  };
  auto pinned = [](const IdentityProvenance& provenance, const OverrideState& state) {
    return provenance == IdentityProvenanceExplicit || state == OverrideStateValue || state == OverrideStateClear;
  };
  auto unpin = [&](const CorrectionField& field, int64_t& id, IdentityProvenance& provenance, OverrideState& state) {
    if (!listed(field) || !pinned(provenance, state)) return;
    id = 0;
    provenance = IdentityProvenanceUnknown;
    state = OverrideStateUnset;
  };
  unpin(CorrectionFieldIdentityTMDB, out.TMDBID, out.Provenance.TMDB, out.Overrides.TMDB);
  unpin(CorrectionFieldIdentityIMDB, out.IMDBID, out.Provenance.IMDB, out.Overrides.IMDB);
  unpin(CorrectionFieldIdentityTVDB, out.TVDBID, out.Provenance.TVDB, out.Overrides.TVDB);
  unpin(CorrectionFieldIdentityTVmaze, out.TVmazeID, out.Provenance.TVmaze, out.Overrides.TVmaze);
  unpin(CorrectionFieldIdentityMAL, out.MALID, out.Provenance.MAL, out.Overrides.MAL);
  if (listed(CorrectionFieldReleaseNameCategory) && pinned(out.Provenance.Category, out.Overrides.Category)) {
    out.Category = CanonicalCategoryUnknown;
    out.Provenance.Category = IdentityProvenanceUnknown;
    out.Overrides.Category = OverrideStateUnset;
  }
  return out;
}

Result<void> normalizeFactInstructionCategories(ReleaseNameOverrides& release_name,
                                                std::optional<CanonicalCategory>& category) {
  std::optional<CanonicalCategory> from_name;
  std::optional<CanonicalCategory> from_category;
  if (release_name.Category) {
    auto normalized = NormalizeCanonicalCategory(*release_name.Category);
    if (!normalized) return Wrap(normalized.error(), "release name category");
    from_name = *normalized;
  }
  if (category) {
    auto normalized = NormalizeCanonicalCategory(category->str());
    if (!normalized) return Wrap(normalized.error(), "canonical category");
    from_category = *normalized;
  }
  if (from_name && from_category && *from_name != *from_category) {
    return NewCorrectionConflictError(CorrectionFieldReleaseNameCategory, "",
                                      "release-name and canonical categories conflict");
  }
  if (!from_name && !from_category) return Ok();
  const CanonicalCategory chosen = from_name ? *from_name : *from_category;
  release_name.Category = chosen.str();
  category = chosen;
  return Ok();
}

}  // namespace strev::api
