#include "trackers/programme_coverage.h"

#include <gtest/gtest.h>

#include <functional>

namespace programme_coverage_test {

using namespace strev;
using namespace strev::trackers;

api::MediaTrackFacts audio(std::string id, std::vector<std::string> langs, std::string role = "programme",
                           std::string origin = "original") {
  api::MediaTrackFacts t;
  t.ID = std::move(id);
  t.Kind = api::MediaTrackKind("audio");
  t.Role = api::AudioTrackRole(role);
  t.AudioOrigin = api::TrackAudioOrigin(origin);
  t.Languages = std::move(langs);
  t.ResourceID = "res-1";
  t.ManifestFingerprint = "fp-1";
  return t;
}

// A pack of two files whose audio all comes from the selected one, raw status "partial".
api::TrackerValidationSubject pack() {
  api::TrackerValidationSubject s;
  s.FileList = {"/p/e01.mkv", "/p/e02.mkv"};
  s.VideoPath = "/p/e01.mkv";
  s.Type = "WEBDL";
  auto& f = s.LanguageFacts;
  f.ProgrammeStatus = api::MetadataEvidencePartial;
  f.ProgrammeLanguages = std::vector<std::string>{"en"};
  f.PrimaryAudioTrackID = "a1";
  f.Tracks = std::vector<api::MediaTrackFacts>{audio("a1", {"en"})};
  return s;
}

TEST(ProgrammeCoverage, Statuses) {
  struct Case {
    std::string name;
    std::function<void(api::TrackerValidationSubject&)> setup;
    std::string language, audio;
    bool guidance;
  } cases[] = {
      {"pack inspected through the selected file", [](auto&) {}, "complete", "complete", true},
      {"single file keeps the raw status", [](auto& s) { s.FileList = {"/p/e01.mkv"}; }, "partial", "partial", false},
      {"full disc keeps the raw status", [](auto& s) { s.Type = "DISC"; }, "partial", "partial", false},
      {"video outside the list", [](auto& s) { s.VideoPath = "/p/other.mkv"; }, "partial", "partial", false},
      {"two primary programme tracks", [](auto& s) { s.LanguageFacts.Tracks->push_back(audio("a1", {"en"})); },
       "partial", "partial", false},
      {"audio from another resource",
       [](auto& s) {
         auto t = audio("a2", {"en"}, "commentary");
         t.ResourceID = "res-2";
         s.LanguageFacts.Tracks->push_back(t);
       },
       "partial", "partial", false},
      {"coverage complete: no guidance", [](auto& s) { s.LanguageFacts.TrackCoverageComplete = true; }, "partial",
       "partial", false},
      {"original multilingual track completes the audio",
       [](auto& s) {
         s.LanguageFacts.ProgrammeLanguages = std::vector<std::string>{"mul"};
         s.LanguageFacts.Tracks = std::vector<api::MediaTrackFacts>{audio("a1", {"mul"})};
       },
       "partial", "complete", true},
      {"dubbed multilingual track does not",
       [](auto& s) {
         s.LanguageFacts.ProgrammeLanguages = std::vector<std::string>{"mul"};
         s.LanguageFacts.Tracks = std::vector<api::MediaTrackFacts>{audio("a1", {"mul"}, "programme", "dubbed")};
       },
       "partial", "partial", false},
      {"a role-less audio track stops the walk",
       [](auto& s) {
         s.LanguageFacts.ProgrammeLanguages = std::vector<std::string>{"mul"};
         s.LanguageFacts.Tracks = std::vector<api::MediaTrackFacts>{audio("a1", {"mul"}), audio("a2", {"mul"}, "")};
       },
       "partial", "partial", false},
  };
  for (const auto& c : cases) {
    auto s = pack();
    c.setup(s);
    EXPECT_EQ(ProgrammeLanguageStatus(s), c.language) << c.name;
    EXPECT_EQ(ProgrammeAudioStatus(s), c.audio) << c.name;
    auto guidance = programmeCoverageGuidance(s);
    ASSERT_EQ(guidance.size(), c.guidance ? 1u : 0u) << c.name;
    if (c.guidance) {
      EXPECT_EQ(guidance[0].Rule, "guidance_programme_pack_coverage");
      EXPECT_EQ(guidance[0].Disposition.str(), "advisory");
      EXPECT_EQ(guidance[0].EvidenceStatus.str(), "partial");
    }
  }
}

TEST(ProgrammeCoverage, ConfirmedOriginalMultilingualTrack) {
  EXPECT_TRUE(confirmedOriginalMultilingualTrack(audio("a", {"mul", "en"})));
  EXPECT_FALSE(confirmedOriginalMultilingualTrack(audio("a", {"mul", "und"})));
  EXPECT_FALSE(confirmedOriginalMultilingualTrack(audio("a", {"en"})));
  EXPECT_FALSE(confirmedOriginalMultilingualTrack(audio("a", {"mul"}, "programme", "dubbed")));
  api::LanguageFacts facts;
  facts.ProgrammeLanguages = std::vector<std::string>{"en", "English", "fr"};
  EXPECT_EQ(KnownProgrammeLanguageCount(facts), 2u);
  facts.ProgrammeStatus = api::MetadataEvidenceContradictory;
  EXPECT_EQ(KnownProgrammeLanguageCount(facts), 0u);
}

}  // namespace programme_coverage_test
