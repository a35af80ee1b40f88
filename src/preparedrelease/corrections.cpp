#include "preparedrelease/corrections.h"

#include <algorithm>

#include "base/strings.h"
#include "json/record.h"
#include "languageutil/languageutil.h"
#include "metadata/seasonep/seasonep.h"
#include "preparedrelease/inspection.h"
#include "preparedrelease/module.h"
#include "sourcelayout/sourcelayout.h"

namespace strev::preparedrelease {
namespace {

// The record whose fingerprint decides whether an update changes nothing.
struct comparison {
  api::StoredReleaseCorrectionsV1 Corrections;
  api::ReleaseFactInstructions Instructions;
};
STREV_JSON_DECLARE(comparison);
STREV_JSON_RECORD(comparison,
    STREV_JSON_FIELD(Corrections, "Corrections"),
    STREV_JSON_FIELD(Instructions, "Instructions"));

constexpr std::string_view kConfirmationMismatch = "confirmation requires the current action and unchanged identity evidence";
constexpr std::string_view kTrackManifestChanged = "track manifest changed; select a current inspected track";
constexpr std::string_view kAudioOriginNeedsProgramme = "audio origin requires an inspected programme track";

api::ReleaseCorrectionValues correctionValues(const api::ReleaseFactInstructions& instructions) {
  return {instructions.Identity, instructions.ReleaseName, instructions.Metadata};
}

api::ReleaseCorrectionValues correctionValuesFromStored(const api::StoredReleaseCorrectionsV1& stored) {
  return {stored.Identity, stored.ReleaseName, stored.Metadata};
}

void dropField(api::StoredReleaseCorrectionsV1& corrections, const api::CorrectionField& field) {
  if (corrections.ContentBindings) corrections.ContentBindings->erase(field);
  if (corrections.StaleContentFields) std::erase(*corrections.StaleContentFields, field);
}

bool contains(const std::optional<std::vector<api::CorrectionField>>& list, const api::CorrectionField& field) {
  return list && std::find(list->begin(), list->end(), field) != list->end();
}

std::vector<api::CorrectionField> sortedFields(const std::optional<std::vector<api::CorrectionField>>& list) {
  std::vector<api::CorrectionField> out = list.value_or(std::vector<api::CorrectionField>{});
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.str() < b.str(); });
  return out;
}

// A calendar date written YYYY-MM-DD.
bool isCalendarDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  int year = num(0, 4), month = num(5, 2), day = num(8, 2);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

void normalizeLanguages(std::optional<std::vector<std::string>>& list) {
  if (list) list = languageutil::NormalizeLanguageList(*list);
}

}  // namespace

bool contentBindingChanged(const api::ContentBinding& previous, const api::ContentBinding& current) {
  if (!previous.SourceFingerprint.empty() && previous.SourceFingerprint != current.SourceFingerprint) return true;
  if (!previous.Category.str().empty() && !current.Category.str().empty() && previous.Category != current.Category) {
    return true;
  }
  const auto& p = previous.ProviderIDs;
  const auto& c = current.ProviderIDs;
  return (p.TMDBID > 0 && p.TMDBID != c.TMDBID) || (p.IMDBID > 0 && p.IMDBID != c.IMDBID) ||
         (p.TVDBID > 0 && p.TVDBID != c.TVDBID) || (p.TVmazeID > 0 && p.TVmazeID != c.TVmazeID) ||
         (p.MALID > 0 && p.MALID != c.MALID);
}

void applyCorrectionIdentity(api::ContentBinding& binding, const api::StoredReleaseCorrectionsV1& corrections) {
  if (corrections.ReleaseName.Category) binding.Category = api::CanonicalCategory(*corrections.ReleaseName.Category);
  const auto& id = corrections.Identity;
  if (id.TMDBID) binding.ProviderIDs.TMDBID = *id.TMDBID;
  if (id.IMDBID) binding.ProviderIDs.IMDBID = *id.IMDBID;
  if (id.TVDBID) binding.ProviderIDs.TVDBID = *id.TVDBID;
  if (id.TVmazeID) binding.ProviderIDs.TVmazeID = *id.TVmazeID;
  if (id.MALID) binding.ProviderIDs.MALID = *id.MALID;
}

void bindExplicitCorrections(api::StoredReleaseCorrectionsV1& corrections,
                             const std::vector<api::CorrectionFieldRef>& refs, const api::ContentBinding& binding) {
  auto set = correctionValuesFromStored(corrections).Fields();
  for (const auto& ref : refs) {
    if (!api::IsContentBound(ref.Field)) continue;
    if (std::find(set.begin(), set.end(), ref) == set.end()) continue;
    if (!corrections.ContentBindings) corrections.ContentBindings.emplace();
    (*corrections.ContentBindings)[ref.Field] = binding;
    if (corrections.StaleContentFields) std::erase(*corrections.StaleContentFields, ref.Field);
  }
}

