#include <gtest/gtest.h>

#include <filesystem>

#include "base/sentinels.h"
#include "metainfo/metainfo.h"
#include "qbittorrent/client.h"
#include "qbittorrent/real_client.h"
#include "support/loopback_http.h"
#include "torrentclient/identity_fixture.h"
#include "torrentclient/service.h"
#include "torrentclient/torrent_fixture.h"

namespace real_client_search_test {

using namespace strev;
using namespace strev::torrentclient;
using namespace torrentclient_test_support;

// A seeded torrent of generated data announcing to a loopback tracker, with 120 torrents
// added after it; the tracker answers every announce with an empty peer list, so the client
// reports it as working.
class RealSearchTest : public qbittorrent_test_support::RealClientSuite {
 protected:
  void SetUp() override {
    RealClientSuite::SetUp();
    if (Unusable()) return;
    tracker.Route("/announce", [](const test_support::SeenRequest&) {
      return test_support::Answer{200, "d8:intervali1800e5:peers0:e", "text/plain"};
    });
    root = "127.0.0.1:" + std::to_string(tracker.Port());
    cfg.MainSettings.DBPath = dir.Join("db/strev.db");
    auto& c = cfg.TorrentClients["nox"];
    c.Type = "qbit";
    c.URL = server_->BaseUrl();
    c.Username = qbittorrent_test_support::RealClient::kUser;
    c.Password = qbittorrent_test_support::RealClient::kPassword;
  }
  qbittorrent::Client Reader() const {
    return qbittorrent::Client({.Host = server_->BaseUrl(), .Username = qbittorrent_test_support::RealClient::kUser,
                                .Password = qbittorrent_test_support::RealClient::kPassword});
  }
  void Add(qbittorrent::Client& client, const FixtureTorrent& t, const std::string& save, bool paused) {
    auto path = dir.Join("add/" + t.InfoHash() + ".torrent");
    WriteFile(path, t.Bytes());
    auto ctx = Context::Background();
    auto added = client.AddTorrentFromFileCtx(ctx, path, qbittorrent::TorrentAddOptions{
                                                             .Paused = paused, .SavePath = save}.Prepare());
    ASSERT_TRUE(added.has_value()) << added.error().message();
  }
  // Waits up to 30 s until the torrent seeds and its tracker works.
  bool WaitSeeding(qbittorrent::Client& client, const std::string& hash) {
    auto ctx = Context::Background();
    for (int i = 0; i < 300; ++i) {
      auto listed = client.GetTorrentsCtx(ctx, {.Hashes = {hash}});
      auto trackers = client.GetTorrentTrackersCtx(ctx, hash);
      bool working = false;
      if (trackers) {
        for (const auto& t : *trackers) working |= t.Status == 2;
      }
      if (listed && !listed->empty() && listed->front().State == "stalledUP" && working) return true;
      (void)ctx.Sleep(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::shared_ptr<Service> NewService() {
    auto s = Service::NewServiceWithRegistry(cfg, nullptr, LoopRegistry(root));
    s->SetRecheckPoll(std::chrono::milliseconds(10));
    return s;
  }

  test_support::LoopbackServer tracker;
  std::string root;
  TempDir dir;
  config::Config cfg;
};

TEST_F(RealSearchTest, FindsExportsValidatesRechecksTheSeededTorrent) {
  auto client = Reader();
  auto ctx = Context::Background();
  ASSERT_TRUE(client.LoginCtx(ctx).has_value());

  // 48 MiB, so that a recheck takes long enough to be seen running.
  std::string content(48 * 1024 * 1024, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
  auto source = dir.Join("media/Film.2024.1080p.mkv");
  WriteFile(source, content);
  FixtureTorrent seeded{.name = "Film.2024.1080p.mkv", .files = {{{}, content, ""}}, .single = true,
                        .announce = "http://" + root + "/announce",
                        .comment = "http://" + root + "/torrents/4711", .piece_length = 256 * 1024};
  Add(client, seeded, dir.Join("media"), false);
  ASSERT_TRUE(WaitSeeding(client, seeded.InfoHash())) << "the seeded torrent did not seed with a working tracker";
  // Added strictly later (added_on counts seconds), so the seeded one is beyond the first page.
  (void)ctx.Sleep(std::chrono::milliseconds(1100));
  for (int i = 0; i < 120; ++i) {
    FixtureTorrent other{.name = "Other." + std::to_string(i) + ".bin", .files = {{{}, "other " + std::to_string(i), ""}},
                         .single = true};
    Add(client, other, dir.Join("elsewhere"), true);
  }

  api::ClientSubject subject;
  subject.SourcePath = source;
  subject.FileList = {source};
  auto got = NewService()->SearchPathedTorrents(ctx, subject);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->InfoHash, seeded.InfoHash());
  EXPECT_TRUE(got->TorrentDataVerified);
  EXPECT_EQ(got->FoundPreferredPiece, "16MiB");
  EXPECT_EQ(got->TrackerIDs, (std::map<std::string, std::string>{{"loop", "4711"}}));
  EXPECT_EQ(got->MatchedTrackers, std::vector<std::string>{"LOOP"});
  ASSERT_EQ(got->TorrentComments.size(), 1u);
  EXPECT_TRUE(got->TorrentComments[0].HasWorkingTracker);
  EXPECT_EQ(got->TorrentComments[0].Comment, seeded.comment);
  ASSERT_FALSE(got->TorrentPath.empty());
  EXPECT_EQ(std::filesystem::path(got->TorrentPath).parent_path().filename(), "client-torrents");
  auto snapshot = metainfo::LoadFromFile(got->TorrentPath);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->HashInfoBytes().HexString(), seeded.InfoHash());
  EXPECT_TRUE(snapshot->Announce.empty());
  EXPECT_TRUE(snapshot->AnnounceList.empty());
  EXPECT_TRUE(snapshot->Comment.empty());

  // A forced recheck is seen to run and passes on intact data...
  subject.ClientOverrides.ForceRecheck = true;
  got = NewService()->SearchPathedTorrents(ctx, subject);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->InfoHash, seeded.InfoHash());
  EXPECT_FALSE(got->TorrentDataVerified);

  // ...and fails once the data is gone.
  std::filesystem::remove(source);
  got = NewService()->SearchPathedTorrents(ctx, subject);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(ErrExplicitClientRecheckFailed)) << got.error().message();
}

}  // namespace real_client_search_test
