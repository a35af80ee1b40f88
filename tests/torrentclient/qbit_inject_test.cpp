#include <gtest/gtest.h>

#include <filesystem>

#include "api/external_effects.h"
#include "torrentclient/fake_qbit.h"
#include "torrentclient/qbit_inject.h"
#include "torrentclient/service.h"
#include "torrentclient/torrent_fixture.h"

namespace qbit_inject_test {

using namespace strev;
using namespace strev::torrentclient;
using namespace torrentclient_test_support;

// A folder release "Show.S01" with two episodes, a torrent of the same layout, and a fake
// client that installs the torrent when it is added.
class QbitInjectTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir.Join("media/Show.S01/e1.mkv"), std::string(20000, '1'));
    WriteFile(dir.Join("media/Show.S01/e2.mkv"), std::string(30000, '2'));
    torrent.name = "Show.S01";
    torrent.files = {{{"e1.mkv"}, std::string(20000, '1'), ""}, {{"e2.mkv"}, std::string(30000, '2'), ""}};
    torrent.announce = "http://127.0.0.1:9/announce";
    WriteFile(dir.Join("t.torrent"), torrent.Bytes());
    qbit.add_hash = torrent.InfoHash();
    qbit.add_trackers = {torrent.announce};
    client.Type = "qbit";
    client.URL = qbit.BaseUrl();
    client.Username = "user";
    client.Password = "pw";
    cfg.MainSettings.DBPath = dir.Join("db/db.sqlite");
  }
  std::shared_ptr<Service> NewService() {
    auto s = Service::NewServiceWithRegistry(cfg, nullptr, nullptr);
    s->SetReadbackTiming(std::chrono::milliseconds(20), std::chrono::milliseconds(400));
    return s;
  }
  api::ClientSubject Subject() const {
    api::ClientSubject s;
    s.SourcePath = dir.Join("media/Show.S01");
    return s;
  }
  api::TorrentResult Torrent(bool verify = false) const {
    api::TorrentResult r;
    r.Path = dir.Join("t.torrent");
    r.Tracker = "BLU";
    r.VerifyInjection = verify;
    return r;
  }
  strev::Result<void> Inject(const api::ClientSubject& subject, const api::TorrentResult& result) {
    auto ctx = Context::Background();
    return NewService()->InjectQbit(ctx, "q", client, subject, result);
  }

  TempDir dir;
  FixtureTorrent torrent;
  FakeQbit qbit;
  config::TorrentClientConfig client;
  config::Config cfg;
};

TEST_F(QbitInjectTest, UnstagedAddCarriesSavePathAndSkipsTheCheckOnlyForDataInPlace) {
  ASSERT_TRUE(Inject(Subject(), Torrent()).has_value());
  auto fields = qbit.AddFields();
  EXPECT_EQ(fields["savepath"], dir.Join("media") + "/");
  EXPECT_EQ(fields["autoTMM"], "false");
  EXPECT_EQ(fields["skip_checking"], "true");
  EXPECT_EQ(qbit.server.Count(kLoginPath), 1);

  // The same torrent over a source folder of another name: the client must check.
  std::filesystem::rename(dir.Join("media/Show.S01"), dir.Join("media/Show.Season.1"));
  auto moved = Subject();
  moved.SourcePath = dir.Join("media/Show.Season.1");
  ASSERT_TRUE(Inject(moved, Torrent()).has_value());
  EXPECT_EQ(qbit.AddFields(1).count("skip_checking"), 0u);
}

TEST_F(QbitInjectTest, UrlOnlyAndAutomaticManagementLeaveTheCheckToTheClient) {
  api::TorrentResult url;
  url.URL = "http://127.0.0.1:9/download/1";
  ASSERT_TRUE(Inject(Subject(), url).has_value());
  EXPECT_EQ(qbit.AddFields(0).count("skip_checking"), 0u);

  client.AutomaticManagementPaths = config::StringList(std::vector<std::string>{dir.Join("media")});
  ASSERT_TRUE(Inject(Subject(), Torrent()).has_value());
  auto requests = qbit.server.Requests();
  std::vector<std::string> bodies;
  for (const auto& r : requests) {
    if (r.path == kAddPath) bodies.push_back(r.body);
  }
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_NE(bodies[0].find("urls=http"), std::string::npos);
  auto fields = qbit.AddFields(1);
  EXPECT_EQ(fields["autoTMM"], "true");
  EXPECT_EQ(fields["savepath"], dir.Join("media") + "/");
  EXPECT_EQ(fields.count("skip_checking"), 0u);
}

TEST_F(QbitInjectTest, CategoryAndTagsWithCrossSeedOverrides) {
  struct Case {
    const char* name;
    bool cross_seed;
    std::string cat, cross_cat, tag, cross_tag;
    bool tracker_as_tag;
    std::string want_cat, want_tags;
  };
  std::vector<Case> cases = {
      {"plain", false, "movies", "cross", "t1", "ct", false, "movies", "t1"},
      {"cross_seed_overrides", true, "movies", "cross", "t1", "ct", false, "cross", "ct"},
      {"cross_seed_without_cross_values", true, "movies", "", "t1", "", false, "movies", "t1"},
      {"tracker_as_tag", false, "", "", "", "", true, "", "BLU"},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    client.QbitCategoryValue = c.cat;
    client.QbitCrossCategory = c.cross_cat;
    client.QbitTag = c.tag;
    client.QbitCrossTag = c.cross_tag;
    client.UseTrackerAsTag = c.tracker_as_tag;
    auto result = Torrent();
    result.CrossSeed = c.cross_seed;
    ASSERT_TRUE(Inject(Subject(), result).has_value()) << c.name;
    auto fields = qbit.AddFields(n++);
    EXPECT_EQ(fields["category"], c.want_cat) << c.name;
    EXPECT_EQ(fields["tags"], c.want_tags) << c.name;
  }
}

