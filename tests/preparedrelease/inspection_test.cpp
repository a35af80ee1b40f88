#include "preparedrelease/inspection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>

#include "pathing/temp_tree.h"
#include "sourcelayout/sourcelayout.h"

namespace inspection_test {

using namespace strev;
using namespace strev::preparedrelease;
using strev::testing::TempTree;

void SetMTime(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class InspectionTest : public ::testing::Test {
 protected:
  Result<SourceInspection> Inspect(const std::string& path) {
    auto layout = sourcelayout::Resolve(ctx_, path);
    if (!layout) return layout.error();
    api::PrepareInput input;
    input.SourcePath = path;
    return inspectSource(ctx_, input, *layout);
  }
  std::string Fingerprint(const std::string& path) {
    auto got = Inspect(path);
    EXPECT_TRUE(got) << got.error().message();
    return got ? got->Fingerprint : "";
  }

  TempTree tree_;
  Context ctx_ = Context::Background();
};

TEST(CanonicalSourceKeyTest, TrimsCleansAndLowerCases) {
  struct Row {
    std::string in, want;
  } rows[] = {
      {"   ", ""},
      {" /Media//Film/./Sub/../X.MKV/ ", "/media/film/x.mkv"},
      {"/media/film", "/media/film"},
      {"relative/Dir", "relative/dir"},
  };
  for (const auto& r : rows) EXPECT_EQ(CanonicalSourceKey(r.in), r.want) << r.in;
}

TEST(NormalizePrepareInputTest, BlankPathIsTheBareSentinel) {
  api::PrepareInput input;
  input.SourcePath = " \t ";
  auto got = normalizePrepareInput(input);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "invalid input");
  EXPECT_TRUE(got.error().Is(ErrInvalidInput));
}

TEST(NormalizePrepareInputTest, InfoHash) {
  struct Row {
    std::string in;
    bool ok;
    std::string want;
  } rows[] = {
      {"  ABCDEF0123456789ABCDEF0123456789ABCDEF01 ", true, "abcdef0123456789abcdef0123456789abcdef01"},
      {"", true, ""},
      {std::string(39, 'a'), false, ""},
      {std::string(41, 'a'), false, ""},
      {std::string(39, 'a') + "g", false, ""},
  };
  for (const auto& r : rows) {
    api::PrepareInput input;
    input.SourcePath = "/src/film";
    input.Search.InfoHash = r.in;
    auto got = normalizePrepareInput(input);
    ASSERT_EQ(bool(got), r.ok) << r.in;
    if (r.ok) {
      EXPECT_EQ(got->Input.Search.InfoHash, r.want);
    } else {
      EXPECT_TRUE(got.error().Is(ErrInvalidInput));
      EXPECT_EQ(got.error().message(),
                "prepared release: infohash must be a 40-character hexadecimal v1 hash: invalid input");
    }
  }
}

TEST(NormalizePrepareInputTest, PlaylistsTrackerIDsAndClient) {
  api::PrepareInput input;
  input.SourcePath = " /Src/Film/ ";
  input.Instructions.Playlist.Selected = {"00002.mpls", " 00001.mpls", "", "00001.mpls"};
  input.Instructions.TrackerIDs = std::map<std::string, std::string>{{" AbC ", " 12 "}, {"def", "  "}};
  input.Search.Client = "  qb ";
  auto got = normalizePrepareInput(input);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Input.SourcePath, "/Src/Film");
  EXPECT_EQ(got->Key, "/src/film");
  EXPECT_EQ(got->Input.Instructions.Playlist.Selected, (std::vector<std::string>{"00001.mpls", "00002.mpls"}));
  EXPECT_EQ(got->Input.Instructions.TrackerIDs, (std::map<std::string, std::string>{{"abc", "12"}}));
  EXPECT_EQ(got->Input.Search.Client, std::optional<std::string>("qb"));

  input.Instructions.TrackerIDs = std::map<std::string, std::string>{{"x", " "}};
  input.Instructions.Playlist.Selected = {" "};
  got = normalizePrepareInput(input);
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->Input.Instructions.TrackerIDs.has_value());
  EXPECT_TRUE(got->Input.Instructions.Playlist.Selected.empty());
}

