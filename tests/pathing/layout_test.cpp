#include "pathing/layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "base/crypto.h"
#include "filelock/filelock.h"
#include "pathing/child_process.h"
#include "pathing/temp_tree.h"

namespace strev::layout {
namespace layout_test {

using strev::testing::ChildProcess;
using strev::testing::Report;
using strev::testing::TempTree;

// A parsed-release record with more members than the working directory needs, as the
// release fact contracts carry.
struct ParsedRelease {
  std::string Category;
  std::string Title;
  std::string Alt;
  int64_t Year = 0;
  std::string Source;
  std::string Type;
  std::string Group;
  std::string Resolution;
};

struct PreparationState {
  std::string SourcePath;
  ParsedRelease Release;
};

std::string OwnerOf(const std::string& absolute_source) { return Sha256Hex(absolute_source); }

unsigned ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Claims a directory and reports it (or the failure).
STREV_CHILD_ROLE("claim") {
  Report("claiming");
  auto claimed = ReleaseTempDirFor(Context::Background(), args.at(0), args.at(1), ReleaseNameParts{});
  if (!claimed) {
    Report("failed: " + claimed.error().message());
    return 1;
  }
  Report(claimed->Dir);
  return 0;
}

STREV_CHILD_ROLE_RUNNER()

TEST(ReleaseBaseNameTest, FromTheSourceNameOrTheParsedRelease) {
  const ParsedRelease film{"MOVIE", "Film", "", 2020, "BluRay", "bluray", "GRP", "1080p"};
  const ParsedRelease alt_only{"", " ", " Other ", 0, "WEB-DL", "WEBRip", "", ""};
  const ParsedRelease group_only{"", "", "", 1999, "", "", "GRP", ""};
  const ParsedRelease unicode{"", "Amélie: Le Film", "", 2001, "", "REMUX", " ", ""};
  struct {
    std::string source;
    ParsedRelease release;
    std::string want;
  } cases[] = {
      {"/media/Film.2020.1080p.mkv", film, "Film.2020.1080p.mkv"},
      {"/media/Amélie (2001)/", film, "Am_lie__2001_"},
      {"C:\\Films\\Movie [x].mkv", {}, "Movie__x_.mkv"},
      {"", {}, "content"},
      {"   ", film, "Film.2020.BluRay-GRP"},  // the type equals the source apart from letter case
      {"/", film, "Film.2020.BluRay-GRP"},
      {"\\", alt_only, "Other.WEB-DL.WEBRip"},
      {".", unicode, "Am_lie__Le_Film.2001.REMUX"},
      {"/", group_only, "content"},  // no title: no release name
      {"..", {}, ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(ReleaseTempBaseFor(c.source, c.release), c.want) << c.source;
}

class ReleaseDirectoryTest : public ::testing::Test {
 protected:
  Result<ReleaseDirectory> Claim(const std::string& source, const ParsedRelease& release = {}) {
    return ReleaseTempDirFor(ctx_, tmp_, source, release);
  }
  std::string Tmp(std::string_view rel) const { return tmp_ + "/" + std::string(rel); }

  TempTree tree_;
  std::string tmp_ = tree_.Path("data/tmp");  // created by the first claim
  Context ctx_ = Context::Background();
};

TEST_F(ReleaseDirectoryTest, ASourceClaimsItsDirectoryOnceAndFindsItAgain) {
  const std::string source = "/media/films/Film.2020.mkv";
  auto first = Claim(source);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->Dir, Tmp("Film.2020.mkv"));
  EXPECT_EQ(first->Base, "Film.2020.mkv");
  EXPECT_EQ(tree_.Read("data/tmp/Film.2020.mkv/.release-owner"), OwnerOf(source));
  EXPECT_EQ(ModeOf(tmp_), 0700u);
  EXPECT_EQ(ModeOf(first->Dir), 0700u);
  EXPECT_EQ(ModeOf(first->Dir + "/.release-owner"), 0600u);
  EXPECT_TRUE(tree_.Exists("data/tmp/.release-layout.lock"));

  struct stat before;
  ASSERT_EQ(::stat((first->Dir + "/.release-owner").c_str(), &before), 0);
  auto again = Claim(source);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->Dir, first->Dir);
  struct stat after;
  ASSERT_EQ(::stat((first->Dir + "/.release-owner").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the marker was not rewritten

  // A preparation state passes its parsed release.
  auto from_state = ReleaseTempDir(ctx_, tmp_, source, PreparationState{source, {}});
  ASSERT_TRUE(from_state);
  EXPECT_EQ(from_state->Dir, first->Dir);
}

TEST_F(ReleaseDirectoryTest, SourcesThatShareABaseNameGetDirectoriesOfTheirOwn) {
  const std::string a = "/media/a b.mkv";
  const std::string b = "/other/a_b.mkv";
  auto first = Claim(a);
  auto second = Claim(b);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Dir, Tmp("a_b.mkv"));
  EXPECT_EQ(second->Dir, Tmp("a_b.mkv-" + OwnerOf(b)));
  EXPECT_EQ(second->Base, "a_b.mkv");
  EXPECT_EQ(tree_.Read("data/tmp/a_b.mkv-" + OwnerOf(b) + "/.release-owner"), OwnerOf(b));

  auto third = Claim(b);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->Dir, second->Dir);
  auto predicted = ReleaseTempPathFor(tmp_, b, {});
  ASSERT_TRUE(predicted);
  EXPECT_EQ(predicted->Dir, second->Dir);
}

TEST_F(ReleaseDirectoryTest, OnlyTheOwnerDirectoryNameIsCut) {
  const std::string base(250, 'n');
  auto first = Claim("/a/" + base);
  auto second = Claim("/b/" + base);
  ASSERT_TRUE(first && second) << (first ? second.error().message() : first.error().message());
  EXPECT_EQ(first->Dir, Tmp(base));
  const std::string owner_name = second->Dir.substr(tmp_.size() + 1);
  EXPECT_EQ(owner_name.size(), 255u);
  EXPECT_EQ(owner_name, base.substr(0, 190) + "-" + OwnerOf("/b/" + base));
}

TEST_F(ReleaseDirectoryTest, ExistingDirectories) {
  // A directory without a marker is taken over.
  tree_.MakeDir("data/tmp/Plain.mkv");
  auto taken = Claim("/m/Plain.mkv");
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_EQ(taken->Dir, Tmp("Plain.mkv"));
  EXPECT_EQ(tree_.Read("data/tmp/Plain.mkv/.release-owner"), OwnerOf("/m/Plain.mkv"));

  // A marker of another owner sends the claim to the owner directory.
  tree_.WriteFile("data/tmp/Other.mkv/.release-owner", "someone-else");
  auto moved = Claim("/m/Other.mkv");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->Dir, Tmp("Other.mkv-" + OwnerOf("/m/Other.mkv")));

