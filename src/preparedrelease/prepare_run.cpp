// One preparation run: a resolved input becomes a prepared generation of its source.
//
// The run holds the source's gate from start to end, inspects the source, reuses the stored
// current generation while it is compatible, and otherwise collects fresh evidence, settles
// the identity, binds the corrections and commits the new generation with them in one store
// transaction before publishing it. Every commit names the generation it was prepared
// against (the loaded current one, or 0 for none), so two processes preparing one source at
// once cannot both commit the next number: the second one's commit fails with the
// correction conflict and publishes nothing.
#include <limits>

#include "api/failure.h"
#include "api/progress.h"
#include "base/strings.h"
#include "preparationstate/hdr_capture.h"
#include "preparedrelease/content_identity.h"
#include "preparedrelease/corrections.h"
#include "preparedrelease/errors.h"
#include "preparedrelease/inspection.h"
#include "preparedrelease/module.h"
#include "preparedrelease/prepared_report.h"
#include "preparedrelease/reuse.h"

namespace strev::preparedrelease {

namespace {

constexpr std::string_view kReusedMessage = "Reused from the compatible prepared generation.";

void emit(const Context& ctx, const api::PreparationProgressPhase& phase, const api::PreparationProgressStatus& status,
          std::string_view message) {
  api::EmitPreparationProgress(ctx, api::NewPreparationProgressUpdate(phase, status, message));
}

void skipReusedPreparationStages(const Context& ctx) {
  for (const auto* phase :
       {&api::PreparationPhaseSourceEvidence, &api::PreparationPhaseDiscTally, &api::PreparationPhaseClientDiscovery,
        &api::PreparationPhaseTrackerEvidence, &api::PreparationPhaseDudivEdodIdentity,
        &api::PreparationPhaseArrIdentity, &api::PreparationPhaseExternalIdentity, &api::PreparationPhaseMediaFacts,
        &api::PreparationPhaseCanonicalIdentity, &api::PreparationPhaseGenerationCommit}) {
    api::SkipPreparationProgress(ctx, *phase, kReusedMessage);
  }
}

// Releases the HDR captures of the collected discs unless the envelope took them over.
class CollectedCaptures {
 public:
  explicit CollectedCaptures(const std::vector<preparationstate::DiscResource>& discs) : discs_(discs) {}
  ~CollectedCaptures() {
    if (owned_) releaseDiscCaptures(discs_);
  }
  void handOver() { owned_ = false; }