TEST_F(InspectionTest, FolderSourceHasAnEntryForEveryObject) {
  tree_.WriteFile("Film/a.nfo", "nfo");
  tree_.WriteFile("Film/b.MKV", "0123456789");
  tree_.WriteFile("Film/Extras/c.mkv", "xy");
  tree_.Symlink("/etc/passwd", "Film/link.mkv");
  ASSERT_EQ(::mkfifo(tree_.Path("Film/pipe.mpls").c_str(), 0600), 0);
  tree_.MakeDir("Film/dir.mpls");
  auto got = Inspect(tree_.Path("Film"));
  ASSERT_TRUE(got) << got.error().message();
  const auto& m = got->Manifest;
  EXPECT_EQ(m.SourcePath, tree_.Path("Film"));
  std::vector<std::pair<std::string, std::string>> kinds;
  for (const auto& e : m.Entries) kinds.emplace_back(e.Path.substr(tree_.root().size()), e.Type.str());
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string, std::string>>{
                       {"/Film", "directory"},
                       {"/Film/a.nfo", "file"},
                       {"/Film/b.MKV", "file"},
                       {"/Film/dir.mpls", "directory"},
                       {"/Film/Extras", "directory"},
                       {"/Film/Extras/c.mkv", "file"},
                       {"/Film/link.mkv", "unknown"},
                       {"/Film/pipe.mpls", "unknown"},
                   }));
  for (const auto& e : m.Entries) EXPECT_TRUE(e.Playlist.empty()) << e.Path;
  EXPECT_EQ(m.Size, 3 + 10 + 2);
  EXPECT_EQ(m.Classification.Container, "nfo");
  EXPECT_EQ(m.Classification.DiscCount, 0);
}

TEST_F(InspectionTest, BlurayPlaylistAndFileSources) {
  tree_.WriteFile("Disc/BDMV/PLAYLIST/00800.MPLS", "mpls");
  tree_.WriteFile("Disc/BDMV/index.bdmv", "i");
  auto got = Inspect(tree_.Path("Disc"));
  ASSERT_TRUE(got) << got.error().message();
  const api::SourceManifestEntry* playlist = nullptr;
  for (const auto& e : got->Manifest.Entries)
    if (e.Type == api::SourceEntryTypePlaylist) playlist = &e;
  ASSERT_NE(playlist, nullptr);
  EXPECT_EQ(playlist->Playlist, "00800.MPLS");
  EXPECT_EQ(playlist->Disc, "BDMV");
  EXPECT_TRUE(playlist->DiscID.starts_with("disc-"));
  EXPECT_EQ(got->Manifest.Size, 5);
  EXPECT_EQ(got->Manifest.Classification.DiscType, "BDMV");
  EXPECT_EQ(got->Manifest.Classification.DiscCount, 1);

  tree_.WriteFile("odd.", "abc");
  auto file = Inspect(tree_.Path("odd."));
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_EQ(file->Manifest.Entries.size(), 1u);
  EXPECT_EQ(file->Manifest.Size, 3);
  EXPECT_EQ(file->Manifest.Classification.Container, "");
}

TEST_F(InspectionTest, LayoutMustMatchAndCancellationStops) {
  tree_.WriteFile("A/x.mkv");
  tree_.WriteFile("B/y.mkv");
  auto layout = sourcelayout::Resolve(ctx_, tree_.Path("B"));
  ASSERT_TRUE(layout);
  api::PrepareInput input;
  input.SourcePath = tree_.Path("A");
  auto mismatch = inspectSource(ctx_, input, *layout);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "prepared release: source layout differs from input: invalid input");

  input.SourcePath = tree_.Path("B");
  Context canceled = ctx_.WithCancel();
  canceled.Cancel();
  auto stopped = inspectSource(canceled, input, *layout);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Is(ErrCanceled));
  EXPECT_TRUE(stopped.error().message().starts_with("prepared release: inventory canceled: "));
}

