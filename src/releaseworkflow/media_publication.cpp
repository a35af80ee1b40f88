#include "releaseworkflow/media_publication.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>

#include "api/media_binding.h"
#include "base/strings.h"
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/internal/fingerprint_record.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

constexpr auto kRetainedMediaLifetime = std::chrono::hours(24);

bool imageHostingFailure(const api::WorkflowFailure& failure) {
  return failure.Failure.Operation == api::OperationKindImageHosting;
}

// Counts only selected artifacts of `kind`.
int64_t selectedOfKind(const api::MediaArtifactSet& media, const api::MediaArtifactKind& kind) {
  return std::count_if(media.Artifacts.begin(), media.Artifacts.end(),
                       [&](const api::MediaArtifact& a) { return a.Selected && a.Kind == kind; });
}

api::RequiredAction mediaRequirementAction() {
  api::RequiredAction action;
  action.Kind = api::RequiredActionProvideTrackerInput;
  action.Prompt = std::string(kMediaRequirementPrompt);
  return action;
}

// The mutation fingerprint: the prior fingerprint chained with everything a mutation may change.
Result<api::WorkflowFingerprint> mutationFingerprint(const api::MediaArtifactSet& media, bool with_preference,
                                                     std::string_view wrap) {
  internal::FingerprintRecord record(wrap);
  record.Add("Prior", media.CaptureFingerprint)
      .Add("Artifacts", media.Artifacts)
      .Add("HostAttempts", media.HostAttempts)
      .Add("FailedHosts", media.FailedHosts)
      .Add("ImageRequirementsPrepared", media.ImageRequirementsPrepared)
      .Add("ImageHostUploadSkipped", media.ImageHostUploadSkipped)
      .Add("AutomaticScreenshotSelection", media.AutomaticScreenshotSelection);
  if (with_preference && media.ImageHostPreference) record.Add("ImageHostPreference", *media.ImageHostPreference);
  return record.Finish();
}

struct PublicationWords {
  std::string_view fingerprint;
  std::string_view no_media;
  std::string_view retain;
  bool with_preference;
};

constexpr PublicationWords kMutation{"release workflow fingerprint media mutation",
                                     "release workflow publish media mutation returned no media",
                                     "release workflow retain media mutation", true};
constexpr PublicationWords kReplacement{"release workflow fingerprint media replacement",
                                        "release workflow publish media replacement returned no media",
                                        "release workflow retain media replacement", false};

// Steps shared by both wrappers once the status is settled: approval, fingerprint, publication
// and the retained resource under the new set.
Result<api::ReleaseWorkflowCurrent> publishChanged(StageCall& call, api::MediaArtifactSet media,
                                                   const PrivateValue& retained,
                                                   const std::optional<api::TrackerApprovalSnapshotRef>& approval,
                                                   const PublicationWords& words) {
  media.TrackerApproval = approval;
  media.CaptureFingerprint = TRY(mutationFingerprint(media, words.with_preference, words.fingerprint));
  api::ReleaseWorkflowCurrent view = TRY(publishMedia(call, std::move(media)));
  if (!view.Media) return Errorf("{}", words.no_media);
  const std::string resource = std::string(kMediaResourcePrefix) + view.Media->ID.str();
  if (auto put = call.module.privateStore().Put(call.owner, call.state.Workflow.ID, resource, retained,
                                                call.now.Add(kRetainedMediaLifetime));
      !put) {
    return Wrap(put.error(), words.retain);
  }
  return view;
}

}  // namespace

Result<void> stampMediaActions(const Module& module, api::MediaArtifactSet& media, api::WorkflowRevision revision,
                               const Time& now) {
  for (auto& action : media.RequiredActions) {
    if (action.ID.str().empty()) action.ID = api::RequiredActionID(TRY(module.NewID("action")));
    action.Status = api::RequiredActionStatusPending;
    action.WorkflowRevision = revision;
    action.CreatedAt = now;
  }
  return Ok();
}

