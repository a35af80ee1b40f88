#include "releaseworkflow/description_overrides.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "releaseworkflow/description_resources.h"
#include "releaseworkflow/description_stage.h"
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/hdr_questionnaire_evidence.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/stage_callbacks.h"
#include "releaseworkflow/media_publication.h"

namespace strev::releaseworkflow {

namespace {

constexpr auto kOverrideInputsLifetime = std::chrono::hours(24);

bool sameOverrideGroup(std::string_view stored, std::string_view trimmed_key) {
  return EqualFold(TrimSpace(stored), trimmed_key);
}

// The first rendered description of the group, or nullptr.
const api::RenderedDescription* findOverrideGroup(const std::vector<api::RenderedDescription>& descriptions,
                                                  std::string_view trimmed_key) {
  auto found = std::find_if(descriptions.begin(), descriptions.end(), [&](const api::RenderedDescription& d) {
    return sameOverrideGroup(d.GroupKey, trimmed_key);
  });
  return found == descriptions.end() ? nullptr : &*found;
}

// The override list with the group's override replaced by `replacement` (appended when the
// group had none), or dropped when there is no replacement.
std::vector<api::DescriptionOverrideInput> editedOverrides(const std::vector<api::DescriptionOverrideInput>& overrides,
                                                           std::string_view group_key,
                                                           const std::optional<api::DescriptionOverrideInput>& replacement) {
  std::vector<api::DescriptionOverrideInput> out;
  bool replaced = false;
  for (const auto& existing : overrides) {
    if (!sameOverrideGroup(existing.GroupKey, group_key)) {
      out.push_back(existing);
    } else if (replacement) {
      out.push_back(*replacement);
      replaced = true;
    }
  }
  if (replacement && !replaced) out.push_back(*replacement);
  return out;
}

// The current set with the rebuilt group and everything of its trackers taken from `built`.
api::DescriptionSet spliceRebuiltGroup(const api::DescriptionSet& current, const api::RenderedDescription& old_group,
                                       const api::RenderedDescription& rebuilt, const api::DescriptionSet& built,
                                       const std::optional<TrackerHDRArtifacts>& evidence) {
  std::set<api::TrackerID> rebuilt_trackers(rebuilt.TrackerIDs.begin(), rebuilt.TrackerIDs.end());
  auto inRebuilt = [&](const api::TrackerID& tracker) { return rebuilt_trackers.contains(tracker); };

  api::DescriptionSet next = current;
  next.HDRArtifacts = evidence.value_or(TrackerHDRArtifacts{});
  for (const auto& tracker : rebuilt.TrackerIDs) {
    next.HDRArtifacts.erase(tracker);
    if (auto found = built.HDRArtifacts.find(tracker); found != built.HDRArtifacts.end() && !found->second.empty()) {
      next.HDRArtifacts[tracker] = found->second;
    }
  }
  for (auto& description : next.Descriptions) {
    if (description.GroupKey == old_group.GroupKey) {
      description = rebuilt;
      break;
    }
  }
  next.InputFingerprint = built.InputFingerprint;
  next.TemplateFingerprint = built.TemplateFingerprint;

  next.TrackerResults.clear();
  for (const auto& result : current.TrackerResults) {
    if (!inRebuilt(result.TrackerID)) next.TrackerResults.push_back(result);
  }
  for (const auto& result : built.TrackerResults) {
    if (inRebuilt(result.TrackerID)) next.TrackerResults.push_back(result);
  }
  next.Failures.clear();
  for (const auto& failure : current.Failures) {
    if (!inRebuilt(failure.TrackerID)) next.Failures.push_back(failure);
  }
  for (const auto& failure : built.Failures) {
    if (inRebuilt(failure.TrackerID)) next.Failures.push_back(failure);
  }
  next.RequiredActions.clear();
  next.Status = next.Failures.empty() ? api::StageStatusCompleted : api::StageStatusBlocked;
  return next;
}

}  // namespace

Result<api::ReleaseWorkflowCurrent> mutateDescriptionOverride(StageCall& call, std::string_view group_key,
                                                              const api::DescriptionSetRef& descriptions,
                                                              const std::optional<std::string>& source) {
  Module& module = call.module;
  State& state = call.state;
  const std::shared_ptr<DescriptionBuilder>& builder = module.descriptionBuilder();
  if (!builder) return InvalidTransition("description builder is unavailable");
  const std::string_view key = TrimSpace(group_key);
  if (key.empty()) return InvalidTransition("description group key is required");

  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.Release || !header.TrackerProjections || !header.Dupes || !header.Media || !header.Descriptions ||
      *header.Descriptions != descriptions) {
    return InvalidTransition("description revision is stale");
  }
  auto current = state.Descriptions.find(header.Descriptions->ID);
  auto projections = state.Projections.find(header.TrackerProjections->ID);
  auto dupes = state.Dupes.find(header.Dupes->ID);
  auto media = state.Media.find(header.Media->ID);
  if (current == state.Descriptions.end() || projections == state.Projections.end() || dupes == state.Dupes.end() ||
      media == state.Media.end() || current->second.Revision != descriptions.Revision ||
      projections->second.Revision != header.TrackerProjections->Revision ||
      dupes->second.Revision != header.Dupes->Revision || media->second.Revision != header.Media->Revision ||
      !current->second.Media || *current->second.Media != *header.Media) {
    return InvalidTransition("description dependencies are stale");
  }
  // Copies: publishing below adds to the maps these point into.
  const api::DescriptionSet set = current->second;
  const api::MediaArtifactSet media_set = media->second;
  const api::ReleaseRef release = projections->second.ReleaseRef;