// Which changes to a folder source move its fingerprint.
TEST_F(InspectionTest, FingerprintFollowsContentNotDirectoryTimesOrCase) {
  struct Row {
    const char* name;
    std::function<void(TempTree&)> change;
    bool changes;
  } rows[] = {
      {"directory touched", [](TempTree& t) { SetMTime(t.Path("Film/Sub"), 1000); }, false},
      {"root touched", [](TempTree& t) { SetMTime(t.Path("Film"), 1000); }, false},
      {"case of a file name", [](TempTree& t) {
         ASSERT_EQ(::rename(t.Path("Film/Sub/e.mkv").c_str(), t.Path("Film/Sub/E.MKV").c_str()), 0);
       }, false},
      {"file touched", [](TempTree& t) { SetMTime(t.Path("Film/Sub/e.mkv"), 2000); }, true},
      {"file appended", [](TempTree& t) {
         std::ofstream(t.Path("Film/Sub/e.mkv"), std::ios::app) << "more";
         SetMTime(t.Path("Film/Sub/e.mkv"), 500);
       }, true},
      {"new file in a subfolder", [](TempTree& t) { t.WriteFile("Film/Sub/new.txt"); }, true},
      {"file moved", [](TempTree& t) {
         ASSERT_EQ(::rename(t.Path("Film/Sub/e.mkv").c_str(), t.Path("Film/e.mkv").c_str()), 0);
       }, true},
  };
  for (const auto& r : rows) {
    TempTree tree;
    tree.WriteFile("Film/Sub/e.mkv", "episode");
    SetMTime(tree.Path("Film/Sub/e.mkv"), 500);
    std::string before = Fingerprint(tree.Path("Film"));
    r.change(tree);
    std::string after = Fingerprint(tree.Path("Film"));
    EXPECT_EQ(before != after, r.changes) << r.name;
    EXPECT_EQ(after.size(), 64u) << r.name;
  }
}

TEST_F(InspectionTest, FingerprintIgnoresLetterCaseOfTheSourcePath) {
  tree_.WriteFile("Film/e.mkv", "x");
  std::string lower = Fingerprint(tree_.Path("Film"));
  ASSERT_EQ(::rename(tree_.Path("Film").c_str(), tree_.Path("FILM").c_str()), 0);
  EXPECT_EQ(Fingerprint(tree_.Path("FILM")), lower);
}

TEST(PreparationCompatibilityTest, RevisionAndInfoHashMoveTheirFingerprints) {
  api::PrepareInput input;
  input.SourcePath = "/src/film";
  auto base = preparationCompatibility("fp", 1, input);
  ASSERT_TRUE(base) << base.error().message();
  EXPECT_EQ(base->ContractVersion, "prepared-release-v85-partial-season");
  EXPECT_EQ(base->SourceFingerprint, "fp");

  auto revised = preparationCompatibility("fp", 2, input);
  ASSERT_TRUE(revised);
  EXPECT_NE(revised->FactInstructionFingerprint, base->FactInstructionFingerprint);
  EXPECT_EQ(revised->PolicyFingerprint, base->PolicyFingerprint);

  input.Search.InfoHash = std::string(40, 'a');
  auto hashed = preparationCompatibility("fp", 1, input);
  ASSERT_TRUE(hashed);
  EXPECT_NE(hashed->PolicyFingerprint, base->PolicyFingerprint);
  EXPECT_EQ(hashed->FactInstructionFingerprint, base->FactInstructionFingerprint);
}

TEST(PreparedMediaBindingTest, PinsTheGenerationAndWrapsAnIncompleteBinding) {
  api::PreparedRelease release;
  release.Generation = 2;
  release.Source.SourcePath = "/media/Film";
  release.Compatibility.SourceFingerprint = "fp";
  auto got = preparedMediaBinding(release);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->PreparedGeneration, 2u);
  EXPECT_EQ(got->SourcePath, "/media/Film");
  EXPECT_EQ(got->PreparedMediaFingerprint.size(), 64u);
  release.Generation = 3;
  auto next = preparedMediaBinding(release);
  ASSERT_TRUE(next);
  EXPECT_NE(next->PreparedMediaFingerprint, got->PreparedMediaFingerprint);

  release.Source.SourcePath = " ";
  auto incomplete = preparedMediaBinding(release);
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().message(), "prepared release: derive media binding: prepared release: incomplete media binding");
}

}  // namespace inspection_test
