#include "releaseworkflow/description_stage.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "base/strings.h"
#include "logging/logger.h"
#include "releaseworkflow/description_resources.h"
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/media_publication.h"

namespace strev::releaseworkflow {

namespace {

constexpr auto kDescriptionInputsLifetime = std::chrono::hours(24);

// "release workflow invalid transition: <cause>", matching both the sentinel and the cause.
Error invalidDescriptionInstructions(const Error& cause) {
  return Error::Wrapping(fmt::format("{}: {}", ErrInvalidTransition.message(), cause.message()),
                         {ErrInvalidTransition, cause});
}

// The snapshots the stage reads, all current and made for the current projection set.
struct DescriptionDependencies {
  const api::TrackerReleaseProjectionSet* projections = nullptr;
  const api::MediaArtifactSet* media = nullptr;
};

Result<DescriptionDependencies> currentDescriptionDependencies(const State& state) {
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.Release || !header.TrackerProjections || !header.Dupes || !header.Media) {
    return InvalidTransition("description dependencies are incomplete");
  }
  auto projections = state.Projections.find(header.TrackerProjections->ID);
  auto dupes = state.Dupes.find(header.Dupes->ID);
  auto media = state.Media.find(header.Media->ID);
  const bool current =
      projections != state.Projections.end() && projections->second.Revision == header.TrackerProjections->Revision &&
      dupes != state.Dupes.end() && dupes->second.Revision == header.Dupes->Revision &&
      dupes->second.ProjectionSet == *header.TrackerProjections && media != state.Media.end() &&
      media->second.Revision == header.Media->Revision && media->second.ProjectionSet == *header.TrackerProjections &&
      (media->second.Status == api::StageStatusCompleted || media->second.Status == api::StageStatusSkipped);
  if (!current) return InvalidTransition("description dependencies are stale or not ready");
  return DescriptionDependencies{&projections->second, &media->second};
}

// The current set when it was made from exactly these references and fingerprints.
const api::DescriptionSet* unchangedDescriptionSet(const State& state, const DescriptionFingerprints& fingerprints) {
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.Descriptions) return nullptr;
  auto found = state.Descriptions.find(header.Descriptions->ID);
  if (found == state.Descriptions.end()) return nullptr;
  const api::DescriptionSet& set = found->second;
  const bool same = set.Revision == header.Descriptions->Revision && set.Release == *header.Release &&
                    set.ProjectionSet == *header.TrackerProjections && set.Media && set.Media == header.Media &&
                    set.InputFingerprint == fingerprints.Input && set.TemplateFingerprint == fingerprints.Template;
  return same ? &set : nullptr;
}

bool consumesDescription(const api::TrackerReleaseProjection* projection) {
  return projection != nullptr && projection->Artifacts.Description;
}

}  // namespace

std::string_view descriptionGroupName(std::string_view key) { return TrimSpace(key.substr(0, key.find('|'))); }

api::DescriptionInstructions descriptionInstructionsWithTrackerInputs(const State& state,
                                                                      const api::DescriptionInstructions& instructions) {
  api::DescriptionInstructions out = instructions;
  if (const auto& ref = state.Workflow.InputReadiness) {
    if (auto snapshot = state.InputReadiness.find(ref->ID); snapshot != state.InputReadiness.end()) {
      for (const auto& schema : snapshot->second.Schemas) {
        auto answers = out.QuestionnaireAnswers.find(api::TrackerID(ToUpper(TrimSpace(schema.Tracker))));
        if (answers == out.QuestionnaireAnswers.end()) continue;
        for (const auto& field : schema.Fields) answers->second.erase(field.Key);
      }
    }
  }
  for (const auto& [tracker, answers] : state.TrackerInputAnswers) {
    auto& copy = out.QuestionnaireAnswers[tracker];
    for (const auto& [key, value] : answers) {
      if (value) copy[key] = *value;
    }
  }
  return out;
}

