#include "api/language_facts.h"

#include <algorithm>

#include "base/strings.h"
#include "json/record.h"
#include "languageutil/languageutil.h"
#include "api/internal/lists.h"

namespace strev::api {

STREV_JSON_RECORD(MediaTrackFacts,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Kind, "Kind"),
                  STREV_JSON_FIELD(ResourceID, "ResourceID"),
                  STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(PlaylistID, "PlaylistID"),
                  STREV_JSON_FIELD(ManifestFingerprint, "ManifestFingerprint"),
                  STREV_JSON_FIELD(NativeID, "NativeID"),
                  STREV_JSON_FIELD(Ordinal, "Ordinal"),
                  STREV_JSON_FIELD(StreamOrder, "StreamOrder"),
                  STREV_JSON_FIELD(StreamOrderKnown, "StreamOrderKnown"),
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(Codec, "Codec"),
                  STREV_JSON_FIELD(AudioLabel, "AudioLabel"),
                  STREV_JSON_FIELD(ChannelLayout, "ChannelLayout"),
                  STREV_JSON_FIELD(Channels, "Channels"),
                  STREV_JSON_FIELD(SampleRate, "SampleRate"),
                  STREV_JSON_FIELD(DetectedLanguages, "DetectedLanguages"),
                  STREV_JSON_FIELD(Languages, "Languages"),
                  STREV_JSON_FIELD(LanguageProvenance, "LanguageProvenance"),
                  STREV_JSON_FIELD(AudioOrigin, "AudioOrigin", json::kOmitEmpty),
                  STREV_JSON_FIELD(AudioOriginProvenance, "AudioOriginProvenance", json::kOmitEmpty),
                  STREV_JSON_FIELD(Default, "Default"),
                  STREV_JSON_FIELD(DefaultKnown, "DefaultKnown"),
                  STREV_JSON_FIELD(Forced, "Forced"),
                  STREV_JSON_FIELD(Role, "Role"),
                  STREV_JSON_FIELD(EmbeddedCompatibility, "EmbeddedCompatibility"),
                  STREV_JSON_FIELD(Commentary, "Commentary"),
                  STREV_JSON_FIELD(BitrateBitsPerSecond, "BitrateBitsPerSecond"),
                  STREV_JSON_FIELD(Hidden, "Hidden"),
                  STREV_JSON_FIELD(BitDepth, "BitDepth", json::kOmitEmpty),
                  STREV_JSON_FIELD(ChannelsKnown, "ChannelsKnown", json::kOmitEmpty))

STREV_JSON_RECORD(LanguageFacts,
                  STREV_JSON_FIELD(AudioAbsent, "AudioAbsent"),
                  STREV_JSON_FIELD(OriginalLanguages, "OriginalLanguages"),
                  STREV_JSON_FIELD(OriginalLanguagesKnown, "OriginalLanguagesKnown"),
                  STREV_JSON_FIELD(OriginalLanguageDefinitive, "OriginalLanguageDefinitive"),
                  STREV_JSON_FIELD(ProgrammeLanguages, "ProgrammeLanguages"),
                  STREV_JSON_FIELD(SubtitleLanguages, "SubtitleLanguages"),
                  STREV_JSON_FIELD(FullSubtitleLanguages, "FullSubtitleLanguages"),
                  STREV_JSON_FIELD(Tracks, "Tracks"),
                  STREV_JSON_FIELD(PrimaryAudioTrackID, "PrimaryAudioTrackID"),
                  STREV_JSON_FIELD(AudioStatus, "AudioStatus"),
                  STREV_JSON_FIELD(ProgrammeStatus, "ProgrammeStatus"),
                  STREV_JSON_FIELD(SubtitleStatus, "SubtitleStatus"),
                  STREV_JSON_FIELD(TrackCoverageComplete, "TrackCoverageComplete"))

STREV_JSON_RECORD(SubtitleLanguageCoverage,
                  STREV_JSON_FIELD(Language, "Language"),
                  STREV_JSON_FIELD(Coverage, "Coverage"))

STREV_JSON_RECORD(ManualLanguageFacts,
                  STREV_JSON_FIELD(Audio, "Audio"),
                  STREV_JSON_FIELD(Subtitles, "Subtitles"),
                  STREV_JSON_FIELD(HardcodedSubtitles, "HardcodedSubtitles"))

