#include "releaseworkflow/hdr_questionnaire_evidence.h"

#include <algorithm>
#include <set>
#include <string>

namespace strev::releaseworkflow {

namespace {

// One image a description may show now.
struct CurrentImage {
  std::string TargetID;
  api::HDRTypedArtifact Artifact;
  bool GenerationComplete = false;
};

bool descriptionComplete(const api::DescriptionSet& set, const api::TrackerID& tracker) {
  if (set.Status == api::StageStatusCompleted && set.TrackerResults.empty()) return true;
  return std::any_of(set.TrackerResults.begin(), set.TrackerResults.end(), [&](const auto& result) {
    return result.TrackerID == tracker && result.Status == api::StageStatusCompleted;
  });
}

}  // namespace

std::optional<TrackerHDRArtifacts> currentDescriptionHDRArtifacts(const State& state) {
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.HDRAnalysisEnabled || !header.Descriptions || !header.Release || !header.Media ||
      !header.TrackerProjections || !header.HDRAnalysis) {
    return std::nullopt;
  }
  auto found = state.Descriptions.find(header.Descriptions->ID);
  if (found == state.Descriptions.end()) return std::nullopt;
  const api::DescriptionSet& set = found->second;
  if (set.Revision != header.Descriptions->Revision || set.Release != *header.Release ||
      set.ProjectionSet != *header.TrackerProjections || !set.Media || *set.Media != *header.Media) {
    return std::nullopt;
  }
  if (set.Status != api::StageStatusCompleted && set.Status != api::StageStatusPartial &&
      set.Status != api::StageStatusBlocked) {
    return std::nullopt;
  }
  auto analysis = state.HDRAnalyses.find(header.HDRAnalysis->ID);
  if (analysis == state.HDRAnalyses.end()) return std::nullopt;
  const api::HDRAnalysisResult& result = analysis->second;
  if (result.Revision != header.HDRAnalysis->Revision || result.Release != set.ReleaseRef) return std::nullopt;
  if (!result.CanIncludeImages()) return std::nullopt;

  std::map<api::PublicResourceID, CurrentImage> images;
  for (const api::HDRAnalysisTargetResult& target : result.Targets) {
    std::vector<api::HDRTypedArtifact> offered;
    if (header.HDRImages) {
      offered = target.SelectableImages();
      const auto& chosen = header.HDRImages->ArtifactIDs;
      std::erase_if(offered, [&](const api::HDRTypedArtifact& image) {
        return std::find(chosen.begin(), chosen.end(), image.ID) == chosen.end();
      });
    } else {
      offered = target.DescriptionImages();
    }
    for (const api::HDRTypedArtifact& image : offered) {
      images[image.ID] = CurrentImage{target.TargetID, image, target.ArtifactGenerationComplete(image)};
    }
  }

  TrackerHDRArtifacts out;
  for (const auto& [tracker, evidence] : set.HDRArtifacts) {
    if (!descriptionComplete(set, tracker)) continue;
    if (evidence.size() != images.size()) continue;
    std::set<api::PublicResourceID> named;
    const bool matches = std::all_of(evidence.begin(), evidence.end(), [&](const api::HDRArtifactEvidence& entry) {
      auto image = images.find(entry.ArtifactID);
      if (image == images.end() || !named.insert(entry.ArtifactID).second) return false;
      const CurrentImage& current = image->second;
      return entry.Analysis == *header.HDRAnalysis && entry.TargetID == current.TargetID &&
             entry.GenerationComplete == current.GenerationComplete && entry.Kind == current.Artifact.Kind &&
             entry.MeasurementFingerprint == current.Artifact.MeasurementFingerprint &&
             entry.RenderFingerprint == current.Artifact.RenderFingerprint;
    });
    if (matches) out[tracker] = evidence;
  }
  return out;
}

void applyDescriptionHDRQuestionnaireEvidence(api::UploadSubject& subject, const State& state) {
  const std::optional<TrackerHDRArtifacts> current = currentDescriptionHDRArtifacts(state);
  if (!current || current->empty()) return;
  subject.TrackerHDRArtifacts.clear();
  for (const auto& [tracker, evidence] : *current) subject.TrackerHDRArtifacts[tracker.str()] = evidence;
  // currentDescriptionHDRArtifacts found the set current, so it is there.
  const api::DescriptionSet& set = state.Descriptions.at(state.Workflow.Descriptions->ID);
  for (const api::RenderedDescription& description : set.Descriptions) {
    api::DescriptionBuilderGroup group;
    for (const api::TrackerID& tracker : description.TrackerIDs) {
      auto evidence = current->find(tracker);
      if (evidence != current->end() && !evidence->second.empty()) group.Trackers.push_back(tracker.str());
    }
    if (group.Trackers.empty()) continue;
    group.GroupKey = description.GroupKey;
    group.RawDescription = description.Source;
    group.Final = true;
    subject.DescriptionGroups.push_back(std::move(group));
  }
  subject.DescriptionGroupsFinal = true;
}

}  // namespace strev::releaseworkflow
