#include "preparedrelease/corrections.h"

#include <algorithm>

#include "base/strings.h"
#include "preparedrelease/inspection.h"
#include "sourcelayout/sourcelayout.h"

namespace strev::preparedrelease {
namespace {

api::ReleaseCorrectionValues correctionValues(const api::ReleaseFactInstructions& instructions) {
  return {instructions.Identity, instructions.ReleaseName, instructions.Metadata};
}

api::ReleaseCorrectionValues correctionValuesFromStored(const api::StoredReleaseCorrectionsV1& stored) {
  return {stored.Identity, stored.ReleaseName, stored.Metadata};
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

void dropField(api::StoredReleaseCorrectionsV1& corrections, const api::CorrectionField& field) {
  if (corrections.ContentBindings) corrections.ContentBindings->erase(field);
  if (corrections.StaleContentFields) std::erase(*corrections.StaleContentFields, field);
}

bool IsDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  int month = (s[5] - '0') * 10 + (s[6] - '0');
  int day = (s[8] - '0') * 10 + (s[9] - '0');
  int year = std::stoi(std::string(s.substr(0, 4)));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  int max = kDays[month - 1] + (month == 2 && (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)));
  return day <= max;
}

// The value checks that need no other module: provider ids, year, date and genres.
Result<void> normalizeAcceptedCorrections(api::StoredReleaseCorrectionsV1& c) {
  for (const auto* id : {&c.Identity.TMDBID, &c.Identity.IMDBID, &c.Identity.TVDBID, &c.Identity.TVmazeID,
                         &c.Identity.MALID}) {
    if (*id && **id < 0) return api::NewCorrectionConflictError("provider IDs must be zero or positive");
  }
  if (c.ReleaseName.ManualYear && *c.ReleaseName.ManualYear < 0) {
    return api::NewCorrectionConflictError(api::CorrectionFieldReleaseNameManualYear, "", "year must be zero or positive");
  }
  if (c.ReleaseName.ManualDate) {
    std::string trimmed(TrimSpace(*c.ReleaseName.ManualDate));
    if (!trimmed.empty() && !IsDate(trimmed)) {
      return api::NewCorrectionConflictError(api::CorrectionField("release_name.manual_date"), "",
                                             "date must use YYYY-MM-DD");
    }
    c.ReleaseName.ManualDate = trimmed;
  }
  if (c.Metadata.Genres) {
    std::vector<std::string> genres;
    for (const auto& element : *c.Metadata.Genres) {
      for (auto part : Split(element, ",")) {
        auto t = TrimSpace(part);
        if (!t.empty()) genres.emplace_back(t);
      }
    }
    c.Metadata.Genres = std::move(genres);
  }
  return Ok();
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
      if (is_explicit) continue;
      auto& stale = corrections.StaleContentFields;
      if (stale && std::find(stale->begin(), stale->end(), field) != stale->end()) continue;
      if (contentBindingChanged(previous, binding)) {
        if (!stale) stale.emplace();
        stale->push_back(field);
      }
    }
  }
  if (corrections.StaleContentFields) {
    std::sort(corrections.StaleContentFields->begin(), corrections.StaleContentFields->end(),
              [](const auto& a, const auto& b) { return a.str() < b.str(); });
  }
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

Result<api::ResolvedPreparationInput> Module::ResolveInput(const Context& ctx, const api::PrepareInput& input,
                                                           const api::ReleaseCorrectionUpdate& update) {
  auto got = TRY(resolveInput(ctx, std::nullopt, input, update));
  return std::move(got.resolved);
}

Result<bool> Module::CorrectionsCurrent(const Context& ctx, std::string_view source_path, uint64_t revision) {
  auto stored = store_->LoadReleaseCorrections(ctx, source_path);
  if (!stored) return Wrap(stored.error(), "prepared release: check current corrections");
  return stored->Revision == revision;
}

Result<Module::Resolution> Module::resolveInput(const Context& ctx, std::optional<uint64_t> /*expected*/,
                                                const api::PrepareInput& raw, api::ReleaseCorrectionUpdate update) {
  if (store_ == nullptr) return Error::New("prepared release: initialized module and context are required");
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

  std::optional<api::PreparedRelease> current;
  if (auto loaded = store_->LoadPreparedRelease(ctx, input.SourcePath); loaded) {
    current = std::move(*loaded);
  } else if (!loaded.error().Is(ErrNotFound)) {
    return loaded.error();
  }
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
    bindExplicitCorrections(corrections, explicit_fields, binding);
    markStaleContent(corrections, explicit_fields, binding);
    if (update.Patch && update.Patch->ConfirmFields) {
      for (const auto& ref : *update.Patch->ConfirmFields) bindExplicitCorrections(corrections, {ref}, binding);
    }
    if (!correctionValuesFromStored(corrections).Fields().empty()) corrections.SourceFingerprint = fingerprint;

    auto swapped = store_->CompareAndSwapReleaseCorrections(ctx, input.SourcePath, stored->Revision, corrections);
    if (!swapped) {
      if (swapped.error().Is(api::ErrReleaseCorrectionConflict) && !pinned) continue;
      return Wrap(swapped.error(), "prepared release: accept corrections");
    }

    Resolution out;
    std::vector<api::CorrectionFieldRef> stale_refs;
    if (swapped->Corrections.StaleContentFields) {
      for (const auto& f : *swapped->Corrections.StaleContentFields) stale_refs.push_back({f, ""});
    }
    auto kept = correctionValuesFromStored(swapped->Corrections).WithoutFields(stale_refs);
    if (!kept) return Wrap(kept.error(), "prepared release: omit stale correction values");
    input.Instructions.Identity = kept->Identity;
    input.Instructions.ReleaseName = kept->ReleaseName;
    input.Instructions.Metadata = kept->Metadata;
    input.Instructions.Category.reset();
    if (auto cat = api::NormalizeReleaseFactInstructionsCategory(&input.Instructions); !cat) {
      return Wrap(cat.error(), "prepared release: normalize effective category");
    }
    out.resolved.Input = std::move(input);
    out.resolved.Corrections = std::move(*swapped);
    out.resolved.SourceFingerprint = fingerprint;
    out.resolved.ExplicitFields = std::move(explicit_fields);
    return out;
  }
}

}  // namespace strev::preparedrelease
