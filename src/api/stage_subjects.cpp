#include "api/stage_subjects.h"

#include "api/fingerprint.h"
#include "api/validation_subject.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(DescriptionSubject,
                  STREV_JSON_FIELD(TrackerHDRArtifacts, "TrackerHDRArtifacts"),
                  STREV_JSON_FIELD(VideoCodec, "VideoCodec"),
                  STREV_JSON_FIELD(HasEncodeSettings, "HasEncodeSettings"),
                  STREV_JSON_FIELD(TrackerQuestionnaireAnswers, "TrackerQuestionnaireAnswers"),
                  STREV_JSON_FIELD(EffectiveMetadata, "EffectiveMetadata"),
                  STREV_JSON_FIELD(ManualLanguages, "ManualLanguages"),
                  STREV_JSON_FIELD(HardcodedSubs, "HardcodedSubs"),
                  STREV_JSON_FIELD(HardcodedSubtitleLanguages, "HardcodedSubtitleLanguages"),
                  STREV_JSON_FIELD(HardcodedSubtitleCoverage, "HardcodedSubtitleCoverage"),
                  STREV_JSON_FIELD(MediaBinding, "MediaBinding"),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(DiscType, "DiscType"),
                  STREV_JSON_FIELD(DudivEdodTextPath, "DudivEdodTextPath"),
                  STREV_JSON_FIELD(DVDVOBDudivEdodText, "DVDVOBDudivEdodText"),
                  STREV_JSON_FIELD(DescriptionTemplate, "DescriptionTemplate"),
                  STREV_JSON_FIELD(DescriptionGroups, "DescriptionGroups"),
                  STREV_JSON_FIELD(EpisodeOverview, "EpisodeOverview"),
                  STREV_JSON_FIELD(Options, "Options"),
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(SelectedBDMVPlaylists, "SelectedBDMVPlaylists"),
                  STREV_JSON_FIELD(Disc, "Disc"),
                  STREV_JSON_FIELD(Discs, "Discs"),
                  STREV_JSON_FIELD(Tag, "Tag"),
                  STREV_JSON_FIELD(Identity, "Identity"),
                  STREV_JSON_FIELD(ProviderMetadata, "ProviderMetadata"),
                  STREV_JSON_FIELD(SeasonInt, "SeasonInt"),
                  STREV_JSON_FIELD(EpisodeInt, "EpisodeInt"),
                  STREV_JSON_FIELD(Filename, "Filename"),
                  STREV_JSON_FIELD(ReleaseName, "ReleaseName"),
                  STREV_JSON_FIELD(ReleaseNameNoTag, "ReleaseNameNoTag"),
                  STREV_JSON_FIELD(ServiceLongName, "ServiceLongName"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(HDR, "HDR"),
                  STREV_JSON_FIELD(ArrReleaseGroup, "ArrReleaseGroup"),
                  STREV_JSON_FIELD(Trackers, "Trackers"),
                  STREV_JSON_FIELD(TrackerConfig, "TrackerConfig"),
                  STREV_JSON_FIELD(TrackerSite, "TrackerSite"),
                  STREV_JSON_FIELD(ImageHost, "ImageHost"),
                  STREV_JSON_FIELD(TrackerData, "TrackerData"),
                  STREV_JSON_FIELD(ExactMedia, "ExactMedia"))

STREV_JSON_RECORD(ImageHostingDiscSubject,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Name, "Name"))

STREV_JSON_RECORD(ImageHostingSubject,
                  STREV_JSON_FIELD(MediaBinding, "MediaBinding"),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(GalleryName, "GalleryName"),
                  STREV_JSON_FIELD(Discs, "Discs"))

STREV_JSON_RECORD(ScreenshotDiscSubject,
                  STREV_JSON_FIELD(BluRayISO, "BluRayISO"),
                  STREV_JSON_FIELD(DiscTallySummary, "DiscTallySummary"),
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Name, "Name"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Root, "Root"),
                  STREV_JSON_FIELD(VideoPath, "VideoPath"),
                  STREV_JSON_FIELD(DudivEdodJSONPath, "DudivEdodJSONPath"),
                  STREV_JSON_FIELD(SelectedBDMVPlaylists, "SelectedBDMVPlaylists"))

