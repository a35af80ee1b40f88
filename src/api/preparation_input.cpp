#include "api/preparation_input.h"

#include <utility>

#include "api/fingerprint.h"
#include "api/identity.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(UploadOptions,
                  STREV_JSON_FIELD(RunLogLevel, "RunLogLevel"),
                  STREV_JSON_FIELD(Screens, "Screens"),
                  STREV_JSON_FIELD(NoSeed, "NoSeed"),
                  STREV_JSON_FIELD(SkipAutoTorrent, "SkipAutoTorrent"),
                  STREV_JSON_FIELD(OnlyID, "OnlyID"),
                  STREV_JSON_FIELD(KeepFolder, "KeepFolder"),
                  STREV_JSON_FIELD(KeepImages, "KeepImages"),
                  STREV_JSON_FIELD(CaptureDVDMenus, "CaptureDVDMenus"),
                  STREV_JSON_FIELD(HDRComparisonSelection, "HDRComparisonSelection"),
                  STREV_JSON_FIELD(HDRAnalysis, "HDRAnalysis"),
                  STREV_JSON_FIELD(AudioAnalysis, "AudioAnalysis"),
                  STREV_JSON_FIELD(AudioTracks, "AudioTracks"),
                  STREV_JSON_FIELD(AudioImages, "AudioImages"),
                  STREV_JSON_FIELD(InteractionMode, "InteractionMode"))

STREV_JSON_RECORD(ExecutionOptions,
                  STREV_JSON_FIELD(QueueName, "QueueName"),
                  STREV_JSON_FIELD(QueueLimit, "QueueLimit"),
                  STREV_JSON_FIELD(SiteCheck, "SiteCheck"),
                  STREV_JSON_FIELD(SiteUploadTracker, "SiteUploadTracker"))

STREV_JSON_RECORD(DescriptionBuilderGroup,
                  STREV_JSON_FIELD(GroupKey, "GroupKey"),
                  STREV_JSON_FIELD(Trackers, "Trackers"),
                  STREV_JSON_FIELD(Description, "Description"),
                  STREV_JSON_FIELD(DescriptionHTML, "DescriptionHTML"),
                  STREV_JSON_FIELD(RawDescription, "RawDescription"),
                  STREV_JSON_FIELD(RawDescriptionHTML, "RawDescriptionHTML"),
                  STREV_JSON_FIELD(HasOverride, "HasOverride"),
                  STREV_JSON_FIELD(Final, "Final"),
                  STREV_JSON_FIELD(ImageHost, "ImageHost"))

STREV_JSON_RECORD(Request,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Options, "Options"),
                  STREV_JSON_FIELD(Execution, "Execution"),
                  STREV_JSON_FIELD(DescriptionGroups, "DescriptionGroups"),
                  STREV_JSON_FIELD(Trackers, "Trackers"),
                  STREV_JSON_FIELD(TrackersRemove, "TrackersRemove"),
                  STREV_JSON_FIELD(IgnoreDupesFor, "IgnoreDupesFor"),
                  STREV_JSON_FIELD(SkipDupeCheck, "SkipDupeCheck"),
                  STREV_JSON_FIELD(SkipDupeAsActual, "SkipDupeAsActual"),
                  STREV_JSON_FIELD(DoubleDupeCheck, "DoubleDupeCheck"),
                  STREV_JSON_FIELD(SourceLookupURL, "SourceLookupURL"),
                  STREV_JSON_FIELD(Bluray, "Bluray"),
                  STREV_JSON_FIELD(DescriptionOverrideRaw, "DescriptionOverrideRaw"),
                  STREV_JSON_FIELD(DescriptionOverrideURL, "DescriptionOverrideURL"),
                  STREV_JSON_FIELD(DescriptionOverrideGroup, "DescriptionOverrideGroup"),
                  STREV_JSON_FIELD(MetadataOverrides, "MetadataOverrides"),
                  STREV_JSON_FIELD(TrackerConfigOverrides, "TrackerConfigOverrides"),
                  STREV_JSON_FIELD(TrackerSiteOverrides, "TrackerSiteOverrides"),
                  STREV_JSON_FIELD(ClientOverrides, "ClientOverrides"),
                  STREV_JSON_FIELD(ImageHostOverrides, "ImageHostOverrides"),
                  STREV_JSON_FIELD(ScreenshotOverrides, "ScreenshotOverrides"),
                  STREV_JSON_FIELD(TorrentOverrides, "TorrentOverrides"),
                  STREV_JSON_FIELD(TrackerIDOverrides, "TrackerIDOverrides"),
                  STREV_JSON_FIELD(ExternalIDOverrides, "ExternalIDOverrides"),
                  STREV_JSON_FIELD(ReleaseNameOverrides, "ReleaseNameOverrides"),
                  STREV_JSON_FIELD(TrackerQuestionnaireAnswers, "TrackerQuestionnaireAnswers"),
                  STREV_JSON_FIELD(PlaylistInstruction, "PlaylistInstruction"),
                  STREV_JSON_FIELD(ConfirmBDMVRescan, "ConfirmBDMVRescan"))

