#include "mediafacts/dudivedod.h"

#include <gtest/gtest.h>

namespace strev::mediafacts {
namespace dudivedod_test {

using Fields = std::vector<std::pair<std::string, std::string>>;
using Formats = std::vector<std::string>;

DudivEdodTrack Track(std::string type, const Fields& fields) {
  DudivEdodTrack track{{"@type", json::Value::String(std::move(type))}};
  for (const auto& [name, value] : fields) track[name] = json::Value::String(value);
  return track;
}

Formats Names(const std::vector<api::HDRFormat>& formats) {
  Formats out;
  for (const auto& f : formats) out.push_back(f.str());
  return out;
}

TEST(HDRFromDocumentTest, FormatsProfilesAndFallbacks) {
  struct Case {
    std::string name;
    Fields fields;
    Formats formats;
    std::string profile;
    Formats fallbacks;
  } cases[] = {
      {"Dolby Vision with an HDR10 base layer",
       {{"HDR_Format", "Dolby Vision, Version 1.0, Profile 8.1, dvhe.08.06, BL+RPU, HDR10 compatible / SMPTE ST 2086, "
                       "HDR10 compatible"}},
       {"dolby_vision", "hdr10"}, "8.1", {"hdr10"}},
      {"Dolby Vision profile from the codec string",
       {{"HDR_Format", "Dolby Vision"}, {"HDR_Format_Profile", "dvhe.05.06"}}, {"dolby_vision"}, "5", {}},
      {"HDR10+",
       {{"HDR_Format", "SMPTE ST 2094 App 4"}, {"HDR_Format_Compatibility", "HDR10+ Profile B"}},
       {"hdr10_plus"}, "", {}},
      {"Dolby Vision with HDR10+",
       {{"HDR_Format", "Dolby Vision / SMPTE ST 2094 App 4"},
        {"HDR_Format_Compatibility", "HDR10+ Profile B"},
        {"HDR_Format_Profile", "dvhe.08"}},
       {"dolby_vision", "hdr10_plus"}, "8", {"hdr10_plus", "hdr10"}},
      {"HDR10 from its static metadata",
       {{"HDR_Format", "SMPTE ST 2086"}, {"HDR_Format_Compatibility", "HDR10"}}, {"hdr10"}, "", {}},
      {"HLG", {{"transfer_characteristics", "HLG"}, {"colour_primaries", "BT.2020"}}, {"hlg"}, "", {}},
      {"PQ without HDR fields", {{"transfer_characteristics", "PQ"}, {"colour_primaries", "BT.2020"}}, {"pq10"}, "", {}},
      {"PQ with HDR fields is not PQ10",
       {{"HDR_Format", "SMPTE ST 2086"}, {"transfer_characteristics", "PQ"}, {"colour_primaries", "BT.2020"}},
       {"wide_color_gamut"}, "", {}},
      {"wide colour gamut",
       {{"transfer_characteristics", "BT.2020 (10-bit)"}, {"colour_primaries", "BT.2020"}},
       {"wide_color_gamut"}, "", {}},
      {"HDR Vivid", {{"HDR_Format", "HDR Vivid"}, {"colour_primaries", "BT.2020"}}, {"hdr_vivid"}, "", {}},
      {"CUVA", {{"HDR_Format_Commercial", "CUVA 005.1"}}, {"hdr_vivid"}, "", {}},
      {"BT.709", {{"Format", "AVC"}, {"colour_primaries", "BT.709"}}, {"sdr"}, "", {}},
      {"original field names", {{"transfer_characteristics_Original", "HLG"}}, {"hlg"}, "", {}},
  };
  for (const auto& c : cases) {
    const api::HDRFacts got = HDRFromDudivEdodDocument({Track("General", {}), Track("Video", c.fields)});
    EXPECT_EQ(Names(got.Formats), c.formats) << c.name;
    EXPECT_EQ(got.DolbyVisionProfile, c.profile) << c.name;
    EXPECT_EQ(Names(got.FallbackFormats), c.fallbacks) << c.name;
    EXPECT_EQ(got.Origin.str(), "dudivedod") << c.name;
    EXPECT_EQ(got.Status.str(), "complete") << c.name;
    EXPECT_TRUE(got.Contradictions.empty()) << c.name;
  }
}

TEST(HDRFromDocumentTest, SourceFieldsInReadingOrder) {
  const api::HDRFacts got = HDRFromDudivEdodDocument({Track(
      "Video", {{"colour_primaries", "BT.2020"}, {"HDR_Format", "SMPTE ST 2086"}, {"transfer_characteristics", "PQ"},
                {"HDR_Format_Compatibility", "HDR10"}, {"HDR_Format_Profile", "  "}})});
  EXPECT_EQ(got.SourceFields,
            (std::vector<std::string>{"HDR_Format_Compatibility", "HDR_Format", "transfer_characteristics",
                                      "colour_primaries"}));
}

TEST(HDRFromDocumentTest, NoUsableVideoTrack) {
  for (const auto& tracks : std::vector<std::vector<DudivEdodTrack>>{
           {},
           {Track("General", {{"Format", "Matroska"}}), Track("Audio", {{"Format", "AC-3"}})},
           {Track("Video", {{"Title", "Main"}, {"Language", "en"}, {"Format", "<nil>"}})},
       }) {
    const api::HDRFacts got = HDRFromDudivEdodDocument(tracks);
    EXPECT_EQ(got.Origin.str(), "unknown");
    EXPECT_EQ(got.Status.str(), "missing");
    EXPECT_TRUE(got.Formats.empty());
    EXPECT_TRUE(got.SourceFields.empty());
  }
}

TEST(HDRFromDocumentTest, ReadsTheFirstVideoTrackOfTheJSONForm) {
  auto doc = ParseDudivEdodDocument(R"({"media": {"@ref": "film.mkv", "track": [
      {"@type": "General", "Format": "Matroska", "VideoCount": 2},
      {"@type": "video", "Format": "AVC", "Width": 1920, "colour_primaries": "BT.709"},
      {"@type": "Video", "Format": "HEVC", "HDR_Format": "SMPTE ST 2086", "HDR_Format_Compatibility": "HDR10"}]}})");
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->Media.Track.size(), 3u);
  EXPECT_EQ(Names(HDRFromDudivEdodDocument(doc->Media.Track).Formats), Formats{"sdr"});
}