  // ...and a foreign marker there too is refused.
  tree_.WriteFile("data/tmp/Third.mkv/.release-owner", "someone-else");
  tree_.WriteFile("data/tmp/Third.mkv-" + OwnerOf("/m/Third.mkv") + "/.release-owner", "a-third-one");
  auto refused = Claim("/m/Third.mkv");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "paths: release directory belongs to another source");

  // A file where the directory would be.
  tree_.WriteFile("data/tmp/File.mkv", "x");
  auto blocked = Claim("/m/File.mkv");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message().starts_with("paths: create release directory: ")) << blocked.error().message();
}

TEST_F(ReleaseDirectoryTest, BlankSourcesAndReleaseNames) {
  auto content = Claim("");
  ASSERT_TRUE(content) << content.error().message();
  EXPECT_EQ(content->Dir, Tmp("content"));
  EXPECT_TRUE(tree_.Exists("data/tmp/content/.release-owner"));
  EXPECT_EQ(tree_.Read("data/tmp/content/.release-owner"), "");  // the empty owner

  auto named = Claim("/", ParsedRelease{"", "Film", "", 2020, "BluRay", "", "GRP", ""});
  ASSERT_TRUE(named);
  EXPECT_EQ(named->Dir, Tmp("Film.2020.BluRay-GRP"));
}