TEST_F(QbitInjectTest, ProxySendsNoLogin) {
  client.URL.clear();
  client.VantoProxyURL = qbit.BaseUrl();
  ASSERT_TRUE(Inject(Subject(), Torrent()).has_value());
  EXPECT_EQ(qbit.server.Count(kLoginPath), 0);
  EXPECT_EQ(qbit.server.Count(kAddPath), 1);
}

TEST_F(QbitInjectTest, LoginAnswerOtherThanOkFailsAndHidesTheEndpoint) {
  qbit.login_answer = Answer{200, "Nope."};
  auto got = Inject(Subject(), Torrent());
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().message().starts_with("clients: q qbit login: ")) << got.error().message();
  EXPECT_NE(got.error().message().find("qbit login response was not successful"), std::string::npos);
  EXPECT_EQ(got.error().message().find("127.0.0.1"), std::string::npos) << got.error().message();
  EXPECT_EQ(qbit.server.Count(kAddPath), 0);
}

TEST_F(QbitInjectTest, HostIsRequired) {
  client.URL.clear();
  auto got = Inject(Subject(), Torrent());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "clients: q qbit host is required");
}

TEST_F(QbitInjectTest, VerifiedAddSucceedsOnReadbackWhateverTheAddAnswered) {
  qbit.add_answer = Answer{500, "lost"};
  ASSERT_TRUE(Inject(Subject(), Torrent(true)).has_value());

  // Installed before the call: nothing is added.
  qbit.add_answer = Answer{200, "Ok."};
  ASSERT_TRUE(Inject(Subject(), Torrent(true)).has_value());
  EXPECT_EQ(qbit.server.Count(kAddPath), 1);
}

TEST_F(QbitInjectTest, VerifiedAddThatNeverShowsUpIsAnUnknownOutcome) {
  qbit.install_on_add = false;
  auto got = Inject(Subject(), Torrent(true));
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(api::ErrExternalEffectOutcomeUnknown));
  EXPECT_EQ(qbit.server.Count(kAddPath), 1);
}

TEST_F(QbitInjectTest, UnverifiedAddFailureRemovesTheStagedLinks) {
  client.Linking = "symlink";
  client.LinkedFolder = config::StringList(std::vector<std::string>{dir.Join("links")});
  client.AutomaticManagementPaths = config::StringList(std::vector<std::string>{dir.Join("media")});
  qbit.add_answer = Answer{415, "unsupported"};
  auto got = Inject(Subject(), Torrent());
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().message().starts_with("clients: q qbit add torrent file: ")) << got.error().message();
  auto fields = qbit.AddFields();
  EXPECT_EQ(fields["savepath"], dir.Join("links/BLU") + "/");
  EXPECT_EQ(fields["autoTMM"], "false");  // linked, although the source lies in a managed path
  EXPECT_EQ(fields["skip_checking"], "true");
  EXPECT_FALSE(std::filesystem::exists(dir.Join("links/BLU")));
  EXPECT_TRUE(std::filesystem::exists(dir.Join("links")));
}

TEST_F(QbitInjectTest, StagedFilesMatchedBySizeAloneAreCheckedByTheClient) {
  FixtureTorrent renamed;
  renamed.name = "Show S01";
  renamed.files = {{{"Pilot.mkv"}, std::string(20000, '1'), ""}, {{"Finale.mkv"}, std::string(30000, '2'), ""}};
  WriteFile(dir.Join("renamed.torrent"), renamed.Bytes());
  client.Linking = "hardlink";
  client.LinkedFolder = config::StringList(std::vector<std::string>{dir.Join("links")});
  auto result = Torrent();
  result.Path = dir.Join("renamed.torrent");
  ASSERT_TRUE(Inject(Subject(), result).has_value());
  auto fields = qbit.AddFields();
  EXPECT_EQ(fields["savepath"], dir.Join("links/BLU") + "/");
  EXPECT_EQ(fields.count("skip_checking"), 0u);
  EXPECT_TRUE(std::filesystem::exists(dir.Join("links/BLU/Show S01/Pilot.mkv")));
}

TEST(AutomaticManagementTest, SourceParentWithinAnEntry) {
  api::ClientSubject s;
  s.SourcePath = "/data/media/Movie";
  EXPECT_TRUE(QbitAutomaticManagementEnabled({"/data/media"}, s));
  EXPECT_TRUE(QbitAutomaticManagementEnabled({" ", "/data"}, s));
  EXPECT_FALSE(QbitAutomaticManagementEnabled({"/data/media/Movie"}, s));
  EXPECT_FALSE(QbitAutomaticManagementEnabled({}, s));
}

}  // namespace qbit_inject_test
