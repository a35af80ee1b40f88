#include "mediafacts/languages.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/audio_analysis.h"
#include "api/identity.h"

namespace strev::mediafacts {
namespace languages_test {

using Langs = std::vector<std::string>;

api::MediaTrackFacts Audio(std::string id, Langs languages, std::string role = "programme") {
  api::MediaTrackFacts track;
  track.ID = std::move(id);
  track.Kind = api::MediaTrackKindAudio;
  track.ManifestFingerprint = "manifest-1";
  track.Languages = std::move(languages);
  track.Role = api::AudioTrackRole(role);
  track.Commentary = role == "commentary";
  return track;
}

api::MediaTrackFacts Subtitle(std::string id, Langs languages, bool forced = false) {
  api::MediaTrackFacts track;
  track.ID = std::move(id);
  track.Kind = api::MediaTrackKindSubtitle;
  track.Languages = std::move(languages);
  track.Forced = forced;
  return track;
}

// An English programme with a commentary, fully inspected.
api::MediaFacts EnglishRelease() {
  api::MediaFacts facts;
  facts.Tracks = {Audio("a1", {"English"}), Audio("a2", {"English"}, "commentary"), Subtitle("s1", {"English"})};
  facts.AudioLanguages = Langs{"English"};
  facts.AudioLanguagesProvenance = api::FactProvenanceAutomatic;
  facts.SubtitleLanguages = Langs{"English"};
  facts.TrackCoverageComplete = true;
  facts.OriginalLanguage = "English";
  return facts;
}

TEST(ResolveLanguagesTest, Statuses) {
  struct Case {
    std::string name;
    std::function<void(api::MediaFacts&)> change;
    std::string programme, audio, subtitle;
    Langs programme_languages;
  } cases[] = {
      {"all inspected", [](api::MediaFacts&) {}, "complete", "complete", "complete", {"English"}},
      {"no original language",
       [](api::MediaFacts& f) { f.OriginalLanguage.clear(); },
       "complete", "partial", "complete", {"English"}},
      {"manual audio disagrees",
       [](api::MediaFacts& f) {
         f.AudioLanguages = Langs{"French"};
         f.AudioLanguagesProvenance = api::FactProvenanceManual;
       },
       "contradictory", "contradictory", "complete", {"French"}},
      {"manual audio disagrees, coverage incomplete, no original",
       [](api::MediaFacts& f) {
         f.AudioLanguages = Langs{"fr"};
         f.AudioLanguagesProvenance = api::FactProvenanceManual;
         f.TrackCoverageComplete = false;
         f.OriginalLanguage.clear();
       },
       "contradictory", "contradictory", "partial", {"French"}},
      {"manual audio agrees",
       [](api::MediaFacts& f) {
         f.AudioLanguages = Langs{"eng"};
         f.AudioLanguagesProvenance = api::FactProvenanceManual;
       },
       "complete", "complete", "complete", {"English"}},
      {"audio track without role",
       [](api::MediaFacts& f) { f.Tracks.push_back(Audio("a3", {"English"}, "")); },
       "partial", "partial", "complete", {"English"}},
      {"commentary in an unknown language",
       [](api::MediaFacts& f) { f.Tracks[1].Languages = Langs{"Klingonish"}; },
       "complete", "complete", "complete", {"English"}},
      {"programme track in an unknown language",
       [](api::MediaFacts& f) { f.Tracks.push_back(Audio("a3", {"und"}, "alternate_mix")); },
       "partial", "partial", "complete", {"English", "Undetermined"}},
      {"coverage incomplete",
       [](api::MediaFacts& f) { f.TrackCoverageComplete = false; },
       "partial", "partial", "partial", {"English"}},
      {"coverage incomplete, subtitles entered by hand",
       [](api::MediaFacts& f) {
         f.TrackCoverageComplete = false;
         f.SubtitleLanguagesProvenance = api::FactProvenanceManualEmpty;
       },
       "partial", "partial", "complete", {"English"}},
      {"subtitle track in an unknown language",
       [](api::MediaFacts& f) { f.Tracks.push_back(Subtitle("s2", {})); },
       "complete", "complete", "partial", {"English"}},
      {"no audio at all",
       [](api::MediaFacts& f) {
         f.Tracks = {};
         f.AudioAbsent = true;
         f.AudioLanguages.reset();
       },
       "complete", "complete", "complete", {}},
      {"audio absent but coverage incomplete",
       [](api::MediaFacts& f) {
         f.Tracks = {};
         f.AudioAbsent = true;
         f.AudioLanguages.reset();
         f.TrackCoverageComplete = false;
       },
       "partial", "partial", "partial", {}},
  };
  for (const auto& c : cases) {
    api::MediaFacts facts = EnglishRelease();
    c.change(facts);
    const api::MediaFacts before = facts;
    const api::LanguageFacts got = ResolveLanguages(facts);
    EXPECT_EQ(got.ProgrammeStatus.str(), c.programme) << c.name;
    EXPECT_EQ(got.AudioStatus.str(), c.audio) << c.name;
    EXPECT_EQ(got.SubtitleStatus.str(), c.subtitle) << c.name;
    EXPECT_EQ(got.ProgrammeLanguages.value_or(Langs{}), c.programme_languages) << c.name;
    EXPECT_EQ(facts, before) << c.name << ": the input changed";
  }
}

TEST(ResolveLanguagesTest, ManualAudioWithoutAudioTracksCannotContradict) {
  api::MediaFacts facts = EnglishRelease();
  facts.Tracks = {Subtitle("s1", {"English"})};
  facts.AudioLanguages = Langs{"German"};
  facts.AudioLanguagesProvenance = api::FactProvenanceManual;
  const api::LanguageFacts got = ResolveLanguages(facts);
  EXPECT_EQ(got.ProgrammeLanguages, Langs{"German"});
  EXPECT_NE(got.ProgrammeStatus.str(), "contradictory");
}

TEST(ResolveLanguagesTest, OriginalLanguages) {
  struct Case {
    std::string name;
    std::string original;
    api::FactProvenance provenance;
    Langs title;
    Langs want;
    bool known, definitive;
  } cases[] = {
      {"title says Japanese", "English", api::FactProvenanceAutomatic, {"Japanese"}, {"Japanese"}, true, true},
      {"title confirms", "English", api::FactProvenanceAutomatic, {"English", "French"}, {"English"}, true, true},
      {"title disagrees", "English", api::FactProvenanceAutomatic, {"French", "German"}, {"French", "German"}, true, false},
      {"entered by hand", "English", api::FactProvenanceManual, {"Japanese"}, {"English"}, true, true},
      {"automatic alone", "en", api::FactProvenanceAutomatic, {}, {"English"}, true, false},
      {"unknown title language", "", api::FactProvenanceAutomatic, {"Elvish"}, {"Elvish"}, false, false},
      {"nothing", "", api::FactProvenanceAutomatic, {}, {}, false, false},
  };
  for (const auto& c : cases) {
    api::MediaFacts facts = EnglishRelease();
    facts.OriginalLanguage = c.original;
    facts.OriginalLanguageProvenance = c.provenance;
    facts.TitleLanguages = c.title;
    const api::LanguageFacts got = ResolveLanguages(facts);
    EXPECT_EQ(got.OriginalLanguages.value_or(Langs{}), c.want) << c.name;
    EXPECT_EQ(got.OriginalLanguagesKnown, c.known) << c.name;
    EXPECT_EQ(got.OriginalLanguageDefinitive, c.definitive) << c.name;
  }
}

TEST(ResolveLanguagesTest, SubtitleLanguagesAndFullSubtitles) {
  api::MediaFacts facts = EnglishRelease();
  facts.SubtitleLanguages = Langs{"English", "English (Forced)", "fr"};
  facts.HardcodedSubtitleLanguages = Langs{"Spanish"};
  facts.HardcodedSubtitleCoverage = {{"Spanish", api::SubtitleCoverageFull}, {"Italian", api::SubtitleCoverageForced}};
  api::LanguageFacts got = ResolveLanguages(facts);
  EXPECT_EQ(got.SubtitleLanguages, (Langs{"English", "French", "Spanish"}));
  EXPECT_EQ(got.FullSubtitleLanguages, (Langs{"English", "Spanish"}));

  // Entered by hand as forced only: the non-forced English track is not taken as full.
  facts = EnglishRelease();
  facts.SubtitleLanguages = Langs{"English (Forced)"};
  facts.SubtitleLanguagesProvenance = api::FactProvenanceManual;
  got = ResolveLanguages(facts);
  EXPECT_EQ(got.FullSubtitleLanguages, Langs{});

  // A forced track or a track whose language says forced is never full.
  facts = EnglishRelease();
  facts.Tracks = {Audio("a1", {"English"}), Subtitle("s1", {"English"}, true), Subtitle("s2", {"English (Forced)"})};
  got = ResolveLanguages(facts);
  EXPECT_EQ(got.FullSubtitleLanguages, Langs{});

  // Declared "Full" in the list.
  facts = EnglishRelease();
  facts.Tracks = {Audio("a1", {"English"})};
  facts.SubtitleLanguages = Langs{"German - Full"};
  got = ResolveLanguages(facts);
  EXPECT_EQ(got.FullSubtitleLanguages, Langs{"German"});
}

TEST(AudioRoleTest, Titles) {
  struct Case {
    std::string title, want;
  } cases[] = {
      {"Commentary with the director", "commentary"},
      {"English Dub", "programme"},
      {"Original Mix", "alternate_mix"},
      {"Stereo", ""},
      {"  AUDIO DESCRIPTION  ", "audio_description"},
      {"Descriptive audio commentary", "audio_description"},
      {"Russian voice-over", "voice_over"},
      {"Dolby Digital compatibility track", "compatibility"},
      {"Embedded core", "compatibility"},
      {"Isolated Score", "isolated_score"},
      {"Isolated music and effects", "isolated_score"},
      {"Historical audio (1977)", "historical"},
      {"Cast interview", "interview"},
      {"Novelty track", "novelty"},
      {"5.1 Upmix", "alternate_mix"},
      {"Theatrical mix", "alternate_mix"},
      {"Main feature", "programme"},
      {"Original audio", "programme"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AudioRole(c.title).str(), c.want) << c.title;
}

TEST(UnresolvedProgrammeTest, LanguagesAndOrigins) {
  api::MediaFacts facts = EnglishRelease();
  api::MediaTrackFacts uninspected = Audio("", {"und"});
  api::MediaTrackFacts unknown = Audio("a3", {"und"}, "alternate_mix");
  api::MediaTrackFacts french = Audio("a4", {"French"});
  facts.Tracks = {Audio("a1", {"English"}), uninspected, unknown, french, Audio("a5", {}, "commentary")};
  const api::LanguageFacts got = ResolveLanguages(facts);

  const auto languages = UnresolvedProgrammeLanguages(got);
  ASSERT_EQ(languages.size(), 1u);
  EXPECT_EQ(languages[0].ID, "a3");

  std::vector<std::string> origins;
  for (const auto& track : UnresolvedProgrammeAudioOrigins(got)) origins.push_back(track.ID);
  EXPECT_EQ(origins, (std::vector<std::string>{"a3", "a4"}));
}

}  // namespace languages_test
}  // namespace strev::mediafacts