Result<void> validateDescriptionBuild(const api::TrackerReleaseProjectionSet& projections,
                                      const api::DescriptionSet& set) {
  std::map<std::string, const api::TrackerReleaseProjection*> projected;
  for (const auto& projection : projections.Projections) projected.emplace(projection.TrackerID.str(), &projection);
  auto projectionOf = [&](const api::TrackerID& tracker) -> const api::TrackerReleaseProjection* {
    auto found = projected.find(tracker.str());
    return found == projected.end() ? nullptr : found->second;
  };
  std::set<std::string> failed;
  for (const auto& failure : set.Failures) {
    if (!failure.TrackerID.str().empty()) failed.insert(failure.TrackerID.str());
  }

  std::set<std::string> grouped;
  for (const auto& description : set.Descriptions) {
    const std::string& key = description.GroupKey;
    if (description.TrackerIDs.empty()) return Errorf("description group {} has no projected trackers", key);
    for (const auto& tracker : description.TrackerIDs) {
      const api::TrackerReleaseProjection* projection = projectionOf(tracker);
      if (projection == nullptr) {
        return Errorf("description group {} references unprojected tracker {}", key, tracker.str());
      }
      if (!consumesDescription(projection)) {
        return Errorf("description group {} references tracker {} that does not consume descriptions", key,
                      tracker.str());
      }
      const std::string_view projected_group = TrimSpace(projection->DescriptionGroup);
      if (!projected_group.empty() && !EqualFold(projected_group, descriptionGroupName(key))) {
        return Errorf("description group {} mismatches projected group {} for tracker {}", key,
                      projection->DescriptionGroup, tracker.str());
      }
      if (!grouped.insert(tracker.str()).second) {
        return Errorf("tracker {} appears in more than one description group", tracker.str());
      }
    }
  }

  if (!set.TrackerResults.empty()) {
    std::map<std::string, const api::DescriptionTrackerResult*> results;
    for (const auto& result : set.TrackerResults) {
      if (!consumesDescription(projectionOf(result.TrackerID))) {
        return Errorf("description result references unprojected tracker {}", result.TrackerID.str());
      }
      if (!results.emplace(result.TrackerID.str(), &result).second) {
        return Errorf("tracker {} has more than one description result", result.TrackerID.str());
      }
    }
    for (const auto& projection : projections.Projections) {
      if (!projection.Artifacts.Description) continue;
      const std::string& tracker = projection.TrackerID.str();
      auto found = results.find(tracker);
      if (found == results.end()) return Errorf("descriptions omit tracker result {}", tracker);
      const std::string& status = found->second->Status.str();
      const bool in_group = grouped.contains(tracker);
      const bool in_failures = failed.contains(tracker);
      if (status == "completed") {
        if (!in_group || in_failures) return Errorf("completed description result is inconsistent for tracker {}", tracker);
      } else if (status == "failed") {
        if (in_group || !in_failures) return Errorf("failed description result is inconsistent for tracker {}", tracker);
      } else if (status == "skipped") {
        if (in_group || in_failures) return Errorf("skipped description result is inconsistent for tracker {}", tracker);
      } else {
        return Errorf("tracker {} has invalid description result status {}", tracker, Quote(status));
      }
    }
    return Ok();
  }

  if (set.Status == api::StageStatusCompleted) {
    for (const auto& projection : projections.Projections) {
      const std::string& tracker = projection.TrackerID.str();
      if (projection.Artifacts.Description && !grouped.contains(tracker) && !failed.contains(tracker)) {
        return Errorf("completed descriptions omit tracker {}", tracker);
      }
    }
  }
  return Ok();
}

Result<api::ReleaseWorkflowCurrent> publishDescriptions(StageCall& call, api::DescriptionSet set) {
  State& state = call.state;
  api::ReleaseWorkflow& header = state.Workflow;
  if (!header.Release || !header.TrackerProjections) return InvalidTransition("description dependencies are incomplete");
  const std::string id = TRY(call.module.NewID("descriptions"));

  set.ID = api::DescriptionSetID(id);
  set.WorkflowID = header.ID;
  set.Revision = call.revision;
  set.Release = *header.Release;
  set.ReleaseRef = currentReleaseRef(state);
  set.ProjectionSet = *header.TrackerProjections;
  set.Media = header.Media;
  set.CreatedAt = call.now;
  if (auto valid = set.Validate(); !valid) return Wrap(valid.error(), "release workflow publish descriptions");

  state.Descriptions[set.ID] = set;
  header.Descriptions = api::DescriptionSetRef{set.ID, set.Revision};
  header.DryRun.reset();
  header.UploadResult.reset();
  ReopenCompleted(header);
  setWorkflowStageStatus(header, set.Status, set.RequiredActions, set.Failures);
  api::ReleaseWorkflowCurrent view;
  view.Descriptions = std::move(set);
  return view;
}

