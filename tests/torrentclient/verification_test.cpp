#include <gtest/gtest.h>

#include "api/external_effects.h"
#include "qbittorrent/client.h"
#include "torrentclient/fake_qbit.h"
#include "torrentclient/torrent_fixture.h"
#include "torrentclient/verification.h"

namespace verification_test {

using namespace strev;
using namespace strev::torrentclient;
using namespace torrentclient_test_support;

FixtureTorrent Single(std::string announce, std::vector<std::vector<std::string>> tiers = {}) {
  FixtureTorrent t;
  t.name = "a.bin";
  t.single = true;
  t.files = {{{}, "abc", ""}};
  t.announce = std::move(announce);
  t.announce_list = std::move(tiers);
  return t;
}

struct ArtifactCase {
  const char* name;
  FixtureTorrent torrent;
  std::set<std::string> want_trackers;
  std::string want_error;  // empty: loads
};

TEST(ArtifactTest, Table) {
  FixtureTorrent v2only;
  v2only.name = "v2";
  v2only.meta_version = 2;
  FixtureTorrent hybrid = Single("http://t/a");
  hybrid.meta_version = 2;
  std::vector<ArtifactCase> cases = {
      {"announce_only", Single("http://t/a"), {"http://t/a"}, ""},
      {"blank_tiers_fall_back_to_announce", Single("http://t/a", {{"", ""}}), {"http://t/a"}, ""},
      {"tiers_trimmed_and_collapsed", Single("http://t/a", {{" http://t/b ", "http://t/c"}, {"http://t/b"}}),
       {"http://t/b", "http://t/c"}, ""},
      {"no_tracker", Single(""), {}, ""},
      {"hybrid_uses_v1", hybrid, {"http://t/a"}, ""},
      {"v2_only", v2only, {}, "clients: qbit injection verification requires valid v1 torrent metainfo"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto path = dir.Join(std::string(c.name) + ".torrent");
    WriteFile(path, c.torrent.Bytes());
    auto got = LoadQbitInjectionArtifact(path);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().message(), c.want_error) << c.name;
      EXPECT_FALSE(got.error().Is(api::ErrExternalEffectOutcomeUnknown)) << c.name;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->hash, c.torrent.InfoHash()) << c.name;
    EXPECT_EQ(got->trackers, c.want_trackers) << c.name;
  }
  auto blank = LoadQbitInjectionArtifact("  ");
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().message(), "clients: qbit injection verification requires a local torrent artifact");
  WriteFile(dir.Join("junk.torrent"), "not bencode");
  auto junk = LoadQbitInjectionArtifact(dir.Join("junk.torrent"));
  ASSERT_FALSE(junk.has_value());
  EXPECT_EQ(junk.error().message(), "clients: qbit injection verification could not read torrent metainfo");
}

class ReadbackTest : public testing::Test {
 protected:
  void SetUp() override {
    artifact.hash = std::string(40, 'a');
    artifact.trackers = {"http://t/a", "http://t/b"};
    artifact.poll = std::chrono::milliseconds(20);
    artifact.wait = std::chrono::milliseconds(300);
  }
  qbittorrent::Client NewClient() {
    return qbittorrent::Client({.Host = qbit.BaseUrl(), .Username = "u", .Password = "p", .RetryAttempts = 1});
  }
  FakeQbit qbit;
  QbitInjectionArtifact artifact;
};

TEST_F(ReadbackTest, UpperCaseHashAndTrimmedTrackersCount) {
  qbit.upper_case_hashes = true;
  qbit.installed[artifact.hash] = {" http://t/a ", "http://t/b", "http://t/other"};
  auto client = NewClient();
  auto ctx = Context::Background();
  auto got = artifact.Installed(ctx, client);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(*got);
  EXPECT_TRUE(artifact.WaitInstalled(ctx, client).has_value());
}

TEST_F(ReadbackTest, HashAloneWhenTheTorrentHasNoTracker) {
  artifact.trackers.clear();
  qbit.installed[artifact.hash] = {};
  auto client = NewClient();
  auto ctx = Context::Background();
  EXPECT_TRUE(artifact.Installed(ctx, client).value());
  EXPECT_EQ(qbit.server.Count(kTrackersPath), 0);
}

TEST_F(ReadbackTest, MissingTrackerIsAnUnknownOutcomeAfterTheWait) {
  qbit.installed[artifact.hash] = {"http://t/a"};
  auto client = NewClient();
  auto ctx = Context::Background();
  EXPECT_FALSE(artifact.Installed(ctx, client).value());
  auto start = std::chrono::steady_clock::now();
  auto got = artifact.WaitInstalled(ctx, client);
  ASSERT_FALSE(got.has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, artifact.wait - std::chrono::milliseconds(50));
  EXPECT_TRUE(got.error().Is(api::ErrExternalEffectOutcomeUnknown));
  EXPECT_EQ(got.error().message(),
            "clients: qbit injection could not verify the required torrent trackers: api: release workflow external "
            "effect outcome is unknown");
  EXPECT_GT(qbit.server.Count(kInfoPath), 3);
}

TEST_F(ReadbackTest, ReadbackFailureEndsTheWaitAtOnce) {
  qbit.server.Route(kInfoPath, [](const SeenRequest&) { return Answer{500, "boom"}; });
  auto client = NewClient();
  auto ctx = Context::Background();
  auto got = artifact.WaitInstalled(ctx, client);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(api::ErrExternalEffectOutcomeUnknown));
  EXPECT_EQ(got.error().message(),
            "clients: qbit injection readback failed: api: release workflow external effect outcome is unknown");
  EXPECT_EQ(qbit.server.Count(kInfoPath), 1);
}

}  // namespace verification_test