 private:
  const std::vector<preparationstate::DiscResource>& discs_;
  bool owned_ = true;
};

api::ReleaseAssessments normalizeAssessments(const api::ReleaseAssessments& in) {
  api::ReleaseAssessments out = in;
  if (out.DudivEdodUniqueID.empty()) out.DudivEdodUniqueID = api::UniqueIDStatus("unknown");
  if (out.DudivEdodEncodeSettings.empty()) out.DudivEdodEncodeSettings = api::EncodeSettingsStatus("unknown");
  if (out.VideoBitrate.Status.empty()) out.VideoBitrate.Status = api::VideoBitrateStatus("unknown");
  if (out.Naming.Status.empty()) out.Naming.Status = api::NamingStatus("unknown");
  return out;
}

bool crossesCategory(const api::CanonicalCategory& collected, const api::CanonicalCategory& resolved) {
  return (collected == api::CanonicalCategoryMovie && resolved == api::CanonicalCategoryTV) ||
         (collected == api::CanonicalCategoryTV && resolved == api::CanonicalCategoryMovie);
}

// Step 14: every collected report takes the confirmation of the current generation's report
// of the same disc item and playlist.
void carryHDR10PlusConfirmation(api::DiscFacts& collected, const api::DiscFacts& current) {
  for (auto& item : collected.Items) {
    for (auto& report : item.Reports) {
      for (const auto& old_item : current.Items) {
        if (old_item.ID != item.ID) continue;
        for (const auto& old : old_item.Reports) {
          if (old.Playlist.ID == report.Playlist.ID && old.Playlist.File == report.Playlist.File) {
            report.HDR10PlusConfirmed = old.HDR10PlusConfirmed;
          }
        }
      }
    }
  }
}

}  // namespace

Result<api::PrepareResult> Module::Prepare(const Context& ctx, const api::PrepareInput& input) {
  api::ReleaseCorrectionUpdate inherit;
  inherit.Mode = api::ReleaseCorrectionUpdateMode("inherit");
  auto resolved = TRY(ResolveInput(ctx, input, inherit));
  return PrepareResolved(ctx, resolved);
}

Result<api::PrepareResult> Module::PrepareResolved(const Context& ctx, const api::ResolvedPreparationInput& resolved) {
  if (!store_ || !collector_ || !identity_) return Error::New("prepared release: module is not initialized");
  auto normalized = TRY(normalizePrepareInput(resolved.Input));
  api::PrepareInput input = std::move(normalized.Input);

  auto gate = gates_.acquire(ctx, normalized.Key);
  if (!gate) return Wrap(gate.error(), "prepared release: wait for source");
  if (auto err = ctx.Err()) return Wrap(*err, "prepared release: prepare canceled");

  // Source inspection.
  emit(ctx, api::PreparationPhaseSourceInspection, api::PreparationProgressRunning, "Inspecting source layout.");
  auto layout = sourcelayout::Resolve(ctx, input.SourcePath);
  if (!layout) {
    emit(ctx, api::PreparationPhaseSourceInspection, api::PreparationProgressFailed, "Source inspection failed.");
    return Wrap(layout.error(), "prepared release: resolve source layout");
  }
  auto inspected = inspectSource(ctx, input, *layout);
  if (!inspected) {
    emit(ctx, api::PreparationPhaseSourceInspection, api::PreparationProgressFailed, "Source inspection failed.");
    return inspected.error();
  }
  api::SourceManifest manifest = std::move(inspected->Manifest);
  const std::string fingerprint = inspected->Fingerprint;
  auto verified = validatedVerifiedSource(fingerprint, input.VerifiedSource, manifest);
  if (!verified) {
    emit(ctx, api::PreparationPhaseSourceInspection, api::PreparationProgressFailed,
         "Source changed during verification.");
    return verified.error();
  }

  // The authority the input was resolved under.
  if (fingerprint != resolved.SourceFingerprint) {
    return Wrap(api::ErrReleaseCorrectionConflict, "prepared release: source changed after input resolution");
  }
  const uint64_t revision = resolved.Corrections.Revision;
  {
    auto stored = store_->LoadReleaseCorrections(ctx, input.SourcePath);
    if (!stored) return Wrap(stored.error(), "prepared release: load accepted corrections");
    if (stored->Revision != revision) return api::ErrReleaseCorrectionConflict;
  }
  emit(ctx, api::PreparationPhaseSourceInspection, api::PreparationProgressCompleted, "Source inspection complete.");
  emit(ctx, api::PreparationPhasePreparedCache, api::PreparationProgressRunning,
       "Checking prepared generation compatibility.");

  auto expected = preparationCompatibility(fingerprint, revision, input);
  Result<std::optional<api::PreparedRelease>> loaded =
      expected ? loadCurrent(ctx, input.SourcePath) : Result<std::optional<api::PreparedRelease>>(expected.error());
  if (!expected || !loaded) {
    emit(ctx, api::PreparationPhasePreparedCache, api::PreparationProgressFailed, "Prepared cache check failed.");
    return expected ? loaded.error() : expected.error();
  }
  std::optional<api::PreparedRelease> current = std::move(*loaded);

  const bool reusable = current && (layout->DiscType != "BDMV" || input.Instructions.Playlist.Set) && !input.Force &&
                        input.ExternalFreshness != api::ExternalFreshnessRefresh &&
                        !input.Controls.ForceRecheck.value_or(false) && !input.Controls.CaptureHDRMetadata &&
                        !input.Controls.BlurayDetails &&
                        (input.ExternalFreshness != api::ExternalFreshnessLoad || input.RequirePrepared) &&
                        current->Compatibility == *expected;
  if (reusable) return reuseCurrent(ctx, input, *layout, fingerprint, *verified, resolved.Corrections, *current);

  if (input.RequirePrepared) {
    emit(ctx, api::PreparationPhasePreparedCache, api::PreparationProgressFailed,
         "A compatible prepared generation is required.");
    api::OperationFailure failure;
    failure.Code = api::FailureIncompatibleGeneration;
    failure.Operation = api::OperationKindPreparation;
    failure.Message = "A compatible prepared generation is required. Prepare the input again.";
    failure.Recovery = api::RecoveryReprepare;
    return api::NewOperationError(
        failure, NewIncompatiblePreparationError(input.SourcePath, std::string(kReasonCompatibleGenerationRequired)));
  }
  emit(ctx, api::PreparationPhasePreparedCache, api::PreparationProgressCompleted,
       "A new prepared generation is required.");
  const api::PreparedGeneration current_generation = current ? current->Generation : 0;
  if (current_generation == std::numeric_limits<api::PreparedGeneration>::max()) {
    return Error::New("prepared release: generation overflow");
  }
  const api::PreparedGeneration generation = current_generation + 1;

  // Collection.
  preparationstate::Request request;
  request.Input = input;
  request.Manifest = manifest;
  request.Layout = *layout;
  request.SourceFingerprint = fingerprint;
  request.IdentityResetFields = resolved.Corrections.Corrections.IdentityResetFields.value_or(
      std::vector<api::CorrectionField>{});
  request.RetainedClientEvidence = retainedClientEvidence(*expected, input, current_generation);
  auto collected_result = collector_->Collect(ctx, request);
  if (!collected_result) return Wrap(collected_result.error(), "prepared release: collect facts");
  CollectedFacts collected = std::move(*collected_result);
  CollectedCaptures captures(collected.Resources.Discs);

  if (current && current->Compatibility.SourceFingerprint == fingerprint && !input.Controls.CaptureHDRMetadata) {
    carryHDR10PlusConfirmation(collected.Disc, current->Disc);
  }
  std::vector<api::PlaylistInfo> selected;
  for (const auto& item : collected.Disc.Items) {
    for (const auto& report : item.Reports) selected.push_back(report.Playlist);
  }
  manifest.SelectedPlaylists = clonePreparedPlaylists(selected);

  ResolutionIntent intent = collected.Identity;
  intent.IdentityResetFields = request.IdentityResetFields;
  mergeFactInstructions(intent, input.Instructions);

  auto finish_identity =
      api::BeginPreparationProgress(ctx, api::PreparationPhaseCanonicalIdentity, "Resolving canonical identity.");
  auto identity = identity_->Resolve(ctx, IdentityRequest{manifest.SourcePath, fingerprint, generation, intent});
  finish_identity(identity ? std::nullopt : std::optional<Error>(identity.error()));
  if (!identity) return Wrap(identity.error(), "prepared release: resolve identity");

  const bool tvdb_naming = identity->Identity.Category == api::CanonicalCategoryTV &&
                           identity->ProviderMetadata.TVDBNamingAvailable(input.SourcePath, identity->Identity);

  if (crossesCategory(collected.NamingCategory, identity->Identity.Category)) {
    api::ReleaseCorrectionUpdate inherit;
    inherit.Mode = api::ReleaseCorrectionUpdateMode("inherit");
    auto sanitized = api::ApplyReleaseCorrectionUpdate(resolved.Corrections.Corrections, revision, inherit);
    if (!sanitized) return Wrap(sanitized.error(), "prepared release: sanitize mismatched corrections");
    discardProviderOwnedCorrections(*sanitized, tvdb_naming);
    if (!(*sanitized == resolved.Corrections.Corrections)) {
      auto stored = store_->CompareAndSwapReleaseCorrections(ctx, input.SourcePath, revision, *sanitized);
      if (!stored) return Wrap(stored.error(), "prepared release: persist sanitized corrections");
    }
    return api::NewCorrectionConflictError(api::CorrectionField("release_name.category"), "",
                                           "resolved category differs from collected names; select Category and "
                                           "refresh metadata");
  }

  api::ResolvedPreparationInput bound = resolved;
  bound.Input = input;
  auto finalized = TRY(finalizeCorrectionBindings(ctx, tvdb_naming, bound, identity->Identity));
  input.Instructions = TRY(effectiveCorrectionInstructions(input.Instructions, finalized));

  if (input.VerifiedSource) TRY(VerifySourceManifestStability(ctx, manifest));
  if (input.Instructions.Metadata.Anime) {
    collected.Media.Anime = *input.Instructions.Metadata.Anime;
    collected.Media.AnimeKnown = true;
  }

  api::PreparedRelease release;
  release.Generation = generation;
  release.Compatibility = *expected;
  release.Source = manifest;
  release.Source.PackageInventory = collected.PackageInventory;
  release.SourceIdentity = *verified;
  release.Naming = collected.Naming;
  release.Episode = collected.Episode;
  release.Media = collected.Media;
  release.Disc = collected.Disc;
  release.Identity = identity->Identity;
  release.ProviderMetadata = identity->ProviderMetadata;
  release.ProviderMetadata.ImportedScreenshotEvidence = collected.ImportedScreenshotEvidence;
  release.Assessments = normalizeAssessments(collected.Assessments);
  release.PreparedAt = now();

  auto finish_commit =
      api::BeginPreparationProgress(ctx, api::PreparationPhaseGenerationCommit, "Committing prepared generation.");
  if (auto valid = validateGeneration(release); !valid) {
    finish_commit(valid.error());
    return valid.error();
  }
  std::optional<api::ReleaseRef> equivalent;
  if (equivalentToCurrent(input, *layout, current, *verified, release)) {
    equivalent = api::ReleaseRef{current->Source.SourcePath, current->Generation};
  }
  // Always against the loaded current generation, or none: a generation committed meanwhile
  // by another process makes this commit fail rather than take the same number.
  auto committed = store_->CommitPreparedReleaseWithCorrections(
      ctx, release, current_generation, revision, finalized,
      [&](uint64_t correction_revision) -> Result<api::PreparationCompatibility> {
        auto compatibility = TRY(preparationCompatibility(fingerprint, correction_revision, input));
        release.Compatibility = compatibility;
        return compatibility;
      });
  if (!committed) {
    finish_commit(committed.error());
    return Wrap(committed.error(), "prepared release: commit generation");
  }

  envelope published;
  published.completeFacts = true;
  published.result.EquivalentPreviousRelease = equivalent;
  published.result.Release = release;
  published.result.Diagnostics = collected.Diagnostics;
  for (const auto& d : identity->Diagnostics) published.result.Diagnostics.push_back(d);
  published.result.EffectiveInstructions = input.Instructions;
  published.result.Corrections = api::ReleaseCorrectionsSnapshot{finalized, *committed};
  published.resources = mergePreparationResources(
      resourcesFromManifest(input.Policy, manifest.SourcePath, input.Instructions.Playlist), collected.Resources);
  for (auto& d : sourceSeasonDiagnostics(published)) published.result.Diagnostics.push_back(std::move(d));
  if (auto ok = publish(published); !ok) {
    finish_commit(ok.error());
    return ok.error();
  }
  captures.handOver();
  finish_commit(std::nullopt);
  logPreparedFacts(ctx, logger_, "collected", *committed, release);
  return cloneResult(published.result);
}

Result<api::PrepareResult> Module::reuseCurrent(const Context& ctx, const api::PrepareInput& input,
                                                const sourcelayout::Layout& layout, const std::string& fingerprint,
                                                const api::SourceContentIdentity& verified,
                                                const api::ReleaseCorrectionsSnapshot& corrections,
                                                api::PreparedRelease release) {
  if (!verified.Digest.empty()) release.SourceIdentity = verified;
  if (auto valid = validateGeneration(release); !valid) {
    emit(ctx, api::PreparationPhasePreparedCache, api::PreparationProgressFailed, "Prepared cache check failed.");
    return valid.error();
  }
  std::string_view cache = "memory";
  if (!hasPublishedGeneration(release.Source.SourcePath, release.Generation)) {
    cache = "persisted";
    auto* hydrator = dynamic_cast<PrivateResourceHydrator*>(collector_.get());
    if (!hydrator) return Error::New("prepared release: collector cannot hydrate private resources");
    auto finish =
        api::BeginPreparationProgress(ctx, api::PreparationPhaseClientDiscovery, "Hydrating private prepared resources.");
    preparationstate::Request request;
    request.Input = input;
    request.Manifest = release.Source;
    request.Layout = layout;
    request.SourceFingerprint = fingerprint;
    auto hydrated = hydrator->HydratePrivateResources(ctx, request);
    finish(hydrated ? std::nullopt : std::optional<Error>(hydrated.error()));
    if (!hydrated) return Wrap(hydrated.error(), "prepared release: hydrate persisted private resources");
    CollectedCaptures captures(hydrated->Discs);
    envelope seed = envelopeFromPersisted(release, input);
    seed.resources = mergePreparationResources(seed.resources, *hydrated);
    for (auto& d : sourceSeasonDiagnostics(seed)) seed.result.Diagnostics.push_back(std::move(d));
    TRY(publish(seed));
    captures.handOver();
  }
  emit(ctx, api::PreparationPhasePreparedCache, api::PreparationProgressCompleted,
       "Reused the compatible prepared generation.");
  skipReusedPreparationStages(ctx);

  auto stored = store_->LoadReleaseCorrections(ctx, input.SourcePath);
  if (!stored) return Wrap(stored.error(), "prepared release: verify reused correction revision");
  if (stored->Revision != corrections.Revision) return api::ErrReleaseCorrectionConflict;

  auto resolved = TRY(resolveEnvelope(ctx, release.Source.SourcePath, release.Generation));
  logPreparedFacts(ctx, logger_, cache, corrections.Revision, release);
  api::PrepareResult result;
  result.Release = std::move(release);
  result.Diagnostics = CandidateDiagnostics(result.Release.ProviderMetadata.IdentityCandidates);
  for (auto& d : sourceSeasonDiagnostics(resolved)) result.Diagnostics.push_back(std::move(d));
  result.EffectiveInstructions = input.Instructions;
  result.Corrections = corrections;
  return cloneResult(result);
}

}  // namespace strev::preparedrelease
