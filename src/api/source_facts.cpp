#include "api/source_facts.h"

#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(PackageInventory,
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(Scope, "Scope"),
                  STREV_JSON_FIELD(Files, "Files", json::kOmitEmpty))

STREV_JSON_RECORD(SourceManifestEntry,
                  STREV_JSON_FIELD(Path, "Path"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Size, "Size"),
                  STREV_JSON_FIELD(ModifiedAt, "ModifiedAt"),
                  STREV_JSON_FIELD(Disc, "Disc"),
                  STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(Playlist, "Playlist"))

STREV_JSON_RECORD(SourceClassification,
                  STREV_JSON_FIELD(DiscType, "DiscType"),
                  STREV_JSON_FIELD(DiscCount, "DiscCount"),
                  STREV_JSON_FIELD(Container, "Container"),
                  STREV_JSON_FIELD(MediaType, "MediaType"))

STREV_JSON_RECORD(PlaylistItem,
                  STREV_JSON_FIELD(File, "file"),
                  STREV_JSON_FIELD(Size, "size"))

STREV_JSON_RECORD(PlaylistInfo,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(DiscID, "discId"),
                  STREV_JSON_FIELD(DiscName, "discName"),
                  STREV_JSON_FIELD(File, "file"),
                  STREV_JSON_FIELD(Duration, "duration"),
                  STREV_JSON_FIELD(Items, "items"),
                  STREV_JSON_FIELD(Score, "score"),
                  STREV_JSON_FIELD(Edition, "edition"))

STREV_JSON_RECORD(SourceManifest,
                  STREV_JSON_FIELD(PackageInventory, "PackageInventory"),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Size, "Size"),
                  STREV_JSON_FIELD(Entries, "Entries"),
                  STREV_JSON_FIELD(SelectedPlaylists, "SelectedPlaylists"),
                  STREV_JSON_FIELD(Classification, "Classification"))

STREV_JSON_RECORD(VerifiedSourceFile,
                  STREV_JSON_FIELD(LocalPath, "localPath"),
                  STREV_JSON_FIELD(RelativePath, "relativePath"),
                  STREV_JSON_FIELD(Size, "size"),
                  STREV_JSON_FIELD(SHA256, "sampleSha256"))

STREV_JSON_RECORD(SourceContentIdentity,
                  STREV_JSON_FIELD(Version, "version"),
                  STREV_JSON_FIELD(Digest, "digest"),
                  STREV_JSON_FIELD(ManifestFingerprint, "manifestFingerprint"),
                  STREV_JSON_FIELD(Files, "files"))

STREV_JSON_RECORD(VerifiedInputSource,
                  STREV_JSON_FIELD(Manifest, "manifest"),
                  STREV_JSON_FIELD(Identity, "identity"))

STREV_JSON_RECORD(EpisodeCoverage,
                  STREV_JSON_FIELD(SeasonKnown, "SeasonKnown"),
                  STREV_JSON_FIELD(CompleteSeason, "CompleteSeason"),
                  STREV_JSON_FIELD(Part, "Part"),
                  STREV_JSON_FIELD(Episodes, "Episodes"),
                  STREV_JSON_FIELD(Status, "Status"))

STREV_JSON_RECORD(EpisodeFacts,
                  STREV_JSON_FIELD(Season, "Season"),
                  STREV_JSON_FIELD(Episode, "Episode"),
                  STREV_JSON_FIELD(MultipleEpisodes, "MultipleEpisodes"),
                  STREV_JSON_FIELD(Coverage, "Coverage"),
                  STREV_JSON_FIELD(SeasonLabel, "SeasonLabel"),
                  STREV_JSON_FIELD(EpisodeLabel, "EpisodeLabel"),
                  STREV_JSON_FIELD(DailyDate, "DailyDate"),
                  STREV_JSON_FIELD(Pack, "Pack"),
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(Overview, "Overview"),
                  STREV_JSON_FIELD(Year, "Year"),
                  STREV_JSON_FIELD(AiredDate, "AiredDate"),
                  STREV_JSON_FIELD(AirDays, "AirDays"),
                  STREV_JSON_FIELD(AirTime, "AirTime"),
                  STREV_JSON_FIELD(AirTimezone, "AirTimezone"),
                  STREV_JSON_FIELD(AirTimezoneSource, "AirTimezoneSource"),
                  STREV_JSON_FIELD(DateMatched, "DateMatched"))

STREV_JSON_RECORD(SeasonEpisodeFacts,
                  STREV_JSON_FIELD(Season, "Season"),
                  STREV_JSON_FIELD(Episodes, "Episodes"))

