#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/sentinels.h"
#include "torrentclient/link_staging.h"
#include "torrentclient/service.h"
#include "torrentclient/torrent_fixture.h"

namespace link_staging_test {

using namespace strev;
using namespace strev::torrentclient;
using namespace torrentclient_test_support;
namespace fs = std::filesystem;

using Paths = std::vector<std::string>;

TEST(SavePathTest, WindowsFormsMapOnAnyPlatform) {
  struct Case {
    const char* name;
    std::string path;
    Paths locals, remotes;
    std::optional<std::string> want;
  };
  std::vector<Case> cases = {
      {"longest_local_root_wins", "D:\\links\\BLU", {"D:\\", "D:\\links"}, {"/mnt/d", "/links"}, "/links/BLU"},
      {"shorter_root_alone", "D:\\media\\x", {"D:\\", "D:\\links"}, {"/mnt/d", "/links"}, "/mnt/d/media/x"},
      {"root_itself", "D:\\links", {"D:\\links"}, {"/links"}, "/links"},
      {"letter_case_ignored", "d:\\LINKS\\BLU", {"D:\\links"}, {"/links"}, "/links/BLU"},
      {"blank_remote_ignored", "D:\\links\\BLU", {"D:\\links"}, {" "}, std::nullopt},
      {"posix_paths", "/srv/data/links/BLU", {"/srv/data"}, {"/data"}, "/data/links/BLU"},
      {"outside", "/elsewhere/x", {"/srv/data"}, {"/data"}, std::nullopt},
      {"blank_path", " ", {"/srv"}, {"/data"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MappedRemotePath(c.path, c.locals, c.remotes), c.want) << c.name;
  }
  EXPECT_EQ(QbitSavePath("D:\\links\\BLU"), "D:/links/BLU/");
  EXPECT_EQ(QbitSavePath("/data/links/BLU/"), "/data/links/BLU/");
  EXPECT_EQ(QbitSavePath(" "), "");
}

TEST(SavePathTest, WithoutStagingTheSourceParent) {
  struct Case {
    const char* name;
    std::string source;
    Paths file_list, locals, remotes;
    std::string want;
    bool mapped;
  };
  std::vector<Case> cases = {
      {"single_file", "D:\\media\\Movie.mkv", {}, {}, {}, "D:/media/", false},
      {"lone_listed_file", "D:\\media", {"D:\\media\\Movie.mkv"}, {}, {}, "D:/media/", false},
      {"folder", "D:\\media\\Pack", {}, {}, {}, "D:/media/", false},
      {"mapped_file", "D:\\media\\Movie.mkv", {}, {"D:\\media"}, {"/data"}, "/data/", true},
      {"mapped_folder", "D:\\media\\Pack", {}, {"D:\\media"}, {"/data"}, "/data/", true},
      {"posix", "/srv/media/Pack", {}, {}, {}, "/srv/media/", false},
  };
  for (const auto& c : cases) {
    api::ClientSubject s;
    s.SourcePath = c.source;
    s.FileList = c.file_list;
    auto got = QbitSavePathForSource(c.locals, c.remotes, s);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->save_path, c.want) << c.name;
    EXPECT_EQ(got->mapped, c.mapped) << c.name;
  }
  auto missing = QbitSavePathForSource({}, {}, api::ClientSubject{});
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Is(ErrInvalidInput));
}

TEST(SavePathTest, TrackerDirectoryNames) {
  for (std::string bad : {"..", ".", "a/b", "a\\b", "/abs", "C:\\x", "  "}) {
    auto got = SanitizeTrackerLinkDirName(bad);
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_TRUE(got.error().SameAs(ErrInvalidInput)) << bad;
  }
  EXPECT_EQ(SanitizeTrackerLinkDirName(" BLU ").value(), "BLU");
  config::Config cfg;
  cfg.Trackers.Trackers[" Aither "] = {};
  cfg.Trackers.Trackers["blu"].LinkDirName = " BLU-links ";
  auto s = Service::NewServiceWithRegistry(cfg, nullptr, nullptr);
  EXPECT_EQ(s->TrackerLinkDirName(" "), "UNKNOWN");
  EXPECT_EQ(s->TrackerLinkDirName("BLU"), "BLU-links");
  EXPECT_EQ(s->TrackerLinkDirName("aither"), "Aither");
  EXPECT_EQ(s->TrackerLinkDirName("LST"), "LST");
}

