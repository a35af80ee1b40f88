// Package and media-file facts: the files of an upload (archives, samples, stray
// executables, nested folders, the spread of seasons and episodes) and the technical and
// language facts of each media file, as tracker rules judge them; with the derivations that
// the tracker validation subject runs to fill them.
//
// JSON keys are the field names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/named_types.h"
#include "api/source_facts.h"
#include "json/fwd.h"

namespace strev::api {

struct SourceScopedMetadata;

STREV_API_CONSTANT(PackageFileKind, PackageFileKindArchive, "archive");
STREV_API_CONSTANT(PackageFileKind, PackageFileKindExternalSubtitle, "external_subtitle");
STREV_API_CONSTANT(PackageFileKind, PackageFileKindSample, "sample");
STREV_API_CONSTANT(PackageFileKind, PackageFileKindProof, "proof");
STREV_API_CONSTANT(PackageFileKind, PackageFileKindNFO, "nfo");
STREV_API_CONSTANT(PackageFileKind, PackageFileKindChecksum, "checksum");
STREV_API_CONSTANT(PackageFileKind, PackageFileKindImage, "image");
STREV_API_CONSTANT(PackageFileKind, PackageFileKindText, "text");
STREV_API_CONSTANT(PackageFileKind, PackageFileKindExecutable, "executable");
STREV_API_CONSTANT(PackageFileKind, PackageFileKindMedia, "media");
STREV_API_CONSTANT(PackageFileKind, PackageFileKindOther, "other");

// The rate control of a video encode as read from the encoder settings; empty when unknown.
STREV_API_CONSTANT(VideoRateControl, VideoRateControlCRF, "crf");
STREV_API_CONSTANT(VideoRateControl, VideoRateControlCQP, "cqp");
STREV_API_CONSTANT(VideoRateControl, VideoRateControlABR, "abr");
STREV_API_CONSTANT(VideoRateControl, VideoRateControlCBR, "cbr");
STREV_API_CONSTANT(VideoRateControl, VideoRateControlTwoPassVBR, "two_pass_vbr");
STREV_API_CONSTANT(VideoRateControl, VideoRateControlMultiPassVBR, "multi_pass_vbr");

struct PackageFacts {
  // The inventory's status when it has one; else "partial" when files were seen,
  // "unavailable" when none.
  MetadataEvidenceStatus Status;
  // The inventory's scope when the inventory has a status, else empty.
  SubmissionContentScope Scope;
  int64_t KnownFileCount = 0;
  int64_t MediaFileCount = 0;
  int64_t ArchiveFileCount = 0;
  int64_t ExternalSubtitleFileCount = 0;
  // Files outside the source path.
  int64_t ExternalFileCount = 0;
  // Files in a subfolder.
  int64_t NestedFileCount = 0;
  // Distinct lower-case extensions with the dot, sorted.
  std::vector<std::string> Extensions;
  // Ascending.
  std::vector<int64_t> DetectedSeasons;
  // Per detected season (ascending), its distinct episodes (ascending).
  std::vector<SeasonEpisodeFacts> DetectedEpisodes;
  // Distinct kinds of extra files (all kinds but "media", "archive", "external_subtitle"),
  // sorted.
  std::vector<PackageFileKind> ExtraKinds;
  // Exactly one file, inside a source folder, and the inventory's scope is not
  // "single_file".
  bool SingleFileFolder = false;
  friend bool operator==(const PackageFacts&, const PackageFacts&) = default;
};
STREV_JSON_DECLARE(PackageFacts);

struct MediaFileFact {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  MediaFileFact() = default;
  MediaFileFact(const MediaFileFact&);
  MediaFileFact(MediaFileFact&&) noexcept;
  MediaFileFact& operator=(const MediaFileFact&);
  MediaFileFact& operator=(MediaFileFact&&) noexcept;
  ~MediaFileFact();