STREV_JSON_RECORD(PreparationPolicy,
                  STREV_JSON_FIELD(KeepFolder, "KeepFolder"),
                  STREV_JSON_FIELD(KeepImages, "KeepImages"),
                  STREV_JSON_FIELD(OnlyID, "OnlyID"))

STREV_JSON_RECORD(ClientSearchPolicy,
                  STREV_JSON_FIELD(InfoHash, "InfoHash", json::kOmitEmpty),
                  STREV_JSON_FIELD(Skip, "Skip"),
                  STREV_JSON_FIELD(Client, "Client"))

STREV_JSON_RECORD(PreparationControls,
                  STREV_JSON_FIELD(BlurayDetails, "BlurayDetails", json::kOmitEmpty),
                  STREV_JSON_FIELD(CaptureHDRMetadata, "CaptureHDRMetadata", json::kOmitEmpty),
                  STREV_JSON_FIELD(Interaction, "Interaction"),
                  STREV_JSON_FIELD(ConfirmBDMVRescan, "ConfirmBDMVRescan"),
                  STREV_JSON_FIELD(ForceRecheck, "ForceRecheck"))

STREV_JSON_RECORD(PrepareInput,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Intent, "Intent"),
                  STREV_JSON_FIELD(ExternalFreshness, "ExternalFreshness"),
                  STREV_JSON_FIELD(Instructions, "Instructions"),
                  STREV_JSON_FIELD(Policy, "Policy"),
                  STREV_JSON_FIELD(Search, "Search"),
                  STREV_JSON_FIELD(Controls, "Controls"),
                  STREV_JSON_FIELD(Force, "Force"),
                  STREV_JSON_FIELD(RequirePrepared, "RequirePrepared"))

STREV_JSON_RECORD(ResolvedPreparationInput,
                  STREV_JSON_FIELD(Input, "Input"),
                  STREV_JSON_FIELD(Corrections, "Corrections"),
                  STREV_JSON_FIELD(SourceFingerprint, "SourceFingerprint"),
                  STREV_JSON_FIELD(ExplicitFields, "ExplicitFields"))

STREV_JSON_RECORD(TagOverride,
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(Template, "Template"),
                  STREV_JSON_FIELD(PersonalRelease, "PersonalRelease"))

STREV_JSON_RECORD(PrepareResult,
                  STREV_JSON_FIELD(EquivalentPreviousRelease, "EquivalentPreviousRelease"),
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(Diagnostics, "Diagnostics"),
                  STREV_JSON_FIELD(EffectiveInstructions, "EffectiveInstructions"),
                  STREV_JSON_FIELD(Corrections, "Corrections"))

Result<PrepareResult> PrepareResult::Clone() const {
  PrepareResult copy = TRY(clonePreparedValue(*this));
  copy.Release = TRY(Release.Clone());
  return copy;
}

Result<PrepareInput> MapPreparationRequest(const Request& request, const PreparationIntent& intent) {
  std::string_view source_path = TrimSpace(request.SourcePath);
  if (source_path.empty()) return Error::New("preparation source path is required");

  PrepareInput input;
  input.SourcePath = std::string(source_path);
  input.Intent = intent;

  ReleaseFactInstructions& in = input.Instructions;
  in.Identity = request.ExternalIDOverrides;
  in.ReleaseName = request.ReleaseNameOverrides;
  in.Metadata = request.MetadataOverrides;
  in.SourceLookup = std::string(TrimSpace(request.SourceLookupURL));
  if (!request.TrackerIDOverrides.empty()) in.TrackerIDs = request.TrackerIDOverrides;
  in.Playlist.Set = request.PlaylistInstruction.Set;
  in.Playlist.UseAll = request.PlaylistInstruction.UseAll;
  in.Playlist.Selected = request.PlaylistInstruction.Selected;
  in.Bluray = TRY(BluraySelection::Normalize(request.Bluray));
  if (request.ReleaseNameOverrides.Category) {
    auto category = NormalizeCanonicalCategory(*request.ReleaseNameOverrides.Category);
    if (!category) return Wrap(category.error(), "canonical category instruction");
    in.Category = *category;
  }

  // Outside addresses are fetched later on the user's behalf; anything but a plain web
  // address (a file path, another scheme, embedded credentials) is refused here.
  if (!in.SourceLookup.empty()) TRY(validateOutsideURL(in.SourceLookup, "source lookup URL"));
  std::string_view description_url = TrimSpace(request.DescriptionOverrideURL);
  if (!description_url.empty()) TRY(validateOutsideURL(description_url, "description override URL"));

  input.Policy.KeepFolder = request.Options.KeepFolder;
  input.Policy.KeepImages = request.Options.KeepImages;
  input.Policy.OnlyID = request.Options.OnlyID;

  if (request.TorrentOverrides.InfoHash) input.Search.InfoHash = *request.TorrentOverrides.InfoHash;
  input.Search.Skip = request.Options.SkipAutoTorrent;
  input.Search.Client = request.ClientOverrides.Client;

  input.Controls.CaptureHDRMetadata = request.Options.HDRAnalysis.has_value();
  input.Controls.Interaction = request.Options.InteractionMode;
  input.Controls.ConfirmBDMVRescan = request.ConfirmBDMVRescan;
  input.Controls.ForceRecheck = request.ClientOverrides.ForceRecheck;
  return input;
}

}  // namespace strev::api
