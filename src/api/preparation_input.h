// What one preparation of a release starts from (`PrepareInput`) and returns
// (`PrepareResult`), and the mapping of the command line's upload request onto it.
//
// The upload request records (`Request` with its `UploadOptions`, `ExecutionOptions` and
// `DescriptionBuilderGroup`) are the command line's record of one upload as the user gave
// it; the upload subject reads the same records. Records are written with their field
// names as JSON keys unless a key is noted.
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
#include "api/prepared_release.h"
#include "api/provider_metadata.h"
#include "api/readiness.h"
#include "api/references.h"
#include "api/snapshots.h"
#include "api/source_facts.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

// The upload road prepares with this intent.
inline const PreparationIntent PreparationIntentUpload{"upload"};

// ---- The upload request of the command line ----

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
  std::string Description;
  std::string DescriptionHTML;
  std::string RawDescription;
  std::string RawDescriptionHTML;
  bool HasOverride = false;
  bool Final = false;
  ImageHostFeedback ImageHost;
  friend bool operator==(const DescriptionBuilderGroup&, const DescriptionBuilderGroup&) = default;
};
STREV_JSON_DECLARE(DescriptionBuilderGroup);

// One upload as given on the command line.
struct Request {
  std::string SourcePath;
  UploadOptions Options;
  ExecutionOptions Execution;
  std::vector<DescriptionBuilderGroup> DescriptionGroups;
  std::vector<std::string> Trackers;
  std::vector<std::string> TrackersRemove;
  std::vector<std::string> IgnoreDupesFor;
  bool SkipDupeCheck = false;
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
  std::map<std::string, std::map<std::string, std::string>> TrackerQuestionnaireAnswers;
  api::PlaylistInstruction PlaylistInstruction;
  bool ConfirmBDMVRescan = false;
  friend bool operator==(const Request&, const Request&) = default;
};
STREV_JSON_DECLARE(Request);

// ---- Preparation input ----

struct PreparationPolicy {
  // Keep the folder name as the release name.
  bool KeepFolder = false;
  // Keep images found in the source.
  bool KeepImages = false;
  // Only resolve ids.
  bool OnlyID = false;
  friend bool operator==(const PreparationPolicy&, const PreparationPolicy&) = default;
};
STREV_JSON_DECLARE(PreparationPolicy);

// How to look for the content in torrent clients.
struct ClientSearchPolicy {
  std::string InfoHash;
  bool Skip = false;
  // Search only this client.
  std::optional<std::string> Client;
  friend bool operator==(const ClientSearchPolicy&, const ClientSearchPolicy&) = default;
};
STREV_JSON_DECLARE(ClientSearchPolicy);

struct PreparationControls {
  std::optional<BlurayDetailRequest> BlurayDetails;
  bool CaptureHDRMetadata = false;
  api::InteractionMode Interaction;
  // The user confirmed a rescan of missing Blu-ray playlists.
  bool ConfirmBDMVRescan = false;
  std::optional<bool> ForceRecheck;
  friend bool operator==(const PreparationControls&, const PreparationControls&) = default;
};
STREV_JSON_DECLARE(PreparationControls);

// What one preparation of a source starts from.
struct PrepareInput {
  std::string SourcePath;
  // The source as verified by the active input; not serialised.
  std::optional<VerifiedInputSource> VerifiedSource;
  PreparationIntent Intent;
  api::ExternalFreshness ExternalFreshness;
  ReleaseFactInstructions Instructions;
  PreparationPolicy Policy;
  ClientSearchPolicy Search;
  PreparationControls Controls;
  // Which metadata the consumers need; not serialised.
  MetadataRequirementSet MetadataRequirements;
  // Prepare again even when a compatible generation exists.
  bool Force = false;
  // The caller relies on a stored generation; with freshness "load" a stored generation is
  // reused only when this is set and it is compatible.
  bool RequirePrepared = false;
  friend bool operator==(const PrepareInput&, const PrepareInput&) = default;
};
STREV_JSON_DECLARE(PrepareInput);

// A preparation input after the stored corrections were applied.
struct ResolvedPreparationInput {
  PrepareInput Input;
  ReleaseCorrectionsSnapshot Corrections;
  std::string SourceFingerprint;
  // The fields the user set in this request.
  std::vector<CorrectionFieldRef> ExplicitFields;
  friend bool operator==(const ResolvedPreparationInput&, const ResolvedPreparationInput&) = default;
};
STREV_JSON_DECLARE(ResolvedPreparationInput);

// What the tag-overrides file says for one release-group tag (texts trimmed).
struct TagOverride {
  std::string Type;
  std::string Source;
  std::string Template;
  bool PersonalRelease = false;
  friend bool operator==(const TagOverride&, const TagOverride&) = default;
};
STREV_JSON_DECLARE(TagOverride);

// What one preparation returns.
struct PrepareResult {
  // Set when the new generation is equivalent to an earlier one.
  std::optional<ReleaseRef> EquivalentPreviousRelease;
  PreparedRelease Release;
  std::vector<PreparationDiagnostic> Diagnostics;
  ReleaseFactInstructions EffectiveInstructions;
  ReleaseCorrectionsSnapshot Corrections;

  // A deep copy whose release keeps its source identity (see PreparedRelease::Clone); no
  // partial copy on failure.
  Result<PrepareResult> Clone() const;
  friend bool operator==(const PrepareResult&, const PrepareResult&) = default;
};
STREV_JSON_DECLARE(PrepareResult);

// The preparation input of an upload request: the trimmed source path, the intent, the fact
// instructions with every override copied, the policy, client search and controls taken
// from the request's options. Fails, in this order, on a blank source path ("preparation
// source path is required"), an invalid Blu-ray selection, an unsupported release-name
// category ("canonical category instruction: unsupported canonical category"), and a source
// lookup or description override URL that is not an absolute http or https URL without user
// info.
Result<PrepareInput> MapPreparationRequest(const Request& request, const PreparationIntent& intent);

}  // namespace strev::api
