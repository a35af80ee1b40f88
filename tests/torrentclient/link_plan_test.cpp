#include <gtest/gtest.h>

#include <filesystem>

#include "torrentclient/link_plan.h"
#include "torrentclient/torrent_fixture.h"

namespace link_plan_test {

using namespace strev;
using namespace strev::torrentclient;
using namespace torrentclient_test_support;
namespace fs = std::filesystem;

Result<void> NoClone(const std::string&, const std::string&) { return Error::New("no clones here"); }

class LinkPlanTest : public testing::Test {
 protected:
  void SetUp() override {
    source = dir.Join("Movie.2024");
    WriteFile(source + "/movie.mkv", std::string(3000, 'm'));
    WriteFile(source + "/sample.mkv", std::string(500, 's'));
    WriteFile(source + "/movie.nfo", std::string(100, 'n'));
  }
  Result<TorrentLinkPlan> Plan(const FixtureTorrent& t, std::string src = "") {
    auto path = dir.Join("t" + std::to_string(n_++) + ".torrent");
    WriteFile(path, t.Bytes());
    api::ClientSubject subject;
    subject.SourcePath = src.empty() ? source : src;
    auto ctx = Context::Background();
    return BuildTorrentLinkPlan(ctx, path, subject);
  }
  static FixtureTorrent Multi(std::string root, std::vector<FixtureFile> files) {
    FixtureTorrent t;
    t.name = std::move(root);
    t.files = std::move(files);
    return t;
  }
  TempDir dir;
  std::string source;
  int n_ = 0;
};

TEST_F(LinkPlanTest, MatchesByPathNameAndUniqueSize) {
  auto plan = Plan(Multi("Movie (2024)", {{{"Movie.mkv"}, std::string(3000, 'm'), ""},
                                          {{"Extras", "Info.nfo"}, std::string(100, 'n'), ""},
                                          {{"pad"}, std::string(7, '\0'), "p"}}));
  ASSERT_TRUE(plan.has_value()) << plan.error().message();
  EXPECT_EQ(plan->root, "Movie (2024)");
  EXPECT_TRUE(plan->multiFile);
  EXPECT_EQ(plan->paddingFiles, 1);
  ASSERT_EQ(plan->files.size(), 2u);
  EXPECT_EQ(plan->files[0].match, "path_size");
  EXPECT_EQ(plan->files[0].sourcePath, source + "/movie.mkv");
  EXPECT_EQ(plan->files[0].destRel, "Movie (2024)/Movie.mkv");
  EXPECT_EQ(plan->files[1].match, "unique_size");
  EXPECT_EQ(plan->files[1].destRel, "Movie (2024)/Extras/Info.nfo");
}

TEST_F(LinkPlanTest, SingleFileTorrents) {
  struct Case {
    std::string root, want_match;
  };
  for (const auto& c : std::vector<Case>{{"MOVIE.mkv", "path_size"}, {"Renamed.mkv", "unique_size"}}) {
    FixtureTorrent t;
    t.name = c.root;
    t.single = true;
    t.files = {{{}, std::string(3000, 'm'), ""}};
    auto plan = Plan(t, source + "/movie.mkv");
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    EXPECT_FALSE(plan->multiFile);
    ASSERT_EQ(plan->files.size(), 1u);
    EXPECT_EQ(plan->files[0].match, c.want_match) << c.root;
    EXPECT_EQ(plan->files[0].destRel, c.root);
  }
}

TEST_F(LinkPlanTest, Refusals) {
  WriteFile(source + "/other.bin", std::string(500, 'o'));  // same size as sample.mkv
  FixtureTorrent v2only;
  v2only.name = "v2";
  v2only.meta_version = 2;
  struct Case {
    const char* name;
    FixtureTorrent torrent;
    std::string want;
  };
  std::vector<Case> cases = {
      {"ambiguous_size", Multi("R", {{{"x.bin"}, std::string(500, 'x'), ""}}),
       "map injected torrent file \"x.bin\": no unique source match with length=500"},
      {"one_source_serves_once",
       Multi("R", {{{"movie.mkv"}, std::string(3000, 'm'), ""}, {{"b", "movie.mkv"}, std::string(3000, 'm'), ""}}),
       "map injected torrent file \"b/movie.mkv\": no unique source match with length=3000"},
      {"padding_only", Multi("R", {{{"p"}, std::string(5, '\0'), "p"}}), "injected torrent has no non-padding files"},
      {"v2_only", v2only, "injected torrent has no non-padding files"},
      {"dot_dot", Multi("R", {{{"..", "x"}, std::string(100, 'n'), ""}}),
       "injected torrent file path: unsafe component \"..\""},
      {"absolute", Multi("R", {{{"/etc"}, std::string(100, 'n'), ""}}),
       "injected torrent file path: unsafe component \"/etc\""},
      {"backslash", Multi("R", {{{"a\\b"}, std::string(100, 'n'), ""}}),
       "injected torrent file path: unsafe component \"a\\\\b\""},
      {"root_with_slash", Multi("a/b", {{{"x"}, std::string(100, 'n'), ""}}),
       "injected torrent root: unsafe component \"a/b\""},
  };
  for (const auto& c : cases) {
    auto plan = Plan(c.torrent);
    ASSERT_FALSE(plan.has_value()) << c.name;
    EXPECT_EQ(plan.error().message(), c.want) << c.name;
  }
}

TEST_F(LinkPlanTest, CanceledPlanningSaysSo) {
  auto path = dir.Join("missing.torrent");
  api::ClientSubject subject;
  subject.SourcePath = source;
  auto ctx = Context::Background().WithCancel();
  ctx.Cancel();
  auto plan = BuildTorrentLinkPlan(ctx, path, subject);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().message(), "torrent link planning canceled: context canceled");
}