Result<api::ReleaseWorkflowCurrent> publishMedia(StageCall& call, api::MediaArtifactSet media) {
  State& state = call.state;
  api::ReleaseWorkflow& header = state.Workflow;
  if (!header.Release || !header.TrackerProjections) return InvalidTransition("media dependencies are incomplete");
  const std::string id = TRY(call.module.NewID("media"));

  media.ID = api::MediaArtifactSetID(id);
  media.WorkflowID = header.ID;
  media.Revision = call.revision;
  media.Release = *header.Release;
  media.ReleaseRef = currentReleaseRef(state);
  media.ProjectionSet = *header.TrackerProjections;
  media.CreatedAt = call.now;
  for (auto& attempt : media.HostAttempts) {
    if (!attempt.Media.ID.str().empty() || attempt.Media.Revision != 0) continue;
    attempt.Media = api::MediaArtifactSetRef{media.ID, media.Revision};
    attempt.AttemptedAt = call.now;
  }
  TRY(stampMediaActions(call.module, media, call.revision, call.now));
  if (auto valid = media.Validate(); !valid) return Wrap(valid.error(), "release workflow publish media");

  header.Media = api::MediaArtifactSetRef{media.ID, media.Revision};
  ResetDescriptions(header);
  setWorkflowStageStatus(header, media.Status, media.RequiredActions, media.Failures);
  state.Media[media.ID] = media;
  api::ReleaseWorkflowCurrent view;
  view.Media = std::move(media);
  return view;
}

void refreshMutatedMediaStatus(api::MediaArtifactSet& media,
                               const std::vector<api::TrackerReleaseProjection>& downstream,
                               const std::vector<api::TrackerReleaseProjection>& all) {
  std::erase_if(media.Failures, [](const api::WorkflowFailure& f) { return !imageHostingFailure(f); });

  const bool evaluate_hosting = media.ImageRequirementsPrepared && !media.ImageHostUploadSkipped;
  std::vector<api::TrackerReleaseProjection> remaining = downstream;
  bool unscoped = false;
  bool all_failed = false;
  if (evaluate_hosting) {
    unscoped = mediaHasUnscopedOrUnknownImageHostFailure(all, media);
    std::erase_if(remaining, [&](const api::TrackerReleaseProjection& p) {
      return TrackerImageHostFailure(p.TrackerID.str(), media).has_value();
    });
    all_failed = !downstream.empty() && remaining.empty();
  }

  std::erase_if(media.RequiredActions,
                [](const api::RequiredAction& a) { return a.Kind != api::RequiredActionReconcileSubmission; });

  int64_t need_screens = 0;
  for (const auto& p : remaining) need_screens = std::max(need_screens, p.Artifacts.ScreenshotCount);
  int64_t need_menus = 0;
  for (const auto& p : downstream) need_menus = std::max(need_menus, p.Artifacts.DVDMenuCount);
  const int64_t have_screens = selectedOfKind(media, api::MediaArtifactScreenshot);
  const int64_t have_menus = selectedOfKind(media, api::MediaArtifactDVDMenu);

  bool met = have_screens >= need_screens;
  if (evaluate_hosting) met = !all_failed && !unscoped && hostedScreenshotRequirementsMet(remaining, media);

  if (met && have_menus >= need_menus) {
    if (!media.RequiredActions.empty()) {
      media.Status = api::StageStatusBlocked;
    } else if (need_screens > 0 || need_menus > 0 || !media.Artifacts.empty()) {
      media.Status = api::StageStatusCompleted;
    } else {
      media.Status = api::StageStatusSkipped;
    }
    return;
  }
  media.Status = api::StageStatusBlocked;
  media.RequiredActions.push_back(mediaRequirementAction());
}

