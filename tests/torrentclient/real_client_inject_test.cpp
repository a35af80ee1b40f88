#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "qbittorrent/client.h"
#include "qbittorrent/real_client.h"
#include "torrentclient/service.h"
#include "torrentclient/torrent_fixture.h"

namespace real_client_inject_test {

using namespace strev;
using namespace strev::torrentclient;
using namespace torrentclient_test_support;
using qbittorrent_test_support::RealClient;

// Counts the add requests that reach the client.
class CountingTransport final : public qbittorrent::RoundTripper {
 public:
  Result<qbittorrent::HttpResponse> RoundTrip(const Context& ctx, const qbittorrent::HttpRequest& request) override {
    if (request.url.ends_with("/torrents/add")) ++adds;
    return base_->RoundTrip(ctx, request);
  }
  std::atomic<int> adds = 0;

 private:
  std::shared_ptr<qbittorrent::RoundTripper> base_ = qbittorrent::NewCurlTransport({});
};

class RealInjectTest : public qbittorrent_test_support::RealClientSuite {
 protected:
  void SetUp() override {
    RealClientSuite::SetUp();
    if (Unusable()) return;
    cfg.MainSettings.DBPath = dir.Join("db/db.sqlite");
    auto& c = cfg.TorrentClients["nox"];
    c.Type = "qbit";
    c.URL = server_->BaseUrl();
    c.Username = RealClient::kUser;
    c.Password = RealClient::kPassword;
  }
  std::shared_ptr<Service> NewService() {
    auto s = Service::NewServiceWithRegistry(cfg, nullptr, nullptr);
    s->SetQbitTransport(transport);
    return s;
  }
  qbittorrent::Client Reader() const {
    return qbittorrent::Client({.Host = server_->BaseUrl(), .Username = RealClient::kUser,
                                .Password = RealClient::kPassword});
  }
  std::vector<qbittorrent::Torrent> Listed(const std::string& hash) {
    auto client = Reader();
    auto ctx = Context::Background();
    auto got = client.GetTorrentsCtx(ctx, {.Hashes = {hash}});
    return got ? *got : std::vector<qbittorrent::Torrent>{};
  }
  // Polls the torrent's state until it is `want` or 30 seconds passed; the last state seen.
  std::string WaitForState(const std::string& hash, const std::string& want) {
    auto ctx = Context::Background();
    std::string state;
    for (int i = 0; i < 300 && state != want; ++i) {
      auto listed = Listed(hash);
      if (!listed.empty()) state = listed[0].State;
      if (state != want) (void)ctx.Sleep(std::chrono::milliseconds(100));
    }
    return state;
  }

  TempDir dir;
  config::Config cfg;
  std::shared_ptr<CountingTransport> transport = std::make_shared<CountingTransport>();
};

TEST_F(RealInjectTest, InjectWithCategoryTagsAndSavePathThenARepeatAddsNothing) {
  auto content = std::string(40000, 'f');
  WriteFile(dir.Join("media/Fixture.Movie.mkv"), content);
  FixtureTorrent torrent;
  torrent.name = "Fixture.Movie.mkv";
  torrent.single = true;
  torrent.files = {{{}, content, ""}};
  torrent.announce = "http://127.0.0.1:9/announce/fixture";
  WriteFile(dir.Join("fixture.torrent"), torrent.Bytes());
  auto& c = cfg.TorrentClients["nox"];
  c.Category = "strev-test";
  c.Tags = {"alpha", "beta"};

  api::ClientSubject subject;
  subject.SourcePath = dir.Join("media/Fixture.Movie.mkv");
  subject.FileList = {subject.SourcePath};
  api::TorrentResult result;
  result.Path = dir.Join("fixture.torrent");
  result.Tracker = "BLU";
  result.VerifyInjection = true;
  auto service = NewService();
  auto ctx = Context::Background();
  auto got = service->Inject(ctx, subject, result);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(transport->adds.load(), 1);

  auto listed = Listed(torrent.InfoHash());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Category, "strev-test");
  EXPECT_EQ(listed[0].Tags, "alpha, beta");
  EXPECT_EQ(std::filesystem::path(listed[0].SavePath), std::filesystem::path(dir.Join("media")));
  EXPECT_EQ(WaitForState(torrent.InfoHash(), "stalledUP"), "stalledUP");

