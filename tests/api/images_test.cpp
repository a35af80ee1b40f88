#include "api/images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "api/fingerprint.h"
#include "json/codec.h"

namespace strev::api {
namespace images_test {

ScreenshotImage Shot() {
  ScreenshotImage s;
  s.DiscID = "d1";
  s.Index = 2;
  s.TimestampSeconds = 61.5;
  s.Path = "/tmp/s.png";
  s.Purpose = ScreenshotPurpose("final");
  s.Width = 1920;
  s.Height = 1080;
  s.SizeBytes = 1234;
  return s;
}

TEST(ImagesTest, ScreenshotJsonOmitsEmptyOptionalMembersAndWritesZeroTime) {
  EXPECT_EQ(*json::Marshal(Shot()),
            R"({"DiscID":"d1","DiscName":"","Index":2,"TimestampSeconds":61.5,"Path":"/tmp/s.png","Purpose":"final",)"
            R"("Width":1920,"Height":1080,"SizeBytes":1234,"UploadedAt":"0001-01-01T00:00:00Z"})");

  ScreenshotImage s = Shot();
  s.Processing = ScreenshotProcessing{"libplacebo", "zscale", true, true, "", std::nullopt};
  s.Tonemapping = ScreenshotTonemappingTonemapped;
  s.Host = "ptpimg";
  const std::string text = *json::Marshal(s);
  EXPECT_TRUE(text.starts_with(
      R"({"Processing":{"requestedRenderer":"libplacebo","renderer":"zscale","tonemapped":true,"degraded":true},)"
      R"("Tonemapping":"tonemapped","DiscID")"))
      << text;
  EXPECT_NE(text.find(R"("SizeBytes":1234,"Host":"ptpimg","UploadedAt")"), std::string::npos) << text;
  auto copy = clonePreparedValue(s);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, s);
}

TEST(ImagesTest, MenuCaptureCarriesImageMembersAtTopLevel) {
  DVDMenuCaptureImage menu{Shot(), DVDMenuDiscoveryStructural};
  menu.ScreenshotImage.Purpose = ScreenshotPurpose("menu");
  const std::string text = *json::Marshal(menu);
  EXPECT_TRUE(text.starts_with(R"({"DiscID":"d1",)")) << text;
  EXPECT_TRUE(text.ends_with(R"("UploadedAt":"0001-01-01T00:00:00Z","Discovery":"structural"})")) << text;
  DVDMenuCaptureImage back;
  ASSERT_TRUE(json::Unmarshal(text, back));
  EXPECT_EQ(back, menu);
}

TEST(ImagesTest, UploadedLinkNeverWritesItsAccountScope) {
  UploadedImageLink link;
  link.ImagePath = "/tmp/s.png";
  link.Host = "ptpimg";
  link.AccountScope = "account-7";
  link.UploadedAt = Time::FromUnix(1700000000, 5000);
  const std::string text = *json::Marshal(link);
  EXPECT_EQ(text.find("account-7"), std::string::npos);
  EXPECT_EQ(text,
            R"({"SourcePath":"","PreparedMediaFingerprint":"","PreparedGeneration":0,"DiscID":"","ImagePath":"/tmp/s.png",)"
            R"("Purpose":"","Host":"ptpimg","UsageScope":"","ImgURL":"","RawURL":"","WebURL":"","SizeBytes":0,)"
            R"("UploadedAt":"2023-11-14T22:13:20.000005Z"})");
  auto copy = clonePreparedValue(link);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->AccountScope, "");
  EXPECT_TRUE(copy->UploadedAt.Equal(link.UploadedAt));
}

TEST(ImagesTest, UnencodableValuesFailCopiesAndFingerprintsWithAnError) {
  struct Case {
    std::string name;
    ScreenshotImage image;
    std::string cause;
  };
  ScreenshotImage nan = Shot();
  nan.TimestampSeconds = std::nan("");
  ScreenshotImage inf = Shot();
  inf.TimestampSeconds = -std::numeric_limits<double>::infinity();
  ScreenshotImage far = Shot();
  far.UploadedAt = Time::FromCivil(10000, 1, 1);
  const Case cases[] = {
      {"nan", nan, "json: unsupported value: NaN"},
      {"-inf", inf, "json: unsupported value: -Inf"},
      {"year 10000", far, "Time.MarshalJSON: year outside of range [0,9999]"},
  };
  for (const auto& c : cases) {
    auto fp = CanonicalWorkflowFingerprint(c.image);
    ASSERT_FALSE(fp) << c.name;
    EXPECT_EQ(fp.error().message(), "workflow fingerprint: marshal: " + c.cause) << c.name;
    auto copy = clonePreparedValue(c.image);
    ASSERT_FALSE(copy) << c.name;
    EXPECT_EQ(copy.error().message(), "clone prepared value: marshal: " + c.cause) << c.name;
  }
}

TEST(ImagesTest, FeedbackListsKeepAbsentApartFromEmpty) {
  ImageHostFeedback feedback;
  feedback.Status = "warning";
  feedback.Warnings = std::vector<ImageHostWarning>{{"imgbox", "slow"}};
  EXPECT_EQ(*json::Marshal(feedback),
            R"({"Status":"warning","SelectedHost":"","AllowedHosts":null,"Warnings":[{"Host":"imgbox","Message":"slow"}],)"
            R"("Reuploaded":false,"Message":""})");
  feedback.AllowedHosts = std::vector<std::string>{};
  auto copy = clonePreparedValue(feedback);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, feedback);
  EXPECT_TRUE(copy->AllowedHosts.has_value());
}

}  // namespace images_test
}  // namespace strev::api