STREV_JSON_RECORD(DiscReportFacts,
                  STREV_JSON_FIELD(Playlist, "Playlist"),
                  STREV_JSON_FIELD(Summary, "Summary"),
                  STREV_JSON_FIELD(HDR10PlusConfirmed, "HDR10PlusConfirmed"))

STREV_JSON_RECORD(DiscItemFacts,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Name, "Name"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Reports, "Reports"),
                  STREV_JSON_FIELD(DurationSeconds, "DurationSeconds"),
                  STREV_JSON_FIELD(DVDVOBSet, "DVDVOBSet"))

STREV_JSON_RECORD(DiscFacts,
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Summary, "Summary"),
                  STREV_JSON_FIELD(DurationSeconds, "DurationSeconds"),
                  STREV_JSON_FIELD(PlaylistCount, "PlaylistCount"),
                  STREV_JSON_FIELD(DVDVOBSet, "DVDVOBSet"),
                  STREV_JSON_FIELD(PrimaryDiscID, "PrimaryDiscID"),
                  STREV_JSON_FIELD(PrimaryReportID, "PrimaryReportID"),
                  STREV_JSON_FIELD(Items, "Items"))

STREV_JSON_RECORD(DiscReportResource,
                  STREV_JSON_FIELD(Playlist, "Playlist"),
                  STREV_JSON_FIELD(Summary, "Summary"),
                  STREV_JSON_FIELD(ExtSummary, "ExtSummary"),
                  STREV_JSON_FIELD(FullSummary, "FullSummary"),
                  STREV_JSON_FIELD(SummaryPath, "SummaryPath"),
                  STREV_JSON_FIELD(ExtSummaryPath, "ExtSummaryPath"),
                  STREV_JSON_FIELD(FullSummaryPath, "FullSummaryPath"))

STREV_JSON_RECORD(DiscEvidenceResource,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Name, "Name"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Root, "Root"),
                  STREV_JSON_FIELD(SelectedPlaylists, "SelectedPlaylists"),
                  STREV_JSON_FIELD(VideoPath, "VideoPath"),
                  STREV_JSON_FIELD(FileList, "FileList"),
                  STREV_JSON_FIELD(Reports, "Reports"),
                  STREV_JSON_FIELD(DudivEdodJSONPath, "DudivEdodJSONPath"),
                  STREV_JSON_FIELD(DudivEdodTextPath, "DudivEdodTextPath"),
                  STREV_JSON_FIELD(DVDIFOPath, "DVDIFOPath"),
                  STREV_JSON_FIELD(DVDVOBPath, "DVDVOBPath"),
                  STREV_JSON_FIELD(DVDVOBSet, "DVDVOBSet"),
                  STREV_JSON_FIELD(DurationSeconds, "DurationSeconds"),
                  STREV_JSON_FIELD(DVDVOBDudivEdodJSON, "DVDVOBDudivEdodJSON"),
                  STREV_JSON_FIELD(DVDVOBDudivEdodText, "DVDVOBDudivEdodText"))

STREV_JSON_RECORD(PlaylistInstruction,
                  STREV_JSON_FIELD(Set, "Set"),
                  STREV_JSON_FIELD(Selected, "Selected"),
                  STREV_JSON_FIELD(UseAll, "UseAll"))

STREV_JSON_RECORD(BluraySelection,
                  STREV_JSON_FIELD(Mode, "Mode"),
                  STREV_JSON_FIELD(Release, "Release"))

