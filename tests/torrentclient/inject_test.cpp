#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "api/external_effects.h"
#include "api/failure.h"
#include "api/fingerprint.h"
#include "base/sentinels.h"
#include "torrentclient/fake_qbit.h"
#include "torrentclient/service.h"
#include "torrentclient/torrent_fixture.h"

namespace inject_test {

using namespace strev;
using namespace strev::torrentclient;
using namespace torrentclient_test_support;

config::TorrentClientConfig Watch(const std::string& folder, std::string type = "watch") {
  config::TorrentClientConfig c;
  c.Type = std::move(type);
  c.WatchFolder = folder;
  return c;
}

config::TorrentClientConfig Qbit(const std::string& url) {
  config::TorrentClientConfig c;
  c.Type = "qbit";
  c.URL = url;
  c.Username = "user";
  c.Password = "secret-pass";
  return c;
}

struct Fixture {
  TempDir dir;
  config::Config cfg;
  std::string torrent_path;
  FixtureTorrent torrent;

  Fixture() {
    cfg.MainSettings.DBPath = dir.Join("db/db.sqlite");
    torrent.name = "Movie.mkv";
    torrent.single = true;
    torrent.files = {{{}, std::string(40000, 'm'), ""}};
    torrent.announce = "http://127.0.0.1:9/announce/abc";
    torrent_path = dir.Join("Movie.torrent");
    WriteFile(torrent_path, torrent.Bytes());
    WriteFile(dir.Join("src/Movie.mkv"), std::string(40000, 'm'));
  }
  std::shared_ptr<Service> NewService(std::shared_ptr<api::LiveTestPolicy> live = nullptr) {
    auto s = Service::NewServiceWithRegistry(cfg, nullptr, nullptr, std::move(live));
    s->SetReadbackTiming(std::chrono::milliseconds(20), std::chrono::milliseconds(500));
    return s;
  }
  api::ClientSubject Subject() const {
    api::ClientSubject s;
    s.SourcePath = dir.Join("src/Movie.mkv");
    s.FileList = {s.SourcePath};
    return s;
  }
  api::TorrentResult Result(bool verify = false) const {
    api::TorrentResult r;
    r.Path = torrent_path;
    r.Tracker = "BLU";
    r.VerifyInjection = verify;
    return r;
  }
};

TEST(InjectTest, LiveTestRefusesWithoutTouchingAnyClient) {
  Fixture f;
  FakeQbit qbit;
  f.cfg.TorrentClients["q"] = Qbit(qbit.BaseUrl());
  auto live = api::LiveTestPolicy::New("run", f.dir.Join("journal"), 0);
  ASSERT_TRUE(live.has_value());
  auto service = f.NewService(*live);
  auto ctx = Context::Background();
  for (int i = 0; i < 2; ++i) {
    auto got = service->Inject(ctx, f.Subject(), f.Result());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(),
              "live-test client injection: Live testing prohibits tracker submission and torrent-client writes. Use "
              "dry-run preparation.");
    auto failure = api::AsOperationFailure(got.error());
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->Code.str(), "live_test_mutation_disabled");
    EXPECT_EQ(failure->Operation.str(), "client_injection");
  }
  EXPECT_EQ((*live)->Snapshot().client_mutations, 2u);
  EXPECT_TRUE(qbit.server.Requests().empty());
}

TEST(InjectTest, NothingToInjectIsInvalidInput) {
  Fixture f;
  FakeQbit qbit;
  f.cfg.TorrentClients["q"] = Qbit(qbit.BaseUrl());
  auto ctx = Context::Background();
  auto got = f.NewService()->Inject(ctx, f.Subject(), api::TorrentResult{});
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().SameAs(ErrInvalidInput));
  EXPECT_TRUE(qbit.server.Requests().empty());
}

TEST(InjectTest, WatchFolderCopyReplacesAnOlderFileWhole) {
  Fixture f;
  auto folder = f.dir.Join("watch");
  std::filesystem::create_directories(folder);
  WriteFile(folder + "/Movie.torrent", std::string(100000, 'o'));  // longer than the new copy
  f.cfg.TorrentClients["w"] = Watch(folder, "WATCH");
  auto ctx = Context::Background();
  auto got = f.NewService()->Inject(ctx, f.Subject(), f.Result());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(ReadFile(folder + "/Movie.torrent"), f.torrent.Bytes());
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Movie.torrent"});
}

