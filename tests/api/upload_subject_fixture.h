// A prepared Blu-ray episode and the upload subject resolved from it the way the
// prepared-release module fills each member, shared by the subject tests.
#pragma once

#include <string>
#include <vector>

#include "api/fingerprint.h"
#include "api/hdr_request.h"
#include "api/prepared_release.h"
#include "api/upload_subject.h"
#include "base/strings.h"

namespace strev::api::fixture {

inline const std::string kSourcePath = "/media/Show.S01E02.1080p.BluRay-GRP";
inline const WorkflowFingerprint kFingerprint(std::string(64, 'a'));

inline PreparedRelease FixtureRelease() {
  PreparedRelease r;
  r.Generation = 3;
  r.Compatibility = {"src-fp", "facts-fp", "policy-fp", std::string(kPreparedReleaseContractVersion)};
  r.Source.SourcePath = kSourcePath;
  r.Source.Size = 4096;
  r.Source.Entries = {
      {kSourcePath + "/BDMV", SourceEntryTypeDirectory, 0, Time::FromUnix(1700000000), "BDMV", "disc1", ""},
      {kSourcePath + "/BDMV/STREAM/00001.m2ts", SourceEntryTypeFile, 4000, Time::FromUnix(1700000000), "BDMV",
       "disc1", ""},
      {kSourcePath + "/BDMV/PLAYLIST/00001.mpls", SourceEntryTypePlaylist, 96, Time::FromUnix(1700000000), "BDMV",
       "disc1", "00001.mpls"},
  };
  r.Source.PackageInventory = {MetadataEvidenceStatus("complete"), SubmissionContentScope("full_disc"),
                               {kSourcePath + "/BDMV/STREAM/00001.m2ts", kSourcePath + "/BDMV/PLAYLIST/00001.mpls"}};
  PlaylistInfo playlist;
  playlist.ID = "00001";
  playlist.DiscID = "disc1";
  playlist.File = "00001.mpls";
  playlist.Duration = 2700;
  r.Source.SelectedPlaylists = {playlist};
  r.Source.Classification.DiscType = "BDMV";

  r.SourceIdentity.Version = std::string(kSourceContentIdentityVersion);
  r.SourceIdentity.Digest = std::string(64, 'c');
  r.SourceIdentity.ManifestFingerprint = "manifest";

  NamingFacts& n = r.Naming;
  n.Filename = "Show.S01E02.1080p.BluRay-GRP";
  n.ReleaseName = "Show S01E02 1080p BluRay DTS-HD MA 5.1 AVC-GRP";
  n.NameWithoutTag = "Show S01E02 1080p BluRay DTS-HD MA 5.1 AVC";
  n.CleanName = "Show.S01E02.1080p.BluRay.DTS-HD.MA.5.1.AVC-GRP";
  n.Tag = "GRP";
  n.Group = "GRP";
  n.Title = "Show";
  n.AlternateTitle = "Le Show";
  n.Year = 2020;
  n.Genres = {"Drama"};
  n.TitleProvenance = FactProvenanceAutomatic;
  n.Personal = false;

  EpisodeFacts& e = r.Episode;
  e.Season = 1;
  e.Episode = 2;
  e.SeasonLabel = "S01";
  e.EpisodeLabel = "E02";
  e.Title = "Pilot";
  e.Overview = "It begins.";
  e.AiredDate = "2020-01-08";

  MediaFacts& m = r.Media;
  m.Container = "m2ts";
  m.Audio = "DTS-HD MA";
  m.Channels = "5.1";
  m.Source = "BluRay";
  m.Type = "DISC";
  m.VideoCodec = "AVC";
  m.BitDepth = "8";
  m.OriginalLanguage = "en";
  m.Distributor = "Studio";
  m.AudioLanguages = std::vector<std::string>{"en"};
  m.SubtitleLanguages = std::vector<std::string>{"en", "fr"};
  m.HardcodedSubtitleLanguages = std::vector<std::string>{};
  m.LanguageFacts.OriginalLanguages = std::vector<std::string>{"en"};
  m.Cut = "Director's Cut";
  m.EditionDisplay = {{"Extended", ReleaseFeature()}};
  m.HDRFacts.Status = HDREvidenceStatus("missing");

  DiscFacts& d = r.Disc;
  d.Type = "BDMV";
  d.Summary = "Disc Title: SHOW_D1";
  DiscItemFacts item;
  item.ID = "disc1";
  item.Name = "SHOW_D1";
  item.Type = "BDMV";
  item.Reports = {{playlist, "Disc Title: SHOW_D1", false}};
  d.Items = {item};

  r.Identity.SourcePath = kSourcePath;
  r.Identity.Generation = 3;
  r.Identity.TMDBID = 1234;
  r.Identity.Category = CanonicalCategoryTV;
  r.Identity.Provenance.TMDB = IdentityProvenanceProvider;
  r.Identity.Resolution.SourceFingerprint = "src-fp";

  r.ProviderMetadata.SourcePath = kSourcePath;
  r.ProviderMetadata.Generation = 3;
  r.ProviderMetadata.TMDB = TMDBMetadata{};
  r.ProviderMetadata.TMDB->OriginalLanguage = "en";
  r.ProviderMetadata.ProviderAvailability = {{IdentityProviderTMDB, ProviderAvailabilityStatus("found"), "Show"}};
  ImportedScreenshotEvidence imported;
  imported.Tracker = "BHD";
  imported.TrackerID = "42";
  imported.SourceFingerprint = "src-fp";
  imported.PolicyVersion = std::string(kImportedScreenshotPolicyVersion);
  imported.DescriptionFingerprint = kFingerprint;
  imported.References = {{"https://img.example/1.png"}};
  r.ProviderMetadata.ImportedScreenshotEvidence = imported;

  r.Assessments.DudivEdodEncodeSettings = EncodeSettingsStatusNotApplicable;
  r.PreparedAt = Time::FromUnix(1700000100);
  return r;
}

inline UploadSubjectInput FixtureInput() {
  UploadSubjectInput in;
  in.Release = {kSourcePath, 3};
  in.Trackers = {"BHD", "PTP"};
  in.QuestionnaireAnswers = {{"BHD", {{"source", "retail"}}}};
  in.DescriptionGroups = {{"main", {"BHD", "PTP"}, "[b]Show[/b]", "<b>Show</b>", "", "", false, false, {}}};
  in.DescriptionOverride = "fallback";
  in.Options.KeepFolder = true;  // replaced by the preparation's keep-folder request
  in.Options.Screens = 4;
  in.StaffUploadTokens = {{"BHD", StaffUploadToken("secret-token")}};
  return in;
}

// The upload subject the prepared-release module resolves for `input` from `release`, with a
// preparation state of one video path, both media reports and no keep-folder request.
inline UploadSubject ResolveFixtureSubject(const PreparedRelease& r, const UploadSubjectInput& in) {
  UploadSubject s;
  const MediaFacts& m = r.Media;
  s.VideoEncoder = m.VideoEncoder;
  s.MediaFileFacts = m.MediaFileFacts.Clone();
  s.StaffUploadTokens = in.StaffUploadTokens;
  s.LanguageFacts = m.LanguageFacts.Clone();
  s.SourceIdentity = r.SourceIdentity;
  s.SourceManifest = r.Source;
  s.EffectiveMetadata.Title = r.Naming.Title;
  s.EffectiveMetadata.AlternateTitle = r.Naming.AlternateTitle;
  s.EffectiveMetadata.OriginalTitle = r.Naming.OriginalTitle;
  s.EffectiveMetadata.Year = r.Naming.Year;
  s.EffectiveMetadata.Genres = r.Naming.Genres;
  s.EffectiveMetadata.TitleProvenance = r.Naming.TitleProvenance;
  s.EffectiveMetadata.OriginalLanguage = m.OriginalLanguage;
  s.EffectiveMetadata.Distributor = m.Distributor;
  s.ManualLanguages = m.ManualLanguages();
  s.HardcodedSubs = m.HardcodedSubs;
  s.HardcodedSubtitleLanguages = m.HardcodedSubtitleLanguages;
  s.HardcodedSubtitleCoverage = m.HardcodedSubtitleCoverage;
  s.MediaBinding = r.MediaBinding().value();
  s.SourcePath = r.Source.SourcePath;
  s.Paths = {r.Source.SourcePath};
  s.DiscType = std::string(TrimSpace(!IsBlank(r.Disc.Type) ? r.Disc.Type : r.Source.Classification.DiscType));
  s.VideoPath = r.Source.SourcePath + "/BDMV/STREAM/00001.m2ts";
  for (const SourceManifestEntry& entry : r.Source.Entries) {
    if (entry.Type == SourceEntryTypeFile || entry.Type == SourceEntryTypePlaylist) s.FileList.push_back(entry.Path);
  }
  s.PackageInventory = r.Source.PackageInventory.Clone();
  s.KeepFolder = false;
  s.SourceSize = r.Source.Size;
  s.DudivEdodJSONPath = "/work/reports/show.json";
  s.DudivEdodTextPath = "/work/reports/show.txt";
  s.Scene = r.Naming.Scene;
  s.SceneName = r.Naming.SceneName;
  s.DescriptionGroups = CloneDescriptionBuilderGroups(in.DescriptionGroups);
  s.DescriptionGroupsFinal = in.DescriptionGroupsFinal;
  s.Trackers = in.Trackers;
  s.Options = in.Options;
  s.Options.KeepFolder = false;
  s.Tag = r.Naming.Tag;
  s.Release.Title = r.Naming.Title;
  s.Release.Year = r.Naming.Year;
  s.Release.Resolution = "1080p";
  s.Release.Season = r.Episode.Season;
  s.Release.Episode = r.Episode.Episode;
  s.DescriptionOverride = in.DescriptionOverride;
  s.TrackerConfigOverrides = in.TrackerConfigOverrides;
  s.TrackerSiteOverrides = in.TrackerSiteOverrides;
  s.ImageHostOverrides = in.ImageHostOverrides;
  s.PersonalRelease = r.Naming.Personal;
  s.ArrReleaseGroup = r.Naming.Group;
  s.NamePresentation = r.Naming.NamePresentation;
  s.GeneratedName = CloneReleaseNameDocument(r.Naming.GeneratedName);
  s.TrackerQuestionnaireAnswers = in.QuestionnaireAnswers;
  s.SeasonInt = r.Episode.Season;
  s.EpisodeInt = r.Episode.Episode;
  s.MultipleEpisodes = r.Episode.MultipleEpisodes;
  s.EpisodeCoverage = r.Episode.Coverage;
  s.SeasonStr = r.Episode.SeasonLabel;
  s.EpisodeStr = r.Episode.EpisodeLabel;
  s.TVDBAiredDate = r.Episode.AiredDate;
  s.TVPack = r.Episode.Pack;
  s.DailyEpisodeDate = r.Episode.DailyDate;
  s.AnimeKnown = m.AnimeKnown;
  s.Anime = m.Anime;
  s.EpisodeTitle = r.Episode.Title;
  s.EpisodeOverview = r.Episode.Overview;
  s.SelectedBDMVPlaylists = r.Source.SelectedPlaylists;
  s.Identity = r.Identity;
  s.ProviderMetadata = r.ProviderMetadata;
  s.Disc = r.Disc;
  DiscEvidenceResource disc;
  disc.ID = "disc1";
  disc.Name = "SHOW_D1";
  disc.Type = "BDMV";
  s.Discs = {disc};
  s.AudioLanguages = m.AudioLanguages;
  s.SubtitleLanguages = m.SubtitleLanguages;
  s.Container = m.Container;
  s.Audio = m.Audio;
  s.Channels = m.Channels;
  s.HasCommentary = m.Commentary;
  s.Is3D = m.ThreeD;
  s.Source = m.Source;
  s.Type = m.Type;
  s.HDRFacts = m.HDRFacts;
  s.Distributor = m.Distributor;
  s.VideoCodec = m.VideoCodec;
  s.BitDepth = m.BitDepth;
  s.ReleaseFeatures = m.ReleaseFeatures;
  s.EditionDisplay = m.EditionDisplay;
  s.Cut = m.Cut;
  s.Edition = m.Edition;
  s.Presentation = m.Presentation;
  s.Assessments = r.Assessments;
  s.Filename = r.Naming.Filename;
  s.ReleaseName = r.Naming.ReleaseName;
  s.ReleaseNameNoTag = r.Naming.NameWithoutTag;
  s.ReleaseNameClean = r.Naming.CleanName;
  s.AlternateTitle = r.Naming.AlternateTitle;
  s.GeneratedReleaseNames = r.Naming.GeneratedReleaseNames;
  return s;
}

inline UploadSubject FixtureSubject() { return ResolveFixtureSubject(FixtureRelease(), FixtureInput()); }

inline ScreenshotImage FinalShot(std::string path, std::string format = "png", std::string digest = "d1") {
  ScreenshotImage image;
  image.Path = std::move(path);
  image.Purpose = ScreenshotPurposeFinal;
  image.Format = std::move(format);
  image.ContentSHA256 = std::move(digest);
  image.Width = 1920;
  image.Height = 1080;
  return image;
}

inline UploadedImageLink HostedShot(std::string path, std::string scope, std::string raw,
                                    std::string host = "ptpimg") {
  UploadedImageLink link;
  link.ImagePath = std::move(path);
  link.Purpose = ScreenshotPurposeFinal;
  link.UsageScope = std::move(scope);
  link.RawURL = std::move(raw);
  link.Host = std::move(host);
  link.SourcePath = kSourcePath;
  return link;
}

}  // namespace strev::api::fixture