Result<api::ReleaseWorkflowCurrent> publishMediaMutation(StageCall& call, api::MediaArtifactSet media,
                                                         const PrivateValue& retained) {
  const State& state = call.state;
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.TrackerProjections || !header.Dupes) return InvalidTransition("media dependencies are incomplete");
  auto projections = state.Projections.find(header.TrackerProjections->ID);
  auto dupes = state.Dupes.find(header.Dupes->ID);
  if (projections == state.Projections.end() || projections->second.Revision != header.TrackerProjections->Revision ||
      dupes == state.Dupes.end() || dupes->second.Revision != header.Dupes->Revision) {
    return InvalidTransition("media dependencies are stale");
  }
  const downstreamTrackerSet downstream = TRY(resolveDownstreamTrackerSet(state, {}, "media", call.now));
  refreshMutatedMediaStatus(media, downstream.Projections().Projections, projections->second.Projections);
  return publishChanged(call, std::move(media), retained, downstream.TrackerApproval(), kMutation);
}

Result<api::ReleaseWorkflowCurrent> publishMediaReplacement(StageCall& call, api::MediaArtifactSet media,
                                                            const PrivateValue& retained) {
  const downstreamTrackerSet downstream = TRY(resolveDownstreamTrackerSet(call.state, {}, "media", call.now));
  return publishChanged(call, std::move(media), retained, downstream.TrackerApproval(), kReplacement);
}

bool mediaHasUnscopedOrUnknownImageHostFailure(const std::vector<api::TrackerReleaseProjection>& projections,
                                               const api::MediaArtifactSet& media) {
  std::set<std::string, std::less<>> known;
  for (const auto& p : projections) known.insert(normalizeDownstreamTrackerID(p.TrackerID.str()));
  return std::any_of(media.Failures.begin(), media.Failures.end(), [&](const api::WorkflowFailure& f) {
    return imageHostingFailure(f) && !known.contains(normalizeDownstreamTrackerID(f.TrackerID.str()));
  });
}

bool hostedScreenshotRequirementsMet(const std::vector<api::TrackerReleaseProjection>& projections,
                                     const api::MediaArtifactSet& media) {
  std::map<std::string, const api::MediaArtifact*, std::less<>> by_id;
  for (const auto& a : media.Artifacts) by_id.emplace(a.ID.str(), &a);
  static const api::MediaArtifact kMissing;
  auto lookup = [&](std::string_view id) -> const api::MediaArtifact& {
    auto found = by_id.find(id);
    return found == by_id.end() ? kMissing : *found->second;
  };
  for (const auto& p : projections) {
    if (p.Artifacts.ScreenshotCount <= 0) continue;
    const std::string tracker = normalizeDownstreamTrackerID(p.TrackerID.str());
    std::set<std::string> counted;
    for (const auto& attempt : media.HostAttempts) {
      if (!hostedAttemptAppliesToTracker(tracker, attempt)) continue;
      for (const auto& result : attempt.Results) {
        const api::MediaArtifact& hosted = lookup(result.ID.str());
        const api::MediaArtifact& local = lookup(TrimSpace(hosted.Source));
        if (hosted.Selected && hosted.Kind == api::MediaArtifactHostedImage &&
            hosted.Purpose == api::ScreenshotPurposeFinal && local.Selected &&
            local.Kind == api::MediaArtifactScreenshot && local.Purpose == api::ScreenshotPurposeFinal) {
          counted.insert(local.ID.str());
        }
      }
    }
    if (static_cast<int64_t>(counted.size()) < p.Artifacts.ScreenshotCount) return false;
  }
  return true;
}

bool hostedAttemptAppliesToTracker(std::string_view tracker, const api::HostedImageAttempt& attempt) {
  const bool served = std::any_of(attempt.TrackerIDs.begin(), attempt.TrackerIDs.end(), [&](const api::TrackerID& id) {
    return normalizeDownstreamTrackerID(id.str()) == tracker;
  });
  if (!served) return false;
  const std::string_view scope = TrimSpace(attempt.UsageScope);
  if (scope.empty() || EqualFold(scope, "global")) return true;
  return EqualFold(scope, "tracker:" + std::string(tracker));
}

}  // namespace strev::releaseworkflow