TEST(ParseDocumentTest, Shapes) {
  EXPECT_TRUE(ParseDudivEdodDocument(R"({})")->Media.Track.empty());
  EXPECT_TRUE(ParseDudivEdodDocument(R"({"media": null})")->Media.Track.empty());
  EXPECT_FALSE(ParseDudivEdodDocument(R"({"media": {"track": [1]}})"));
  EXPECT_FALSE(ParseDudivEdodDocument(R"({"media": []})"));
  EXPECT_FALSE(ParseDudivEdodDocument(R"([])"));
  auto bad = ParseDudivEdodDocument("{");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("decode DudivEdod document: ")) << bad.error().message();
}

TEST(FieldTextTest, NumbersBooleansAndNull) {
  auto doc = ParseDudivEdodDocument(R"({"media": {"track": [{"@type": "Video", "Format": "HEVC",
      "Width": 3840, "Height": 2.16e3, "BitDepth": "10", "PixelAspectRatio": 1.000, "FrameRate_Num": null}]}})");
  ASSERT_TRUE(doc);
  const api::HDRSourceEvidence got = HDRSourceFromDudivEdod(doc->Media.Track);
  ASSERT_TRUE(got.Decoded);
  EXPECT_EQ(got.Decoded->Width, 3840);
  EXPECT_EQ(got.Decoded->Height, 2160);
  EXPECT_EQ(got.Decoded->PixelAspectNumerator, 1);
  EXPECT_EQ(got.Decoded->FrameRateNumerator, "");
}

// A text report as trackers return it: sections, then "label : value" lines.
constexpr std::string_view kReport =
    "General\r\n"
    "Complete name                            : Film.2160p.mkv\r\n"
    "Format                                   : Matroska\r\n"
    "Count of text streams                    : 2\r\n"
    "\r\n"
    "Video #1\r\n"
    "Format                                   : HEVC\r\n"
    "HDR\u00a0format                          : Dolby Vision, Version 1.0, Profile 7.6, dvhe.07.06, BL+EL+RPU, "
    "HDR10 compatible / SMPTE ST 2086, HDR10 compatible\r\n"
    "Transfer characteristics                 : PQ\r\n"
    "Color\u00a0primaries                     : BT.2020\r\n"
    "\r\n"
    "Menu\r\n"
    "00:00:00.000                             : Chapter 1\r\n"
    "\r\n"
    "Audio\r\n"
    "Format                                   : MLP FBA\r\n"
    "HDR format                               : HLG\r\n"
    "\r\n"
    "Text #1\r\n"
    "Format                                   : PGS\r\n"
    "Language                                 : French\r\n"
    "\r\n"
    "Text #2\r\n"
    "Format                                   : PGS\r\n"
    "Language                                 : German\r\n";

TEST(HDRFromTextTest, LabelsReadLikeJSONNames) {
  const api::HDRFacts got = HDRFromDudivEdodText(kReport);
  EXPECT_EQ(Names(got.Formats), (Formats{"dolby_vision", "hdr10"}));
  EXPECT_EQ(got.DolbyVisionProfile, "7.6");
  EXPECT_EQ(Names(got.FallbackFormats), Formats{"hdr10"});
  EXPECT_EQ(got.SourceFields, (std::vector<std::string>{"HDR_Format", "transfer_characteristics", "colour_primaries"}));
  EXPECT_EQ(VideoCodecFromDudivEdodText(kReport), "HEVC");
}