STREV_JSON_RECORD(ScreenshotSubject,
                  STREV_JSON_FIELD(BluRayISO, "BluRayISO"),
                  STREV_JSON_FIELD(DiscTallySummary, "DiscTallySummary"),
                  STREV_JSON_FIELD(MediaBinding, "MediaBinding"),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(DiscName, "DiscName"),
                  STREV_JSON_FIELD(DiscRoot, "DiscRoot"),
                  STREV_JSON_FIELD(DiscType, "DiscType"),
                  STREV_JSON_FIELD(VideoPath, "VideoPath"),
                  STREV_JSON_FIELD(DudivEdodJSONPath, "DudivEdodJSONPath"),
                  STREV_JSON_FIELD(MediaCategory, "MediaCategory"),
                  STREV_JSON_FIELD(HDR, "HDR"),
                  STREV_JSON_FIELD(HDRFacts, "HDRFacts"),
                  STREV_JSON_FIELD(TVPack, "TVPack"),
                  STREV_JSON_FIELD(Episode, "Episode"),
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(SelectedBDMVPlaylists, "SelectedBDMVPlaylists"),
                  STREV_JSON_FIELD(KeepImages, "KeepImages"),
                  STREV_JSON_FIELD(DefaultCount, "DefaultCount"),
                  STREV_JSON_FIELD(ManualFrames, "ManualFrames"),
                  STREV_JSON_FIELD(Discs, "Discs"))

STREV_JSON_RECORD(DVDMenuDiscSubject,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Name, "Name"),
                  STREV_JSON_FIELD(Root, "Root"))

STREV_JSON_RECORD(DVDMenuSubject,
                  STREV_JSON_FIELD(MediaBinding, "MediaBinding"),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(DiscType, "DiscType"),
                  STREV_JSON_FIELD(Discs, "Discs"))

STREV_JSON_RECORD(TorrentSubject,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(SourceSize, "SourceSize"),
                  STREV_JSON_FIELD(FileList, "FileList"),
                  STREV_JSON_FIELD(DiscType, "DiscType"),
                  STREV_JSON_FIELD(KeepFolder, "KeepFolder"),
                  STREV_JSON_FIELD(ClientTorrentPath, "ClientTorrentPath"),
                  STREV_JSON_FIELD(ClientTorrentInfoHash, "ClientTorrentInfoHash"),
                  STREV_JSON_FIELD(ClientTorrentCandidates, "ClientTorrentCandidates"),
                  STREV_JSON_FIELD(ClientTorrentDataVerified, "ClientTorrentDataVerified"),
                  STREV_JSON_FIELD(ForceRecheck, "ForceRecheck"),
                  STREV_JSON_FIELD(DeferWrapperConversion, "DeferWrapperConversion"),
                  STREV_JSON_FIELD(Trackers, "Trackers"),
                  STREV_JSON_FIELD(SkipIfRehashTrackers, "SkipIfRehashTrackers"),
                  STREV_JSON_FIELD(TorrentOverrides, "TorrentOverrides"))

STREV_JSON_RECORD(ClientSubject,
                  STREV_JSON_FIELD(InfoHash, "InfoHash"),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(FileList, "FileList"),
                  STREV_JSON_FIELD(DiscType, "DiscType"),
                  STREV_JSON_FIELD(KeepFolder, "KeepFolder"),
                  STREV_JSON_FIELD(ClientOverrides, "ClientOverrides"),
                  STREV_JSON_FIELD(FindAllCandidates, "FindAllCandidates"))