STREV_JSON_RECORD(MediaFacts,
                  STREV_JSON_FIELD(MediaFileFacts, "MediaFileFacts"),
                  STREV_JSON_FIELD(AudioAbsent, "AudioAbsent"),
                  STREV_JSON_FIELD(LanguageFacts, "LanguageFacts"),
                  STREV_JSON_FIELD(AudioLanguages, "AudioLanguages"),
                  STREV_JSON_FIELD(SubtitleLanguages, "SubtitleLanguages"),
                  STREV_JSON_FIELD(TrackAudioLanguages, "TrackAudioLanguages"),
                  STREV_JSON_FIELD(TrackSubtitleLanguages, "TrackSubtitleLanguages"),
                  STREV_JSON_FIELD(Tracks, "Tracks"),
                  STREV_JSON_FIELD(PrimaryAudioTrackID, "PrimaryAudioTrackID"),
                  STREV_JSON_FIELD(TrackCoverageComplete, "TrackCoverageComplete"),
                  STREV_JSON_FIELD(AudioLanguagesProvenance, "AudioLanguagesProvenance"),
                  STREV_JSON_FIELD(SubtitleLanguagesProvenance, "SubtitleLanguagesProvenance"),
                  STREV_JSON_FIELD(HardcodedSubs, "HardcodedSubs"),
                  STREV_JSON_FIELD(HardcodedSubtitleLanguages, "HardcodedSubtitleLanguages"),
                  STREV_JSON_FIELD(HardcodedSubtitleCoverage, "HardcodedSubtitleCoverage", json::kOmitEmpty),
                  STREV_JSON_FIELD(HardcodedSubsProvenance, "HardcodedSubsProvenance"),
                  STREV_JSON_FIELD(HardcodedSubtitleLanguagesProvenance, "HardcodedSubtitleLanguagesProvenance"),
                  STREV_JSON_FIELD(OriginalLanguage, "OriginalLanguage"),
                  STREV_JSON_FIELD(OriginalLanguageProvenance, "OriginalLanguageProvenance"),
                  STREV_JSON_FIELD(DistributorProvenance, "DistributorProvenance"),
                  STREV_JSON_FIELD(Container, "Container"),
                  STREV_JSON_FIELD(Audio, "Audio"),
                  STREV_JSON_FIELD(Channels, "Channels"),
                  STREV_JSON_FIELD(Commentary, "Commentary"),
                  STREV_JSON_FIELD(ThreeD, "ThreeD"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(UHD, "UHD"),
                  STREV_JSON_FIELD(HDR, "HDR"),
                  STREV_JSON_FIELD(HDRFacts, "HDRFacts"),
                  STREV_JSON_FIELD(Distributor, "Distributor"),
                  STREV_JSON_FIELD(Region, "Region"),
                  STREV_JSON_FIELD(VideoCodec, "VideoCodec"),
                  STREV_JSON_FIELD(VideoEncoder, "VideoEncoder"),
                  STREV_JSON_FIELD(VideoEncode, "VideoEncode"),
                  STREV_JSON_FIELD(HasEncodeSettings, "HasEncodeSettings"),
                  STREV_JSON_FIELD(BitDepth, "BitDepth"),
                  STREV_JSON_FIELD(ReleaseFeatures, "ReleaseFeatures", json::kOmitEmpty),
                  STREV_JSON_FIELD(EditionDisplay, "EditionDisplay"),
                  STREV_JSON_FIELD(EditionSet, "EditionSet"),
                  STREV_JSON_FIELD(Cut, "Cut"),
                  STREV_JSON_FIELD(Presentation, "Presentation"),
                  STREV_JSON_FIELD(Edition, "Edition"),
                  STREV_JSON_FIELD(Repack, "Repack"),
                  STREV_JSON_FIELD(WebDV, "WebDV"),
                  STREV_JSON_FIELD(StreamOptimized, "StreamOptimized"),
                  STREV_JSON_FIELD(Service, "Service"),
                  STREV_JSON_FIELD(ServiceLongName, "ServiceLongName"),
                  STREV_JSON_FIELD(DudivEdodUniqueID, "DudivEdodUniqueID"),
                  STREV_JSON_FIELD(Anime, "Anime"),
                  STREV_JSON_FIELD(AnimeKnown, "AnimeKnown"),
                  STREV_JSON_FIELD(TitleLanguages, "TitleLanguages", json::kOmitEmpty))

STREV_JSON_RECORD(EffectiveMetadata,
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(AlternateTitle, "AlternateTitle"),
                  STREV_JSON_FIELD(OriginalTitle, "OriginalTitle"),
                  STREV_JSON_FIELD(Year, "Year"),
                  STREV_JSON_FIELD(Genres, "Genres"),
                  STREV_JSON_FIELD(OriginalLanguage, "OriginalLanguage"),
                  STREV_JSON_FIELD(Distributor, "Distributor"),
                  STREV_JSON_FIELD(TitleProvenance, "TitleProvenance"),
                  STREV_JSON_FIELD(AlternateTitleProvenance, "AlternateTitleProvenance"),
                  STREV_JSON_FIELD(OriginalTitleProvenance, "OriginalTitleProvenance"),
                  STREV_JSON_FIELD(YearProvenance, "YearProvenance"),
                  STREV_JSON_FIELD(GenresProvenance, "GenresProvenance"),
                  STREV_JSON_FIELD(OriginalLanguageProvenance, "OriginalLanguageProvenance"),
                  STREV_JSON_FIELD(DistributorProvenance, "DistributorProvenance"))

namespace {

// The language name the rules compare against.
constexpr std::string_view kEnglish = "English";


bool ContainsEnglish(const std::optional<std::vector<std::string>>& list) {
  return languageutil::ContainsLanguage(internal::Items(list), kEnglish);
}

// At least one language, and every one of them is among `within`.
bool AllLanguagesWithin(const std::optional<std::vector<std::string>>& languages,
                        const std::optional<std::vector<std::string>>& within) {
  const std::vector<std::string>& items = internal::Items(languages);
  if (items.empty()) return false;
  return std::all_of(items.begin(), items.end(), [&](const std::string& language) {
    return languageutil::ContainsLanguage(internal::Items(within), language);
  });
}

bool Contradictory(const MetadataEvidenceStatus& status) { return status == "contradictory"; }

}  // namespace

bool MediaTrackFacts::IsProgrammeAudio() const {
  return Kind == MediaTrackKindAudio && (Role == "programme" || Role == "alternate_mix");
}

TrackAudioOrigin LanguageFacts::ProgrammeAudioOrigin(const MediaTrackFacts& track) const {
  if (!track.IsProgrammeAudio()) return TrackAudioOrigin();
  if (!track.AudioOrigin.empty()) {
    if (track.AudioOrigin == TrackAudioOriginOriginal || track.AudioOrigin == TrackAudioOriginDubbed) {
      return track.AudioOrigin;
    }
    return TrackAudioOrigin();
  }
  if (!OriginalLanguagesKnown) return TrackAudioOrigin();
  if (AllLanguagesWithin(track.Languages, OriginalLanguages)) return TrackAudioOriginOriginal;

  const std::vector<std::string>& originals = internal::Items(OriginalLanguages);
  if (originals.empty() || ContainsEnglish(OriginalLanguages) ||
      std::any_of(originals.begin(), originals.end(),
                  [](const std::string& language) { return languageutil::SameLanguage(language, "ZXX"); }) ||
      Contradictory(ProgrammeStatus) || !ContainsEnglish(ProgrammeLanguages)) {
    return TrackAudioOrigin();
  }
  const std::vector<std::string>& languages = internal::Items(track.Languages);
  if (languages.size() != 1 || !languageutil::SameLanguage(languages.front(), kEnglish)) return TrackAudioOrigin();
  if (OriginalLanguageDefinitive) return TrackAudioOriginDubbed;

  for (const MediaTrackFacts& companion : internal::Items(Tracks)) {
    if (companion.ResourceID != track.ResourceID || !companion.IsProgrammeAudio()) continue;
    const bool original =
        companion.AudioOrigin == TrackAudioOriginOriginal ||
        (companion.AudioOrigin.empty() && AllLanguagesWithin(companion.Languages, OriginalLanguages));
    if (!original) continue;
    const std::vector<std::string>& companion_languages = internal::Items(companion.Languages);
    const bool foreign = std::any_of(companion_languages.begin(), companion_languages.end(),
                                     [](const std::string& language) {
                                       if (!languageutil::IsIdentifiedLanguage(language)) return false;
                                       const std::string code = languageutil::NormalizeLanguageCode(language);
                                       return code != "en" && code != "zxx";
                                     });
    if (foreign) return TrackAudioOriginDubbed;
  }
  return TrackAudioOrigin();
}

bool LanguageFacts::HasUnresolvedProgrammeAudioOrigin() const {
  bool any_programme = false;
  for (const MediaTrackFacts& track : internal::Items(Tracks)) {
    if (!track.IsProgrammeAudio()) continue;
    any_programme = true;
    if (ProgrammeAudioOrigin(track).empty()) return true;
  }
  if (!any_programme) return !internal::Items(ProgrammeLanguages).empty();
  return false;
}

bool LanguageFacts::HasEnglishDub() const {
  if (!ContainsEnglish(ProgrammeLanguages) || Contradictory(ProgrammeStatus)) return false;
  for (const MediaTrackFacts& track : internal::Items(Tracks)) {
    if (ProgrammeAudioOrigin(track) == TrackAudioOriginDubbed && ContainsEnglish(track.Languages)) return true;
  }
  return false;
}

bool LanguageFacts::HasOriginalAudio() const {
  if (internal::Items(ProgrammeLanguages).empty() || Contradictory(ProgrammeStatus)) return false;
  for (const MediaTrackFacts& track : internal::Items(Tracks)) {
    if (ProgrammeAudioOrigin(track) == TrackAudioOriginOriginal) return true;
  }
  return false;
}

bool LanguageFacts::HasEnglishOriginalAudio() const {
  if (!HasOriginalAudio()) return false;
  for (const MediaTrackFacts& track : internal::Items(Tracks)) {
    if (ProgrammeAudioOrigin(track) != TrackAudioOriginOriginal) continue;
    const std::vector<std::string>& languages = internal::Items(track.Languages);
    if (languages.empty()) continue;
    if (std::all_of(languages.begin(), languages.end(),
                    [](const std::string& language) { return languageutil::SameLanguage(language, kEnglish); })) {
      return true;
    }
  }
  return false;
}

ManualLanguageFacts MediaFacts::ManualLanguages() const {
  // The user's own entries: "English" and "English (Forced)" are two entries, so lists and
  // coverage are matched by exact text here, not by language.
  ManualLanguageFacts manual;
  auto add_once = [](std::optional<std::vector<std::string>>& list, const std::string& language) {
    if (!list) list.emplace();
    if (std::find(list->begin(), list->end(), language) == list->end()) list->push_back(language);
  };
  for (const MediaTrackFacts& track : Tracks) {
    if (!IsManual(track.LanguageProvenance)) continue;
    for (const std::string& language : internal::Items(track.Languages)) {
      if (track.Kind == MediaTrackKindAudio) {
        add_once(manual.Audio, language);
      } else if (track.Kind == MediaTrackKindSubtitle) {
        add_once(manual.Subtitles, language);
      }
    }
  }
  if (IsManual(AudioLanguagesProvenance)) manual.Audio = AudioLanguages;
  if (IsManual(SubtitleLanguagesProvenance)) manual.Subtitles = SubtitleLanguages;
  if (IsManual(HardcodedSubtitleLanguagesProvenance)) {
    for (const std::string& language : internal::Items(HardcodedSubtitleLanguages)) {
      if (!manual.HardcodedSubtitles) manual.HardcodedSubtitles.emplace();
      bool matched = false;
      for (const SubtitleLanguageCoverage& coverage : HardcodedSubtitleCoverage) {
        if (coverage.Language != language) continue;
        matched = true;
        if (coverage.Coverage == SubtitleCoverageFull) {
          manual.HardcodedSubtitles->push_back(language + " (Full)");
        } else if (coverage.Coverage == SubtitleCoverageForced) {
          manual.HardcodedSubtitles->push_back(language + " (Forced)");
        } else {
          manual.HardcodedSubtitles->push_back(language);
        }
      }
      if (!matched) manual.HardcodedSubtitles->push_back(language);
    }
  }
  return manual;
}

std::string preferMetadataString(std::string_view value, const FactProvenance& provenance,
                                 std::string_view candidate) {
  if (IsManual(provenance)) return std::string(value);
  const std::string_view trimmed = TrimSpace(candidate);
  if (!trimmed.empty()) return std::string(trimmed);
  return std::string(TrimSpace(value));
}

std::string EffectiveMetadata::PreferredTitle(std::string_view candidate) const {
  return preferMetadataString(Title, TitleProvenance, candidate);
}

}  // namespace strev::api