TEST(HDRFromTextTest, TheVideoSectionEndsAtTheNextHeader) {
  const api::HDRFacts got = HDRFromDudivEdodText(
      "Video\nFormat : AVC\nColour primaries : BT.709\n\nAudio\nHDR format : Dolby Vision\n");
  EXPECT_EQ(Names(got.Formats), Formats{"sdr"});
  // A menu section is no header: its lines belong to the video section before it.
  const api::HDRFacts menu = HDRFromDudivEdodText("Video\nFormat : HEVC\nMenu\nTransfer characteristics : HLG\n");
  EXPECT_EQ(Names(menu.Formats), Formats{"hlg"});
  // A later line with the same label wins.
  EXPECT_EQ(VideoCodecFromDudivEdodText("Video\nFormat : AVC\nFormat : HEVC\n"), "HEVC");
}

TEST(HDRFromTextTest, WithoutVideoSection) {
  const api::HDRFacts got = HDRFromDudivEdodText("General\nFormat : Matroska\n\nAudio\nFormat : AC-3\n");
  EXPECT_EQ(got.Origin.str(), "unknown");
  EXPECT_EQ(got.Status.str(), "missing");
  EXPECT_EQ(VideoCodecFromDudivEdodText("General\nFormat : Matroska\n"), "");
  EXPECT_EQ(VideoCodecFromDudivEdodText(""), "");
}

TEST(VideoCodecTest, OlderMPEGFormatsAreNotNamed) {
  EXPECT_EQ(VideoCodecFromDudivEdodText("Video\nFormat : MPEG Video\n"), "");
  EXPECT_EQ(VideoCodecFromDudivEdodText("Video\nFormat : mpeg-4 visual\n"), "");
  EXPECT_EQ(VideoCodecFromDudivEdodText("video #2\nFormat : AVC\n"), "AVC");
}

TEST(DolbyVisionProfileTest, Texts) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"Dolby Vision, Version 1.0, Profile 8.1, dvhe.08.06", "8.1"},
      {"Profile ID: 5", "5"},
      {"dvhe.08.06", "8"},
      {"DVHE.05.06", "5"},
      {"profile 05", "5"},
      {"Profile B", ""},
      {"dvav.09.05", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DolbyVisionProfile(c.text), c.want) << c.text;
}

TEST(AddHDRFallbacksTest, OnlyForDolbyVision) {
  AddHDRFallbacks(nullptr);
  api::HDRFacts facts;
  facts.Formats = {api::HDRFormat("hdr10")};
  AddHDRFallbacks(&facts);
  EXPECT_TRUE(facts.FallbackFormats.empty());
  AddHDRFormat(facts, api::HDRFormat("dolby_vision"));
  AddHDRFormat(facts, api::HDRFormat("hdr10"));
  EXPECT_EQ(Names(facts.Formats), (Formats{"hdr10", "dolby_vision"}));
  facts.FallbackFormats = {api::HDRFormat("hdr10")};
  AddHDRFallbacks(&facts);
  EXPECT_EQ(Names(facts.FallbackFormats), Formats{"hdr10"});
}

TEST(EnglishSubtitleEvidenceTest, Reports) {
  const std::string header = "General\nFormat : Matroska\nCount of text streams : 2\n\nVideo\nFormat : HEVC\n\n";
  struct Case {
    std::string name;
    std::string report;
    EnglishSubtitleEvidence want;
  } cases[] = {
      {"French and German", header + "Text #1\nLanguage : French\n\nText #2\nLanguage : German\n", {false, true}},
      {"one without language", header + "Text #1\nLanguage : French\n\nText #2\nFormat : PGS\n", {false, false}},
      {"count says three",
       "General\nFormat : Matroska\nCount of text streams : 3\n\nVideo\nFormat : HEVC\n\nText #1\nLanguage : French\n\n"
       "Text #2\nLanguage : German\n",
       {false, false}},
      {"English", header + "Text #1\nLanguage : French\n\nText #2\nLanguage : English\n", {true, true}},
      {"English by code, count missing", "Text\nLanguage : en\n", {true, true}},
      {"unknown language", header + "Text #1\nLanguage : French\n\nText #2\nLanguage : Elvish\n", {false, false}},
      {"no video format", "General\nFormat : Matroska\nCount of text streams : 0\n", {false, false}},
      {"no subtitles", "General\nFormat : Matroska\nCount of text streams : 0\n\nVideo\nFormat : AVC\n", {false, true}},
      {"empty", "", {false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(EnglishSubtitleEvidenceFromDudivEdodText(c.report), c.want) << c.name;
  EXPECT_EQ(EnglishSubtitleEvidenceFromDudivEdodText(kReport), (EnglishSubtitleEvidence{false, true}));
}

}  // namespace dudivedod_test
}  // namespace strev::mediafacts