  got = service->Inject(ctx, subject, result);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(transport->adds.load(), 1);
}

TEST_F(RealInjectTest, WrongPasswordIsTheLoginFailureWithoutTheAddress) {
  WriteFile(dir.Join("media/x.bin"), "x");
  FixtureTorrent torrent;
  torrent.name = "x.bin";
  torrent.single = true;
  torrent.files = {{{}, "x", ""}};
  WriteFile(dir.Join("x.torrent"), torrent.Bytes());
  cfg.TorrentClients["nox"].Password = "wrong";
  api::ClientSubject subject;
  subject.SourcePath = dir.Join("media/x.bin");
  api::TorrentResult result;
  result.Path = dir.Join("x.torrent");
  auto ctx = Context::Background();
  auto got = NewService()->Inject(ctx, subject, result);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().message().starts_with("clients: nox qbit login: ")) << got.error().message();
  EXPECT_EQ(got.error().message().find("127.0.0.1"), std::string::npos) << got.error().message();
  EXPECT_EQ(transport->adds.load(), 0);
}

TEST_F(RealInjectTest, StagedLinksOfADifferentlyNamedLayoutAreSeeded) {
  for (std::string mode : {"symlink", "hardlink"}) {
    SCOPED_TRACE(mode);
    // Another source per mode, so each mode has its own torrent.
    auto movie = std::string(40000, mode[0]);
    auto nfo = std::string(100, 'n');
    auto source = dir.Join("media-" + mode + "/Movie.2024");
    WriteFile(source + "/movie.mkv", movie);
    WriteFile(source + "/sample.mkv", std::string(5000, 's'));
    WriteFile(source + "/movie.nfo", nfo);
    FixtureTorrent torrent;
    torrent.name = "Movie (2024)";
    torrent.files = {{{"Movie.mkv"}, movie, ""}, {{"Movie.nfo"}, nfo, ""}};
    torrent.announce = "http://127.0.0.1:9/announce/" + mode;
    WriteFile(dir.Join(mode + ".torrent"), torrent.Bytes());
    auto& c = cfg.TorrentClients["nox"];
    c.Linking = mode;
    c.LinkedFolder = config::StringList(std::vector<std::string>{dir.Join("links")});

    api::ClientSubject subject;
    subject.SourcePath = source;
    api::TorrentResult result;
    result.Path = dir.Join(mode + ".torrent");
    result.Tracker = "BLU";
    result.VerifyInjection = true;
    auto ctx = Context::Background();
    auto got = NewService()->Inject(ctx, subject, result);
    ASSERT_TRUE(got.has_value()) << got.error().message();

    auto staged = dir.Join("links/BLU/Movie (2024)/Movie.mkv");
    struct stat link_info {}, source_info {};
    ASSERT_EQ(lstat(staged.c_str(), &link_info), 0);
    ASSERT_EQ(stat((source + "/movie.mkv").c_str(), &source_info), 0);
    if (mode == "symlink") {
      EXPECT_TRUE(S_ISLNK(link_info.st_mode));
    } else {
      EXPECT_EQ(link_info.st_ino, source_info.st_ino);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Join("links/BLU/Movie (2024)/sample.mkv")));
    auto listed = Listed(torrent.InfoHash());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(std::filesystem::path(listed[0].SavePath), std::filesystem::path(dir.Join("links/BLU")));
    EXPECT_EQ(WaitForState(torrent.InfoHash(), "stalledUP"), "stalledUP");
    // Remove the torrent's tree for the next mode.
    std::filesystem::remove_all(dir.Join("links/BLU/Movie (2024)"));
  }
}

}  // namespace real_client_inject_test