TEST_F(LinkPlanTest, CreationChecksSizesAndRollsBackNewestFirst) {
  auto plan = Plan(Multi("Movie (2024)", {{{"Movie.mkv"}, std::string(3000, 'm'), ""},
                                          {{"Movie.nfo"}, std::string(100, 'n'), ""}}));
  ASSERT_TRUE(plan.has_value());
  auto tracker_dir = dir.Join("links/BLU");
  // The nfo grows after planning: its staged link has the wrong size.
  WriteFile(source + "/movie.nfo", std::string(150, 'n'));
  auto ctx = Context::Background();
  auto got = CreateTorrentLinkPlan(ctx, tracker_dir, "hardlink", *plan, NoClone);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "staged torrent file size mismatch: expected=100 actual=150");
  EXPECT_FALSE(fs::exists(tracker_dir + "/Movie (2024)/Movie.mkv"));
  EXPECT_FALSE(fs::exists(tracker_dir + "/Movie (2024)/Movie.nfo"));

  WriteFile(source + "/movie.nfo", std::string(100, 'n'));
  ASSERT_TRUE(CreateTorrentLinkPlan(ctx, tracker_dir, "hardlink", *plan, NoClone).has_value());
  // Staging again over the same tree reuses the verified links.
  ASSERT_TRUE(CreateTorrentLinkPlan(ctx, tracker_dir, "hardlink", *plan, NoClone).has_value());
  EXPECT_EQ(ReadFile(tracker_dir + "/Movie (2024)/Movie.nfo"), std::string(100, 'n'));
}

TEST_F(LinkPlanTest, SymlinkRestagingFollowsLinksOutOfTheTrackerDirectory) {
  auto plan = Plan(Multi("Movie (2024)", {{{"Movie.mkv"}, std::string(3000, 'm'), ""}}));
  ASSERT_TRUE(plan.has_value());
  auto tracker_dir = dir.Join("links/BLU");
  auto ctx = Context::Background();
  ASSERT_TRUE(CreateTorrentLinkPlan(ctx, tracker_dir, "symlink", *plan, NoClone).has_value());
  auto again = CreateTorrentLinkPlan(ctx, tracker_dir, "symlink", *plan, NoClone);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "torrent link destination escapes tracker directory");
  EXPECT_TRUE(fs::is_symlink(tracker_dir + "/Movie (2024)/Movie.mkv"));  // not created by this run: kept
}

TEST(RollbackTest, CollectsWhatCannotBeRemoved) {
  TempDir dir;
  WriteFile(dir.Join("t/a"), "a");
  WriteFile(dir.Join("outside"), "o");
  auto got = RollbackTorrentLinkPlan(dir.Join("t"), {dir.Join("t/a"), dir.Join("outside"), dir.Join("t/gone")},
                                     Error::New("cause"));
  EXPECT_EQ(got.message(), "rollback failed: cause\ntorrent link rollback destination escapes tracker directory");
  EXPECT_FALSE(fs::exists(dir.Join("t/a")));
  EXPECT_TRUE(fs::exists(dir.Join("outside")));
  auto cause = Error::New("only");
  EXPECT_TRUE(RollbackTorrentLinkPlan(dir.Join("t"), {}, cause).SameAs(cause));
}

}  // namespace link_plan_test
