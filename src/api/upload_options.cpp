#include "api/upload_options.h"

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


const std::string& DescriptionBuilderGroup::Source() const {
  return IsBlank(RawDescription) ? Description : RawDescription;
}

std::vector<DescriptionBuilderGroup> CloneDescriptionBuilderGroups(const std::vector<DescriptionBuilderGroup>& groups) {
  // Every member is held by value, so a copy shares no list with the original and keeps an
  // absent list absent.
  return groups;
}

}  // namespace strev::api
