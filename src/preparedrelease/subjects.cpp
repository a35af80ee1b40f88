// The stage subjects: projections of exactly one generation published by this process,
// each re-checked against the source on disk and handed out as an independent copy.
#include <mutex>

#include "base/strings.h"
#include "pathing/layout.h"
#include "pathing/pathing.h"
#include "preparedrelease/clone_json.h"
#include "preparedrelease/errors.h"
#include "preparedrelease/inspection.h"
#include "preparedrelease/module.h"
#include "preparedrelease/reuse.h"
#include "preparedrelease/trimmed.h"

namespace strev::preparedrelease {

Result<envelope> Module::resolveEnvelope(const Context& ctx, std::string_view source_path,
                                         api::PreparedGeneration generation) const {
  if (!store_) return Error::New("prepared release: module is not initialized");
  auto normalized = normalizeSourcePath(source_path);
  if (!normalized || generation == 0) {
    return NewIncompatiblePreparationError(std::string(source_path), std::string(kReasonInvalidReleaseReference));
  }
  const std::string key = CanonicalSourceKey(*normalized);
  std::optional<envelope> found;
  {
    std::shared_lock lock(mu_);
    auto it = envelopes_.find(key);
    if (it != envelopes_.end() && it->second.result.Release.Generation == generation) found = it->second;
  }
  if (!found) return NewStalePreparationError(key, generation, StaleReasonGeneration);
  auto copy = TRY(cloneEnvelope(*found));
  TRY(validateSeedSource(ctx, copy));
  return copy;
}

}  // namespace strev::preparedrelease

