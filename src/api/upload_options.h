// The command line's record of one upload (`Request`) and the records it shares with the
// workflow requests and the upload subject: the run options (`UploadOptions`), the queue and
// site-check settings (`ExecutionOptions`) and the description shared by a group of trackers
// (`DescriptionBuilderGroup`).
//
// Records are written with their field names as JSON keys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/corrections.h"
#include "api/hdr_request.h"
#include "api/images.h"
#include "api/named_types.h"
#include "api/overrides.h"
#include "api/source_facts.h"
#include "json/fwd.h"

namespace strev::api {

// Run options of one upload.
struct UploadOptions {
  std::string RunLogLevel;
  int64_t Screens = 0;
  bool NoSeed = false;
  // Do not reuse an existing client torrent automatically.
  bool SkipAutoTorrent = false;
  bool OnlyID = false;
  bool KeepFolder = false;
  bool KeepImages = false;
  bool CaptureDVDMenus = false;
  std::optional<api::HDRComparisonSelection> HDRComparisonSelection;
  std::optional<HDRAnalysisRequest> HDRAnalysis;
  bool AudioAnalysis = false;
  std::string AudioTracks;
  std::string AudioImages;
  // "interactive", "unattended" or "unattended_confirm".
  api::InteractionMode InteractionMode;
  friend bool operator==(const UploadOptions&, const UploadOptions&) = default;
};
STREV_JSON_DECLARE(UploadOptions);

// Queue and site-check settings.
struct ExecutionOptions {
  std::string QueueName;
  int64_t QueueLimit = 0;
  bool SiteCheck = false;
  std::string SiteUploadTracker;
  friend bool operator==(const ExecutionOptions&, const ExecutionOptions&) = default;
};
STREV_JSON_DECLARE(ExecutionOptions);

// One description shared by a group of trackers.
struct DescriptionBuilderGroup {
  std::string GroupKey;
  std::vector<std::string> Trackers;
  // Rendered description (BBCode) and its HTML preview.
  std::string Description;
  std::string DescriptionHTML;
  // The description as written or overridden, before rendering, and its HTML preview.
  std::string RawDescription;
  std::string RawDescriptionHTML;
  bool HasOverride = false;
  bool Final = false;
  ImageHostFeedback ImageHost;

  // The text the group contributes: RawDescription when it is not blank, else Description
  // (both as stored, untrimmed).
  const std::string& Source() const;
  friend bool operator==(const DescriptionBuilderGroup&, const DescriptionBuilderGroup&) = default;
};
STREV_JSON_DECLARE(DescriptionBuilderGroup);

// A copy of the groups that shares nothing with them; absent image-host lists stay absent.
std::vector<DescriptionBuilderGroup> CloneDescriptionBuilderGroups(const std::vector<DescriptionBuilderGroup>& groups);

// One upload as given on the command line.
struct Request {
  std::string SourcePath;
  UploadOptions Options;
  ExecutionOptions Execution;
  std::vector<DescriptionBuilderGroup> DescriptionGroups;
  std::vector<std::string> Trackers;
  // Trackers to drop from the default selection.
  std::vector<std::string> TrackersRemove;
  std::vector<std::string> IgnoreDupesFor;
  bool SkipDupeCheck = false;
  // Treat the skipped check as a real one.
  bool SkipDupeAsActual = false;
  bool DoubleDupeCheck = false;
  // A page to read source facts from: an absolute http or https URL.
  std::string SourceLookupURL;
  std::optional<BluraySelection> Bluray;
  std::string DescriptionOverrideRaw;
  // An address to read the description from: an absolute http or https URL.
  std::string DescriptionOverrideURL;
  std::string DescriptionOverrideGroup;
  api::MetadataOverrides MetadataOverrides;
  api::TrackerConfigOverrides TrackerConfigOverrides;
  api::TrackerSiteOverrides TrackerSiteOverrides;
  api::ClientOverrides ClientOverrides;
  api::ImageHostOverrides ImageHostOverrides;
  api::ScreenshotOverrides ScreenshotOverrides;
  api::TorrentOverrides TorrentOverrides;
  std::map<std::string, std::string> TrackerIDOverrides;
  api::ExternalIDOverrides ExternalIDOverrides;
  api::ReleaseNameOverrides ReleaseNameOverrides;
  // Per tracker, answers by question key.
  std::map<std::string, std::map<std::string, std::string>> TrackerQuestionnaireAnswers;
  api::PlaylistInstruction PlaylistInstruction;
  // Confirms a new scan of a Blu-ray folder.
  bool ConfirmBDMVRescan = false;
  friend bool operator==(const Request&, const Request&) = default;
};
STREV_JSON_DECLARE(Request);

}  // namespace strev::api
