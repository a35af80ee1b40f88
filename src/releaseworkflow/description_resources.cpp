#include "releaseworkflow/description_resources.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/strings.h"
#include "releaseworkflow/audio_analysis_stage.h"
#include "releaseworkflow/corrections_confirmation.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/stage_callbacks.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kDescriptionHDRAnalysisPrefix = "hdr-analysis:";
constexpr std::string_view kDescriptionHDRProfileV3 = "hdr-analysis-v3";

std::set<std::string> descriptionHDRArtifactIDs(const std::vector<api::HDRTypedArtifact>& artifacts) {
  std::set<std::string> ids;
  for (const auto& artifact : artifacts) ids.insert(artifact.ID.str());
  return ids;
}

// Keeps, per target of a copy, the audio statistics entries and the images a description may
// show.
api::HDRAnalysisResult narrowDescriptionHDRResult(const api::HDRAnalysisResult& stored,
                                                  const std::optional<api::HDRImageSelection>& selection) {
  api::HDRAnalysisResult narrowed = stored;
  for (auto& target : narrowed.Targets) {
    // Both lists come from the target as stored, before any artifact is dropped.
    const std::set<std::string> images = descriptionHDRArtifactIDs(target.DescriptionImages());
    const std::set<std::string> audio_stats = descriptionHDRArtifactIDs(target.AudioStatisticsEntries());
    std::vector<api::HDRTypedArtifact> kept;
    for (const auto& artifact : target.Artifacts) {
      if (!hdrDescriptionArtifactRemoved(artifact, audio_stats, selection, images)) kept.push_back(artifact);
    }
    target.Artifacts = std::move(kept);
  }
  return narrowed;
}

// Whether `candidate` of the new result stands for `old` of the previous one.
bool hdrImageCarriesOver(const api::HDRTypedArtifact& old, const api::HDRTypedArtifact& candidate,
                         const api::HDRAnalysisResult& previous, const api::HDRAnalysisResult& next) {
  if (candidate.Kind != old.Kind || candidate.Format != old.Format || candidate.Profile != old.Profile ||
      candidate.AudioTrackID != old.AudioTrackID) {
    return false;
  }
  if (old.Profile == kDescriptionHDRProfileV3) {
    return !old.MeasurementFingerprint.empty() && !old.RenderFingerprint.empty() &&
           old.MeasurementFingerprint == candidate.MeasurementFingerprint &&
           old.RenderFingerprint == candidate.RenderFingerprint;
  }
  return previous.RenderFingerprint == next.RenderFingerprint && previous.Decoded == next.Decoded;
}

std::vector<api::PublicResourceID> remapCandidates(const api::PublicResourceID& id,
                                                   const std::optional<api::HDRAnalysisResult>& previous,
                                                   const std::optional<api::HDRAnalysisResult>& next) {
  std::vector<api::PublicResourceID> candidates;
  if (next) {
    for (const auto& target : next->Targets) {
      for (const auto& image : target.SelectableImages()) {
        if (image.ID == id) candidates.push_back(image.ID);
      }
    }
  }
  if (!candidates.empty() || !previous || !next) return candidates;
  if (previous->Release.SourcePath != next->Release.SourcePath ||
      previous->ManifestFingerprint != next->ManifestFingerprint) {
    return candidates;
  }
  for (const auto& old_target : previous->Targets) {
    for (const auto& old : old_target.SelectableImages()) {
      if (old.ID != id) continue;
      for (const auto& new_target : next->Targets) {
        if (new_target.TargetID != old_target.TargetID) continue;
        for (const auto& candidate : new_target.SelectableImages()) {
          if (hdrImageCarriesOver(old, candidate, *previous, *next)) candidates.push_back(candidate.ID);
        }
      }
    }
  }
  return candidates;
}

}  // namespace