namespace strev::preparedrelease {

namespace {

template <class T>
std::optional<std::vector<T>> present(const std::vector<T>& list) {
  return list;
}

}  // namespace

std::string subjectDiscType(const api::PreparedRelease& g) {
  if (!IsBlank(g.Disc.Type)) return std::string(TrimSpace(g.Disc.Type));
  return std::string(TrimSpace(g.Source.Classification.DiscType));
}

std::vector<std::string> subjectFileList(const envelope& e) {
  if (!e.resources.fileList.empty()) return e.resources.fileList;
  std::vector<std::string> out;
  for (const auto& entry : e.result.Release.Source.Entries) {
    if (entry.Type.str() == "file" || entry.Type.str() == "playlist") out.push_back(entry.Path);
  }
  return out;
}

std::vector<api::PlaylistInfo> selectedBlurayPlaylists(const envelope& e) {
  if (!e.resources.selectedBDMVPlaylists.empty()) return clonePreparedPlaylists(e.resources.selectedBDMVPlaylists);
  return clonePreparedPlaylists(e.result.Release.Source.SelectedPlaylists);
}

api::ReleaseInfo releaseInfo(const api::PreparedRelease& g) {
  api::ReleaseInfo r;
  if (g.Identity.Category == api::CanonicalCategoryTV) r.Category = "TV";
  if (g.Identity.Category == api::CanonicalCategoryMovie) r.Category = "MOVIE";
  r.Type = g.Media.Type;
  r.Source = g.Media.Source;
  r.Channels = g.Media.Channels;
  r.Region = g.Media.Region;
  r.ReleaseFeatures = present(g.Media.ReleaseFeatures);
  r.Presentation = oneTrimmed(g.Media.Presentation);
  r.Cut = oneTrimmed(g.Media.Cut);
  r.Edition = oneTrimmed(g.Media.Edition);
  const auto& n = g.Naming;
  r.Artist = n.Artist;
  r.Title = n.Title;
  r.Subtitle = n.Subtitle;
  r.Year = n.Year;
  r.Month = n.Month;
  r.Day = n.Day;
  r.Version = n.Version;
  r.Resolution = n.Resolution;
  r.Site = n.Site;
  r.Genre = n.Genre;
  r.Collection = n.Collection;
  r.Size = n.Size;
  r.Group = n.Group;
  r.Disc = n.Disc;
  r.Alt = n.AlternateTitle;
  r.Codec = present(n.Codecs);
  r.Audio = present(n.Audio);
  r.HDR = present(n.HDR);
  r.Language = present(n.Languages);
  r.Other = present(n.Other);
  r.Ext = n.Extension;
  r.Season = g.Episode.Season;
  r.Episode = g.Episode.Episode;
  return r;
}

api::EffectiveMetadata effectiveMetadata(const api::PreparedRelease& g) {
  api::EffectiveMetadata m;
  m.Title = g.Naming.Title;
  m.TitleProvenance = g.Naming.TitleProvenance;
  m.AlternateTitle = g.Naming.AlternateTitle;
  m.AlternateTitleProvenance = g.Naming.AlternateTitleProvenance;
  m.OriginalTitle = g.Naming.OriginalTitle;
  m.OriginalTitleProvenance = g.Naming.OriginalTitleProvenance;
  m.Year = g.Naming.Year;
  m.YearProvenance = g.Naming.YearProvenance;
  m.Genres = g.Naming.Genres;
  m.GenresProvenance = g.Naming.GenresProvenance;
  m.OriginalLanguage = g.Media.OriginalLanguage;
  m.OriginalLanguageProvenance = g.Media.OriginalLanguageProvenance;
  m.Distributor = g.Media.Distributor;
  m.DistributorProvenance = g.Media.DistributorProvenance;
  return m;
}

bool canKeepSourceFolder(const envelope& e) {
  const auto& g = e.result.Release;
  if (g.Episode.Pack) return false;
  if (!g.Disc.Type.empty() || !g.Source.Classification.DiscType.empty()) return false;
  const auto files = subjectFileList(e);
  if (files.size() != 1 || !subjectIsVideoFile(files[0])) return false;
  std::string parent = pathing::Clean(files[0]);
  parent = parent.substr(0, parent.rfind('/'));
  if (parent.empty()) parent = "/";
  if (!pathing::SamePath(parent, g.Source.SourcePath)) return false;
  for (const auto& entry : g.Source.Entries) {
    if (entry.Type.str() == "directory" && pathing::SamePath(entry.Path, g.Source.SourcePath)) return true;
  }
  return false;
}

bool subjectIsVideoFile(std::string_view path) {
  const std::string base = ToLower(pathing::Base(path));
  for (std::string_view ext : {".mkv", ".mp4", ".ts"}) {
    if (HasSuffix(base, ext)) return true;
  }
  return false;
}

std::vector<api::DiscEvidenceResource> projectDiscResources(const std::vector<preparationstate::DiscResource>& discs) {
  std::vector<api::DiscEvidenceResource> out;
  for (const auto& d : discs) {
    api::DiscEvidenceResource r;
    r.ID = d.ID;
    r.Name = d.Name;
    r.Type = d.Type;
    r.Root = d.Root;
    r.VideoPath = d.VideoPath;
    r.DudivEdodJSONPath = d.DudivEdodJSONPath;
    r.DudivEdodTextPath = d.DudivEdodTextPath;
    r.DVDIFOPath = d.DVDIFOPath;
    r.DVDVOBPath = d.DVDVOBPath;
    r.DVDVOBSet = d.DVDVOBSet;
    r.DurationSeconds = d.DurationSeconds;
    r.DVDVOBDudivEdodJSON = d.DVDVOBDudivEdodJSON;
    r.DVDVOBDudivEdodText = d.DVDVOBDudivEdodText;
    r.SelectedPlaylists = clonePreparedPlaylists(d.SelectedPlaylists);
    r.FileList = d.FileList;
    r.Reports = d.Reports;
    out.push_back(std::move(r));
  }
  return out;
}

Result<api::DuplicateSubject> Module::ResolveDuplicateSubject(const Context& ctx, const api::DuplicateCheckInput& in) {
  auto e = TRY(resolveEnvelope(ctx, in.Release.SourcePath, in.Release.Generation));
  const auto& g = e.result.Release;
  const auto& ce = e.resources.clientEvidence;
  api::DuplicateSubject s;
  s.EffectiveMetadata = effectiveMetadata(g);
  s.Release = releaseInfo(g);
  s.SourcePath = g.Source.SourcePath;
  s.SourceSize = g.Source.Size;
  s.VideoPath = e.resources.videoPath;
  s.FileList = subjectFileList(e);
  s.DiscType = subjectDiscType(g);
  s.Filename = g.Naming.Filename;
  s.SceneName = g.Naming.SceneName;
  s.ReleaseName = g.Naming.ReleaseName;
  s.Tag = g.Naming.Tag;
  s.Identity = g.Identity;
  s.ProviderMetadata = g.ProviderMetadata;
  s.Disc = g.Disc;
  s.TrackerIDs = ce.Result.TrackerIDs;
  s.MatchedTrackers = ce.Result.MatchedTrackers;
  s.Type = g.Media.Type;
  s.Source = g.Media.Source;
  s.HDR = g.Media.HDR;
  s.HDRFacts = g.Media.HDRFacts;
  s.UHD = g.Media.UHD;
  s.VideoEncode = g.Media.VideoEncode;
  s.VideoCodec = g.Media.VideoCodec;
  s.HasEncodeSettings = g.Media.HasEncodeSettings;
  s.Anime = g.Media.Anime;
  s.EpisodeCoverage = g.Episode.Coverage;
  s.SeasonInt = g.Episode.Season;
  s.EpisodeInt = g.Episode.Episode;
  s.SeasonStr = g.Episode.SeasonLabel;
  s.EpisodeStr = g.Episode.EpisodeLabel;
  s.DailyEpisodeDate = g.Episode.DailyDate;
  s.TVPack = g.Episode.Pack;
  auto copy = cloneWithJSON(s);
  if (!copy) return Wrap(copy.error(), "prepared release: clone duplicate subject");
  return std::move(*copy);
}

Result<api::DVDMenuSubject> Module::ResolveDVDMenuSubject(const Context& ctx, const api::MediaPlanInput& in) {
  auto e = TRY(resolveEnvelope(ctx, in.Release.SourcePath, in.Release.Generation));
  const auto& g = e.result.Release;
  api::DVDMenuSubject s;
  s.MediaBinding = TRY(preparedMediaBinding(g));
  s.SourcePath = g.Source.SourcePath;
  s.DiscType = subjectDiscType(g);
  for (const auto& d : e.resources.discs) {
    if (d.Type == "DVD") s.Discs.push_back(api::DVDMenuDiscSubject{d.ID, d.Name, d.Root});
  }
  return s;
}

Result<api::ScreenshotSubject> Module::ResolveScreenshotSubject(const Context& ctx, const api::MediaPlanInput& in) {
  auto e = TRY(resolveEnvelope(ctx, in.Release.SourcePath, in.Release.Generation));
  const auto& g = e.result.Release;
  api::ScreenshotSubject s;
  s.MediaBinding = TRY(preparedMediaBinding(g));
  s.SourcePath = g.Source.SourcePath;
  s.DiscType = subjectDiscType(g);
  s.VideoPath = e.resources.videoPath;
  s.DudivEdodJSONPath = e.resources.dudivEdodJSONPath;
  s.MediaCategory = g.Identity.Category.str();
  s.HDR = g.Media.HDR;
  s.HDRFacts = g.Media.HDRFacts;
  s.TVPack = g.Episode.Pack;
  s.Episode = g.Episode.Episode;
  s.Release = releaseInfo(g);
  s.SelectedBDMVPlaylists = selectedBlurayPlaylists(e);
  s.KeepImages = e.resources.policy.KeepImages;
  s.DefaultCount = in.Count;
  s.ManualFrames = in.Options.ManualFrames.value_or(std::vector<int64_t>{});
  for (const auto& d : e.resources.discs) {
    api::ScreenshotDiscSubject disc;
    disc.BluRayISO = d.BluRayISO;
    disc.ID = d.ID;
    disc.Name = d.Name;
    disc.Type = d.Type;
    disc.Root = d.Root;
    disc.VideoPath = d.VideoPath;
    disc.DudivEdodJSONPath = d.DudivEdodJSONPath;
    disc.SelectedBDMVPlaylists = clonePreparedPlaylists(d.SelectedPlaylists);
    if (d.BluRayISO) {
      const std::string wanted = d.SelectedPlaylists.empty() ? "" : layout::BDMVPlaylistKey(d.SelectedPlaylists[0].File);
      for (const auto& report : d.Reports) {
        if (EqualFold(report.Playlist.File, wanted)) {
          disc.DiscTallySummary = report.Summary;
          break;
        }
      }
    }
    s.Discs.push_back(std::move(disc));
  }
  return s;
}

Result<api::UploadSubject> Module::ResolveUploadSubject(const Context& ctx, const api::UploadSubjectInput& in) {
  auto e = TRY(resolveEnvelope(ctx, in.Release.SourcePath, in.Release.Generation));
  const auto& g = e.result.Release;
  const auto& r = e.resources;
  const auto& ce = r.clientEvidence;
  const auto& m = g.Media;
  const auto& n = g.Naming;
  const auto& ep = g.Episode;
  api::UploadSubject s;
  s.MediaBinding = TRY(preparedMediaBinding(g));
  s.SourcePath = g.Source.SourcePath;
  s.SourceSize = g.Source.Size;
  s.SourceManifest = g.Source;
  s.PackageInventory = g.Source.PackageInventory;
  s.SourceIdentity = g.SourceIdentity;
  s.Paths = {r.sourcePath};
  s.DiscType = subjectDiscType(g);
  s.VideoPath = r.videoPath;
  s.DudivEdodJSONPath = r.dudivEdodJSONPath;
  s.DudivEdodTextPath = r.dudivEdodTextPath;
  s.DVDVOBDudivEdodText = r.dvdVOBDudivEdodText;
  s.SceneNFOPath = r.sceneNFOPath;
  s.DescriptionTemplate = r.descriptionTemplate;
  s.FileList = subjectFileList(e);
  s.SelectedBDMVPlaylists = selectedBlurayPlaylists(e);
  s.Discs = projectDiscResources(r.discs);
  s.MediaFileFacts = m.MediaFileFacts;
  s.LanguageFacts = m.LanguageFacts;
  s.ManualLanguages = m.ManualLanguages();
  s.HardcodedSubs = m.HardcodedSubs;
  s.HardcodedSubtitleLanguages = m.HardcodedSubtitleLanguages;
  s.HardcodedSubtitleCoverage = m.HardcodedSubtitleCoverage;
  s.AudioLanguages = m.AudioLanguages;
  s.SubtitleLanguages = m.SubtitleLanguages;
  s.Container = m.Container;
  s.Audio = m.Audio;
  s.Channels = m.Channels;
  s.Source = m.Source;
  s.Type = m.Type;
  s.UHD = m.UHD;
  s.HDR = m.HDR;
  s.HDRFacts = m.HDRFacts;
  s.Distributor = m.Distributor;
  s.Region = m.Region;
  s.VideoCodec = m.VideoCodec;
  s.VideoEncoder = m.VideoEncoder;
  s.VideoEncode = m.VideoEncode;
  s.HasEncodeSettings = m.HasEncodeSettings;
  s.BitDepth = m.BitDepth;
  s.ReleaseFeatures = m.ReleaseFeatures;
  s.EditionDisplay = m.EditionDisplay;
  s.EditionSet = m.EditionSet;
  s.Cut = m.Cut;
  s.Presentation = m.Presentation;
  s.Edition = m.Edition;
  s.Repack = m.Repack;
  s.WebDV = m.WebDV;
  s.StreamOptimized = m.StreamOptimized;
  s.Service = m.Service;
  s.ServiceLongName = m.ServiceLongName;
  s.Anime = m.Anime;
  s.AnimeKnown = m.AnimeKnown;
  s.HasCommentary = m.Commentary;
  s.Is3D = m.ThreeD;
  s.EffectiveMetadata = effectiveMetadata(g);
  s.Release = releaseInfo(g);
  s.Scene = n.Scene;
  s.SceneName = n.SceneName;
  s.Tag = n.Tag;
  s.Filename = n.Filename;
  s.ReleaseName = n.ReleaseName;
  s.AlternateTitle = n.AlternateTitle;
  s.NamePresentation = n.NamePresentation;
  s.GeneratedReleaseNames = n.GeneratedReleaseNames;
  s.PersonalRelease = n.Personal;
  s.ArrReleaseGroup = n.Group;
  s.ReleaseNameNoTag = n.NameWithoutTag;
  s.ReleaseNameClean = n.CleanName;
  s.GeneratedName = n.GeneratedName;
  s.SeasonInt = ep.Season;
  s.EpisodeInt = ep.Episode;
  s.MultipleEpisodes = ep.MultipleEpisodes;
  s.EpisodeCoverage = ep.Coverage;
  s.SeasonStr = ep.SeasonLabel;
  s.EpisodeStr = ep.EpisodeLabel;
  s.DailyEpisodeDate = ep.DailyDate;
  s.TVPack = ep.Pack;
  s.EpisodeTitle = ep.Title;
  s.EpisodeOverview = ep.Overview;
  s.TVDBAiredDate = ep.AiredDate;
  s.TVDBAirsTime = ep.AirTime;
  s.TVDBAirsTimezone = ep.AirTimezone;
  s.Identity = g.Identity;
  s.ProviderMetadata = g.ProviderMetadata;
  s.Disc = g.Disc;
  s.Assessments = g.Assessments;
  s.PersonalReleaseOverride = e.result.EffectiveInstructions.Metadata.PersonalRelease;
  s.InfoHash = ce.Result.InfoHash;
  s.ClientTorrentPath = ce.Result.TorrentPath;
  s.ClientTorrentDataVerified = ce.Result.TorrentDataVerified;
  s.TrackerIDs = ce.Result.TrackerIDs;
  s.MatchedTrackers = ce.Result.MatchedTrackers;
  s.ClientTorrentCandidates = ce.Result.TorrentCandidates;
  s.ClientSearchPolicy = ce.Policy;
  s.ClientSearchPerformed = ce.Disposition == preparationstate::ClientEvidenceSearched;
  s.Trackers = in.Trackers;
  s.DescriptionGroups = in.DescriptionGroups;
  s.DescriptionGroupsFinal = in.DescriptionGroupsFinal;
  s.DescriptionOverride = in.DescriptionOverride;
  s.TrackerConfigOverrides = in.TrackerConfigOverrides;
  s.TrackerSiteOverrides = in.TrackerSiteOverrides;
  s.ImageHostOverrides = in.ImageHostOverrides;
  s.TrackerQuestionnaireAnswers = in.QuestionnaireAnswers;
  s.StaffUploadTokens = in.StaffUploadTokens;
  s.Options = in.Options;
  s.Options.KeepFolder = r.policy.KeepFolder;
  s.KeepFolder = r.policy.KeepFolder && canKeepSourceFolder(e);

  // The JSON copy leaves out the fields that the subject's serialised form excludes; those
  // are carried over by hand.
  auto copy = cloneWithJSON(s);
  if (!copy) return Wrap(copy.error(), "prepared release: clone upload subject");
  copy->SourceIdentity = s.SourceIdentity;
  copy->SourceManifest = s.SourceManifest;
  copy->ClientTorrentCandidates = s.ClientTorrentCandidates;
  copy->ClientSearchPolicy = s.ClientSearchPolicy;
  copy->ClientSearchPerformed = s.ClientSearchPerformed;
  copy->StaffUploadTokens = s.StaffUploadTokens;
  return std::move(*copy);
}

}  // namespace strev::preparedrelease
