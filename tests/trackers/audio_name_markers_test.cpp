#include "trackers/audio_name_markers.h"

#include <gtest/gtest.h>

#include "language_fixtures.h"
#include "naming_fixtures.h"

namespace audio_name_markers_test {

using namespace strev;
using namespace strev::trackers;
using language_fixtures::facts;
using language_fixtures::TrackSpec;
using strev::trackers::testing::component;
using strev::trackers::testing::document;

api::ReleaseNameDocument film(bool withAudio, bool withDual = false) {
  std::vector<api::ReleaseNameComponent> parts = {component("title", "Film"), component("source", "BluRay")};
  if (withDual) parts.push_back(component("dual_audio", "", false));
  if (withAudio) parts.push_back(component("audio", "DTS-HD MA 5.1"));
  parts.push_back(component("video_codec", "x264"));
  auto group = component("group", "GRP", true, "-");
  parts.push_back(group);
  return document(parts);
}

std::string render(const NameEditor& editor) { return editor.Document().Render().Name; }

api::UploadSubject withFacts(api::LanguageFacts f) {
  api::UploadSubject s;
  s.LanguageFacts = std::move(f);
  return s;
}

TEST(AudioNameMarkers, LanguageMarkers) {
  auto dualFacts = facts({"ja"}, {"ja", "en"}, {{.id = "a1", .origin = "original", .langs = {"ja"}},
                                                {.id = "a2", .origin = "dubbed", .langs = {"en"}}});
  auto dubOnly = facts({"ja"}, {"en"}, {{.id = "a2", .origin = "dubbed", .langs = {"en"}}});
  auto contradictory = dualFacts;
  contradictory.ProgrammeStatus = api::MetadataEvidenceStatus("contradictory");
  auto japanese = facts({"ja"}, {"ja"}, {{.id = "a1", .origin = "original", .langs = {"ja"}}});
  struct Case {
    std::string name;
    api::ReleaseNameDocument doc;
    api::LanguageFacts facts;
    std::string discType, want;
  } cases[] = {
      {"before the audio", film(true), dualFacts, "", "Film BluRay Dual-Audio DTS-HD MA 5.1 x264-GRP"},
      {"before the group without audio", film(false), dualFacts, "", "Film BluRay x264 Dual-Audio-GRP"},
      {"in place when the component exists", film(true, true), dualFacts, "", "Film BluRay Dual-Audio DTS-HD MA 5.1 x264-GRP"},
      {"dub without original audio", film(true), dubOnly, "", "Film BluRay Dubbed DTS-HD MA 5.1 x264-GRP"},
      {"contradictory evidence", film(true), contradictory, "", "Film BluRay DTS-HD MA 5.1 x264-GRP"},
      {"no English dub", film(true), japanese, "", "Film BluRay DTS-HD MA 5.1 x264-GRP"},
      {"full disc", film(true), dualFacts, "BDMV", "Film BluRay DTS-HD MA 5.1 x264-GRP"},
  };
  for (const auto& c : cases) {
    NameEditor editor(c.doc, "test/v1", {});
    auto subject = withFacts(c.facts);
    subject.DiscType = c.discType;
    ASSERT_TRUE(ApplyEnglishAudioNameDefaults(editor, subject)) << c.name;
    EXPECT_EQ(render(editor), c.want) << c.name;
  }
  // A marker left over from an earlier decision is cleared when the evidence changes.
  auto stale = film(true);
  stale.Components->insert(stale.Components->begin() + 2, component("dubbed", "Dubbed"));
  NameEditor editor(stale, "test/v1", {});
  ASSERT_TRUE(ApplyEnglishAudioNameDefaults(editor, withFacts(contradictory)));
  EXPECT_EQ(render(editor), "Film BluRay DTS-HD MA 5.1 x264-GRP");
}

TEST(AudioNameMarkers, DefaultAudioLabel) {
  auto audio = [](std::string id, bool known, bool isDefault, std::string codec, std::string label) {
    TrackSpec s{.id = std::move(id), .codec = std::move(codec)};
    auto t = language_fixtures::track(s);
    t.DefaultKnown = known;
    t.Default = isDefault;
    t.AudioLabel = std::move(label);
    return t;
  };
  auto with = [](std::vector<api::MediaTrackFacts> tracks, bool absent = false) {
    api::LanguageFacts f;
    f.Tracks = std::move(tracks);
    f.AudioAbsent = absent;
    return f;
  };
  auto manual = film(true);
  for (auto& c : *manual.Components) {
    if (c.Role == "audio") c.Manual = true;
  }
  const std::string unchanged = "Film BluRay DTS-HD MA 5.1 x264-GRP";
  struct Case {
    std::string name;
    api::ReleaseNameDocument doc;
    api::LanguageFacts facts;
    std::string want;
  } cases[] = {
      {"default track label", film(true), with({audio("a", true, false, "AC-3", "DD 2.0"), audio("b", true, true, "TrueHD", "TrueHD 7.1")}),
       "Film BluRay TrueHD 7.1 x264-GRP"},
      {"two defaults, two labels", film(true), with({audio("a", true, true, "AC-3", "DD 2.0"), audio("b", true, true, "TrueHD", "TrueHD 7.1")}),
       unchanged},
      {"two defaults, one label", film(true), with({audio("a", true, true, "AC-3", "DD 5.1"), audio("b", true, true, "AC-3", "DD 5.1")}),
       "Film BluRay DD 5.1 x264-GRP"},
      {"unknown codec in any case", film(true), with({audio("a", true, true, "unKNOWN", "DD 5.1")}), unchanged},
      {"a default flag not known", film(true), with({audio("a", true, true, "AC-3", "DD 5.1"), audio("b", false, false, "AC-3", "X")}),
       unchanged},
      {"no audio", film(true), with({}, true), "Film BluRay x264-GRP"},
      {"no audio, set by hand", manual, with({}, true), unchanged},
  };
  for (const auto& c : cases) {
    NameEditor editor(c.doc, "test/v1", {});
    ASSERT_TRUE(ApplyDefaultAudioName(editor, withFacts(c.facts))) << c.name;
    EXPECT_EQ(render(editor), c.want) << c.name;
  }
  NameEditor disc(film(true), "test/v1", {});
  auto subject = withFacts(with({}, true));
  subject.Type = "DISC";
  ASSERT_TRUE(ApplyDefaultAudioName(disc, subject));
  EXPECT_EQ(render(disc), unchanged);
}

}  // namespace audio_name_markers_test
