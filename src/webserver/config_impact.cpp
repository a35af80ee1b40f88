#include "webserver/config_impact.h"

#include <utility>

#include "config/effective.h"

namespace strev::webserver {

std::vector<api::TrackerID> changedTrackerImpactIDs(const config::CSVList &previous_defaults,
                                                    const std::string &previous_preferred,
                                                    const std::map<std::string, config::TrackerConfig> &previous,
                                                    const config::CSVList &next_defaults,
                                                    const std::string &next_preferred,
                                                    const std::map<std::string, config::TrackerConfig> &next) {
  if (!configValueEqual(previous_defaults, next_defaults) || previous_preferred != next_preferred) return {};
  std::vector<api::TrackerID> ids;
  for (const auto &[key, entry] : previous) {
    auto found = next.find(key);
    if (found == next.end() || !configValueEqual(entry, found->second)) ids.emplace_back(key);
  }
  for (const auto &[key, entry] : next) {
    if (!previous.contains(key)) ids.emplace_back(key);
  }
  return ids;
}

namespace {

bool imageHostingImpactOfTrackers(const std::map<std::string, config::TrackerConfig> &previous,
                                  const std::map<std::string, config::TrackerConfig> &next) {
  if (previous.size() != next.size()) return true;
  for (const auto &[key, entry] : previous) {
    auto found = next.find(key);
    if (found == next.end()) return true;
    const config::TrackerConfig &other = found->second;
    if (entry.ImageHost != other.ImageHost || entry.ImgRehost != other.ImgRehost || entry.ImgAPI != other.ImgAPI) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<api::ConfigImpactDetail> configImpactDetails(const config::Config &previous_config,
                                                         const config::Config &next_config) {
  const config::Config prev = config::WorkflowConfigForComparison(previous_config);
  const config::Config next = config::WorkflowConfigForComparison(next_config);

  std::vector<api::ConfigImpactDetail> details;
  auto add = [&](const api::ConfigImpact &kind, bool set) {
    if (set) details.push_back(api::ConfigImpactDetail{kind, {}});
  };

  add(api::ConfigImpactProvider, prev.MainSettings.TMDBAPI != next.MainSettings.TMDBAPI ||
                                     prev.MainSettings.SceneDetection != next.MainSettings.SceneDetection ||
                                     !configValueEqual(prev.Metadata, next.Metadata) ||
                                     !configValueEqual(prev.ArrIntegration, next.ArrIntegration));
  add(api::ConfigImpactTrackers, !configValueEqual(prev.TorrentCreation, next.TorrentCreation));
  add(api::ConfigImpactDescription, !configValueEqual(prev.Description, next.Description));
  add(api::ConfigImpactScreenshotSelection, prev.ScreenshotHandling.Screens != next.ScreenshotHandling.Screens);
  {
    config::ScreenshotHandlingConfig a = prev.ScreenshotHandling;
    config::ScreenshotHandlingConfig b = next.ScreenshotHandling;
    a.Screens = 0;
    b.Screens = 0;
    add(api::ConfigImpactScreenshotCapture, !configValueEqual(a, b));
  }
  add(api::ConfigImpactImageHosting, !configValueEqual(prev.ImageHosting, next.ImageHosting) ||
                                         imageHostingImpactOfTrackers(prev.Trackers.Trackers, next.Trackers.Trackers));
  add(api::ConfigImpactClientInjection, !configValueEqual(prev.ClientSetup, next.ClientSetup) ||
                                            !configValueEqual(prev.TorrentClients, next.TorrentClients) ||
                                            !configValueEqual(prev.PostUpload, next.PostUpload));
  add(api::ConfigImpactPresentation, prev.MainSettings.InputHistoryLimit != next.MainSettings.InputHistoryLimit ||
                                         prev.MainSettings.UseFavicons != next.MainSettings.UseFavicons ||
                                         prev.MainSettings.FaviconOnly != next.MainSettings.FaviconOnly ||
                                         !configValueEqual(prev.Logging, next.Logging));

  if (!configValueEqual(prev.Trackers, next.Trackers)) {
    details.push_back(
        api::ConfigImpactDetail{api::ConfigImpactTrackers,
                                changedTrackerImpactIDs(prev.Trackers.DefaultTrackers, prev.Trackers.PreferredTracker,
                                                        prev.Trackers.Trackers, next.Trackers.DefaultTrackers,
                                                        next.Trackers.PreferredTracker, next.Trackers.Trackers)});
  }
  return details;
}

}  // namespace strev::webserver