namespace strev::api {

MediaFacts::MediaFacts(const MediaFacts&) = default;
MediaFacts::MediaFacts(MediaFacts&&) noexcept = default;
MediaFacts& MediaFacts::operator=(const MediaFacts&) = default;
MediaFacts& MediaFacts::operator=(MediaFacts&&) noexcept = default;
MediaFacts::~MediaFacts() = default;
bool operator==(const MediaFacts&, const MediaFacts&) = default;

MediaTrackFacts::MediaTrackFacts(const MediaTrackFacts&) = default;
MediaTrackFacts::MediaTrackFacts(MediaTrackFacts&&) noexcept = default;
MediaTrackFacts& MediaTrackFacts::operator=(const MediaTrackFacts&) = default;
MediaTrackFacts& MediaTrackFacts::operator=(MediaTrackFacts&&) noexcept = default;
MediaTrackFacts::~MediaTrackFacts() = default;
bool operator==(const MediaTrackFacts&, const MediaTrackFacts&) = default;

LanguageFacts::LanguageFacts(const LanguageFacts&) = default;
LanguageFacts::LanguageFacts(LanguageFacts&&) noexcept = default;
LanguageFacts& LanguageFacts::operator=(const LanguageFacts&) = default;
LanguageFacts& LanguageFacts::operator=(LanguageFacts&&) noexcept = default;
LanguageFacts::~LanguageFacts() = default;
bool operator==(const LanguageFacts&, const LanguageFacts&) = default;

}  // namespace strev::api
