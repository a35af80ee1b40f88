// Source, disc and episode facts: what a source is made of (inventory, classification,
// verified content identity), the season and episodes it covers, its disc structure with
// playlists and disc reports, the user's Blu-ray choices, and the HDR facts of its video.
//
// Records are written in the fact JSON form: untagged records use their field names as keys;
// the records whose keys are lower camel case say so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/named_types.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

STREV_API_CONSTANT(SourceEntryType, SourceEntryTypeFile, "file");
STREV_API_CONSTANT(SourceEntryType, SourceEntryTypeDirectory, "directory");
// A file whose extension is ".mpls" or ".ifo" in any letter case.
STREV_API_CONSTANT(SourceEntryType, SourceEntryTypePlaylist, "playlist");
// Anything else, such as a link or a device.
STREV_API_CONSTANT(SourceEntryType, SourceEntryTypeUnknown, "unknown");

// Where HDR evidence came from; a display label, never validated.
STREV_API_CONSTANT(HDREvidenceOrigin, HDREvidenceOriginUnknown, "unknown");
STREV_API_CONSTANT(HDREvidenceOrigin, HDREvidenceOriginDiscTally, "disctally");
STREV_API_CONSTANT(HDREvidenceOrigin, HDREvidenceOriginContentFilename, "content_filename");
STREV_API_CONSTANT(HDREvidenceOrigin, HDREvidenceOriginReleaseName, "release_name");
STREV_API_CONSTANT(HDREvidenceOrigin, HDREvidenceOriginTrackerAPI, "tracker_api");
STREV_API_CONSTANT(HDREvidenceOrigin, HDREvidenceOriginTrackerTitle, "tracker_title");

// Whether a release name carries the episode title; empty means "include".
STREV_API_CONSTANT(EpisodeTitleMode, EpisodeTitleModeInclude, "include");
STREV_API_CONSTANT(EpisodeTitleMode, EpisodeTitleModeOmit, "omit");

// The identity scheme of SourceContentIdentity in this version of the system.
inline constexpr std::string_view kSourceContentIdentityVersion = "source-content-sample-v2";

// The package's files as the preparation took them.
struct PackageInventory {
  // Empty when no inventory was taken.
  MetadataEvidenceStatus Status;
  // "single_file", "file_set" or "full_disc".
  SubmissionContentScope Scope;
  std::vector<std::string> Files;  // omitted when empty

  PackageInventory Clone() const { return *this; }
  friend bool operator==(const PackageInventory&, const PackageInventory&) = default;
};
STREV_JSON_DECLARE(PackageInventory);

struct SourceManifestEntry {
  std::string Path;
  SourceEntryType Type;
  int64_t Size = 0;
  Time ModifiedAt;
  // Kind of the disc structure the entry lies in (the disc's Type), if any.
  std::string Disc;
  std::string DiscID;
  // For a playlist entry, its file name.
  std::string Playlist;
  friend bool operator==(const SourceManifestEntry&, const SourceManifestEntry&) = default;
};
STREV_JSON_DECLARE(SourceManifestEntry);

struct SourceClassification {
  // The Disc of the first entry that has one; empty for a plain file source.
  std::string DiscType;
  int64_t DiscCount = 0;
  // Lower-case extension, without the dot, of the first entry of type "file".
  std::string Container;
  std::string MediaType;
  friend bool operator==(const SourceClassification&, const SourceClassification&) = default;
};
STREV_JSON_DECLARE(SourceClassification);

struct PlaylistItem {
  std::string File;  // "file"
  int64_t Size = 0;  // "size"
  friend bool operator==(const PlaylistItem&, const PlaylistItem&) = default;
};
STREV_JSON_DECLARE(PlaylistItem);

// A disc playlist (lower camel case keys).
struct PlaylistInfo {
  std::string ID;
  std::string DiscID;
  std::string DiscName;
  std::string File;
  double Duration = 0;  // seconds
  std::vector<PlaylistItem> Items;
  // Ranking score; the higher, the better a main-title candidate.
  double Score = 0;
  std::string Edition;
  friend bool operator==(const PlaylistInfo&, const PlaylistInfo&) = default;
};
STREV_JSON_DECLARE(PlaylistInfo);

// The inventory of a source.
struct SourceManifest {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  SourceManifest() = default;
  SourceManifest(const SourceManifest&);
  SourceManifest(SourceManifest&&) noexcept;
  SourceManifest& operator=(const SourceManifest&);
  SourceManifest& operator=(SourceManifest&&) noexcept;
  ~SourceManifest();

