#include "api/language_facts.h"

#include <gtest/gtest.h>

#include "api/fingerprint.h"
#include "json/codec.h"

namespace strev::api {
namespace language_facts_test {

using Languages = std::optional<std::vector<std::string>>;

MediaTrackFacts Track(std::string id, Languages languages, std::string resource = "file1",
                      std::string role = "programme") {
  MediaTrackFacts track;
  track.ID = std::move(id);
  track.Kind = MediaTrackKindAudio;
  track.ResourceID = std::move(resource);
  track.Role = AudioTrackRole(role);
  track.Languages = std::move(languages);
  return track;
}

// A French film with English in its programme languages.
LanguageFacts FrenchFilm(std::vector<MediaTrackFacts> tracks) {
  LanguageFacts facts;
  facts.OriginalLanguages = std::vector<std::string>{"fr"};
  facts.OriginalLanguagesKnown = true;
  facts.ProgrammeLanguages = std::vector<std::string>{"French", "English"};
  facts.ProgrammeStatus = MetadataEvidenceStatus("complete");
  facts.Tracks = std::move(tracks);
  return facts;
}

TEST(LanguageFactsTest, FrenchFilmWithEnglishDub) {
  LanguageFacts facts = FrenchFilm({Track("fr", Languages({"fre"})), Track("en", Languages({"eng"}))});
  EXPECT_EQ(facts.ProgrammeAudioOrigin((*facts.Tracks)[0]), TrackAudioOriginOriginal);
  EXPECT_EQ(facts.ProgrammeAudioOrigin((*facts.Tracks)[1]), TrackAudioOriginDubbed);
  EXPECT_TRUE(facts.HasEnglishDub());
  EXPECT_TRUE(facts.HasOriginalAudio());
  EXPECT_FALSE(facts.HasEnglishOriginalAudio());
  EXPECT_FALSE(facts.HasUnresolvedProgrammeAudioOrigin());

  // Without English among the programme languages there is no English dub.
  facts.ProgrammeLanguages = std::vector<std::string>{"French"};
  EXPECT_TRUE(facts.ProgrammeAudioOrigin((*facts.Tracks)[1]).empty());
  EXPECT_FALSE(facts.HasEnglishDub());
}

TEST(LanguageFactsTest, EnglishAloneIsUnresolvedUnlessDefinitive) {
  LanguageFacts facts = FrenchFilm({Track("en", Languages({"English"}))});
  EXPECT_TRUE(facts.ProgrammeAudioOrigin((*facts.Tracks)[0]).empty());
  EXPECT_TRUE(facts.HasUnresolvedProgrammeAudioOrigin());
  facts.OriginalLanguageDefinitive = true;
  EXPECT_EQ(facts.ProgrammeAudioOrigin((*facts.Tracks)[0]), TrackAudioOriginDubbed);
  EXPECT_FALSE(facts.HasUnresolvedProgrammeAudioOrigin());
}

TEST(LanguageFactsTest, CompanionMustBeOnTheSameResourceAndForeign) {
  struct Case {
    std::string name;
    MediaTrackFacts companion;
    bool dubbed;
  };
  MediaTrackFacts explicit_original = Track("x", Languages({"French"}));
  explicit_original.AudioOrigin = TrackAudioOriginOriginal;
  MediaTrackFacts explicit_dubbed = Track("x", Languages({"French"}));
  explicit_dubbed.AudioOrigin = TrackAudioOriginDubbed;
  // Companions the user marked original, so that only their languages decide.
  MediaTrackFacts undetermined = Track("x", Languages({"und"}));
  undetermined.AudioOrigin = TrackAudioOriginOriginal;
  MediaTrackFacts silent = Track("x", Languages({"zxx"}));
  silent.AudioOrigin = TrackAudioOriginOriginal;
  MediaTrackFacts subtitle = Track("x", Languages({"French"}));
  subtitle.Kind = MediaTrackKindSubtitle;
  const std::vector<Case> cases = {
      {"french on the same file", Track("x", Languages({"fr"})), true},
      {"french on another file", Track("x", Languages({"fr"}), "file2"), false},
      {"commentary role", Track("x", Languages({"fr"}), "file1", "commentary"), false},
      {"alternate mix counts", Track("x", Languages({"fr"}), "file1", "alternate_mix"), true},
      {"unidentified language", undetermined, false},
      {"no linguistic content", silent, false},
      {"no languages", Track("x", std::nullopt), false},
      {"explicit original", explicit_original, true},
      {"explicit dub", explicit_dubbed, false},
      {"subtitle track", subtitle, false},
  };
  for (const auto& c : cases) {
    LanguageFacts facts = FrenchFilm({Track("en", Languages({"eng"})), c.companion});
    EXPECT_EQ(facts.ProgrammeAudioOrigin((*facts.Tracks)[0]) == TrackAudioOriginDubbed, c.dubbed) << c.name;
  }
}

TEST(LanguageFactsTest, EnglishFilmNeverDubbed) {
  LanguageFacts facts;
  facts.OriginalLanguages = std::vector<std::string>{"English"};
  facts.OriginalLanguagesKnown = true;
  facts.OriginalLanguageDefinitive = true;
  facts.ProgrammeLanguages = std::vector<std::string>{"en", "de"};
  facts.Tracks = std::vector<MediaTrackFacts>{Track("en", Languages({"eng"})), Track("de", Languages({"de"}))};
  EXPECT_EQ(facts.ProgrammeAudioOrigin((*facts.Tracks)[0]), TrackAudioOriginOriginal);
  EXPECT_TRUE(facts.ProgrammeAudioOrigin((*facts.Tracks)[1]).empty());
  EXPECT_FALSE(facts.HasEnglishDub());
  EXPECT_TRUE(facts.HasEnglishOriginalAudio());
}

TEST(LanguageFactsTest, ExplicitOriginAndContradictoryEvidence) {
  MediaTrackFacts dubbed = Track("x", Languages({"fr"}));
  dubbed.AudioOrigin = TrackAudioOriginDubbed;
  MediaTrackFacts other = Track("y", Languages({"fr"}));
  other.AudioOrigin = TrackAudioOrigin("mixed");
  LanguageFacts facts = FrenchFilm({dubbed, other, Track("fr", Languages({"fr"})), Track("en", Languages({"en"}))});
  EXPECT_EQ(facts.ProgrammeAudioOrigin(dubbed), TrackAudioOriginDubbed);
  EXPECT_TRUE(facts.ProgrammeAudioOrigin(other).empty());

  facts.ProgrammeStatus = MetadataEvidenceStatus("contradictory");
  EXPECT_EQ(facts.ProgrammeAudioOrigin(dubbed), TrackAudioOriginDubbed);  // explicit still counts
  EXPECT_EQ(facts.ProgrammeAudioOrigin((*facts.Tracks)[2]), TrackAudioOriginOriginal);
  EXPECT_TRUE(facts.ProgrammeAudioOrigin((*facts.Tracks)[3]).empty());
  EXPECT_FALSE(facts.HasEnglishDub());
  EXPECT_FALSE(facts.HasOriginalAudio());
  EXPECT_FALSE(facts.HasEnglishOriginalAudio());
}

TEST(LanguageFactsTest, NoLinguisticContentNeverDubbed) {
  LanguageFacts facts = FrenchFilm({Track("en", Languages({"en"}))});
  facts.OriginalLanguages = std::vector<std::string>{"zxx"};
  facts.OriginalLanguageDefinitive = true;
  EXPECT_TRUE(facts.ProgrammeAudioOrigin((*facts.Tracks)[0]).empty());
  facts.OriginalLanguagesKnown = false;
  facts.OriginalLanguages = std::vector<std::string>{"fr"};
  EXPECT_TRUE(facts.ProgrammeAudioOrigin((*facts.Tracks)[0]).empty());
}

TEST(LanguageFactsTest, UnresolvedWithoutProgrammeTracks) {
  LanguageFacts facts;
  EXPECT_FALSE(facts.HasUnresolvedProgrammeAudioOrigin());
  facts.ProgrammeLanguages = std::vector<std::string>{};
  EXPECT_FALSE(facts.HasUnresolvedProgrammeAudioOrigin());
  facts.ProgrammeLanguages = std::vector<std::string>{"fr"};
  facts.Tracks = std::vector<MediaTrackFacts>{Track("c", Languages({"fr"}), "f", "commentary")};
  EXPECT_TRUE(facts.HasUnresolvedProgrammeAudioOrigin());
}

TEST(LanguageFactsTest, CloneKeepsAbsentApartFromEmpty) {
  LanguageFacts facts;
  facts.SubtitleLanguages = std::vector<std::string>{};
  facts.Tracks = std::vector<MediaTrackFacts>{Track("a", std::nullopt)};
  (*facts.Tracks)[0].DetectedLanguages = std::vector<std::string>{};
  LanguageFacts copy = facts.Clone();
  ASSERT_TRUE(copy.SubtitleLanguages.has_value());
  EXPECT_TRUE(copy.SubtitleLanguages->empty());
  EXPECT_FALSE(copy.OriginalLanguages.has_value());
  EXPECT_FALSE((*copy.Tracks)[0].Languages.has_value());
  EXPECT_TRUE((*copy.Tracks)[0].DetectedLanguages.has_value());

  // The stored form keeps the difference too.
  auto round = clonePreparedValue(facts);
  ASSERT_TRUE(round);
  EXPECT_EQ(*round, facts);
  const std::string encoded = *json::Marshal(facts);
  EXPECT_NE(encoded.find(R"("OriginalLanguages":null)"), std::string::npos) << encoded;
  EXPECT_NE(encoded.find(R"("SubtitleLanguages":[])"), std::string::npos) << encoded;
}

TEST(MediaFactsTest, ManualLanguages) {
  MediaFacts media;
  EXPECT_EQ(media.ManualLanguages(), ManualLanguageFacts{});

  // What the user typed is kept as typed: only the exact same text is dropped, so "fr" and
  // "French", or "English" and "English (Forced)", stay two entries.
  MediaTrackFacts audio = Track("a", Languages({"fr", "fr", "French", "de"}));
  audio.LanguageProvenance = FactProvenanceManual;
  MediaTrackFacts automatic = Track("b", Languages({"en"}));
  automatic.LanguageProvenance = FactProvenanceAutomatic;
  MediaTrackFacts subtitle = Track("s", Languages({"English", "English (Forced)", "English"}));
  subtitle.Kind = MediaTrackKindSubtitle;
  subtitle.LanguageProvenance = FactProvenanceManualEmpty;
  media.Tracks = {audio, automatic, subtitle};
  ManualLanguageFacts manual = media.ManualLanguages();
  EXPECT_EQ(manual.Audio, Languages({"fr", "French", "de"}));
  EXPECT_EQ(manual.Subtitles, Languages({"English", "English (Forced)"}));
  EXPECT_FALSE(manual.HardcodedSubtitles.has_value());

  // A manual whole list replaces the track languages, absent or empty as it stands.
  media.AudioLanguagesProvenance = FactProvenanceManualEmpty;
  media.SubtitleLanguagesProvenance = FactProvenanceManual;
  media.SubtitleLanguages = std::vector<std::string>{};
  manual = media.ManualLanguages();
  EXPECT_FALSE(manual.Audio.has_value());
  EXPECT_EQ(manual.Subtitles, Languages(std::vector<std::string>{}));

  // Coverage belongs to the burnt-in entry of exactly its text; "English" and "fre" name
  // other entries than "en" and "fr".
  media.HardcodedSubtitleLanguagesProvenance = FactProvenanceManual;
  media.HardcodedSubtitleLanguages = std::vector<std::string>{"en", "fr", "de"};
  media.HardcodedSubtitleCoverage = {{"English", SubtitleCoverageFull},
                                     {"en", SubtitleCoverageFull},
                                     {"fre", SubtitleCoverageForced},
                                     {"fr", SubtitleCoverageForced},
                                     {"fr", SubtitleCoverage("")},
                                     {"es", SubtitleCoverageForced}};
  EXPECT_EQ(media.ManualLanguages().HardcodedSubtitles, Languages({"en (Full)", "fr (Forced)", "fr", "de"}));
}

TEST(MediaFactsTest, PreferredTitle) {
  struct Case {
    std::string value;
    std::string provenance;
    std::string candidate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {" Stored ", "manual", "Candidate", " Stored "},
      {"", "manual_empty", "Candidate", ""},
      {" Stored ", "automatic", "  Candidate ", "Candidate"},
      {" Stored ", "", "  ", "Stored"},
  };
  for (const auto& c : cases) {
    EffectiveMetadata metadata;
    metadata.Title = c.value;
    metadata.TitleProvenance = FactProvenance(c.provenance);
    EXPECT_EQ(metadata.PreferredTitle(c.candidate), c.want) << c.provenance;
  }
}

TEST(MediaFactsTest, JsonOmissions) {
  MediaFacts media;
  const std::string encoded = *json::Marshal(media);
  EXPECT_EQ(encoded.find("HardcodedSubtitleCoverage"), std::string::npos);
  EXPECT_EQ(encoded.find("ReleaseFeatures"), std::string::npos);
  EXPECT_EQ(encoded.find("TitleLanguages"), std::string::npos);
  EXPECT_NE(encoded.find(R"("EditionDisplay":[])"), std::string::npos);
  EXPECT_NE(encoded.find(R"("AudioLanguages":null)"), std::string::npos);

  MediaTrackFacts track;
  const std::string track_json = *json::Marshal(track);
  EXPECT_EQ(track_json.find("AudioOrigin"), std::string::npos) << track_json;
  EXPECT_EQ(track_json.find("BitDepth"), std::string::npos) << track_json;
  EXPECT_EQ(track_json.find("ChannelsKnown"), std::string::npos) << track_json;
}

}  // namespace language_facts_test
}  // namespace strev::api