Result<PrivateValue> descriptionResources(Module& module, std::string_view owner_id, const State& state,
                                          const PrivateValue& media, const Time& now) {
  PrivateValue value = TRY(audioDescriptionResources(module, owner_id, state, media, now));
  value = screenshotDescriptionResources(state, value);
  if (!state.Workflow.HDRAnalysisEnabled) return value;

  std::shared_ptr<DescriptionResources> record;
  if (const auto* existing = dynamic_cast<const DescriptionResources*>(value.get())) {
    record = std::make_shared<DescriptionResources>(*existing);
  } else {
    record = std::make_shared<DescriptionResources>();
    record->Media = value;
  }
  record->HDR = [&module, owner = std::string(owner_id), &state,
                 now](Context& ctx) -> Result<std::pair<api::HDRAnalysisResult, PrivateValue>> {
    auto [result, retained] = TRY(resolveHDRDescriptionResources(module, ctx, owner, state, now));
    return std::make_pair(std::move(result), PrivateValue(std::move(retained)));
  };
  return PrivateValue(std::move(record));
}

Result<std::pair<api::HDRAnalysisResult, std::shared_ptr<RetainedHDRAnalysisResource>>>
resolveHDRDescriptionResources(Module& module, Context& ctx, std::string_view owner_id, const State& state,
                               const Time& now) {
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.HDRAnalysis || !header.Release) return InvalidTransition("HDR analysis must be generated");
  auto found = state.HDRAnalyses.find(header.HDRAnalysis->ID);
  const api::ReleaseSnapshot snapshot = TRY(requireCurrentReleaseSnapshot(state));
  const api::ReleaseRef release{snapshot.Release.Source.SourcePath, snapshot.Release.Generation};
  if (found == state.HDRAnalyses.end() || found->second.Revision != header.HDRAnalysis->Revision ||
      !found->second.CanIncludeImages() || found->second.Release != release) {
    return InvalidTransition("every requested HDR target must complete");
  }
  const api::HDRAnalysisResult& stored = found->second;

  if (auto validator = std::dynamic_pointer_cast<HDRAnalysisAuthorityValidator>(module.hdrAnalysisBuilder())) {
    HDRPreparation preparation{release, snapshot.Display.HDRTargets};
    if (auto valid = validator->ValidateAuthority(ctx, preparation, stored); !valid) {
      return Wrap(valid.error(), "validate HDR description authority");
    }
  }

  auto value = module.privateStore().Get(owner_id, header.ID,
                                         std::string(kDescriptionHDRAnalysisPrefix) + std::string(TrimSpace(stored.AttemptID)),
                                         now);
  if (!value) return Wrap(value.error(), "load HDR description authority");
  auto retained = std::dynamic_pointer_cast<RetainedHDRAnalysisResource>(*value);
  if (!retained) return ErrPrivateResourceUnavailable;

  if (!api::IsNativeHDRProfile(stored.ProfileVersion)) return std::make_pair(stored, std::move(retained));
  api::HDRAnalysisResult narrowed = narrowDescriptionHDRResult(stored, header.HDRImages);
  if (!narrowed.CanIncludeImages()) return ErrPrivateResourceIntegrity;
  return std::make_pair(std::move(narrowed), std::move(retained));
}

std::optional<api::HDRImageSelection> remapHDRImages(const std::optional<api::HDRImageSelection>& selection,
                                                     const std::optional<api::HDRAnalysisResult>& previous,
                                                     const std::optional<api::HDRAnalysisResult>& next) {
  if (!selection) return std::nullopt;
  api::HDRImageSelection remapped;
  for (const auto& id : selection->ArtifactIDs) {
    const std::vector<api::PublicResourceID> candidates = remapCandidates(id, previous, next);
    const bool taken = candidates.size() == 1 && std::find(remapped.ArtifactIDs.begin(), remapped.ArtifactIDs.end(),
                                                           candidates[0]) != remapped.ArtifactIDs.end();
    if (candidates.size() == 1 && !taken) {
      remapped.ArtifactIDs.push_back(candidates[0]);
    } else {
      remapped.RecoveryNote = std::string(kHDRImageRemapRecoveryNote);
    }
  }
  return remapped;
}

}  // namespace strev::releaseworkflow