  const api::RenderedDescription* group = findOverrideGroup(set.Descriptions, key);
  if (group == nullptr) return InvalidTransition("description group is unavailable");
  const api::RenderedDescription old_group = *group;

  auto inputs = module.privateStore().Get(call.owner, header.ID,
                                          std::string(kDescriptionResourcePrefix) + set.ID.str(), call.now);
  if (!inputs) return Wrap(inputs.error(), "release workflow load description inputs");
  const auto* retained = PrivateRecordValue<api::DescriptionInstructions>(*inputs);
  if (retained == nullptr) return ErrPrivateResourceUnavailable;

  api::DescriptionInstructions instructions = *retained;
  std::optional<api::DescriptionOverrideInput> replacement;
  if (source) {
    replacement = api::DescriptionOverrideInput{old_group.GroupKey, *source, true, old_group.TrackerIDs};
  }
  instructions.Overrides = editedOverrides(instructions.Overrides, key, replacement);
  if (auto valid = instructions.Validate(); !valid) {
    return Wrap(valid.error(), "release workflow validate description override");
  }

  auto retained_media = module.privateStore().Get(call.owner, header.ID,
                                                  std::string(kMediaResourcePrefix) + media_set.ID.str(), call.now);
  if (!retained_media) return Wrap(retained_media.error(), "release workflow load media artifacts for description override");
  PrivateValue resources = TRY(descriptionResources(module, call.owner, state, *retained_media, call.now));
  const std::optional<TrackerHDRArtifacts> evidence = currentDescriptionHDRArtifacts(state);
  if (evidence && !evidence->empty()) {
    std::shared_ptr<DescriptionResources> record;
    if (const auto* existing = dynamic_cast<const DescriptionResources*>(resources.get())) {
      record = std::make_shared<DescriptionResources>(*existing);
    } else {
      record = std::make_shared<DescriptionResources>();
      record->Media = resources;
    }
    record->HDRArtifacts.clear();
    for (const auto& [tracker, list] : *evidence) record->HDRArtifacts[tracker.str()] = list;
    resources = std::move(record);
  }
  const downstreamTrackerSet downstream = TRY(resolveDownstreamTrackerSet(state, {}, "descriptions", call.now));

  auto built = builder->Build(call.ctx, release, downstream.Projections(), media_set, resources, instructions, call.now);
  if (!built) return Wrap(built.error(), "release workflow rebuild description group");
  const api::RenderedDescription* rebuilt = findOverrideGroup(built->Descriptions, key);
  if (rebuilt == nullptr) return Wrap(ErrPrivateResourceUnavailable, "release workflow rebuild description group");

  api::DescriptionSet next =
      spliceRebuiltGroup(set, old_group, *rebuilt, *built, evidence && !evidence->empty() ? evidence : std::nullopt);
  next.TrackerApproval = downstream.TrackerApproval();
  if (auto valid = validateDescriptionBuild(downstream.Projections(), next); !valid) {
    return Wrap(valid.error(), "release workflow validate description group mutation");
  }
  api::ReleaseWorkflowCurrent view = TRY(publishDescriptions(call, std::move(next)));
  if (auto put = module.privateStore().Put(call.owner, state.Workflow.ID,
                                           std::string(kDescriptionResourcePrefix) + view.Descriptions->ID.str(),
                                           MakePrivateRecord(std::move(instructions)),
                                           call.now.Add(kOverrideInputsLifetime));
      !put) {
    return Wrap(put.error(), "release workflow retain mutated description inputs");
  }
  return view;
}

Result<api::ReleaseWorkflowCurrent> saveDescriptionOverride(StageCall& call,
                                                            const SaveDescriptionOverrideCommand& command) {
  return mutateDescriptionOverride(call, command.GroupKey, command.Descriptions, command.Source);
}

Result<api::ReleaseWorkflowCurrent> resetDescriptionOverride(StageCall& call,
                                                             const ResetDescriptionOverrideCommand& command) {
  return mutateDescriptionOverride(call, command.GroupKey, command.Descriptions, std::nullopt);
}

}  // namespace strev::releaseworkflow
