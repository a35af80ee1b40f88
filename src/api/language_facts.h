// Language and media-track facts: the streams and languages the media analysis found, the
// normalised language picture, and the rules that decide per audio track whether it is the
// programme in its original language or a dub. Every tracker applies these rules, so they
// live here once. Languages are compared only through the language rules of languageutil,
// except in `ManualLanguages`, which keeps the user's entries as typed.
//
// Records are written in the fact JSON form (untagged: field names are the keys). Lists whose
// absence means something apart from emptiness (languages the user may have set to nothing,
// the lists `Clone` and `ManualLanguages` keep absent) are optional.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/constant.h"
#include "api/identity.h"
#include "api/named_types.h"
#include "api/naming_rules.h"
#include "api/package_facts.h"
#include "api/source_facts.h"
#include "json/fwd.h"

namespace strev::api {

STREV_API_CONSTANT(MediaTrackKind, MediaTrackKindAudio, "audio");
STREV_API_CONSTANT(MediaTrackKind, MediaTrackKindSubtitle, "subtitle");

// Empty: not decided.
STREV_API_CONSTANT(TrackAudioOrigin, TrackAudioOriginOriginal, "original");
STREV_API_CONSTANT(TrackAudioOrigin, TrackAudioOriginDubbed, "dubbed");

// "full": the whole programme is subtitled; "forced": only foreign-language parts.
STREV_API_CONSTANT(SubtitleCoverage, SubtitleCoverageFull, "full");
STREV_API_CONSTANT(SubtitleCoverage, SubtitleCoverageForced, "forced");

// One audio or subtitle track.
struct MediaTrackFacts {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  MediaTrackFacts() = default;
  MediaTrackFacts(const MediaTrackFacts&);
  MediaTrackFacts(MediaTrackFacts&&) noexcept;
  MediaTrackFacts& operator=(const MediaTrackFacts&);
  MediaTrackFacts& operator=(MediaTrackFacts&&) noexcept;
  ~MediaTrackFacts();

  std::string ID;
  MediaTrackKind Kind;
  std::string ResourceID;
  std::string DiscID;
  std::string PlaylistID;
  std::string ManifestFingerprint;
  std::string NativeID;
  int64_t Ordinal = 0;
  int64_t StreamOrder = 0;
  bool StreamOrderKnown = false;
  std::string Title;
  std::string Codec;
  std::string AudioLabel;
  std::string ChannelLayout;
  int64_t Channels = 0;
  int64_t SampleRate = 0;
  // As the media report states them.
  std::optional<std::vector<std::string>> DetectedLanguages;
  // In force, after corrections.
  std::optional<std::vector<std::string>> Languages;
  FactProvenance LanguageProvenance;
  // Set explicitly by a correction; empty when not set. Omitted when empty.
  TrackAudioOrigin AudioOrigin;
  FactProvenance AudioOriginProvenance;  // omitted when empty
  bool Default = false;
  bool DefaultKnown = false;
  bool Forced = false;
  // "programme" and "alternate_mix" are programme audio.
  AudioTrackRole Role;
  bool EmbeddedCompatibility = false;
  bool Commentary = false;
  int64_t BitrateBitsPerSecond = 0;
  bool Hidden = false;
  int64_t BitDepth = 0;        // omitted when empty
  bool ChannelsKnown = false;  // omitted when empty

  // Kind exactly "audio" and Role exactly "programme" or "alternate_mix".
  bool IsProgrammeAudio() const;
  friend bool operator==(const MediaTrackFacts&, const MediaTrackFacts&);
};
STREV_JSON_DECLARE(MediaTrackFacts);

// The normalised language picture of a release.
struct LanguageFacts {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  LanguageFacts() = default;
  LanguageFacts(const LanguageFacts&);
  LanguageFacts(LanguageFacts&&) noexcept;
  LanguageFacts& operator=(const LanguageFacts&);
  LanguageFacts& operator=(LanguageFacts&&) noexcept;
  ~LanguageFacts();

  bool AudioAbsent = false;
  std::optional<std::vector<std::string>> OriginalLanguages;
  bool OriginalLanguagesKnown = false;
  // The original language comes from a source that settles it.
  bool OriginalLanguageDefinitive = false;
  std::optional<std::vector<std::string>> ProgrammeLanguages;
  std::optional<std::vector<std::string>> SubtitleLanguages;
  // Languages with full (not forced-only) subtitles.
  std::optional<std::vector<std::string>> FullSubtitleLanguages;
  std::optional<std::vector<MediaTrackFacts>> Tracks;
  std::string PrimaryAudioTrackID;
  MetadataEvidenceStatus AudioStatus;
  // "contradictory" disables the dub and original-audio rules.
  MetadataEvidenceStatus ProgrammeStatus;
  MetadataEvidenceStatus SubtitleStatus;
  bool TrackCoverageComplete = false;