void markStaleContent(api::StoredReleaseCorrectionsV1& corrections,
                      const std::vector<api::CorrectionFieldRef>& explicit_refs, const api::ContentBinding& binding) {
  if (corrections.ContentBindings) {
    for (const auto& [field, previous] : *corrections.ContentBindings) {
      bool is_explicit = std::any_of(explicit_refs.begin(), explicit_refs.end(),
                                     [&](const auto& r) { return r.Field == field && r.TrackID.empty(); });
      if (is_explicit || contains(corrections.StaleContentFields, field)) continue;
      if (contentBindingChanged(previous, binding)) {
        if (!corrections.StaleContentFields) corrections.StaleContentFields.emplace();
        corrections.StaleContentFields->push_back(field);
      }
    }
  }
  if (corrections.StaleContentFields) corrections.StaleContentFields = sortedFields(corrections.StaleContentFields);
}

void discardProviderOwnedCorrections(api::StoredReleaseCorrectionsV1& corrections, bool year_provider_owned) {
  corrections.Metadata.Title.reset();
  corrections.Metadata.OriginalTitle.reset();
  dropField(corrections, api::CorrectionFieldMetadataTitle);
  dropField(corrections, api::CorrectionFieldMetadataOriginalTitle);
  if (year_provider_owned) {
    corrections.ReleaseName.NoYear.reset();
    corrections.ReleaseName.ManualYear.reset();
    dropField(corrections, api::CorrectionFieldReleaseNameManualYear);
    dropField(corrections, api::CorrectionFieldReleaseNameNoYear);
  }
}

Result<void> normalizeAcceptedCorrections(api::StoredReleaseCorrectionsV1& c) {
  for (const auto* id : {&c.Identity.TMDBID, &c.Identity.IMDBID, &c.Identity.TVDBID, &c.Identity.TVmazeID,
                         &c.Identity.MALID}) {
    if (*id && **id < 0) return api::NewCorrectionConflictError("provider IDs must be zero or positive");
  }
  auto& name = c.ReleaseName;
  if (name.ManualYear && *name.ManualYear < 0) {
    return api::NewCorrectionConflictError(api::CorrectionFieldReleaseNameManualYear, "", "year must be zero or positive");
  }
  if (name.Season) {
    if (auto parsed = seasonep::ParseSeasonInstruction(*name.Season); !parsed) {
      return Wrap(parsed.error(), "prepared release: season correction");
    }
  }
  if (name.Episode) {
    if (auto parsed = seasonep::ParseEpisodeInstruction(*name.Episode); !parsed) {
      return Wrap(parsed.error(), "prepared release: episode correction");
    }
  }
  if (name.ManualDate) {
    std::string trimmed(TrimSpace(*name.ManualDate));
    if (!trimmed.empty() && !isCalendarDate(trimmed)) {
      return api::NewCorrectionConflictError(api::CorrectionFieldReleaseNameManualDate, "", "date must use YYYY-MM-DD");
    }
    name.ManualDate = std::move(trimmed);
  }
  auto& meta = c.Metadata;
  normalizeLanguages(meta.AudioLanguages);
  normalizeLanguages(meta.SubtitleLanguages);
  normalizeLanguages(meta.HardcodedSubtitleLanguages);
  if (meta.TrackLanguages) {
    for (auto& track : *meta.TrackLanguages) normalizeLanguages(track.Languages);
  }
  if (meta.Genres) {
    std::vector<std::string> genres;
    for (const auto& element : *meta.Genres) {
      for (auto part : Split(element, ",")) {
        auto t = TrimSpace(part);
        if (!t.empty()) genres.emplace_back(t);
      }
    }
    meta.Genres = std::move(genres);
  }
  return Ok();
}