TEST_F(ReleaseDirectoryTest, Refusals) {
  struct {
    std::string tmp, source, want;
  } cases[] = {
      {"", "/m/x.mkv", "paths: tmp root is required"},
      {"  ", "/m/x.mkv", "paths: tmp root is required"},
      {tmp_, "..", "paths: invalid release directory"},
  };
  for (const auto& c : cases) {
    auto claimed = ReleaseTempDirFor(ctx_, c.tmp, c.source, {});
    ASSERT_FALSE(claimed) << c.source;
    EXPECT_EQ(claimed.error().message(), c.want);
    auto predicted = ReleaseTempPathFor(c.tmp, c.source, {});
    ASSERT_FALSE(predicted) << c.source;
    EXPECT_EQ(predicted.error().message(), c.want);
  }
  // A link in the tmp root that leads out of it.
  tree_.MakeDir("elsewhere");
  tree_.MakeDir("data/tmp");
  tree_.Symlink(tree_.Path("elsewhere"), "data/tmp/Linked.mkv");
  auto linked = Claim("/m/Linked.mkv");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message(), "paths: invalid release directory");

  // A marker that is a link leading out of its directory is not read.
  tree_.WriteFile("elsewhere/owner", OwnerOf("/m/Marked.mkv"));
  tree_.MakeDir("data/tmp/Marked.mkv");
  tree_.Symlink(tree_.Path("elsewhere/owner"), "data/tmp/Marked.mkv/.release-owner");
  auto marked = Claim("/m/Marked.mkv");
  ASSERT_FALSE(marked);
  EXPECT_TRUE(marked.error().message().starts_with("paths: read release owner: ")) << marked.error().message();
}

TEST_F(ReleaseDirectoryTest, PredictionCreatesNothing) {
  auto predicted = ReleaseTempPathFor(tmp_, "/m/Film.mkv", {});
  ASSERT_TRUE(predicted);
  EXPECT_EQ(predicted->Dir, Tmp("Film.mkv"));
  EXPECT_FALSE(tree_.Exists("data"));
}

TEST_F(ReleaseDirectoryTest, AClaimWaitsForTheLayoutLockOfAnotherClaim) {
  tree_.MakeDir("data/tmp");
  auto held = filelock::Acquire(Tmp(".release-layout.lock"));
  ASSERT_TRUE(held);

  // In this process: the wait ends with the context.
  auto timed = ReleaseTempDirFor(ctx_.WithTimeout(std::chrono::milliseconds(30)), tmp_, "/m/Film.mkv", {});
  ASSERT_FALSE(timed);
  EXPECT_TRUE(timed.error().message().starts_with("paths: claim release directory: another process owns the lock: "))
      << timed.error().message();
  EXPECT_TRUE(timed.error().Is(ErrDeadlineExceeded));

  // In another process: the claim waits until the lock is released, then completes.
  ChildProcess claimer = ChildProcess::Start("claim", {tmp_, "/m/Film.mkv"});
  ASSERT_EQ(claimer.ReadLine(), "claiming");
  EXPECT_EQ(claimer.ReadLine(std::chrono::milliseconds(300)), std::nullopt);
  EXPECT_FALSE(tree_.Exists("data/tmp/Film.mkv"));
  ASSERT_TRUE(held->Close());
  EXPECT_EQ(claimer.ReadLine(), Tmp("Film.mkv"));
  EXPECT_EQ(claimer.Wait(), 0);
}

TEST_F(ReleaseDirectoryTest, ConcurrentClaimsFromSeveralProcessesEachGetTheirOwnDirectory) {
  std::vector<std::string> sources;
  std::vector<ChildProcess> children;
  for (int i = 0; i < 6; ++i) {
    sources.push_back("/volume" + std::to_string(i) + "/Same Name.mkv");
    children.push_back(ChildProcess::Start("claim", {tmp_, sources.back()}));
  }
  std::set<std::string> dirs;
  for (size_t i = 0; i < children.size(); ++i) {
    ASSERT_EQ(children[i].ReadLine(), "claiming");
    auto dir = children[i].ReadLine();
    ASSERT_TRUE(dir);
    ASSERT_EQ(children[i].Wait(), 0) << *dir;
    const std::string plain = Tmp("Same_Name.mkv");
    const std::string own = Tmp("Same_Name.mkv-" + OwnerOf(sources[i]));
    EXPECT_TRUE(*dir == plain || *dir == own) << *dir;
    EXPECT_EQ(tree_.Read(dir->substr(tree_.root().size() + 1) + "/.release-owner"), OwnerOf(sources[i]));
    dirs.insert(*dir);
  }
  EXPECT_EQ(dirs.size(), 6u);
}

