#include "preparedrelease/reuse.h"

#include <fmt/format.h>

#include <set>

#include "base/strings.h"
#include "preparedrelease/content_identity.h"
#include "preparedrelease/errors.h"
#include "preparedrelease/inspection.h"
#include "preparedrelease/module.h"
#include "sourcelayout/sourcelayout.h"

namespace strev::preparedrelease {

bool validIdentityDigest(std::string_view digest) {
  if (digest.size() != 64) return false;
  for (char c : digest) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

Result<void> validateGeneration(const api::PreparedRelease& release) {
  const std::string& path = release.Source.SourcePath;
  if (release.Generation == 0 || CanonicalSourceKey(path).empty()) return ErrInvalidInput;
  auto incompatible = [&](std::string_view reason) { return NewIncompatiblePreparationError(path, std::string(reason)); };
  const auto& compat = release.Compatibility;
  if (compat.ContractVersion != kPreparationContractVersion) return incompatible(kReasonUnsupportedContract);
  if (release.Naming.GeneratedName && !release.Naming.GeneratedName->Validate()) {
    return incompatible(kReasonInvalidGeneratedName);
  }
  if (IsBlank(compat.SourceFingerprint) || IsBlank(compat.FactInstructionFingerprint) ||
      IsBlank(compat.PolicyFingerprint)) {
    return ErrInvalidInput;
  }
  const auto& identity = release.SourceIdentity;
  if (!identity.Version.empty() &&
      (identity.Version != kSourceContentSampleVersion || !validIdentityDigest(identity.Digest) ||
       IsBlank(identity.ManifestFingerprint))) {
    return incompatible(kReasonInvalidVerifiedIdentity);
  }
  std::string key = CanonicalSourceKey(path);
  if (release.Generation != release.Identity.Generation || release.Generation != release.ProviderMetadata.Generation ||
      CanonicalSourceKey(release.Identity.SourcePath) != key ||
      CanonicalSourceKey(release.ProviderMetadata.SourcePath) != key) {
    return incompatible(kReasonGenerationComponentsDiffer);
  }
  if (auto reason = providerIdentityMismatch(release); !reason.empty()) return incompatible(reason);
  if (auto reason = discProjectionMismatch(release); !reason.empty()) return incompatible(reason);
  return Ok();
}

std::string providerIdentityMismatch(const api::PreparedRelease& release) {
  const auto& meta = release.ProviderMetadata;
  const auto& id = release.Identity;
  auto agree = [](int64_t record, int64_t identity) { return record > 0 && identity > 0 && record == identity; };
  auto mismatch = [](std::string_view provider) {
    return fmt::format("{} provider metadata does not match canonical identity", provider);
  };
  if (meta.TMDB && !agree(meta.TMDB->TMDBID, id.TMDBID)) return mismatch("tmdb");
  if (meta.IMDB && !agree(meta.IMDB->IMDBID, id.IMDBID)) return mismatch("imdb");
  if (meta.TVDB && !agree(meta.TVDB->TVDBID, id.TVDBID)) return mismatch("tvdb");
  if (meta.TVmaze && !agree(meta.TVmaze->TVmazeID, id.TVmazeID)) return mismatch("tvmaze");
  // The AniList record carries the MAL id; the Blu-ray catalogue record is not compared.
  if (meta.AniList && !agree(meta.AniList->MALID, id.MALID)) return mismatch("mal");
  return "";
}

std::string discProjectionMismatch(const api::PreparedRelease& release) {
  const auto& disc = release.Disc;
  const auto& manifest = release.Source;
  if (static_cast<int64_t>(disc.Items.size()) != manifest.Classification.DiscCount) {
    return "disc inventory count differs from canonical facts";
  }
  if (disc.Type != manifest.Classification.DiscType) return "disc type differs from source classification";
  // The manifest cannot tell an absent list from an empty one, so "no report" and an empty
  // selection compare alike here.
  std::vector<api::PlaylistInfo> playlists = disc.SelectedPlaylists().value_or(std::vector<api::PlaylistInfo>{});
  if (playlists != manifest.SelectedPlaylists) return "selected playlist projection differs from canonical disc facts";
  if (static_cast<int64_t>(playlists.size()) != disc.PlaylistCount || disc.AggregateSummary() != disc.Summary) {
    return "disc scalar projection differs from canonical disc facts";
  }
  std::set<std::string> ids;
  for (const auto& item : disc.Items) {
    if (IsBlank(item.ID) || IsBlank(item.Name) || item.Type != disc.Type) return "canonical disc item is invalid";
    if (!ids.insert(item.ID).second) return "canonical disc IDs are not unique";
    const api::DiscReportFacts* primary = nullptr;
    for (const auto& report : item.Reports) {
      if (IsBlank(report.Playlist.ID) || report.Playlist.DiscID != item.ID || report.Playlist.DiscName != item.Name) {
        return "canonical disc report identity is invalid";
      }
      if (item.Type != "BDMV") return "non-BDMV disc contains canonical reports";
      if (primary == nullptr || report.Playlist.Score > primary->Playlist.Score) primary = &report;
    }
    if (primary != nullptr && !(item.DurationSeconds == primary->Playlist.Duration)) {
      return "disc duration differs from canonical primary report";
    }
  }
  for (const auto& entry : manifest.Entries) {
    if (!entry.DiscID.empty() && !ids.contains(entry.DiscID)) return "source manifest references an unknown disc";
  }
  api::DiscPrimary primary = disc.CanonicalPrimary();
  if (primary.DiscID != disc.PrimaryDiscID || primary.PlaylistID != disc.PrimaryReportID ||
      !(primary.DurationSeconds == disc.DurationSeconds) || primary.DVDVOBSet != disc.DVDVOBSet) {
    return "disc primary projection differs from canonical disc items";
  }
  return "";
}

namespace {

api::PreparedRelease withoutVolatileFacts(api::PreparedRelease release) {
  release.Generation = 0;
  release.Compatibility.FactInstructionFingerprint.clear();
  release.PreparedAt = Time();
  release.Identity.Generation = 0;
  release.Identity.ResolvedAt = Time();
  release.ProviderMetadata.Generation = 0;
  release.ProviderMetadata.UpdatedAt = Time();
  return release;
}

}  // namespace

bool equivalentPreparedFacts(const api::PreparedRelease& a, const api::PreparedRelease& b) {
  return withoutVolatileFacts(a) == withoutVolatileFacts(b);
}

Result<void> validateSeedSource(const Context& ctx, const envelope& seed) {
  const auto& release = seed.result.Release;
  std::string path(TrimSpace(seed.resources.sourcePath));
  if (path.empty()) {
    return NewIncompatiblePreparationError(release.Source.SourcePath, std::string(kReasonSeedHasNoSourceResources));
  }
  api::PrepareInput input;
  input.SourcePath = path;
  input.Instructions.Playlist = seed.resources.playlist;
  auto layout = sourcelayout::Resolve(ctx, path);
  if (!layout) return Wrap(layout.error(), "prepared release: validate source layout");
  auto inspected = TRY(inspectSource(ctx, input, *layout));
  if (inspected.Fingerprint != release.Compatibility.SourceFingerprint) {
    return NewStalePreparationError(release.Source.SourcePath, release.Generation, StaleReasonFingerprint);
  }
  return Ok();
}

void mergeFactInstructions(ResolutionIntent& intent, const api::ReleaseFactInstructions& instructions) {
  // Every member of the overrides is a value, so the copy is independent.
  intent.ProviderOverrides = instructions.Identity;
  if (instructions.Category) intent.CategoryOverride = *instructions.Category;
}

std::optional<preparationstate::ClientEvidenceSnapshot> Module::retainedClientEvidence(
    const api::PreparationCompatibility& expected, const api::PrepareInput& input,
    api::PreparedGeneration current_generation) const {
  if (input.Force || input.ExternalFreshness == api::ExternalFreshnessLoad || input.Controls.ForceRecheck.value_or(false)) {
    return std::nullopt;
  }
  std::shared_lock lock(mu_);
  auto it = envelopes_.find(CanonicalSourceKey(input.SourcePath));
  if (it == envelopes_.end()) return std::nullopt;
  const envelope& env = it->second;
  const auto& release = env.result.Release;
  if (release.Generation != current_generation) return std::nullopt;
  if (env.resources.policy.KeepFolder != input.Policy.KeepFolder) return std::nullopt;
  if (release.Compatibility.SourceFingerprint != expected.SourceFingerprint) return std::nullopt;
  const auto& have = env.resources.playlist;
  const auto& want = input.Instructions.Playlist;
  if (have.Set != want.Set || have.UseAll != want.UseAll || have.Selected != want.Selected) return std::nullopt;
  if (input.VerifiedSource && release.SourceIdentity.Digest != input.VerifiedSource->Identity.Digest) {
    return std::nullopt;
  }
  const auto& evidence = env.resources.clientEvidence;
  if (evidence.Disposition != preparationstate::ClientEvidenceSearched) return std::nullopt;
  if (evidence.Policy.Skip != input.Search.Skip || evidence.Policy.InfoHash != input.Search.InfoHash ||
      evidence.Policy.Client != input.Search.Client) {
    return std::nullopt;
  }
  return preparationstate::CloneClientEvidenceSnapshot(evidence);
}

bool Module::equivalentToCurrent(const api::PrepareInput& input, const sourcelayout::Layout& layout,
                                 const std::optional<api::PreparedRelease>& current,
                                 const api::SourceContentIdentity& verified, const api::PreparedRelease& fresh) const {
  if (!current) return false;
  if (layout.DiscType == "BDMV" && !input.Instructions.Playlist.Set) return false;
  if (input.Force || input.ExternalFreshness == api::ExternalFreshnessRefresh ||
      input.ExternalFreshness == api::ExternalFreshnessLoad) {
    return false;
  }
  if (input.Controls.ForceRecheck.value_or(false) || input.Controls.CaptureHDRMetadata ||
      input.Controls.ConfirmBDMVRescan) {
    return false;
  }
  if (verified == api::SourceContentIdentity{}) return false;
  std::shared_lock lock(mu_);
  auto it = envelopes_.find(CanonicalSourceKey(input.SourcePath));
  if (it == envelopes_.end() || !it->second.completeFacts) return false;
  const auto& published = it->second.result.Release;
  if (published.Generation != current->Generation || published.Source.SourcePath != current->Source.SourcePath ||
      published.Compatibility != current->Compatibility || published.SourceIdentity.Version.empty()) {
    return false;
  }
  return equivalentPreparedFacts(published, fresh);
}

}  // namespace strev::preparedrelease