Result<std::optional<api::ContentBinding>> correctionConfirmationBinding(std::string_view fingerprint,
                                                                         const api::ReleaseCorrectionUpdate& update,
                                                                         const api::ReleaseCorrectionsSnapshot& stored,
                                                                         const api::StoredReleaseCorrectionsV1& next) {
  const auto& confirmation = update.Confirmation;
  bool current = false;
  if (confirmation && confirmation->Revision == stored.Revision && confirmation->Fields &&
      !confirmation->Fields->empty() && confirmation->CurrentBinding.SourceFingerprint == fingerprint) {
    api::ContentBinding overlaid = confirmation->CurrentBinding;
    applyCorrectionIdentity(overlaid, next);
    current = overlaid == confirmation->CurrentBinding;
  }
  const auto& stored_bindings = stored.Corrections.ContentBindings;
  auto storedBinding = [&](const api::CorrectionField& field) -> const api::ContentBinding* {
    if (!stored_bindings) return nullptr;
    auto it = stored_bindings->find(field);
    return it == stored_bindings->end() ? nullptr : &it->second;
  };

  bool confirming = update.Patch && update.Patch->ConfirmFields && !update.Patch->ConfirmFields->empty();
  if (confirming) {
    bool accepted = current && update.Patch->ExpectedRevision &&
                    *update.Patch->ExpectedRevision == confirmation->Revision &&
                    sortedFields(confirmation->Fields) == sortedFields(stored.Corrections.StaleContentFields);
    if (accepted) {
      for (const auto& ref : *update.Patch->ConfirmFields) {
        const api::ContentBinding* previous = nullptr;
        if (confirmation->PreviousBindings) {
          auto it = confirmation->PreviousBindings->find(ref.Field);
          if (it != confirmation->PreviousBindings->end()) previous = &it->second;
        }
        const api::ContentBinding* kept = storedBinding(ref.Field);
        if (!contains(confirmation->Fields, ref.Field) || previous == nullptr || kept == nullptr || *previous != *kept) {
          accepted = false;
          break;
        }
      }
    }
    if (!accepted) return api::NewCorrectionConflictError(std::string(kConfirmationMismatch));
    return std::optional<api::ContentBinding>(confirmation->CurrentBinding);
  }
  if (!current) return std::optional<api::ContentBinding>();
  // A confirmation that was applied already: its fields are bound to its binding and none is stale.
  for (const auto& field : *confirmation->Fields) {
    const api::ContentBinding* kept = storedBinding(field);
    if (!api::IsContentBound(field) || kept == nullptr || *kept != confirmation->CurrentBinding ||
        contains(stored.Corrections.StaleContentFields, field)) {
      return std::optional<api::ContentBinding>();
    }
  }
  return std::optional<api::ContentBinding>(confirmation->CurrentBinding);
}

Result<const api::MediaTrackFacts*> currentCorrectionTrack(std::string_view fingerprint, const api::CorrectionField& field,
                                                           std::string_view track_id, std::string_view manifest_fingerprint,
                                                           const std::optional<api::PreparedRelease>& current) {
  if (current && current->Compatibility.SourceFingerprint == fingerprint) {
    const auto& tracks = current->Media.Tracks;
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.ID == track_id; });
    if (it != tracks.end() && it->ManifestFingerprint == manifest_fingerprint) return &*it;
  }
  return api::NewCorrectionConflictError(field, std::string(track_id), std::string(kTrackManifestChanged));
}

Result<void> validateTrackCorrections(std::string_view fingerprint, const api::StoredReleaseCorrectionsV1& corrections,
                                      const std::optional<api::PreparedRelease>& current) {
  if (!corrections.Metadata.TrackLanguages) return Ok();
  for (const auto& track : *corrections.Metadata.TrackLanguages) {
    TRY(currentCorrectionTrack(fingerprint, api::CorrectionFieldMetadataTrackLanguages, track.TrackID,
                               track.ManifestFingerprint, current));
  }
  return Ok();
}

Result<void> validateTrackAudioOriginCorrections(std::string_view fingerprint,
                                                 const api::StoredReleaseCorrectionsV1& corrections,
                                                 const std::optional<api::PreparedRelease>& current) {
  if (!corrections.Metadata.TrackAudioOrigins) return Ok();
  for (const auto& origin : *corrections.Metadata.TrackAudioOrigins) {
    const auto* track = TRY(currentCorrectionTrack(fingerprint, api::CorrectionFieldMetadataTrackAudioOrigins,
                                                   origin.TrackID, origin.ManifestFingerprint, current));
    bool programme = track->Role.str() == "programme" || track->Role.str() == "alternate_mix";
    if (track->Kind != api::MediaTrackKindAudio || !programme) {
      return api::NewCorrectionConflictError(api::CorrectionFieldMetadataTrackAudioOrigins, origin.TrackID,
                                             std::string(kAudioOriginNeedsProgramme));
    }
  }
  return Ok();
}