  // "original", "dubbed" or empty (not programme audio, or not decided). An explicit
  // AudioOrigin wins; otherwise a track whose languages are all original is "original", and
  // an English-only track of a non-English programme is "dubbed" when the original language
  // is settled or the same resource also carries the programme in its original,
  // non-English language.
  TrackAudioOrigin ProgrammeAudioOrigin(const MediaTrackFacts& track) const;
  // True when some programme audio track has no origin; without programme audio tracks,
  // true when there are programme languages.
  bool HasUnresolvedProgrammeAudioOrigin() const;
  // The programme languages contain English, the evidence is not contradictory, and some
  // English track is "dubbed".
  bool HasEnglishDub() const;
  // There are programme languages, the evidence is not contradictory, and some track is
  // "original".
  bool HasOriginalAudio() const;
  // HasOriginalAudio, and some "original" track has only English languages (at least one).
  bool HasEnglishOriginalAudio() const;
  // A deep copy; absent lists stay absent and empty ones empty.
  LanguageFacts Clone() const { return *this; }
  friend bool operator==(const LanguageFacts&, const LanguageFacts&);
};
STREV_JSON_DECLARE(LanguageFacts);

struct SubtitleLanguageCoverage {
  std::string Language;
  SubtitleCoverage Coverage;
  friend bool operator==(const SubtitleLanguageCoverage&, const SubtitleLanguageCoverage&) = default;
};
STREV_JSON_DECLARE(SubtitleLanguageCoverage);

// The languages the user set by hand; each list is absent when the user set none.
struct ManualLanguageFacts {
  std::optional<std::vector<std::string>> Audio;
  std::optional<std::vector<std::string>> Subtitles;
  std::optional<std::vector<std::string>> HardcodedSubtitles;
  friend bool operator==(const ManualLanguageFacts&, const ManualLanguageFacts&) = default;
};
STREV_JSON_DECLARE(ManualLanguageFacts);

// Stream, language, HDR, edition and distributor facts of a prepared release.
struct MediaFacts {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  MediaFacts() = default;
  MediaFacts(const MediaFacts&);
  MediaFacts(MediaFacts&&) noexcept;
  MediaFacts& operator=(const MediaFacts&);
  MediaFacts& operator=(MediaFacts&&) noexcept;
  ~MediaFacts();

  api::MediaFileFacts MediaFileFacts;
  bool AudioAbsent = false;
  api::LanguageFacts LanguageFacts;
  std::optional<std::vector<std::string>> AudioLanguages;
  std::optional<std::vector<std::string>> SubtitleLanguages;
  std::vector<std::string> TrackAudioLanguages;
  std::vector<std::string> TrackSubtitleLanguages;
  std::vector<MediaTrackFacts> Tracks;
  std::string PrimaryAudioTrackID;
  bool TrackCoverageComplete = false;
  FactProvenance AudioLanguagesProvenance;
  FactProvenance SubtitleLanguagesProvenance;
  bool HardcodedSubs = false;
  std::optional<std::vector<std::string>> HardcodedSubtitleLanguages;
  std::vector<SubtitleLanguageCoverage> HardcodedSubtitleCoverage;  // omitted when empty
  FactProvenance HardcodedSubsProvenance;
  FactProvenance HardcodedSubtitleLanguagesProvenance;
  std::string OriginalLanguage;
  FactProvenance OriginalLanguageProvenance;
  FactProvenance DistributorProvenance;
  std::string Container;
  std::string Audio;
  std::string Channels;
  bool Commentary = false;
  std::string ThreeD;
  std::string Source;
  // Release type ("ENCODE", ...), compared without regard to case.
  std::string Type;
  std::string UHD;
  std::string HDR;
  api::HDRFacts HDRFacts;
  std::string Distributor;
  std::string Region;
  std::string VideoCodec;
  std::string VideoEncoder;
  std::string VideoEncode;
  bool HasEncodeSettings = false;
  std::string BitDepth;
  std::vector<ReleaseFeature> ReleaseFeatures;  // omitted when empty
  std::vector<EditionDisplayPart> EditionDisplay;
  std::string EditionSet;
  std::string Cut;
  std::string Presentation;
  std::string Edition;
  std::string Repack;
  bool WebDV = false;
  int64_t StreamOptimized = 0;
  std::string Service;
  std::string ServiceLongName;
  std::string DudivEdodUniqueID;
  bool Anime = false;
  bool AnimeKnown = false;
  std::vector<std::string> TitleLanguages;  // omitted when empty

  // The languages the user set: the languages of tracks whose languages are manual (each
  // text once, by kind), replaced by the whole audio or subtitle list when that list is
  // manual; and, when the burnt-in languages are manual, each with the suffix of every
  // coverage entry of exactly that text (" (Full)", " (Forced)"). Texts are compared exactly.
  ManualLanguageFacts ManualLanguages() const;
  friend bool operator==(const MediaFacts&, const MediaFacts&);
};
STREV_JSON_DECLARE(MediaFacts);

// The metadata in force after corrections; provenances are "automatic" unless the user set
// the value.
struct EffectiveMetadata {
  std::string Title;
  std::string AlternateTitle;
  std::string OriginalTitle;
  int64_t Year = 0;
  std::vector<std::string> Genres;
  std::string OriginalLanguage;
  std::string Distributor;
  FactProvenance TitleProvenance;
  FactProvenance AlternateTitleProvenance;
  FactProvenance OriginalTitleProvenance;
  FactProvenance YearProvenance;
  FactProvenance GenresProvenance;
  FactProvenance OriginalLanguageProvenance;
  FactProvenance DistributorProvenance;

  // preferMetadataString of Title.
  std::string PreferredTitle(std::string_view candidate) const;
  friend bool operator==(const EffectiveMetadata&, const EffectiveMetadata&) = default;
};
STREV_JSON_DECLARE(EffectiveMetadata);

// A value the user set (manual provenance) stands as stored, even when empty; otherwise the
// trimmed candidate when it is not empty, else the trimmed value.
std::string preferMetadataString(std::string_view value, const FactProvenance& provenance,
                                 std::string_view candidate);

}  // namespace strev::api
