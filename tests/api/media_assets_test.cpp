#include "api/media_assets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/fingerprint.h"
#include "api/media_binding.h"
#include "json/codec.h"

namespace strev::api {
namespace media_assets_test {

std::string ErrorText(const Result<void>& r) { return r ? std::string("<ok>") : r.error().message(); }

ScreenshotImage Image(std::string path, const ScreenshotPurpose& purpose) {
  ScreenshotImage image;
  image.Path = std::move(path);
  image.Purpose = purpose;
  image.Width = 1920;
  image.Height = 1080;
  return image;
}

UploadedImageLink Link(std::string path, const ScreenshotPurpose& purpose) {
  UploadedImageLink link;
  link.ImagePath = std::move(path);
  link.Purpose = purpose;
  link.Host = "ptpimg";
  return link;
}

ExactMediaAssets Assets() {
  ExactMediaAssets a;
  a.Screenshots = std::vector<ScreenshotImage>{Image("/shots/1.png", ScreenshotPurposeFinal),
                                               Image("/shots/2.png", ScreenshotPurposeFinal)};
  a.DVDMenus = std::vector<DVDMenuCaptureImage>{
      DVDMenuCaptureImage{Image("/menus/1.png", ScreenshotPurposeMenu), DVDMenuDiscoveryReachable}};
  a.ScreenshotUploads = std::vector<UploadedImageLink>{Link(" /shots/2.png ", ScreenshotPurposeFinal)};
  a.DVDMenuUploads = std::vector<UploadedImageLink>{Link("/menus/1.png", ScreenshotPurposeMenu)};
  a.AudioAnalysis = AudioAnalysisRef{AudioAnalysisResultID("audio_1"), 1};
  AudioDescriptionTrack track;
  track.Ordinal = 1;
  track.Images = std::vector<ScreenshotImage>{Image("/audio/1-wave.png", ScreenshotPurposeAudioAnalysis)};
  track.Stats = "peak -1 dBFS";
  a.AudioTracks = std::vector<AudioDescriptionTrack>{track};
  a.AudioUploads = std::vector<UploadedImageLink>{Link("/audio/1-wave.png", ScreenshotPurposeAudioAnalysis)};
  a.AudioUploadHosts = std::map<std::string, std::string>{{"BHD", "ptpimg"}};
  return a;
}

TEST(ExactMediaAssetsTest, ValidateRulesInOrder) {
  struct Case {
    std::string name;
    std::function<void(ExactMediaAssets&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, "<ok>"},
      {"empty record", [](auto& a) { a = ExactMediaAssets{}; }, "<ok>"},
      {"screenshot purpose", [](auto& a) { (*a.Screenshots)[1].Purpose = ScreenshotPurposeMenu; },
       "exact media screenshot has invalid purpose \"menu\""},
      {"menu purpose", [](auto& a) { (*a.DVDMenus)[0].ScreenshotImage.Purpose = ScreenshotPurposeFinal; },
       "exact media DVD menu has invalid purpose \"final\""},
      {"screenshot upload without path", [](auto& a) { (*a.ScreenshotUploads)[0].ImagePath = "  "; },
       "exact media screenshot upload path is required"},
      {"screenshot upload of a menu image", [](auto& a) { (*a.ScreenshotUploads)[0].ImagePath = "/menus/1.png"; },
       "exact media screenshot upload does not match its source channel"},
      {"menu upload of a screenshot", [](auto& a) { (*a.DVDMenuUploads)[0].ImagePath = "/shots/1.png"; },
       "exact media DVD menu upload does not match its source channel"},
      {"blank screenshot path is not part of the channel",
       [](auto& a) {
         (*a.Screenshots)[0].Path = " ";
         (*a.ScreenshotUploads)[0].ImagePath = " ";
       },
       "exact media screenshot upload path is required"},
      {"audio uploads without analysis reference, no tracks",
       [](auto& a) {
         a.AudioAnalysis.reset();
         a.AudioTracks.reset();
         a.AudioUploadHosts.reset();
       },
       "exact media audio analysis reference is required"},
      {"audio host mapping without reference",
       [](auto& a) {
         a.AudioAnalysis.reset();
         a.AudioTracks = std::vector<AudioDescriptionTrack>{};
         a.AudioUploads = std::vector<UploadedImageLink>{};
       },
       "exact media audio analysis reference is required"},
      {"empty audio lists without reference",
       [](auto& a) {
         a.AudioAnalysis.reset();
         a.AudioTracks = std::vector<AudioDescriptionTrack>{};
         a.AudioUploads.reset();
         a.AudioUploadHosts = std::map<std::string, std::string>{};
       },
       "<ok>"},
      {"audio reference revision zero", [](auto& a) { a.AudioAnalysis->Revision = 0; },
       "exact media audio analysis reference is invalid"},
      {"audio reference without id", [](auto& a) { a.AudioAnalysis->ID = AudioAnalysisResultID(); },
       "exact media audio analysis reference is invalid"},
      {"ordinal zero", [](auto& a) { (*a.AudioTracks)[0].Ordinal = 0; }, "exact media audio track ordinal is invalid"},
      {"ordinal repeated", [](auto& a) { a.AudioTracks->push_back((*a.AudioTracks)[0]); },
       "exact media audio track ordinal is duplicated"},
      {"audio image purpose", [](auto& a) { (*(*a.AudioTracks)[0].Images)[0].Purpose = ScreenshotPurposeHDRAnalysis; },
       "exact media audio image has invalid purpose or path"},
      {"audio image path", [](auto& a) { (*(*a.AudioTracks)[0].Images)[0].Path = ""; },
       "exact media audio image has invalid purpose or path"},
      {"audio upload purpose", [](auto& a) { (*a.AudioUploads)[0].Purpose = ScreenshotPurposeFinal; },
       "exact media audio upload has invalid purpose \"final\""},
      {"audio host blank", [](auto& a) { (*a.AudioUploadHosts)["BHD"] = ""; },
       "exact media audio upload host mapping is invalid"},
      {"audio upload of an unknown image", [](auto& a) { (*a.AudioUploads)[0].ImagePath = "/audio/2-wave.png"; },
       "exact media audio analysis upload does not match its source channel"},
      {"HDR rules run last",
       [](auto& a) {
         a.HDRUploadHosts = std::map<std::string, std::string>{{"BHD", "ptpimg"}};
       },
       "exact HDR assets require analysis authority"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExactMediaAssets a = Assets();
    c.mutate(a);
    EXPECT_EQ(ErrorText(a.Validate()), c.want);
  }
  EXPECT_TRUE(ValidateExactMediaAssets(std::nullopt));
  ExactMediaAssets bad = Assets();
  (*bad.AudioTracks)[0].Ordinal = -1;
  EXPECT_EQ(ErrorText(ValidateExactMediaAssets(bad)), "exact media audio track ordinal is invalid");
}

TEST(ExactMediaAssetsTest, CloneKeepsAbsenceAndSharesNothing) {
  EXPECT_FALSE(CloneExactMediaAssets(std::nullopt).has_value());
  std::optional<ExactMediaAssets> original = Assets();
  original->HDRPlots = std::vector<HDRDescriptionPlot>{};
  auto copy = CloneExactMediaAssets(original);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, *original);
  EXPECT_FALSE(copy->HDRStats.has_value());
  EXPECT_TRUE(copy->HDRPlots.has_value());
  copy->Screenshots->push_back(Image("/shots/3.png", ScreenshotPurposeFinal));
  (*copy->AudioTracks)[0].Images->push_back(Image("/audio/x.png", ScreenshotPurposeAudioAnalysis));
  EXPECT_EQ(original->Screenshots->size(), 2u);
  EXPECT_EQ((*original->AudioTracks)[0].Images->size(), 1u);
}

TEST(ExactMediaAssetsTest, JsonKeepsAbsentApartFromEmpty) {
  ExactMediaAssets a;
  a.HDRPlots = std::vector<HDRDescriptionPlot>{};
  const std::string text = *json::Marshal(a);
  EXPECT_EQ(text,
            R"({"ImageHostUploadSkipped":false,"HDRAnalysis":null,"HDRPlots":[],"HDRStats":null,"HDRUploads":null,)"
            R"("HDRUploadHosts":null,"Screenshots":null,"DVDMenus":null,"ScreenshotUploads":null,)"
            R"("DVDMenuUploads":null,"AudioAnalysis":null,"AudioTracks":null,"AudioUploads":null,)"
            R"("AudioUploadHosts":null})");
  auto copy = clonePreparedValue(Assets());
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, Assets());
}

}  // namespace media_assets_test
}  // namespace strev::api