Result<api::ReleaseFactInstructions> effectiveCorrectionInstructions(const api::ReleaseFactInstructions& instructions,
                                                                    const api::StoredReleaseCorrectionsV1& corrections) {
  std::vector<api::CorrectionFieldRef> stale;
  if (corrections.StaleContentFields) {
    for (const auto& field : *corrections.StaleContentFields) stale.push_back({field, ""});
  }
  auto kept = correctionValuesFromStored(corrections).WithoutFields(stale);
  if (!kept) return Wrap(kept.error(), "prepared release: omit stale correction values");
  api::ReleaseFactInstructions out = instructions;
  out.Identity = kept->Identity;
  out.ReleaseName = kept->ReleaseName;
  out.Metadata = kept->Metadata;
  out.Category.reset();
  if (auto cat = api::NormalizeReleaseFactInstructionsCategory(&out); !cat) {
    return Wrap(cat.error(), "prepared release: normalize effective category");
  }
  return out;
}

// ---- Module: the methods that read and write the store ----

Result<api::ResolvedPreparationInput> Module::ResolveInput(const Context& ctx, const api::PrepareInput& input,
                                                           const api::ReleaseCorrectionUpdate& update) {
  auto got = TRY(resolveInput(ctx, std::nullopt, input, update));
  return std::move(got.resolved);
}

Result<bool> Module::CorrectionsUnchanged(const Context& ctx, const api::PrepareInput& input,
                                          const api::ReleaseCorrectionUpdate& update, uint64_t revision) {
  auto got = TRY(resolveInput(ctx, revision, input, update));
  return got.unchanged;
}

Result<bool> Module::CorrectionsCurrent(const Context& ctx, std::string_view source_path, uint64_t revision) {
  auto stored = store_->LoadReleaseCorrections(ctx, source_path);
  if (!stored) return Wrap(stored.error(), "prepared release: check current corrections");
  return stored->Revision == revision;
}

Result<Module::Resolution> Module::resolveInput(const Context& ctx, std::optional<uint64_t> expected,
                                                const api::PrepareInput& raw, api::ReleaseCorrectionUpdate update) {
  if (!store_) return Error::New("prepared release: initialized module and context are required");
  auto normalized = TRY(normalizePrepareInput(raw));
  api::PrepareInput input = std::move(normalized.Input);
  if (auto cat = api::NormalizeReleaseFactInstructionsCategory(&input.Instructions); !cat) {
    return Wrap(cat.error(), "prepared release: normalize correction category");
  }
  auto gate = gates_.acquire(ctx, normalized.Key);
  if (!gate) return Wrap(gate.error(), "prepared release: resolve input gate");

  auto layout = sourcelayout::Resolve(ctx, input.SourcePath);
  if (!layout) return Wrap(layout.error(), "prepared release: inspect correction source");
  auto inspection = TRY(inspectSource(ctx, input, *layout));
  const std::string& fingerprint = inspection.Fingerprint;

  api::ReleaseCorrectionValues own = correctionValues(input.Instructions);
  api::ReleaseCorrectionValues checked = own;
  if (update.Mode != api::ReleaseCorrectionUpdateInherit) {
    checked.ReleaseName.ThreeD.reset();
    checked.ReleaseName.Repack.reset();
    checked.ReleaseName.Presentation.reset();
    checked.ReleaseName.ReleaseFeatures.reset();
  }
  if (auto valid = api::ReleaseCorrectionPatch{checked, {}, {}, {}}.Validate(); !valid) {
    return Wrap(valid.error(), "prepared release: validate correction values");
  }
  if (update.Mode == api::ReleaseCorrectionUpdateInherit && !own.Fields().empty()) {
    update = api::ReleaseCorrectionUpdate{api::ReleaseCorrectionUpdatePatch, {}, api::ReleaseCorrectionPatch{own, {}, {}, {}},
                                          std::nullopt};
  }
  std::vector<api::CorrectionFieldRef> explicit_fields =
      update.Patch ? update.Patch->Values.Fields() : update.Values.Fields();

  auto current = TRY(loadCurrent(ctx, input.SourcePath));
  bool pinned = update.Patch && update.Patch->ExpectedRevision.has_value();

  for (;;) {
    if (auto e = ctx.Err()) return Wrap(*e, "prepared release: resolve corrections canceled");
    auto stored = store_->LoadReleaseCorrections(ctx, input.SourcePath);
    if (!stored) return Wrap(stored.error(), "prepared release: load corrections");
    auto applied = api::ApplyReleaseCorrectionUpdate(stored->Corrections, stored->Revision, update);
    if (!applied) return Wrap(applied.error(), "prepared release: apply correction update");
    api::StoredReleaseCorrectionsV1 corrections = std::move(*applied);

    api::ContentBinding binding;
    binding.SourceFingerprint = fingerprint;
    if (current && current->Compatibility.SourceFingerprint == fingerprint) {
      const auto& id = current->Identity;
      binding.Category = id.Category;
      binding.ProviderIDs = {id.TMDBID, id.IMDBID, id.TVDBID, id.TVmazeID, id.MALID};
    }
    applyCorrectionIdentity(binding, corrections);
    discardProviderOwnedCorrections(corrections, false);
    TRY(normalizeAcceptedCorrections(corrections));
    if (auto confirmed = TRY(correctionConfirmationBinding(fingerprint, update, *stored, corrections))) {
      binding = std::move(*confirmed);
    }
    bindExplicitCorrections(corrections, explicit_fields, binding);
    markStaleContent(corrections, explicit_fields, binding);
    if (update.Patch && update.Patch->ConfirmFields) {
      for (const auto& ref : *update.Patch->ConfirmFields) bindExplicitCorrections(corrections, {ref}, binding);
    }
    TRY(validateTrackCorrections(fingerprint, corrections, current));
    TRY(validateTrackAudioOriginCorrections(fingerprint, corrections, current));
    if (!correctionValuesFromStored(corrections).Fields().empty()) corrections.SourceFingerprint = fingerprint;

    api::ReleaseCorrectionsSnapshot accepted;
    if (expected) {
      accepted = {corrections, stored->Revision};
    } else {
      auto swapped = store_->CompareAndSwapReleaseCorrections(ctx, input.SourcePath, stored->Revision, corrections);
      if (!swapped) {
        if (swapped.error().Is(api::ErrReleaseCorrectionConflict) && !pinned) continue;
        return Wrap(swapped.error(), "prepared release: accept corrections");
      }
      accepted = std::move(*swapped);
    }

    auto effective = TRY(effectiveCorrectionInstructions(input.Instructions, accepted.Corrections));
    Resolution out;
    if (expected && stored->Revision == *expected) {
      auto before = TRY(fingerprintJSON(comparison{stored->Corrections, input.Instructions}));
      auto after = TRY(fingerprintJSON(comparison{corrections, effective}));
      out.unchanged = before == after;
    }
    input.Instructions = std::move(effective);
    out.resolved.Input = std::move(input);
    out.resolved.Corrections = std::move(accepted);
    out.resolved.SourceFingerprint = fingerprint;
    out.resolved.ExplicitFields = std::move(explicit_fields);
    return out;
  }
}