TEST(CanonicalSourcePathTest, ResolvesLinksAndKeepsMissingPaths) {
  TempTree tree;
  tree.WriteFile("Films/Film.mkv");
  tree.Symlink(tree.Path("Films"), "link");
  tree.WriteFile("plain.txt");
  EXPECT_EQ(*CanonicalSourcePath(tree.Path("link/Film.mkv")), tree.Path("Films/Film.mkv"));
  EXPECT_EQ(*CanonicalSourcePath(tree.Path("Films//./Film.mkv")), tree.Path("Films/Film.mkv"));
  EXPECT_EQ(*CanonicalSourcePath(tree.Path("missing/Film.mkv")), tree.Path("missing/Film.mkv"));
  EXPECT_EQ(CanonicalSourcePath(" ").error().message(), "paths: source is required");
  auto broken = CanonicalSourcePath(tree.Path("plain.txt/inner"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("paths: resolve source aliases: ")) << broken.error().message();
}

TEST(DiscTempDirTest, AcceptsOnlyLowerCaseDiscIDsInsideTheReleaseDirectory) {
  TempTree tree;
  const std::string id = "disc-" + std::string(64, 'a');
  const std::string release = tree.MakeDir("tmp/Film");
  EXPECT_EQ(*DiscTempDir(release + "/", "  " + id + " "), release + "/discs/" + id);
  EXPECT_FALSE(tree.Exists("tmp/Film/discs"));
  const std::string invalid[] = {
      "disc-" + std::string(64, 'A'),
      "disc-" + std::string(63, 'a'),
      "disk-" + std::string(64, 'a'),
      "DISC-" + std::string(64, 'a'),
      "disc-" + std::string(63, 'a') + "g",
      "disc-" + std::string(63, 'a') + "/",
      "",
  };
  for (const auto& bad : invalid) {
    auto dir = DiscTempDir(release, bad);
    ASSERT_FALSE(dir) << bad;
    EXPECT_EQ(dir.error().message(), "paths: invalid disc ID");
  }
  tree.MakeDir("elsewhere");
  tree.Symlink(tree.Path("elsewhere"), "tmp/Film/discs");
  auto escaped = DiscTempDir(release, id);
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error().message(), "paths: disc artifact directory escapes release root");
}

TEST(DiscSummaryNamesTest, NamesFollowThePlaylistKey) {
  struct {
    std::string playlist, key;
  } cases[] = {
      {"00800.mpls", "00800.MPLS"},
      {"00800", "00800.MPLS"},
      {" BDMV\\PLAYLIST\\00001.mpls ", "00001.MPLS"},
      {"disc/BDMV/PLAYLIST/ 00002.MPLS", "00002.MPLS"},
      {".mpls", ".MPLS"},
      {"x.mpl", "X.MPL.MPLS"},
      {"  ", ""},
      {"BDMV/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BDMVPlaylistKey(c.playlist), c.key) << c.playlist;
    const std::string want_summary = c.key.empty() ? "" : "BD_SUMMARY_" + c.key + ".txt";
    EXPECT_EQ(BDMVSummaryFilename(c.playlist), want_summary);
    EXPECT_EQ(BDMVExtSummaryFilename(c.playlist), c.key.empty() ? "" : "BD_SUMMARY_EXT_" + c.key + ".txt");
    EXPECT_EQ(BDMVFullSummaryFilename(c.playlist), c.key.empty() ? "" : "BD_SUMMARY_FULL_" + c.key + ".txt");
  }
  EXPECT_EQ(BDMVSummaryPath(" /tmp/Film/discs ", "00800.mpls"), "/tmp/Film/discs/BD_SUMMARY_00800.MPLS.txt");
  EXPECT_EQ(BDMVExtSummaryPath("/r", "1"), "/r/BD_SUMMARY_EXT_1.MPLS.txt");
  EXPECT_EQ(BDMVFullSummaryPath("/r", "1.mpls"), "/r/BD_SUMMARY_FULL_1.MPLS.txt");
  EXPECT_EQ(BDMVSummaryPath("/r", " "), "");

  struct Playlist {
    std::string File;
  };
  EXPECT_EQ(PrimaryBDMVPlaylistFor(std::vector<Playlist>{{"00003.mpls"}, {"00001.mpls"}}), "00003.MPLS");
  EXPECT_EQ(PrimaryBDMVPlaylistFor(std::vector<Playlist>{}), "");
}

}  // namespace layout_test
}  // namespace strev::layout