  api::PackageInventory PackageInventory;
  std::string SourcePath;
  int64_t Size = 0;
  std::vector<SourceManifestEntry> Entries;
  std::vector<PlaylistInfo> SelectedPlaylists;
  SourceClassification Classification;
  friend bool operator==(const SourceManifest&, const SourceManifest&);
};
STREV_JSON_DECLARE(SourceManifest);

// One sampled file of a verified source (lower camel case keys; SHA256 is "sampleSha256").
struct VerifiedSourceFile {
  std::string LocalPath;
  // Path inside the source, with forward slashes.
  std::string RelativePath;
  int64_t Size = 0;
  std::string SHA256;
  friend bool operator==(const VerifiedSourceFile&, const VerifiedSourceFile&) = default;
};
STREV_JSON_DECLARE(VerifiedSourceFile);

// Proves which bytes a generation was prepared from (lower camel case keys).
struct SourceContentIdentity {
  std::string Version;
  // SHA-256 of the identity, 64 hexadecimal characters.
  std::string Digest;
  std::string ManifestFingerprint;
  std::vector<VerifiedSourceFile> Files;
  friend bool operator==(const SourceContentIdentity&, const SourceContentIdentity&) = default;
};
STREV_JSON_DECLARE(SourceContentIdentity);

// The source as verified before it is opened.
struct VerifiedInputSource {
  SourceManifest Manifest;             // "manifest"
  SourceContentIdentity Identity;      // "identity"
  friend bool operator==(const VerifiedInputSource&, const VerifiedInputSource&) = default;
};
STREV_JSON_DECLARE(VerifiedInputSource);

// Which season and episodes a release covers.
struct EpisodeCoverage {
  bool SeasonKnown = false;
  bool CompleteSeason = false;
  // The season/episode marker used in names; one that begins with "E" is episode-only.
  std::string Part;
  std::vector<int64_t> Episodes;
  // How well the evidence agrees; "contradictory" when sources disagree.
  MetadataEvidenceStatus Status;

  // The trimmed marker, or the empty text when it is episode-only ("E...") and either the
  // caller suppresses episode numbers (the name omits season and episode or uses the daily
  // date) or the evidence is contradictory.
  std::string NamingPart(bool episode_numbers_suppressed) const;
  friend bool operator==(const EpisodeCoverage&, const EpisodeCoverage&) = default;
};
STREV_JSON_DECLARE(EpisodeCoverage);

struct EpisodeFacts {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  EpisodeFacts() = default;
  EpisodeFacts(const EpisodeFacts&);
  EpisodeFacts(EpisodeFacts&&) noexcept;
  EpisodeFacts& operator=(const EpisodeFacts&);
  EpisodeFacts& operator=(EpisodeFacts&&) noexcept;
  ~EpisodeFacts();

  int64_t Season = 0;
  int64_t Episode = 0;
  bool MultipleEpisodes = false;
  EpisodeCoverage Coverage;
  std::string SeasonLabel;
  std::string EpisodeLabel;
  std::string DailyDate;
  bool Pack = false;
  std::string Title;
  std::string Overview;
  int64_t Year = 0;
  std::string AiredDate;
  std::vector<std::string> AirDays;
  std::string AirTime;
  std::string AirTimezone;
  std::string AirTimezoneSource;
  bool DateMatched = false;
  friend bool operator==(const EpisodeFacts&, const EpisodeFacts&);
};
STREV_JSON_DECLARE(EpisodeFacts);

struct SeasonEpisodeFacts {
  int64_t Season = 0;
  std::vector<int64_t> Episodes;
  friend bool operator==(const SeasonEpisodeFacts&, const SeasonEpisodeFacts&) = default;
};
STREV_JSON_DECLARE(SeasonEpisodeFacts);

struct DiscReportFacts {
  PlaylistInfo Playlist;
  std::string Summary;
  bool HDR10PlusConfirmed = false;
  friend bool operator==(const DiscReportFacts&, const DiscReportFacts&) = default;
};
STREV_JSON_DECLARE(DiscReportFacts);

struct DiscItemFacts {
  std::string ID;
  std::string Name;
  // "DVD" for a DVD structure; other kinds as the scanner names them.
  std::string Type;
  std::vector<DiscReportFacts> Reports;
  double DurationSeconds = 0;
  // The main VOB set of a DVD.
  std::string DVDVOBSet;
  friend bool operator==(const DiscItemFacts&, const DiscItemFacts&) = default;
};
STREV_JSON_DECLARE(DiscItemFacts);

// The primary disc and its main title.
struct DiscPrimary {
  std::string DiscID;
  std::string PlaylistID;
  std::string DVDVOBSet;
  double DurationSeconds = 0;
  friend bool operator==(const DiscPrimary&, const DiscPrimary&) = default;
};