TEST(InjectWatchFolderTest, AnOlderCopyIsReplacedNeverRewrittenInPlace) {
  // A reader holding the older file (here: a second name of it) keeps seeing it whole: the new
  // copy arrives complete under the final name instead of being written into the old file.
  Fixture f;
  auto folder = f.dir.Join("watch");
  WriteFile(folder + "/Movie.torrent", "old torrent");
  ASSERT_EQ(::link((folder + "/Movie.torrent").c_str(), f.dir.Join("held").c_str()), 0);
  auto ctx = Context::Background();
  ASSERT_TRUE(f.NewService()->InjectWatchFolder(ctx, "w", folder, f.torrent_path).has_value());
  EXPECT_EQ(ReadFile(folder + "/Movie.torrent"), f.torrent.Bytes());
  EXPECT_EQ(ReadFile(f.dir.Join("held")), "old torrent");
}

TEST(InjectTest, WatchFolderFailures) {
  Fixture f;
  WriteFile(f.dir.Join("a-file"), "x");
  struct Case {
    std::string folder, torrent, want;
    std::optional<Error> sentinel;
  };
  std::vector<Case> cases = {
      {"", f.torrent_path, "clients: w watch_folder is required", std::nullopt},
      {f.dir.Join("missing"), f.torrent_path, "clients: w watch_folder: not found", ErrNotFound},
      {f.dir.Join("a-file"), f.torrent_path, "clients: w watch_folder is not a directory", std::nullopt},
      {f.dir.path(), f.dir.Join("gone.torrent"), "clients: w torrent: not found", ErrNotFound},
  };
  auto service = f.NewService();
  auto ctx = Context::Background();
  for (const auto& c : cases) {
    auto got = service->InjectWatchFolder(ctx, "w", c.folder, c.torrent);
    ASSERT_FALSE(got.has_value()) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
    if (c.sentinel) {
      EXPECT_TRUE(got.error().Is(*c.sentinel)) << c.want;
    }
  }
}

TEST(InjectTest, DestinationsInByteOrderAndPartialFailureIsUnknownOutcome) {
  for (bool verify : {true, false}) {
    Fixture f;
    auto folder = f.dir.Join("watch");
    std::filesystem::create_directories(folder);
    f.cfg.TorrentClients["B"] = Watch(folder);
    config::TorrentClientConfig other;
    other.Type = "Rtorrent";
    f.cfg.TorrentClients["a"] = other;
    f.cfg.ClientSetup.InjectClients = config::CSVList(std::vector<std::string>{"a", "B"});
    auto ctx = Context::Background();
    auto got = f.NewService()->Inject(ctx, f.Subject(), f.Result(verify));
    ASSERT_FALSE(got.has_value());
    // "B" comes before "a" and received the torrent before "a" failed.
    EXPECT_TRUE(std::filesystem::exists(folder + "/Movie.torrent"));
    EXPECT_TRUE(got.error().Is(ErrNotImplemented));
    EXPECT_EQ(got.error().Is(api::ErrExternalEffectOutcomeUnknown), verify);
    std::string plain = "clients: type \"Rtorrent\" not yet supported: not implemented";
    EXPECT_EQ(got.error().message(),
              verify ? "clients: partial injection: api: release workflow external effect outcome is unknown: " + plain
                     : plain);
  }
}