// A two-file release and its torrent with another root name.
class StagingTest : public testing::Test {
 protected:
  void SetUp() override {
    source = dir.Join("media/Show.S01");
    WriteFile(source + "/e1.mkv", std::string(2000, '1'));
    WriteFile(source + "/e2.mkv", std::string(3000, '2'));
    FixtureTorrent t;
    t.name = "Show S01";
    t.files = {{{"E1.mkv"}, std::string(2000, '1'), ""}, {{"E2.mkv"}, std::string(3000, '2'), ""}};
    WriteFile(dir.Join("t.torrent"), t.Bytes());
    client.Type = "qbit";
    client.Linking = "hardlink";
    client.LinkedFolder = config::StringList(Paths{dir.Join("links")});
  }
  Result<LinkStagingResult> Stage(std::string torrent = "t.torrent") {
    auto service = Service::NewServiceWithRegistry(cfg, nullptr, nullptr);
    api::ClientSubject subject;
    subject.SourcePath = source;
    api::TorrentResult result;
    if (!torrent.empty()) result.Path = dir.Join(torrent);
    result.URL = "http://127.0.0.1:9/dl";
    result.Tracker = "BLU";
    auto ctx = Context::Background();
    return service->PrepareLinkStaging(ctx, "q", client, subject, result);
  }
  TempDir dir;
  std::string source;
  config::Config cfg;
  config::TorrentClientConfig client;
};

TEST_F(StagingTest, ModesAsConfigured) {
  for (std::string mode : {"", "none", "Disabled"}) {
    client.Linking = mode;
    auto got = Stage();
    ASSERT_TRUE(got.has_value()) << mode;
    EXPECT_FALSE(got->Linked) << mode;
  }
  client.Linking = " SymLink ";
  auto sym = Stage();
  ASSERT_TRUE(sym.has_value()) << sym.error().message();
  EXPECT_TRUE(sym->Linked);
  EXPECT_TRUE(fs::is_symlink(dir.Join("links/BLU/Show S01/E1.mkv")));
  client.Linking = "copy";
  auto bad = Stage();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "clients: q linking must be symlink, hardlink, reflink, or empty");
}

TEST_F(StagingTest, HardLinksAreStagedAndReusedWithoutCleanup) {
  auto first = Stage();
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_TRUE(first->Linked);
  EXPECT_TRUE(first->LayoutValidated);
  EXPECT_TRUE(first->FilesMatchedByName);
  EXPECT_EQ(first->Files, 2);
  EXPECT_EQ(first->SavePath, dir.Join("links/BLU") + "/");
  ASSERT_TRUE(first->Cleanup);
  EXPECT_TRUE(first->Cleanup->RemoveTrackerDir);

  auto second = Stage();
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_TRUE(second->Linked);
  EXPECT_FALSE(second->Cleanup);

  // The clean-up of the first staging removes the tree and the directory it made.
  ASSERT_TRUE(first->Cleanup->Run().has_value());
  EXPECT_FALSE(fs::exists(dir.Join("links/BLU")));
  EXPECT_TRUE(fs::exists(source + "/e1.mkv"));
}

TEST_F(StagingTest, UrlOnlyFallsBackUnlessForbidden) {
  auto fallback = Stage("");
  ASSERT_TRUE(fallback.has_value());
  EXPECT_FALSE(fallback->Linked);
  client.AllowFallback = false;
  auto refused = Stage("");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "clients: q cannot validate hardlink staging for URL-only torrent; provide a torrent file or enable "
            "allow_fallback for this client");
}

TEST_F(StagingTest, ConfigurationErrorsCreateNothing) {
  cfg.Trackers.Trackers["BLU"].LinkDirName = "../escape";
  auto got = Stage();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "clients: q invalid link staging directory for tracker \"BLU\": invalid input");
  EXPECT_FALSE(fs::exists(dir.Join("links")));
}

TEST_F(StagingTest, HardLinksOnlyOnTheSourceVolume) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "/dev/shm is not available";
  struct stat a {}, b {};
  stat(dir.path().c_str(), &a);
  stat("/dev/shm", &b);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same volume";
  client.LinkedFolder = config::StringList(Paths{"/dev/shm/strev-never-created", dir.Join("links")});
  auto hard = Stage();
  ASSERT_TRUE(hard.has_value()) << hard.error().message();
  EXPECT_EQ(hard->SavePath, dir.Join("links/BLU") + "/");
  client.LinkedFolder = config::StringList(Paths{"/dev/shm/strev-never-created"});
  auto none = Stage();
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "clients: q linking target: not found");
  EXPECT_FALSE(fs::exists("/dev/shm/strev-never-created"));
}

TEST_F(StagingTest, MappingThatNoLinkedFolderSatisfiesIsBlocked) {
  client.LocalPath = config::StringList(Paths{"/nowhere"});
  client.RemotePath = config::StringList(Paths{"/data"});
  auto got = Stage();  // allow_fallback unset: still no fallback
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "clients: q linked staging path is outside configured local_path roots: invalid input");
  EXPECT_FALSE(fs::exists(dir.Join("links/BLU")));

  client.LocalPath = config::StringList(Paths{dir.Join("links")});
  auto mapped = Stage();
  ASSERT_TRUE(mapped.has_value()) << mapped.error().message();
  EXPECT_EQ(mapped->SavePath, "/data/BLU/");
}