Result<api::ReleaseWorkflowCurrent> generateDescriptions(StageCall& call, const GenerateDescriptionsCommand& command) {
  Module& module = call.module;
  State& state = call.state;
  api::DescriptionInstructions instructions = descriptionInstructionsWithTrackerInputs(state, command.Instructions);
  const std::shared_ptr<DescriptionBuilder>& builder = module.descriptionBuilder();
  if (!builder) return InvalidTransition("description builder is unavailable");
  if (auto valid = instructions.Validate(); !valid) return invalidDescriptionInstructions(valid.error());

  const DescriptionDependencies dependencies = TRY(currentDescriptionDependencies(state));
  const downstreamTrackerSet downstream = TRY(resolveDownstreamTrackerSet(state, {}, "descriptions", call.now));
  const api::TrackerReleaseProjectionSet& projections = downstream.Projections();
  const api::MediaArtifactSet& media = *dependencies.media;
  const api::ReleaseRef& release = dependencies.projections->ReleaseRef;

  auto retained_media = module.privateStore().Get(
      call.owner, state.Workflow.ID, std::string(kMediaResourcePrefix) + media.ID.str(), call.now);
  if (!retained_media) return Wrap(retained_media.error(), "release workflow load media artifacts for descriptions");
  const PrivateValue resources = TRY(descriptionResources(module, call.owner, state, *retained_media, call.now));

  auto fingerprints = builder->Fingerprints(call.ctx, release, projections, media, resources, instructions);
  if (!fingerprints) return Wrap(fingerprints.error(), "release workflow fingerprint descriptions");
  if (const api::DescriptionSet* current = unchangedDescriptionSet(state, *fingerprints)) {
    api::ReleaseWorkflowCurrent view;
    view.Descriptions = *current;
    return view;
  }

  std::optional<api::DescriptionSet> built;
  if (auto reusing = std::dynamic_pointer_cast<ReusableDescriptionBuilder>(builder)) {
    auto restored = reusing->RestoreCompatibleDescriptions(call.ctx, release, projections, media, resources,
                                                           instructions);
    if (!restored) return Wrap(restored.error(), "release workflow restore descriptions");
    if (!restored->Set.Status.str().empty()) {
      instructions = std::move(restored->Instructions);
      fingerprints = builder->Fingerprints(call.ctx, release, projections, media, resources, instructions);
      if (!fingerprints) return Wrap(fingerprints.error(), "release workflow fingerprint restored descriptions");
      logging::FromContext(call.ctx, module.sharedLogger())
          ->Debugf("release workflow: description reuse state=restored count={}", restored->Set.Descriptions.size());
      built = std::move(restored->Set);
    }
  }
  if (!built) {
    auto fresh = builder->Build(call.ctx, release, projections, media, resources, instructions, call.now);
    if (!fresh) return Wrap(fresh.error(), "release workflow build descriptions");
    built = std::move(*fresh);
  }
  if (built->InputFingerprint != fingerprints->Input || built->TemplateFingerprint != fingerprints->Template) {
    return Error::New("release workflow build descriptions: dependency fingerprint mismatch");
  }
  built->TrackerApproval = downstream.TrackerApproval();
  if (auto valid = validateDescriptionBuild(projections, *built); !valid) {
    return Wrap(valid.error(), "release workflow build descriptions");
  }

  api::ReleaseWorkflowCurrent view = TRY(publishDescriptions(call, std::move(*built)));
  if (auto put = module.privateStore().Put(call.owner, state.Workflow.ID,
                                           std::string(kDescriptionResourcePrefix) + view.Descriptions->ID.str(),
                                           MakePrivateRecord(std::move(instructions)),
                                           call.now.Add(kDescriptionInputsLifetime));
      !put) {
    return Wrap(put.error(), "release workflow retain description inputs");
  }
  return view;
}

Result<void> prepareReusableDescriptions(StageCall& call, const std::optional<api::DescriptionSet>& descriptions) {
  Module& module = call.module;
  State& state = call.state;
  auto reusing = std::dynamic_pointer_cast<ReusableDescriptionBuilder>(module.descriptionBuilder());
  if (!reusing || !descriptions || !descriptions->Media) return Ok();
  const api::ReleaseWorkflow& header = state.Workflow;
  // Descriptions that may carry an audio analysis are never offered to another workflow.
  if (header.AudioAnalysisEnabled && header.AudioAnalysis) {
    state.DescriptionReuse.reset();
    return Ok();
  }
  const downstreamTrackerSet downstream = TRY(resolveDownstreamTrackerSet(state, {}, "descriptions", call.now));

  const api::MediaArtifactSetID& media_id = descriptions->Media->ID;
  auto retained_media = module.privateStore().Get(
      call.owner, header.ID, std::string(kMediaResourcePrefix) + media_id.str(), call.now);
  if (!retained_media) return Wrap(retained_media.error(), "release workflow retain description media");
  auto resources = descriptionResources(module, call.owner, state, *retained_media, call.now);
  if (!resources) return Wrap(resources.error(), "release workflow retain description resources");
  auto inputs = module.privateStore().Get(
      call.owner, header.ID, std::string(kDescriptionResourcePrefix) + descriptions->ID.str(), call.now);
  if (!inputs) return Wrap(inputs.error(), "release workflow retain description inputs");
  const auto* instructions = PrivateRecordValue<api::DescriptionInstructions>(*inputs);
  if (instructions == nullptr) return ErrPrivateResourceUnavailable;

  api::MediaArtifactSet media;
  if (auto found = state.Media.find(media_id); found != state.Media.end()) media = found->second;
  auto record = reusing->PrepareReusableDescriptions(call.ctx, descriptions->ReleaseRef, downstream.Projections(),
                                                     media, *resources, *instructions, *descriptions);
  if (!record) return Wrap(record.error(), "release workflow retain reusable descriptions");
  state.DescriptionReuse = std::move(*record);
  return Ok();
}

}  // namespace strev::releaseworkflow
