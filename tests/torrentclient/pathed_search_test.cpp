#include <gtest/gtest.h>

#include <filesystem>

#include "api/application.h"
#include "base/sentinels.h"
#include "base/strings.h"
#include "qbittorrent/client.h"
#include "qbittorrent/errors.h"
#include "services/db/paths.h"
#include "torrent/layout.h"
#include "torrentclient/identity_fixture.h"
#include "torrentclient/pathed_search.h"
#include "torrentclient/recording_logger.h"
#include "torrentclient/search_stand_in.h"
#include "torrentclient/service.h"
#include "torrentclient/torrent_fixture.h"

namespace pathed_search_test {

using namespace strev;
using namespace strev::torrentclient;
using namespace torrentclient_test_support;
using api::LogLevel;

constexpr int64_t kMiB = 1024 * 1024;

class SearchTest : public testing::Test {
 protected:
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("db/strev.db");
    WriteFile(source, movie);
  }
  void AddClient(const std::string& name, const SearchStandIn& qbit) {
    auto& c = cfg.TorrentClients[name];
    c.Type = "qbit";
    c.URL = qbit.BaseUrl();
    c.Username = "admin";
    c.Password = "secret";
  }
  std::shared_ptr<Service> NewService(std::shared_ptr<api::LiveTestPolicy> live = nullptr) {
    auto s = Service::NewServiceWithRegistry(cfg, log, LoopRegistry("127.0.0.1:9/announce"), std::move(live));
    s->SetRecheckPoll(std::chrono::milliseconds(5));
    return s;
  }
  api::ClientSubject Subject() const {
    api::ClientSubject s;
    s.SourcePath = source;
    s.FileList = {source};
    return s;
  }
  // A single-file torrent of the source with that piece length, held by the client.
  HeldTorrent Held(int64_t piece_length, const std::string& comment = "") {
    FixtureTorrent t{.name = "Film.2020.mkv", .files = {{{}, movie, ""}}, .single = true,
                     .announce = "http://127.0.0.1:9/announce", .comment = comment, .piece_length = piece_length};
    HeldTorrent h;
    h.hash = t.InfoHash();
    h.name = "Film.2020.mkv";
    h.content_path = source;
    h.save_path = dir.Join("media");
    h.size = static_cast<int64_t>(movie.size());
    h.comment = comment;
    h.bytes = t.Bytes();
    h.trackers = {{"http://127.0.0.1:9/announce", 2}, {"** [DHT] **", 2}};
    return h;
  }
  std::string ArtifactPath() {
    auto ctx = Context::Background();
    return torrent::TempTorrentPath(ctx, db::Subdir(cfg.MainSettings.DBPath, "tmp").value(), source).value();
  }

  TempDir dir;
  std::string movie = std::string(40000, 'm');
  std::string source = dir.Join("media/Film.2020.mkv");
  config::Config cfg;
  std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();
  Context ctx = Context::Background();
};

TEST_F(SearchTest, SmallerPieceWinsAndTheSearchStopsAtAPreferredPiece) {
  SearchStandIn qbit;
  qbit.torrents = {Held(4 * kMiB), Held(8 * kMiB)};
  AddClient("nox", qbit);
  auto got = NewService()->SearchPathedTorrents(ctx, Subject());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->InfoHash, qbit.torrents[0].hash);
  EXPECT_EQ(got->FoundPreferredPiece, "16MiB");
  EXPECT_EQ(got->PieceSizeConstraint, "16MiB");
  EXPECT_TRUE(got->TorrentDataVerified);
  EXPECT_EQ(got->TorrentComments.size(), 2u);  // the second is admitted by its name
  EXPECT_EQ(qbit.Exports(), 1);
  ASSERT_EQ(got->TorrentCandidates.size(), 1u);
  EXPECT_EQ(got->TorrentCandidates[0].Path, got->TorrentPath);
  EXPECT_EQ(got->TorrentCandidates[0].ContentSHA256 + ".torrent", std::filesystem::path(got->TorrentPath).filename());
  // The artifact now holds the chosen torrent, sanitised.
  auto artifact = ReadFile(ArtifactPath());
  EXPECT_EQ(artifact, ReadFile(got->TorrentPath));
  EXPECT_EQ(artifact.find("announce"), std::string::npos);

  // A second search is served by the stored torrent: no export at all.
  SearchStandIn again;
  again.torrents = qbit.torrents;
  AddClient("nox", again);
  got = NewService()->SearchPathedTorrents(ctx, Subject());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->InfoHash, qbit.torrents[0].hash);
  EXPECT_EQ(again.Exports(), 0);
}