TEST_F(StagingTest, AFailingRootIsCleanedAndTheNextOneUsed) {
  // In the first folder a file of the torrent's name already stands and differs.
  WriteFile(dir.Join("first/BLU/Show S01/E2.mkv"), std::string(3000, 'x'));
  fs::remove(dir.Join("first/BLU/Show S01/E2.mkv"));
  fs::remove(dir.Join("first/BLU/Show S01"));
  fs::remove(dir.Join("first/BLU"));
  WriteFile(dir.Join("first/BLU/Show S01"), "a file where the torrent's root goes");
  client.LinkedFolder = config::StringList(Paths{dir.Join("first"), dir.Join("links")});
  auto got = Stage();
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->SavePath, dir.Join("links/BLU") + "/");
  // The first root's existing entry was not removed: it was not made by this staging.
  EXPECT_TRUE(fs::is_regular_file(dir.Join("first/BLU/Show S01")));

  // A new root that fails is removed with its new tracker directory.
  fs::remove_all(dir.Join("links"));
  fs::remove_all(dir.Join("first"));
  fs::create_directories(dir.Join("first"));
  WriteFile(source + "/e2.mkv", std::string(3000, '2'));
  client.Linking = "reflink";
  client.LinkedFolder = config::StringList(Paths{dir.Join("first")});
  auto service = Service::NewServiceWithRegistry(cfg, nullptr, nullptr);
  service->SetReflink([](const std::string&, const std::string&) -> Result<void> { return Error::New("no clone"); });
  api::ClientSubject subject;
  subject.SourcePath = source;
  api::TorrentResult result;
  result.Path = dir.Join("t.torrent");
  result.Tracker = "BLU";
  client.AllowFallback = false;
  auto ctx = Context::Background();
  auto failed = service->PrepareLinkStaging(ctx, "q", client, subject, result);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message().rfind("clients: q reflink target " + dir.Join("first") +
                                               ": create metainfo-shaped reflink link: create reflink: no clone",
                                           0),
            0u)
      << failed.error().message();
  EXPECT_FALSE(fs::exists(dir.Join("first/BLU")));
}

TEST(ReflinkStagingTest, TmpfsCannotCloneAndLeavesNothing) {
  if (!fs::is_directory("/dev/shm") || access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "/dev/shm is not available";
  char tmpl[] = "/dev/shm/strev-staging-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  WriteFile(dir + "/media/Movie/movie.mkv", std::string(5 * 4096 + 7, 'm'));
  FixtureTorrent t;
  t.name = "Movie";
  t.files = {{{"movie.mkv"}, std::string(5 * 4096 + 7, 'm'), ""}};
  WriteFile(dir + "/t.torrent", t.Bytes());
  config::TorrentClientConfig client;
  client.Linking = "reflink";
  client.AllowFallback = false;
  client.LinkedFolder = config::StringList(Paths{dir + "/links"});
  auto service = Service::NewServiceWithRegistry(config::Config{}, nullptr, nullptr);
  api::ClientSubject subject;
  subject.SourcePath = dir + "/media/Movie";
  api::TorrentResult result;
  result.Path = dir + "/t.torrent";
  result.Tracker = "BLU";
  auto ctx = Context::Background();
  auto got = service->PrepareLinkStaging(ctx, "q", client, subject, result);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(ErrReflinkNotSupported)) << got.error().message();
  EXPECT_FALSE(fs::exists(dir + "/links/BLU"));
  fs::remove_all(dir);
}

TEST(CleanupTest, RefusesToLeaveTheTrackerDirectoryAndKeepsOtherTorrents) {
  TempDir dir;
  WriteFile(dir.Join("BLU/A/x"), "x");
  WriteFile(dir.Join("BLU/B/y"), "y");
  LinkStagingCleanup escape{dir.Join("BLU"), dir.Join("other"), true};
  auto got = escape.Run();
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(ErrInvalidInput));
  LinkStagingCleanup self{dir.Join("BLU"), dir.Join("BLU"), true};
  EXPECT_FALSE(self.Run().has_value());
  ASSERT_TRUE((LinkStagingCleanup{dir.Join("BLU"), dir.Join("BLU/A"), true}.Run().has_value()));
  EXPECT_FALSE(fs::exists(dir.Join("BLU/A")));
  EXPECT_TRUE(fs::exists(dir.Join("BLU/B/y")));
  ASSERT_TRUE((LinkStagingCleanup{dir.Join("BLU"), dir.Join("BLU/B"), true}.Run().has_value()));
  EXPECT_FALSE(fs::exists(dir.Join("BLU")));
}

}  // namespace link_staging_test
