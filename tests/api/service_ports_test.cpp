#include "api/service_ports.h"

#include <gtest/gtest.h>

#include "json/codec.h"

namespace strev::api {
namespace service_ports_test {

TEST(ServicePortsTest, NoDestinationSentinelSurvivesWrapping) {
  const Error wrapped = Wrap(Wrap(ErrNoClientInjectionDestination, "client"), "core");
  EXPECT_TRUE(wrapped.Is(ErrNoClientInjectionDestination));
  EXPECT_EQ(wrapped.message(), "core: client: api: no enabled client injection destination");
  EXPECT_FALSE(Error::New("api: no enabled client injection destination").Is(ErrNoClientInjectionDestination));
}

TEST(ServicePortsTest, PartialImageUploadCarriesTheLinksMade) {
  UploadedImageLink made;
  made.ImagePath = "/w/1.png";
  made.RawURL = "https://img.example/1.png";
  const Error cause = Wrap(ErrCanceled, "ptpimg upload");
  const Error err = Wrap(NewImageUploadPartialError(cause, {made}), "image hosting");
  EXPECT_EQ(err.message(), "image hosting: ptpimg upload: context canceled");
  EXPECT_TRUE(err.Is(ErrCanceled));
  const ImageUploadPartialLinks* partial = err.As<ImageUploadPartialLinks>();
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->Links, std::vector<UploadedImageLink>{made});
  EXPECT_EQ(cause.As<ImageUploadPartialLinks>(), nullptr);
}

TEST(ServicePortsTest, JsonForms) {
  TrackerAuthStatus status;
  status.TrackerID = "BHD";
  status.Needs2FA = true;
  status.ChallengeID = "c1";
  const std::string auth = json::Marshal(status).value();
  EXPECT_NE(auth.find("\"trackerID\":\"BHD\""), std::string::npos);
  EXPECT_NE(auth.find("\"needs2FA\":true"), std::string::npos);
  EXPECT_NE(auth.find("\"challengeID\":\"c1\""), std::string::npos);

  class StagedFile : public TorrentPublication {
   public:
    Result<std::string> Publish() override { return std::string("/torrents/BHD.torrent"); }
    Result<void> Discard() override { return Ok(); }
  };
  TorrentResult result;
  result.TrackerArtifacts["BHD"] = {"/torrents/BHD.torrent", "abc", std::string(64, 'f')};
  result.PendingPublication = std::make_shared<StagedFile>();
  const std::string torrent = json::Marshal(result).value();
  EXPECT_EQ(torrent.find("PendingPublication"), std::string::npos);
  TorrentResult read_back;
  ASSERT_TRUE(json::Unmarshal(torrent, read_back));
  EXPECT_EQ(read_back.TrackerArtifacts, result.TrackerArtifacts);
  EXPECT_EQ(read_back.PendingPublication, nullptr);
  EXPECT_EQ(result.PendingPublication->Publish().value(), "/torrents/BHD.torrent");
}

}  // namespace service_ports_test
}  // namespace strev::api