  VideoRateControl RateControl;
  std::string ResourceID;
  bool HasEncodeSettings = false;
  // Whether encoder settings were established one way or the other.
  bool EncodeSettingsKnown = false;
  std::string VideoEncoder;
  api::HDRFacts HDRFacts;
  MetadataEvidenceStatus AudioStatus;
  MetadataEvidenceStatus SubtitleStatus;
  // Base name of the file.
  std::string FileName;
  // The main media file.
  bool Primary = false;
  std::string Container;
  std::string Source;
  std::string Resolution;
  std::string VideoCodec;
  std::string VideoEncode;
  std::string BitDepth;
  int64_t VideoTrackCount = 0;
  std::vector<std::string> AudioLanguages;
  std::vector<std::string> SubtitleLanguages;
  friend bool operator==(const MediaFileFact&, const MediaFileFact&);
};
STREV_JSON_DECLARE(MediaFileFact);

struct MediaFileFacts {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  MediaFileFacts() = default;
  MediaFileFacts(const MediaFileFacts&);
  MediaFileFacts(MediaFileFacts&&) noexcept;
  MediaFileFacts& operator=(const MediaFileFacts&);
  MediaFileFacts& operator=(MediaFileFacts&&) noexcept;
  ~MediaFileFacts();

  MetadataEvidenceStatus Status;
  MetadataEvidenceStatus TechnicalStatus;
  MetadataEvidenceStatus LanguageStatus;
  // Number of media files the package should have.
  int64_t ExpectedFileCount = 0;
  std::string OriginalLanguage;
  std::vector<MediaFileFact> Files;

  // A copy that shares nothing with this value.
  MediaFileFacts Clone() const { return *this; }
  friend bool operator==(const MediaFileFacts&, const MediaFileFacts&);
};
STREV_JSON_DECLARE(MediaFileFacts);

// The season in a path's base name: the first match of the season token (an "S" with two or
// four digits, at the start or after a character that is neither letter nor digit, followed
// by "E", by "S" and a digit, by a character that is neither letter nor digit, or by the
// end; any letter case). Absent when there is none.
std::optional<int64_t> DetectedFileSeason(std::string_view path);

// Start-up tables: lower-case extensions with the leading dot; lookups lower-case first.
bool isValidationVideoExtension(std::string_view extension);
bool isValidationArchiveExtension(std::string_view extension);
bool isValidationSubtitleExtension(std::string_view extension);
// ".r" and two or three digits (volumes of a split RAR archive), any letter case.
bool matchesArchivePartPattern(std::string_view extension);
// Every episode number of the episode token ("E" and one to four digits, any letter case),
// non-overlapping, left to right.
std::vector<int64_t> episodeTokenNumbers(std::string_view text);

// The lower-case extension of a path: from the last "." after the last "/" or "\"; empty
// when there is none.
std::string validationPathExtension(std::string_view path);
// True when the extension is a video extension.
bool validationPackageFileIsMedia(std::string_view extension);
// The kind of a file from its cleaned path, lower-case extension and whether that is a video
// extension; the first rule that applies wins.
PackageFileKind validationPackageFileKind(std::string_view cleaned_path, std::string_view extension, bool is_video);

// The package facts of a file list over a source path (either may be empty). The inventory
// status and scope are those of the package inventory when it was taken, else empty.
PackageFacts deriveValidationPackageFacts(std::string_view source_path, const std::vector<std::string>& files,
                                          const MetadataEvidenceStatus& inventory_status,
                                          const SubmissionContentScope& inventory_scope);

// What the media-file facts are derived from, as the upload subject carries it.
struct ValidationMediaFileInput {
  // The per-file facts the media-facts module resolved; used as they are when not empty.
  MediaFileFacts Resolved;
  std::string VideoPath;
  std::vector<std::string> FileList;
  std::string Container;
  std::string Source;
  std::string Resolution;
  std::string VideoCodec;
  std::string VideoEncode;
  std::string BitDepth;
  std::vector<std::string> AudioLanguages;
  std::vector<std::string> SubtitleLanguages;
  // validationOriginalLanguage of the provider metadata.
  std::string OriginalLanguage;
  std::string VideoEncoder;
  HDRFacts HDR;
  bool HasEncodeSettings = false;
  // The assessment of encoder settings ("present", "missing", "not_applicable").
  EncodeSettingsStatus EncodeSettings;
};

// The resolved per-file facts when there are any; otherwise at most one primary fact
// synthesised from the subject's own facts, with "partial" statuses for what is present
// and "unavailable" for the rest.
MediaFileFacts deriveValidationMediaFileFacts(const ValidationMediaFileInput& input, int64_t media_file_count);

// The first non-blank of TMDB's, TheTVDB's and IMDb's original language and TVmaze's
// language, trimmed; empty when none.
std::string validationOriginalLanguage(const SourceScopedMetadata& metadata);

}  // namespace strev::api