struct DiscFacts {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  DiscFacts() = default;
  DiscFacts(const DiscFacts&);
  DiscFacts(DiscFacts&&) noexcept;
  DiscFacts& operator=(const DiscFacts&);
  DiscFacts& operator=(DiscFacts&&) noexcept;
  ~DiscFacts();

  std::string Type;
  // The combined disc-report summary (AggregateSummary).
  std::string Summary;
  double DurationSeconds = 0;
  int64_t PlaylistCount = 0;
  std::string DVDVOBSet;
  std::string PrimaryDiscID;
  std::string PrimaryReportID;
  std::vector<DiscItemFacts> Items;

  // The reports' summaries: a single report's text alone; otherwise one block per report
  // with a non-blank summary, headed by the disc name (and " — " and the playlist file when
  // there is one), blocks separated by a blank line. The record's own Summary is not read.
  std::string AggregateSummary() const;
  // The first item with reports gives its best-scored report (the earlier on equal scores);
  // an item without reports qualifies when its Type is exactly "DVD" and it has a VOB set.
  // Empty texts and 0 when no item qualifies.
  DiscPrimary CanonicalPrimary() const;
  // The playlist of every report of every item, in item then report order; absent when
  // there is none.
  std::optional<std::vector<PlaylistInfo>> SelectedPlaylists() const;
  friend bool operator==(const DiscFacts&, const DiscFacts&);
};
STREV_JSON_DECLARE(DiscFacts);

// The files and texts of one disc report, at three levels of detail.
struct DiscReportResource {
  PlaylistInfo Playlist;
  std::string Summary;
  std::string ExtSummary;
  std::string FullSummary;
  std::string SummaryPath;
  std::string ExtSummaryPath;
  std::string FullSummaryPath;
  friend bool operator==(const DiscReportResource&, const DiscReportResource&) = default;
};
STREV_JSON_DECLARE(DiscReportResource);

// Everything gathered about one disc, as handed to trackers and description builders.
struct DiscEvidenceResource {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  DiscEvidenceResource() = default;
  DiscEvidenceResource(const DiscEvidenceResource&);
  DiscEvidenceResource(DiscEvidenceResource&&) noexcept;
  DiscEvidenceResource& operator=(const DiscEvidenceResource&);
  DiscEvidenceResource& operator=(DiscEvidenceResource&&) noexcept;
  ~DiscEvidenceResource();

  std::string ID;
  std::string Name;
  // "DVD" (any letter case, surrounding spaces ignored) marks a DVD.
  std::string Type;
  std::string Root;
  std::vector<PlaylistInfo> SelectedPlaylists;
  std::string VideoPath;
  std::vector<std::string> FileList;
  std::vector<DiscReportResource> Reports;
  std::string DudivEdodJSONPath;
  std::string DudivEdodTextPath;
  std::string DVDIFOPath;
  std::string DVDVOBPath;
  std::string DVDVOBSet;
  double DurationSeconds = 0;
  std::string DVDVOBDudivEdodJSON;
  std::string DVDVOBDudivEdodText;
  friend bool operator==(const DiscEvidenceResource&, const DiscEvidenceResource&);
};
STREV_JSON_DECLARE(DiscEvidenceResource);

// The VOB-set media report of the DVDs among `resources`: a single DVD's text alone, the
// trimmed fallback when no DVD has one, else one block per DVD headed by its name, separated
// by a blank line.
std::string AggregateDVDVOBDudivEdod(const std::vector<DiscEvidenceResource>& resources, std::string_view fallback);

// A disc or playlist name made fit for a one-line heading: line breaks become spaces and
// runs of white space one space, ends trimmed.
std::string safeDiscHeading(std::string_view name);

// The user's playlist choice.
struct PlaylistInstruction {
  bool Set = false;
  std::vector<std::string> Selected;
  bool UseAll = false;
  friend bool operator==(const PlaylistInstruction&, const PlaylistInstruction&) = default;
};
STREV_JSON_DECLARE(PlaylistInstruction);

// The user's choice at the Blu-ray release catalogue site.
struct BluraySelection {
  // "auto", "manual" or "skip", exactly in lower case.
  std::string Mode;
  // Required for "manual", forbidden otherwise.
  std::string Release;

  // An absent selection stays absent. Otherwise a copy with Release trimmed; fails with
  // "invalid Blu-ray selection mode %q" for another mode, and with "blu-ray manual
  // selection requires a release; skip and Auto require no release" when Release does not
  // fit the mode.
  static Result<std::optional<BluraySelection>> Normalize(const std::optional<BluraySelection>& selection);
  friend bool operator==(const BluraySelection&, const BluraySelection&) = default;
};
STREV_JSON_DECLARE(BluraySelection);