STREV_JSON_RECORD(HDRFacts,
                  STREV_JSON_FIELD(Formats, "formats", json::kOmitEmpty),
                  STREV_JSON_FIELD(DolbyVisionProfile, "dolbyVisionProfile", json::kOmitEmpty),
                  STREV_JSON_FIELD(FallbackFormats, "fallbackFormats", json::kOmitEmpty),
                  STREV_JSON_FIELD(Origin, "origin"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(SourceFields, "sourceFields", json::kOmitEmpty),
                  STREV_JSON_FIELD(Contradictions, "contradictions", json::kOmitEmpty))

STREV_JSON_RECORD(HDRDecodedSourceEvidence,
                  STREV_JSON_FIELD(DolbyVisionProfile, "dolbyVisionProfile", json::kOmitEmpty),
                  STREV_JSON_FIELD(VideoStreams, "videoStreams"),
                  STREV_JSON_FIELD(VideoStreamOrdinal, "videoStreamOrdinal", json::kOmitEmpty),
                  STREV_JSON_FIELD(RawHEVC, "rawHEVC"),
                  STREV_JSON_FIELD(Codec, "codec"),
                  STREV_JSON_FIELD(Width, "width"),
                  STREV_JSON_FIELD(Height, "height"),
                  STREV_JSON_FIELD(BitDepth, "bitDepth"),
                  STREV_JSON_FIELD(PixelAspectNumerator, "pixelAspectNumerator"),
                  STREV_JSON_FIELD(PixelAspectDenominator, "pixelAspectDenominator"),
                  STREV_JSON_FIELD(Range, "range"),
                  STREV_JSON_FIELD(Matrix, "matrix"),
                  STREV_JSON_FIELD(Transfer, "transfer"),
                  STREV_JSON_FIELD(Primaries, "primaries"),
                  STREV_JSON_FIELD(FrameRateNumerator, "frameRateNumerator", json::kOmitEmpty),
                  STREV_JSON_FIELD(FrameRateDenominator, "frameRateDenominator", json::kOmitEmpty))

STREV_JSON_RECORD(HDRSourceEvidence,
                  STREV_JSON_FIELD(UniqueHEVC, "uniqueHEVC"),
                  STREV_JSON_FIELD(HDR10Plus, "hdr10plus"),
                  STREV_JSON_FIELD(DolbyVision, "dolbyVision"),
                  STREV_JSON_FIELD(Decoded, "decoded", json::kOmitEmpty))

// A nested record is never empty, so "evidence" is always written.
STREV_JSON_RECORD(HDRAnalysisTarget,
                  STREV_JSON_FIELD(Evidence, "evidence", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(Label, "label"),
                  STREV_JSON_FIELD(Playlist, "playlist", json::kOmitEmpty),
                  STREV_JSON_FIELD(SelectionPolicy, "selectionPolicy"),
                  STREV_JSON_FIELD(Supported, "supported"),
                  STREV_JSON_FIELD(Reason, "reason", json::kOmitEmpty))

std::string safeDiscHeading(std::string_view name) {
  std::string flat(name);
  for (char& c : flat) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::vector<std::string> words;
  for (std::string_view word : Fields(flat)) words.emplace_back(word);
  return Join(words, " ");
}

namespace {

std::string JoinBlocks(const std::vector<std::string>& blocks) { return Join(blocks, "\n\n"); }

}  // namespace

std::string DiscFacts::AggregateSummary() const {
  if (Items.size() == 1 && Items[0].Reports.size() == 1) {
    return std::string(TrimSpace(Items[0].Reports[0].Summary));
  }
  std::vector<std::string> blocks;
  for (const DiscItemFacts& item : Items) {
    const std::string item_heading = safeDiscHeading(item.Name);
    for (const DiscReportFacts& report : item.Reports) {
      const std::string playlist_heading = safeDiscHeading(report.Playlist.File);
      std::string label = item_heading;
      if (!playlist_heading.empty()) {
        label = std::string(TrimSpace(item_heading + " — " + playlist_heading));
      }
      const std::string_view summary = TrimSpace(report.Summary);
      if (summary.empty()) continue;
      blocks.emplace_back(TrimSpace(label + "\n" + std::string(summary)));
    }
  }
  return JoinBlocks(blocks);
}

DiscPrimary DiscFacts::CanonicalPrimary() const {
  for (const DiscItemFacts& item : Items) {
    if (!item.Reports.empty()) {
      const DiscReportFacts* best = &item.Reports.front();
      for (const DiscReportFacts& report : item.Reports) {
        if (report.Playlist.Score > best->Playlist.Score) best = &report;
      }
      return DiscPrimary{item.ID, best->Playlist.ID, "", best->Playlist.Duration};
    }
    if (item.Type == "DVD" && !IsBlank(item.DVDVOBSet)) {
      return DiscPrimary{item.ID, "", item.DVDVOBSet, item.DurationSeconds};
    }
  }
  return DiscPrimary{};
}

std::optional<std::vector<PlaylistInfo>> DiscFacts::SelectedPlaylists() const {
  std::optional<std::vector<PlaylistInfo>> playlists;
  for (const DiscItemFacts& item : Items) {
    for (const DiscReportFacts& report : item.Reports) {
      if (!playlists) playlists.emplace();
      playlists->push_back(report.Playlist);
    }
  }
  return playlists;
}

std::string AggregateDVDVOBDudivEdod(const std::vector<DiscEvidenceResource>& resources, std::string_view fallback) {
  std::vector<const DiscEvidenceResource*> kept;
  for (const DiscEvidenceResource& resource : resources) {
    if (EqualFold(TrimSpace(resource.Type), "DVD") && !IsBlank(resource.DVDVOBDudivEdodText)) {
      kept.push_back(&resource);
    }
  }
  if (kept.size() == 1) return std::string(TrimSpace(kept.front()->DVDVOBDudivEdodText));
  if (kept.empty()) return std::string(TrimSpace(fallback));
  std::vector<std::string> blocks;
  for (const DiscEvidenceResource* resource : kept) {
    blocks.emplace_back(
        TrimSpace(safeDiscHeading(resource->Name) + "\n" + std::string(TrimSpace(resource->DVDVOBDudivEdodText))));
  }
  return JoinBlocks(blocks);
}

std::string EpisodeCoverage::NamingPart(bool episode_numbers_suppressed) const {
  const std::string_view part = TrimSpace(Part);
  if (HasPrefix(part, "E") && (episode_numbers_suppressed || Status == "contradictory")) return "";
  return std::string(part);
}

Result<std::optional<BluraySelection>> BluraySelection::Normalize(const std::optional<BluraySelection>& selection) {
  if (!selection) return std::optional<BluraySelection>();
  BluraySelection copy = *selection;
  copy.Release = std::string(TrimSpace(copy.Release));
  if (copy.Mode != "manual" && copy.Mode != "skip" && copy.Mode != "auto") {
    return Errorf("invalid Blu-ray selection mode {}", Quote(copy.Mode));
  }
  if ((copy.Mode == "manual") == copy.Release.empty()) {
    return Error::New("blu-ray manual selection requires a release; skip and Auto require no release");
  }
  return std::optional<BluraySelection>(std::move(copy));
}

std::string BDMVRescanRequiredError::Message() const {
  if (MissingPlaylists.empty()) return "BDMV rescan confirmation required";
  return "BDMV rescan confirmation required for playlist(s): " + Join(MissingPlaylists, ", ");
}

std::string PlaylistSelectionRequiredError::Message() const { return "Blu-ray playlist selection is required"; }

std::string InvalidPlaylistSelectionError::Message() const {
  const std::string_view reason = TrimSpace(Reason);
  if (reason.empty()) return "Blu-ray playlist selection is invalid";
  return "Blu-ray playlist selection is invalid: " + std::string(reason);
}

Error NewBDMVRescanRequiredError(BDMVRescanRequiredError details) {
  std::string message = details.Message();
  return Error::Typed(std::move(details), std::move(message));
}

Error NewPlaylistSelectionRequiredError(PlaylistSelectionRequiredError details) {
  std::string message = details.Message();
  return Error::Typed(std::move(details), std::move(message));
}

Error NewInvalidPlaylistSelectionError(InvalidPlaylistSelectionError details) {
  std::string message = details.Message();
  return Error::Typed(std::move(details), std::move(message));
}

}  // namespace strev::api

namespace strev::api {

SourceManifest::SourceManifest(const SourceManifest&) = default;
SourceManifest::SourceManifest(SourceManifest&&) noexcept = default;
SourceManifest& SourceManifest::operator=(const SourceManifest&) = default;
SourceManifest& SourceManifest::operator=(SourceManifest&&) noexcept = default;
SourceManifest::~SourceManifest() = default;
bool operator==(const SourceManifest&, const SourceManifest&) = default;

HDRFacts::HDRFacts(const HDRFacts&) = default;
HDRFacts::HDRFacts(HDRFacts&&) noexcept = default;
HDRFacts& HDRFacts::operator=(const HDRFacts&) = default;
HDRFacts& HDRFacts::operator=(HDRFacts&&) noexcept = default;
HDRFacts::~HDRFacts() = default;
bool operator==(const HDRFacts&, const HDRFacts&) = default;

EpisodeFacts::EpisodeFacts(const EpisodeFacts&) = default;
EpisodeFacts::EpisodeFacts(EpisodeFacts&&) noexcept = default;
EpisodeFacts& EpisodeFacts::operator=(const EpisodeFacts&) = default;
EpisodeFacts& EpisodeFacts::operator=(EpisodeFacts&&) noexcept = default;
EpisodeFacts::~EpisodeFacts() = default;
bool operator==(const EpisodeFacts&, const EpisodeFacts&) = default;

DiscFacts::DiscFacts(const DiscFacts&) = default;
DiscFacts::DiscFacts(DiscFacts&&) noexcept = default;
DiscFacts& DiscFacts::operator=(const DiscFacts&) = default;
DiscFacts& DiscFacts::operator=(DiscFacts&&) noexcept = default;
DiscFacts::~DiscFacts() = default;
bool operator==(const DiscFacts&, const DiscFacts&) = default;

DiscEvidenceResource::DiscEvidenceResource(const DiscEvidenceResource&) = default;
DiscEvidenceResource::DiscEvidenceResource(DiscEvidenceResource&&) noexcept = default;
DiscEvidenceResource& DiscEvidenceResource::operator=(const DiscEvidenceResource&) = default;
DiscEvidenceResource& DiscEvidenceResource::operator=(DiscEvidenceResource&&) noexcept = default;
DiscEvidenceResource::~DiscEvidenceResource() = default;
bool operator==(const DiscEvidenceResource&, const DiscEvidenceResource&) = default;

}  // namespace strev::api