TEST_F(SearchTest, AllCandidatesKeepTheSmallestPieceWhateverTheOrder) {
  SearchStandIn qbit;
  qbit.torrents = {Held(8 * kMiB), Held(4 * kMiB), Held(32 * kMiB)};
  AddClient("nox", qbit);
  auto subject = Subject();
  subject.FindAllCandidates = true;
  auto got = NewService()->SearchPathedTorrents(ctx, subject);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->TorrentCandidates.size(), 3u);
  EXPECT_EQ(got->InfoHash, qbit.torrents[1].hash);
  EXPECT_EQ(qbit.Exports(), 3);
}

TEST_F(SearchTest, TrackerIdsComeFromCommentsOfWorkingTorrents) {
  SearchStandIn qbit;
  auto working = Held(4 * kMiB, "http://127.0.0.1:9/announce/../torrents/4711");
  qbit.torrents = {working};
  AddClient("nox", qbit);
  auto got = NewService()->SearchPathedTorrents(ctx, Subject());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->TrackerIDs, (std::map<std::string, std::string>{{"loop", "4711"}}));
  EXPECT_EQ(got->MatchedTrackers, std::vector<std::string>{"LOOP"});
  EXPECT_TRUE(got->FoundTrackerMatch);
  ASSERT_EQ(got->TorrentComments.size(), 1u);
  EXPECT_EQ(got->TorrentComments[0].TrackerURLsRaw, std::vector<std::string>{"http://127.0.0.1:9/announce"});
  EXPECT_TRUE(got->TorrentComments[0].HasWorkingTracker);

  // The same torrent whose tracker does not work yields no id, only the recognised URL.
  std::filesystem::remove_all(dir.Join("db"));
  SearchStandIn idle;
  working.trackers = {{"http://127.0.0.1:9/announce", 4}};
  idle.torrents = {working};
  AddClient("nox", idle);
  got = NewService()->SearchPathedTorrents(ctx, Subject());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(got->TrackerIDs.empty());
  EXPECT_EQ(got->MatchedTrackers, std::vector<std::string>{"LOOP"});
  EXPECT_FALSE(got->TorrentComments[0].HasWorkingTracker);
}

TEST_F(SearchTest, TheListingPagesThroughOlderTorrents) {
  SearchStandIn qbit;
  for (int i = 0; i < 230; ++i) {
    qbit.torrents.push_back({.hash = fmt::format("{:040x}", i + 1), .name = fmt::format("Other.{}", i)});
  }
  qbit.torrents.push_back(Held(4 * kMiB));  // added before all the others
  AddClient("nox", qbit);
  auto got = NewService()->SearchPathedTorrents(ctx, Subject());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->InfoHash, qbit.torrents.back().hash);
  EXPECT_EQ(qbit.server.Count("/api/v2/torrents/info"), 3);
}

TEST_F(SearchTest, AClientThatRefusesTheLoginIsPassedOver) {
  SearchStandIn refusing, working;
  refusing.login_answer = {200, "Fails."};
  working.torrents = {Held(4 * kMiB)};
  AddClient("a", refusing);
  AddClient("b", working);
  auto got = NewService()->SearchPathedTorrents(ctx, Subject());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->InfoHash, working.torrents[0].hash);
  EXPECT_EQ(log->Count(LogLevel::kWarn, "clients: search client a skipped: login failed"), 1);
  EXPECT_FALSE(log->Has(refusing.BaseUrl()));
}

TEST_F(SearchTest, TheFirstClientWithAPreferredPieceEndsTheSearch) {
  SearchStandIn first, second;
  first.torrents = {Held(4 * kMiB)};
  second.torrents = {Held(2 * kMiB)};
  AddClient("a", first);
  AddClient("b", second);
  auto got = NewService()->SearchPathedTorrents(ctx, Subject());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->InfoHash, first.torrents[0].hash);
  EXPECT_TRUE(second.server.Requests().empty());
  EXPECT_TRUE(log->Has("no default search client set; searching all qBittorrent clients (2)"));
}