// The HDR of the main video as far as the evidence goes (lower camel case keys).
struct HDRFacts {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  HDRFacts() = default;
  HDRFacts(const HDRFacts&);
  HDRFacts(HDRFacts&&) noexcept;
  HDRFacts& operator=(const HDRFacts&);
  HDRFacts& operator=(HDRFacts&&) noexcept;
  ~HDRFacts();

  std::vector<HDRFormat> Formats;          // omitted when empty
  std::string DolbyVisionProfile;          // omitted when empty
  std::vector<HDRFormat> FallbackFormats;  // omitted when empty
  HDREvidenceOrigin Origin;
  // "complete", "partial" or "missing".
  HDREvidenceStatus Status;
  // The fields the evidence was read from ("video.hdr_dv", "source_path", ...).
  std::vector<std::string> SourceFields;    // omitted when empty
  std::vector<std::string> Contradictions;  // omitted when empty
  friend bool operator==(const HDRFacts&, const HDRFacts&);
};
STREV_JSON_DECLARE(HDRFacts);

// Decoded video properties that decoded checks and comparison sources are matched on.
struct HDRDecodedSourceEvidence {
  std::string DolbyVisionProfile;  // omitted when empty
  int64_t VideoStreams = 0;
  int64_t VideoStreamOrdinal = 0;  // omitted when empty
  bool RawHEVC = false;
  std::string Codec;
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t BitDepth = 0;
  int64_t PixelAspectNumerator = 0;
  int64_t PixelAspectDenominator = 0;
  std::string Range;
  std::string Matrix;
  std::string Transfer;
  std::string Primaries;
  // The frame rate as a decimal fraction; both omitted when empty.
  std::string FrameRateNumerator;
  std::string FrameRateDenominator;
  friend bool operator==(const HDRDecodedSourceEvidence&, const HDRDecodedSourceEvidence&) = default;
};
STREV_JSON_DECLARE(HDRDecodedSourceEvidence);

struct HDRSourceEvidence {
  bool UniqueHEVC = false;
  bool HDR10Plus = false;
  bool DolbyVision = false;
  std::optional<HDRDecodedSourceEvidence> Decoded;  // omitted when absent
  friend bool operator==(const HDRSourceEvidence&, const HDRSourceEvidence&) = default;
};
STREV_JSON_DECLARE(HDRSourceEvidence);

// One analysable video of a release, offered to the user and bound by its identifier.
struct HDRAnalysisTarget {
  HDRSourceEvidence Evidence;
  // The HDR target id of the target's cleaned path and its playlist.
  std::string ID;
  // "Disc %d · %s" for a disc playlist, "Video %d" for a file.
  std::string Label;
  std::string Playlist;  // omitted when empty; empty for a file
  // "primary_hevc_angle_zero" for a disc playlist, "unique_hevc" for a file.
  std::string SelectionPolicy;
  bool Supported = false;
  std::string Reason;  // omitted when empty
  friend bool operator==(const HDRAnalysisTarget&, const HDRAnalysisTarget&) = default;
};
STREV_JSON_DECLARE(HDRAnalysisTarget);

// Errors that ask the user to choose or confirm playlists. Each is the payload of the error
// its New... function makes, so callers recognise it by kind (`err.As<...>()`) and read its
// fields.

// Cached playlists are missing from the disc: the user confirms a new scan.
struct BDMVRescanRequiredError {
  std::string SourcePath;
  std::vector<std::string> SelectedPlaylists;
  std::vector<std::string> CachedPlaylists;
  std::vector<std::string> MissingPlaylists;

  // "BDMV rescan confirmation required for playlist(s): a, b", or without the list when
  // none are missing.
  std::string Message() const;
  friend bool operator==(const BDMVRescanRequiredError&, const BDMVRescanRequiredError&) = default;
};
Error NewBDMVRescanRequiredError(BDMVRescanRequiredError details);

struct PlaylistSelectionRequiredError {
  std::string SourcePath;
  std::vector<PlaylistInfo> Candidates;

  // "Blu-ray playlist selection is required".
  std::string Message() const;
  friend bool operator==(const PlaylistSelectionRequiredError&, const PlaylistSelectionRequiredError&) = default;
};
Error NewPlaylistSelectionRequiredError(PlaylistSelectionRequiredError details);

struct InvalidPlaylistSelectionError {
  std::string SourcePath;
  std::string Playlist;
  std::string Reason;

  // "Blu-ray playlist selection is invalid: <trimmed reason>", or without the reason when it
  // is blank.
  std::string Message() const;
  friend bool operator==(const InvalidPlaylistSelectionError&, const InvalidPlaylistSelectionError&) = default;
};
Error NewInvalidPlaylistSelectionError(InvalidPlaylistSelectionError details);

}  // namespace strev::api
