#include "api/upload_subject.h"

#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(TorrentArtifact,
                  STREV_JSON_FIELD(Path, "Path"),
                  STREV_JSON_FIELD(InfoHash, "InfoHash"),
                  STREV_JSON_FIELD(ContentSHA256, "ContentSHA256"))

STREV_JSON_RECORD(UploadedTorrent,
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(TorrentID, "TorrentID"),
                  STREV_JSON_FIELD(DownloadURL, "DownloadURL"),
                  STREV_JSON_FIELD(TorrentURL, "TorrentURL"),
                  STREV_JSON_FIELD(TorrentPath, "TorrentPath"))

STREV_JSON_RECORD(ClientTorrentCandidate,
                  STREV_JSON_FIELD(Path, "Path"),
                  STREV_JSON_FIELD(InfoHash, "InfoHash"),
                  STREV_JSON_FIELD(ContentSHA256, "ContentSHA256"))

STREV_JSON_RECORD(TrackerMetadata,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(TrackerID, "TrackerID"),
                  STREV_JSON_FIELD(TorrentURL, "TorrentURL"),
                  STREV_JSON_FIELD(InfoHash, "InfoHash"),
                  STREV_JSON_FIELD(TMDBID, "TMDBID"),
                  STREV_JSON_FIELD(IMDBID, "IMDBID"),
                  STREV_JSON_FIELD(TVDBID, "TVDBID"),
                  STREV_JSON_FIELD(MALID, "MALID"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(Description, "Description"),
                  STREV_JSON_FIELD(ImageURLs, "ImageURLs"),
                  STREV_JSON_FIELD(ImagePreviews, "ImagePreviews"),
                  STREV_JSON_FIELD(Filename, "Filename"),
                  STREV_JSON_FIELD(Matched, "Matched"),
                  STREV_JSON_FIELD(UpdatedAt, "UpdatedAt"))

STREV_JSON_RECORD(UploadSubjectInput,
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(Trackers, "Trackers"),
                  STREV_JSON_FIELD(IgnoreDupesFor, "IgnoreDupesFor"),
                  STREV_JSON_FIELD(SkipDuplicateCheck, "SkipDuplicateCheck"),
                  STREV_JSON_FIELD(SkipDuplicateAsActual, "SkipDuplicateAsActual"),
                  STREV_JSON_FIELD(DoubleDuplicateCheck, "DoubleDuplicateCheck"),
                  STREV_JSON_FIELD(QuestionnaireAnswers, "QuestionnaireAnswers"),
                  STREV_JSON_FIELD(TrackerIDOverrides, "TrackerIDOverrides"),
                  STREV_JSON_FIELD(DescriptionGroups, "DescriptionGroups"),
                  STREV_JSON_FIELD(DescriptionOverride, "DescriptionOverride"),
                  STREV_JSON_FIELD(DescriptionGroupsFinal, "DescriptionGroupsFinal"),
                  STREV_JSON_FIELD(TrackerConfigOverrides, "TrackerConfigOverrides"),
                  STREV_JSON_FIELD(TrackerSiteOverrides, "TrackerSiteOverrides"),
                  STREV_JSON_FIELD(ClientOverrides, "ClientOverrides"),
                  STREV_JSON_FIELD(ImageHostOverrides, "ImageHostOverrides"),
                  STREV_JSON_FIELD(ScreenshotOverrides, "ScreenshotOverrides"),
                  STREV_JSON_FIELD(TorrentOverrides, "TorrentOverrides"),
                  STREV_JSON_FIELD(Options, "Options"))

STREV_JSON_RECORD(UploadSubject,
                  STREV_JSON_FIELD(VideoEncoder, "VideoEncoder"),
                  STREV_JSON_FIELD(MediaFileFacts, "MediaFileFacts"),
                  STREV_JSON_FIELD(TrackerTitleSearchEvidence, "TrackerTitleSearchEvidence"),
                  STREV_JSON_FIELD(LanguageFacts, "LanguageFacts"),
                  STREV_JSON_FIELD(EffectiveMetadata, "EffectiveMetadata"),
                  STREV_JSON_FIELD(ManualLanguages, "ManualLanguages"),
                  STREV_JSON_FIELD(HardcodedSubs, "HardcodedSubs"),
                  STREV_JSON_FIELD(HardcodedSubtitleLanguages, "HardcodedSubtitleLanguages"),
                  STREV_JSON_FIELD(HardcodedSubtitleCoverage, "HardcodedSubtitleCoverage"),
                  STREV_JSON_FIELD(MediaBinding, "MediaBinding"),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Paths, "Paths"),
                  STREV_JSON_FIELD(DiscType, "DiscType"),
                  STREV_JSON_FIELD(VideoPath, "VideoPath"),
                  STREV_JSON_FIELD(FileList, "FileList"),
                  STREV_JSON_FIELD(PackageInventory, "PackageInventory"),
                  STREV_JSON_FIELD(KeepFolder, "KeepFolder"),
                  STREV_JSON_FIELD(SourceSize, "SourceSize"),
                  STREV_JSON_FIELD(DudivEdodJSONPath, "DudivEdodJSONPath"),
                  STREV_JSON_FIELD(DudivEdodTextPath, "DudivEdodTextPath"),
                  STREV_JSON_FIELD(DVDVOBDudivEdodText, "DVDVOBDudivEdodText"),
                  STREV_JSON_FIELD(Scene, "Scene"),
                  STREV_JSON_FIELD(SceneName, "SceneName"),
                  STREV_JSON_FIELD(SceneNFOPath, "SceneNFOPath"),
                  STREV_JSON_FIELD(SceneRenamed, "SceneRenamed"),
                  STREV_JSON_FIELD(SceneRenamedReason, "SceneRenamedReason"),
                  STREV_JSON_FIELD(DescriptionGroups, "DescriptionGroups"),
                  STREV_JSON_FIELD(DescriptionGroupsFinal, "DescriptionGroupsFinal"),
                  STREV_JSON_FIELD(Trackers, "Trackers"),
                  STREV_JSON_FIELD(Options, "Options"),
                  STREV_JSON_FIELD(TrackersRemove, "TrackersRemove"),
                  STREV_JSON_FIELD(MatchedTrackers, "MatchedTrackers"),
                  STREV_JSON_FIELD(Tag, "Tag"),
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(DescriptionOverride, "DescriptionOverride"),
                  STREV_JSON_FIELD(TrackerConfigOverrides, "TrackerConfigOverrides"),
                  STREV_JSON_FIELD(TrackerSiteOverrides, "TrackerSiteOverrides"),
                  STREV_JSON_FIELD(ImageHostOverrides, "ImageHostOverrides"),
                  STREV_JSON_FIELD(DescriptionTemplate, "DescriptionTemplate"),
                  STREV_JSON_FIELD(PersonalRelease, "PersonalRelease"),
                  STREV_JSON_FIELD(PersonalReleaseOverride, "PersonalReleaseOverride"),
                  STREV_JSON_FIELD(InfoHash, "InfoHash"),
                  STREV_JSON_FIELD(TrackerIDs, "TrackerIDs"),
                  STREV_JSON_FIELD(TrackerData, "TrackerData"),
                  STREV_JSON_FIELD(CrossSeedTorrents, "CrossSeedTorrents"),
                  STREV_JSON_FIELD(ClientTorrentPath, "ClientTorrentPath"),
                  STREV_JSON_FIELD(ClientTorrentDataVerified, "ClientTorrentDataVerified"),
                  STREV_JSON_FIELD(TorrentPath, "TorrentPath"),
                  STREV_JSON_FIELD(ArrReleaseGroup, "ArrReleaseGroup"),
                  STREV_JSON_FIELD(ReleaseNameOverrides, "ReleaseNameOverrides"),
                  STREV_JSON_FIELD(NamePresentation, "NamePresentation"),
                  STREV_JSON_FIELD(GeneratedName, "GeneratedName"),
                  STREV_JSON_FIELD(TrackerQuestionnaireAnswers, "TrackerQuestionnaireAnswers"),
                  STREV_JSON_FIELD(SeasonInt, "SeasonInt"),
                  STREV_JSON_FIELD(EpisodeInt, "EpisodeInt"),
                  STREV_JSON_FIELD(MultipleEpisodes, "MultipleEpisodes"),
                  STREV_JSON_FIELD(EpisodeCoverage, "EpisodeCoverage"),
                  STREV_JSON_FIELD(SeasonStr, "SeasonStr"),
                  STREV_JSON_FIELD(EpisodeStr, "EpisodeStr"),
                  STREV_JSON_FIELD(TVDBAiredDate, "TVDBAiredDate"),
                  STREV_JSON_FIELD(TVDBAirsTime, "TVDBAirsTime"),
                  STREV_JSON_FIELD(TVDBAirsTimezone, "TVDBAirsTimezone"),
                  STREV_JSON_FIELD(TVPack, "TVPack"),
                  STREV_JSON_FIELD(DailyEpisodeDate, "DailyEpisodeDate"),
                  STREV_JSON_FIELD(AnimeKnown, "AnimeKnown"),
                  STREV_JSON_FIELD(Anime, "Anime"),
                  STREV_JSON_FIELD(EpisodeTitle, "EpisodeTitle"),
                  STREV_JSON_FIELD(EpisodeOverview, "EpisodeOverview"),
                  STREV_JSON_FIELD(SelectedBDMVPlaylists, "SelectedBDMVPlaylists"),
                  STREV_JSON_FIELD(Identity, "Identity"),
                  STREV_JSON_FIELD(ProviderMetadata, "ProviderMetadata"),
                  STREV_JSON_FIELD(Disc, "Disc"),
                  STREV_JSON_FIELD(Discs, "Discs"),
                  STREV_JSON_FIELD(AudioLanguages, "AudioLanguages"),
                  STREV_JSON_FIELD(SubtitleLanguages, "SubtitleLanguages"),
                  STREV_JSON_FIELD(Container, "Container"),
                  STREV_JSON_FIELD(Audio, "Audio"),
                  STREV_JSON_FIELD(Channels, "Channels"),
                  STREV_JSON_FIELD(HasCommentary, "HasCommentary"),
                  STREV_JSON_FIELD(Is3D, "Is3D"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(UHD, "UHD"),
                  STREV_JSON_FIELD(HDR, "HDR"),
                  STREV_JSON_FIELD(HDRFacts, "HDRFacts"),
                  STREV_JSON_FIELD(Distributor, "Distributor"),
                  STREV_JSON_FIELD(Region, "Region"),
                  STREV_JSON_FIELD(VideoCodec, "VideoCodec"),
                  STREV_JSON_FIELD(VideoEncode, "VideoEncode"),
                  STREV_JSON_FIELD(HasEncodeSettings, "HasEncodeSettings"),
                  STREV_JSON_FIELD(BitDepth, "BitDepth"),
                  STREV_JSON_FIELD(ReleaseFeatures, "ReleaseFeatures"),
                  STREV_JSON_FIELD(EditionDisplay, "EditionDisplay"),
                  STREV_JSON_FIELD(EditionSet, "EditionSet"),
                  STREV_JSON_FIELD(Cut, "Cut"),
                  STREV_JSON_FIELD(Presentation, "Presentation"),
                  STREV_JSON_FIELD(Edition, "Edition"),
                  STREV_JSON_FIELD(Repack, "Repack"),
                  STREV_JSON_FIELD(WebDV, "WebDV"),
                  STREV_JSON_FIELD(Assessments, "Assessments"),
                  STREV_JSON_FIELD(StreamOptimized, "StreamOptimized"),
                  STREV_JSON_FIELD(Service, "Service"),
                  STREV_JSON_FIELD(ServiceLongName, "ServiceLongName"),
                  STREV_JSON_FIELD(Filename, "Filename"),
                  STREV_JSON_FIELD(ReleaseName, "ReleaseName"),
                  STREV_JSON_FIELD(ReleaseNameNoTag, "ReleaseNameNoTag"),
                  STREV_JSON_FIELD(ReleaseNameClean, "ReleaseNameClean"),
                  STREV_JSON_FIELD(AlternateTitle, "AlternateTitle"),
                  STREV_JSON_FIELD(GeneratedReleaseNames, "GeneratedReleaseNames"),
                  STREV_JSON_FIELD(BlockedTrackers, "BlockedTrackers"),
                  STREV_JSON_FIELD(TrackerRuleFailures, "TrackerRuleFailures"),
                  STREV_JSON_FIELD(RehashedTrackers, "RehashedTrackers"),
                  STREV_JSON_FIELD(ExactMedia, "ExactMedia"))

std::pair<std::string, bool> UploadSubject::TrackerDescriptionOverride(std::string_view tracker) const {
  const std::string_view wanted = TrimSpace(tracker);
  for (const DescriptionBuilderGroup& group : DescriptionGroups) {
    bool listed = false;
    for (const std::string& member : group.Trackers) {
      if (EqualFold(TrimSpace(member), wanted)) {
        listed = true;
        break;
      }
    }
    if (!listed) continue;
    const bool final = DescriptionGroupsFinal || group.Final;
    std::string text(TrimSpace(group.Source()));
    // A group without text that is not final leaves the tracker to a later group.
    if (!text.empty() || final) return {std::move(text), final};
  }
  return {std::string(TrimSpace(DescriptionOverride)), DescriptionGroupsFinal};
}

std::pair<int64_t, int64_t> UploadSubject::CanonicalSeasonEpisode() const { return {SeasonInt, EpisodeInt}; }

std::string UploadSubject::EditionLabel() const { return releaseEditionLabel(Cut, Edition, Presentation); }

std::string UploadSubject::EditionDisplayLabel() const {
  std::string display = EditionDisplayText(EditionDisplay);
  const std::string_view edition = display.empty() ? std::string_view(Edition) : std::string_view(display);
  return releaseEditionLabel(Cut, edition, Presentation);
}

namespace {

// The user switched 3D off in the generated name: a manual "3d" component that is not present.
bool threeDSwitchedOffInName(const std::optional<ReleaseNameDocument>& name) {
  const auto component = ReleaseNameDocumentComponent(name, ReleaseNameRoleThreeD);
  return component && component->Manual && !component->Present;
}

}  // namespace

std::string UploadSubject::ThreeDName() const {
  if (threeDSwitchedOffInName(GeneratedName)) return "";
  return api::ThreeDName(Is3D, ReleaseFeatures);
}

std::string UploadSubject::ThreeDSourceName(std::string_view source) const {
  if (!EqualFold(TrimSpace(source), "Blu-ray 3D")) return std::string(source);
  const bool switched_off =
      (ReleaseNameOverrides.ThreeD && !*ReleaseNameOverrides.ThreeD) || threeDSwitchedOffInName(GeneratedName);
  if (ThreeDName() == "3D" || switched_off) return SourceNameWithoutThreeD(source);
  return std::string(source);
}

std::vector<api::HDRArtifactEvidence> UploadSubject::HDRArtifactEvidence(std::string_view tracker) const {
  std::vector<api::HDRArtifactEvidence> stored;
  if (auto it = TrackerHDRArtifacts.find(std::string(tracker)); it != TrackerHDRArtifacts.end()) stored = it->second;
  if (ExactMedia) {
    if (!ExactMedia->validateHDRAssets()) return {};
    if (ExactMedia->HDRAnalysis) {
      std::vector<api::HDRArtifactEvidence> derived = validationHDRArtifacts(ExactMedia, tracker);
      // A final description override keeps its stored evidence (and the image addresses in
      // it) only while that evidence names exactly the selection the exact media gives.
      const bool has_override = TrackerDescriptionOverride(tracker).second;
      if (!has_override || !sameHDRArtifactSelection(derived, stored)) return derived;
    }
  }
  return stored;
}

}  // namespace strev::api

namespace strev::api {

UploadSubject::UploadSubject(const UploadSubject&) = default;
UploadSubject::UploadSubject(UploadSubject&&) noexcept = default;
UploadSubject& UploadSubject::operator=(const UploadSubject&) = default;
UploadSubject& UploadSubject::operator=(UploadSubject&&) noexcept = default;
UploadSubject::~UploadSubject() = default;
bool operator==(const UploadSubject&, const UploadSubject&) = default;

TrackerMetadata::TrackerMetadata(const TrackerMetadata&) = default;
TrackerMetadata::TrackerMetadata(TrackerMetadata&&) noexcept = default;
TrackerMetadata& TrackerMetadata::operator=(const TrackerMetadata&) = default;
TrackerMetadata& TrackerMetadata::operator=(TrackerMetadata&&) noexcept = default;
TrackerMetadata::~TrackerMetadata() = default;
bool operator==(const TrackerMetadata&, const TrackerMetadata&) = default;

}  // namespace strev::api