TEST_F(SearchTest, ClientChoice) {
  SearchStandIn a, b;
  AddClient("b", b);
  AddClient("a", a);
  cfg.TorrentClients["w"].Type = "watch";
  struct Case {
    const char* label;
    std::optional<std::string> override_client;
    std::string default_client;
    std::vector<std::string> list;
    std::vector<std::string> want;
    bool all;
  };
  const Case cases[] = {
      {"no selector: every qBittorrent client by name", {}, "", {}, {"a", "b"}, true},
      {"override none", std::string("None"), "a", {}, {}, false},
      {"blank override", std::string(" "), "a", {}, {}, false},
      {"override of an unknown client", std::string("zzz"), "", {}, {}, false},
      {"override letter case ignored", std::string(" B "), "", {}, {"b"}, false},
      {"default none", {}, "none", {}, {}, false},
      {"list of none only", {}, "a", {"none", " "}, {}, false},
      {"list first, watch kept for the search to pass over", {}, "a", {"w", "b", "b"}, {"w", "b"}, false},
      {"default alone", {}, " a ", {}, {"a"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto copy = cfg;
    copy.ClientSetup.DefaultClient = c.default_client;
    copy.ClientSetup.SearchClients = config::CSVList(c.list);
    api::ClientOverrides overrides;
    overrides.Client = c.override_client;
    auto [names, all] = ResolveSearchClients(overrides, copy);
    EXPECT_EQ(names, c.want);
    EXPECT_EQ(all, c.all);
  }
  auto copy = cfg;
  copy.ClientSetup.DefaultClient = "b";
  EXPECT_EQ(ResolveInfoHashSearchClients({}, copy), (std::vector<std::string>{"b", "a", "w"}));
}

TEST_F(SearchTest, ForcedRecheckRunsAndMustEndComplete) {
  struct Case {
    const char* label;
    std::deque<std::pair<std::string, double>> states;
    bool vanish;
    bool ok;
  };
  const Case cases[] = {
      // The first poll still shows the old state; only the checking state proves the run.
      {"seen checking, then complete", {{"stalledUP", 1}, {"checkingUP", 0.4}, {"stalledUP", 1}}, false, true},
      {"data gone", {{"stalledUP", 1}, {"missingFiles", 0}}, false, false},
      {"torrent removed", {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(dir.Join("db"));
    SearchStandIn qbit;
    qbit.torrents = {Held(4 * kMiB)};
    qbit.recheck_states = c.states;
    qbit.vanish_after_recheck = c.vanish;
    AddClient("nox", qbit);
    auto subject = Subject();
    subject.ClientOverrides.ForceRecheck = true;
    auto got = NewService()->SearchPathedTorrents(ctx, subject);
    EXPECT_EQ(qbit.rechecks, 1);
    if (c.ok) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_FALSE(got->TorrentDataVerified);  // a forced recheck trusts no earlier verdict
      EXPECT_GE(qbit.server.Count("/api/v2/torrents/info"), 4);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().Is(ErrExplicitClientRecheckFailed)) << got.error().message();
      EXPECT_EQ(got.error().message().find(qbit.BaseUrl()), std::string::npos) << got.error().message();
    }
  }
}

TEST_F(SearchTest, LiveTestRefusesAForcedRecheck) {
  SearchStandIn qbit;
  AddClient("nox", qbit);
  auto policy = api::LiveTestPolicy::New("run", dir.Join("journal"), 0).value();
  auto subject = Subject();
  subject.ClientOverrides.ForceRecheck = true;
  auto got = NewService(policy)->SearchPathedTorrents(ctx, subject);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().message().starts_with("live-test client recheck: ")) << got.error().message();
  EXPECT_EQ(policy->Snapshot().client_mutations, 1u);
  EXPECT_TRUE(qbit.server.Requests().empty());
  EXPECT_EQ(log->Count(LogLevel::kWarn, "clients: recheck state=blocked reason=live_test"), 1);
}

TEST_F(SearchTest, ThroughTheProxy) {
  SearchStandIn proxy("/inst/ab12");
  proxy.torrents = {Held(4 * kMiB)};
  proxy.torrents[0].trackers = {{"http://127.0.0.1:9/announce", 4}};
  auto& c = cfg.TorrentClients["vp"];
  c.Type = "vanto";
  c.VantoProxyURL = proxy.BaseUrl() + "/";
  auto got = NewService()->SearchPathedTorrents(ctx, Subject());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->InfoHash, proxy.torrents[0].hash);
  ASSERT_FALSE(got->TorrentComments.empty());
  EXPECT_TRUE(got->TorrentComments[0].HasWorkingTracker);  // the proxy's torrents count as working
  EXPECT_EQ(proxy.server.Count("/inst/ab12/api/v2/auth/login"), 0);
  for (const auto& r : proxy.server.Requests()) {
    if (r.path.ends_with("/export")) {
      EXPECT_EQ(r.method, "POST");
    }
  }

  c.VantoProxyURL = " / ";
  auto service = NewService();
  auto failed = service->SearchQbitClient(ctx, "vp", c, Subject());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "clients: vp proxy url is required");
}