TEST(InjectTest, UrlOnlyToAnExplicitWatchFolderIsRefused) {
  Fixture f;
  auto folder = f.dir.Join("watch");
  std::filesystem::create_directories(folder);
  f.cfg.TorrentClients["w"] = Watch(folder);
  auto subject = f.Subject();
  subject.ClientOverrides.Client = "w";
  api::TorrentResult result;
  result.URL = "http://127.0.0.1:9/download/1";
  auto ctx = Context::Background();
  auto got = f.NewService()->Inject(ctx, subject, result);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(ErrInvalidInput));
  EXPECT_EQ(got.error().message(), "clients: no selected torrent client supports URL injection: invalid input");
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(InjectTest, InjectDelayPerDestinationAndTrackerOverride) {
  Fixture f;
  auto folder = f.dir.Join("watch");
  std::filesystem::create_directories(folder);
  f.cfg.TorrentClients["w1"] = Watch(folder);
  f.cfg.TorrentClients["w2"] = Watch(folder);
  f.cfg.ClientSetup.InjectClients = config::CSVList(std::vector<std::string>{"w1", "w2"});
  f.cfg.PostUpload.InjectDelay = 1;
  auto ctx = Context::Background();
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(f.NewService()->Inject(ctx, f.Subject(), f.Result()).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // A tracker's own 0 switches the delay off.
  f.cfg.Trackers.Trackers["blu"].InjectDelay = 0;
  f.cfg.PostUpload.InjectDelay = 100;
  start = std::chrono::steady_clock::now();
  ASSERT_TRUE(f.NewService()->Inject(ctx, f.Subject(), f.Result()).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // A delay that outlasts the context ends the injection.
  f.cfg.Trackers.Trackers.clear();
  auto bounded = ctx.WithTimeout(std::chrono::milliseconds(50));
  auto got = f.NewService()->Inject(bounded, f.Subject(), f.Result());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "context canceled: context deadline exceeded");
}

TEST(InjectTest, FingerprintFollowsEnabledDestinationsUnderTheInstallationKey) {
  Fixture f;
  f.cfg.TorrentClients["q"] = Qbit("http://127.0.0.1:1");
  f.cfg.TorrentClients["w"] = Watch(f.dir.path());
  f.cfg.ClientSetup.InjectClients = config::CSVList(std::vector<std::string>{"q"});
  auto first = f.NewService()->InjectionDestinationFingerprint(f.Subject(), f.Result());
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(first->str().size(), 64u);
  // Another service over the same database directory shares the key.
  auto again = f.NewService()->InjectionDestinationFingerprint(f.Subject(), f.Result());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  // Not a bare hash of the settings: a reader of stored fingerprints cannot test passwords.
  std::map<std::string, config::TorrentClientConfig> enabled{{"q", f.cfg.TorrentClients["q"]}};
  auto bare = api::CanonicalWorkflowFingerprint(enabled);
  ASSERT_TRUE(bare.has_value());
  EXPECT_NE(*first, *bare);
  struct stat st {};
  ASSERT_EQ(stat(f.dir.Join("db/client-fingerprint.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto changed = f.cfg;
  changed.TorrentClients["q"].Password = "other";
  auto with_new_password =
      Service::NewServiceWithRegistry(changed, nullptr, nullptr)->InjectionDestinationFingerprint(f.Subject(), f.Result());
  ASSERT_TRUE(with_new_password.has_value());
  EXPECT_NE(*with_new_password, *first);

  auto subject = f.Subject();
  subject.ClientOverrides.QbitCategory = "movies";
  auto with_category = f.NewService()->InjectionDestinationFingerprint(subject, f.Result());
  ASSERT_TRUE(with_category.has_value());
  EXPECT_NE(*with_category, *first);

  f.cfg.ClientSetup.InjectClients = config::CSVList(std::vector<std::string>{"none"});
  auto disabled = f.NewService()->InjectionDestinationFingerprint(f.Subject(), f.Result());
  ASSERT_FALSE(disabled.has_value());
  EXPECT_TRUE(disabled.error().SameAs(api::ErrNoClientInjectionDestination));
}

TEST(InjectTest, VerifiedQbitInjectionAndRepeatAddsNothing) {
  Fixture f;
  FakeQbit qbit;
  qbit.add_hash = f.torrent.InfoHash();
  qbit.add_trackers = {f.torrent.announce};
  f.cfg.TorrentClients["q"] = Qbit(qbit.BaseUrl());
  auto service = f.NewService();
  auto ctx = Context::Background();
  auto got = service->Inject(ctx, f.Subject(), f.Result(true));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(qbit.server.Count(kAddPath), 1);
  got = service->Inject(ctx, f.Subject(), f.Result(true));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(qbit.server.Count(kAddPath), 1);
}

}  // namespace inject_test