Result<api::StoredReleaseCorrectionsV1> Module::finalizeCorrectionBindings(const Context& ctx, bool year_provider_owned,
                                                                          const api::ResolvedPreparationInput& resolved,
                                                                          const api::ExternalIdentity& identity) {
  const auto& snapshot = resolved.Corrections;
  auto normalized = api::ApplyReleaseCorrectionUpdate(
      snapshot.Corrections, snapshot.Revision, api::ReleaseCorrectionUpdate{api::ReleaseCorrectionUpdateInherit, {}, {}, {}});
  if (!normalized) return Wrap(normalized.error(), "prepared release: finalize correction update");
  api::StoredReleaseCorrectionsV1 corrections = std::move(*normalized);

  api::ContentBinding binding;
  binding.SourceFingerprint = resolved.SourceFingerprint;
  binding.Category = identity.Category;
  binding.ProviderIDs = {identity.TMDBID, identity.IMDBID, identity.TVDBID, identity.TVmazeID, identity.MALID};

  discardProviderOwnedCorrections(corrections, year_provider_owned);
  markStaleContent(corrections, resolved.ExplicitFields, binding);
  if (!corrections.StaleContentFields || corrections.StaleContentFields->empty()) {
    bindExplicitCorrections(corrections, resolved.ExplicitFields, binding);
    for (const auto& ref : correctionValuesFromStored(corrections).Fields()) {
      if (!api::IsContentBound(ref.Field)) continue;
      if (corrections.ContentBindings && corrections.ContentBindings->contains(ref.Field)) continue;
      bindExplicitCorrections(corrections, {ref}, binding);
    }
    return corrections;
  }
  api::ReleaseCorrectionsSnapshot marked = snapshot;
  if (corrections != snapshot.Corrections) {
    auto swapped = store_->CompareAndSwapReleaseCorrections(ctx, resolved.Input.SourcePath, snapshot.Revision, corrections);
    if (!swapped) return Wrap(swapped.error(), "prepared release: mark stale corrections");
    marked = std::move(*swapped);
  }
  return api::NewStaleContentCorrectionsError({std::move(marked), binding});
}

}  // namespace strev::preparedrelease