TEST_F(SearchTest, NothingFoundIsAnEmptyResult) {
  SearchStandIn qbit;
  qbit.torrents = {{.hash = "aa", .name = "Unrelated"}};
  AddClient("nox", qbit);
  auto service = NewService();
  auto one = service->SearchQbitClient(ctx, "nox", cfg.TorrentClients["nox"], Subject());
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->result, api::ClientSearchResult{});
  auto got = service->SearchPathedTorrents(ctx, Subject());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->PieceSizeConstraint, "16MiB");
  EXPECT_TRUE(got->TorrentComments.empty());
  auto blank = Subject();
  blank.SourcePath = "  ";
  auto invalid = service->SearchPathedTorrents(ctx, blank);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_TRUE(invalid.error().SameAs(ErrInvalidInput));
}

TEST_F(SearchTest, AStoredTorrentBesideTheSourceThatNoMatchCarries) {
  // A fitting torrent beside the source, of another piece length than the client's one.
  FixtureTorrent beside{.name = "Film.2020.mkv", .files = {{{}, movie, ""}}, .single = true,
                        .piece_length = 2 * kMiB};
  WriteFile(source + ".torrent", beside.Bytes());
  SearchStandIn qbit;
  qbit.torrents = {Held(4 * kMiB)};
  AddClient("nox", qbit);
  auto got = NewService()->SearchPathedTorrents(ctx, Subject());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->FoundPreferredPiece, "16MiB");
  EXPECT_TRUE(got->TorrentPath.empty());
  EXPECT_TRUE(got->TorrentCandidates.empty());
  EXPECT_EQ(got->TorrentComments.size(), 1u);
  EXPECT_EQ(qbit.Exports(), 0);
}

TEST_F(SearchTest, RequestedHashTriesTheDefaultClientFirstThenEveryClient) {
  SearchStandIn a, b;
  b.torrents = {Held(4 * kMiB)};
  AddClient("a", a);
  AddClient("b", b);
  cfg.ClientSetup.DefaultClient = "a";
  auto subject = Subject();
  subject.InfoHash = " " + ToUpper(b.torrents[0].hash) + " ";
  auto got = NewService()->SearchPathedTorrents(ctx, subject);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->InfoHash, b.torrents[0].hash);
  EXPECT_FALSE(got->TorrentPath.empty());
  EXPECT_EQ(a.server.Count("/api/v2/torrents/info"), 1);  // asked first, by hash

  // A hash no client holds: one error line, then the ordinary search by name, which asks the
  // default client alone.
  subject.InfoHash = std::string(40, 'f');
  std::filesystem::remove_all(dir.Join("db"));
  int b_listings = b.server.Count("/api/v2/torrents/info");
  got = NewService()->SearchPathedTorrents(ctx, subject);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(got->InfoHash.empty());
  EXPECT_EQ(b.server.Count("/api/v2/torrents/info"), b_listings + 1);  // the hash lookup only
  EXPECT_EQ(a.server.Count("/api/v2/torrents/info"), 3);
  EXPECT_EQ(log->Count(LogLevel::kError, "requested infohash could not be matched to source content in available "
                                         "clients"),
            1);
}

TEST_F(SearchTest, ForcedRecheckThroughTheProxyIsLoggedAndSkipped) {
  SearchStandIn proxy("/inst");
  proxy.torrents = {Held(4 * kMiB)};
  auto& c = cfg.TorrentClients["vp"];
  c.Type = "vanto";
  c.VantoProxyURL = proxy.BaseUrl();
  auto subject = Subject();
  subject.ClientOverrides.ForceRecheck = true;
  auto got = NewService()->SearchPathedTorrents(ctx, subject);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->InfoHash, proxy.torrents[0].hash);
  EXPECT_EQ(proxy.rechecks, 0);
  EXPECT_TRUE(log->Has("but direct qBittorrent access is unavailable"));
}

TEST(FormatTrackerMatchesTest, SortedUpperCaseWithIds) {
  EXPECT_EQ(FormatTrackerMatches({{"def", ""}, {" abc ", " 123 "}, {" ", "9"}}), "ABC:123,DEF");
  EXPECT_EQ(FormatTrackerMatches({}), "");
}

}  // namespace pathed_search_test