STREV_JSON_RECORD(DuplicateSubject,
                  STREV_JSON_FIELD(EffectiveMetadata, "EffectiveMetadata"),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(SourceSize, "SourceSize"),
                  STREV_JSON_FIELD(VideoPath, "VideoPath"),
                  STREV_JSON_FIELD(FileList, "FileList"),
                  STREV_JSON_FIELD(Filename, "Filename"),
                  STREV_JSON_FIELD(SceneName, "SceneName"),
                  STREV_JSON_FIELD(ReleaseName, "ReleaseName"),
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(ReleaseNameOverrides, "ReleaseNameOverrides"),
                  STREV_JSON_FIELD(Identity, "Identity"),
                  STREV_JSON_FIELD(ProviderMetadata, "ProviderMetadata"),
                  STREV_JSON_FIELD(TrackerIDs, "TrackerIDs"),
                  STREV_JSON_FIELD(DiscType, "DiscType"),
                  STREV_JSON_FIELD(Disc, "Disc"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(Tag, "Tag"),
                  STREV_JSON_FIELD(HDR, "HDR"),
                  STREV_JSON_FIELD(HDRFacts, "HDRFacts"),
                  STREV_JSON_FIELD(UHD, "UHD"),
                  STREV_JSON_FIELD(VideoEncode, "VideoEncode"),
                  STREV_JSON_FIELD(VideoCodec, "VideoCodec"),
                  STREV_JSON_FIELD(HasEncodeSettings, "HasEncodeSettings"),
                  STREV_JSON_FIELD(EpisodeCoverage, "EpisodeCoverage"),
                  STREV_JSON_FIELD(SeasonInt, "SeasonInt"),
                  STREV_JSON_FIELD(EpisodeInt, "EpisodeInt"),
                  STREV_JSON_FIELD(SeasonStr, "SeasonStr"),
                  STREV_JSON_FIELD(EpisodeStr, "EpisodeStr"),
                  STREV_JSON_FIELD(DailyEpisodeDate, "DailyEpisodeDate"),
                  STREV_JSON_FIELD(TVPack, "TVPack"),
                  STREV_JSON_FIELD(Anime, "Anime"),
                  STREV_JSON_FIELD(MatchedTrackers, "MatchedTrackers"),
                  STREV_JSON_FIELD(TrackerRuleFailures, "TrackerRuleFailures"),
                  STREV_JSON_FIELD(BlockedTrackers, "BlockedTrackers"),
                  STREV_JSON_FIELD(CrossSeedTorrents, "CrossSeedTorrents"),
                  STREV_JSON_FIELD(Projection, "Projection"))

STREV_JSON_RECORD(DuplicateCheckInput,
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(Trackers, "Trackers"),
                  STREV_JSON_FIELD(Interaction, "Interaction"),
                  STREV_JSON_FIELD(IgnoreFor, "IgnoreFor"),
                  STREV_JSON_FIELD(Skip, "Skip"),
                  STREV_JSON_FIELD(SkipAsActual, "SkipAsActual"),
                  STREV_JSON_FIELD(DoubleCheck, "DoubleCheck"),
                  STREV_JSON_FIELD(Authorizations, "Authorizations"),
                  STREV_JSON_FIELD(TrackerIDs, "TrackerIDs"))

namespace {

// The last element of a path written with either separator; empty for a blank path.
std::string lastPathElement(std::string_view path) {
  std::string_view trimmed = TrimSpace(path);
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.remove_suffix(1);
  const size_t separator = trimmed.find_last_of("/\\");
  if (separator != std::string_view::npos) trimmed.remove_prefix(separator + 1);
  return std::string(trimmed);
}

}  // namespace

Result<DescriptionSubject> NewDescriptionSubject(const UploadSubject& subject) {
  DescriptionSubject out;
  out.TrackerHDRArtifacts = subject.TrackerHDRArtifacts;
  out.VideoCodec = subject.VideoCodec;
  out.HasEncodeSettings = subject.HasEncodeSettings;
  out.TrackerQuestionnaireAnswers = subject.TrackerQuestionnaireAnswers;
  out.EffectiveMetadata = subject.EffectiveMetadata;
  out.ManualLanguages = subject.ManualLanguages;
  out.HardcodedSubs = subject.HardcodedSubs;
  out.HardcodedSubtitleLanguages = subject.HardcodedSubtitleLanguages;
  out.HardcodedSubtitleCoverage = subject.HardcodedSubtitleCoverage;
  out.MediaBinding = subject.MediaBinding;
  out.SourcePath = subject.SourcePath;
  out.DiscType = subject.DiscType;
  out.DudivEdodTextPath = subject.DudivEdodTextPath;
  out.DVDVOBDudivEdodText = subject.DVDVOBDudivEdodText;
  out.DescriptionTemplate = subject.DescriptionTemplate;
  out.DescriptionGroups = CloneDescriptionBuilderGroups(subject.DescriptionGroups);
  if (subject.DescriptionGroupsFinal) {
    for (DescriptionBuilderGroup& group : out.DescriptionGroups) group.Final = true;
  }
  out.EpisodeOverview = subject.EpisodeOverview;
  out.Options = subject.Options;
  out.Release = subject.Release;
  out.SelectedBDMVPlaylists = subject.SelectedBDMVPlaylists;
  out.Disc = subject.Disc;
  out.Discs = subject.Discs;
  out.Tag = subject.Tag;
  out.Identity = subject.Identity;
  out.ProviderMetadata = subject.ProviderMetadata;
  out.SeasonInt = subject.SeasonInt;
  out.EpisodeInt = subject.EpisodeInt;
  out.Filename = subject.Filename;
  out.ReleaseName = subject.ReleaseName;
  out.ReleaseNameNoTag = subject.ReleaseNameNoTag;
  out.ServiceLongName = subject.ServiceLongName;
  out.Type = subject.Type;
  out.HDR = subject.HDR;
  out.ArrReleaseGroup = subject.ArrReleaseGroup;
  out.Trackers = subject.Trackers;
  out.TrackerConfig = subject.TrackerConfigOverrides;
  out.TrackerSite = subject.TrackerSiteOverrides;
  out.ImageHost = subject.ImageHostOverrides;
  out.TrackerData = subject.TrackerData;
  out.ExactMedia = CloneExactMediaAssets(subject.ExactMedia);

  // The whole record goes through JSON so that a description builder sees exactly what the
  // stored form carries.
  auto copy = clonePreparedValue(out);
  if (!copy) return Wrap(copy.error(), "description subject");
  copy->SuppressImportedScreenshotReferences = subject.SuppressImportedScreenshotReferences;
  return std::move(*copy);
}

RuleSubject NewRuleSubject(const UploadSubject& subject) {
  // Every member is held by value, so plain copies share nothing with the upload subject.
  RuleSubject out;
  out.PackageInventory = subject.PackageInventory.Clone();
  out.CheckSourceFolder = subject.Options.KeepFolder;
  out.MediaFileFacts = subject.MediaFileFacts.Clone();
  out.LanguageFacts = subject.LanguageFacts.Clone();
  out.EffectiveMetadata = subject.EffectiveMetadata;
  out.ManualLanguages = subject.ManualLanguages;
  out.HardcodedSubs = subject.HardcodedSubs;
  out.HardcodedSubtitleLanguages = subject.HardcodedSubtitleLanguages;
  out.HardcodedSubtitleCoverage = subject.HardcodedSubtitleCoverage;
  out.SourcePath = subject.SourcePath;
  out.VideoPath = subject.VideoPath;
  out.FileList = subject.FileList;
  out.DiscType = subject.DiscType;
  out.Scene = subject.Scene;
  out.SceneNFOPath = subject.SceneNFOPath;
  out.SceneRenamed = subject.SceneRenamed;
  out.SceneRenamedReason = subject.SceneRenamedReason;
  out.PersonalRelease = subject.PersonalRelease;
  out.Release = subject.Release;
  out.ReleaseName = subject.ReleaseName;
  out.ReleaseNameNoTag = subject.ReleaseNameNoTag;
  out.Tag = subject.Tag;
  out.Identity = subject.Identity;
  out.ProviderMetadata = subject.ProviderMetadata;
  out.AudioLanguages = subject.AudioLanguages;
  out.SubtitleLanguages = subject.SubtitleLanguages;
  out.TVPack = subject.TVPack;
  out.Type = subject.Type;
  out.Source = subject.Source;
  out.Container = subject.Container;
  out.BitDepth = subject.BitDepth;
  out.VideoCodec = subject.VideoCodec;
  out.VideoEncode = subject.VideoEncode;
  out.HDR = subject.HDR;
  out.Region = subject.Region;
  out.WebDV = subject.WebDV;
  out.Anime = subject.Anime;
  out.Assessments = subject.Assessments;
  out.DescriptionOverride = subject.DescriptionOverride;
  out.Disc = subject.Disc;
  out.DudivEdodJSONReady = !IsBlank(subject.DudivEdodJSONPath);
  out.DudivEdodTextReady = !IsBlank(subject.DudivEdodTextPath);
  out.DVDVOBDudivEdodReady = preparedDVDVOBDudivEdodAssetEvidence(subject).Ready;
  return out;
}

ImageHostingSubject NewImageHostingSubject(const UploadSubject& subject) {
  ImageHostingSubject out;
  out.MediaBinding = subject.MediaBinding;
  out.SourcePath = subject.SourcePath;
  for (const std::string& candidate : {subject.ReleaseName, subject.ReleaseNameNoTag, subject.Release.Title,
                                       subject.Filename, lastPathElement(subject.SourcePath)}) {
    if (!IsBlank(candidate)) {
      out.GalleryName = std::string(TrimSpace(candidate));
      break;
    }
  }
  for (const DiscEvidenceResource& disc : subject.Discs) out.Discs.push_back({disc.ID, disc.Name});
  return out;
}

}  // namespace strev::api
