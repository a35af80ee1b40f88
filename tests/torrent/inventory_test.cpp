#include "torrent/inventory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/strings.h"
#include "torrent/internal/inventory_disk.h"
#include "torrent/support.h"

namespace strev::torrent {
namespace inventory_test {

using testing::TempDir;
using testing::WriteFile;

api::TorrentSubject Subject(std::string source, std::vector<std::string> files = {}, bool keep_folder = false,
                            std::string disc = "") {
  api::TorrentSubject s;
  s.SourcePath = std::move(source);
  s.FileList = std::move(files);
  s.KeepFolder = keep_folder;
  s.DiscType = std::move(disc);
  return s;
}

std::string Error(const Result<ContentInventory>& r) { return r ? "" : r.error().message(); }

TEST(InventoryTest, KindsAndFiles) {
  TempDir d;
  WriteFile(d / "Show/E01.mkv", "11");
  WriteFile(d / "Show/Extras/b.mkv", "333");
  WriteFile(d / "Movie.mkv", "4444");
  WriteFile(d / "Disc/BDMV/index.bdmv", "55555");
  WriteFile(d / "Disc/BDMV/@eaDir/thumb.jpg", "x");
  WriteFile(d / "Disc/Thumbs.DB", "x");
  WriteFile(d / "Disc/old.torrent", "x");
  const std::string show = d / "Show";
  struct Case {
    std::string what;
    api::TorrentSubject subject;
    bool available;
    std::string kind;
    std::vector<SubmissionContentFile> files;
  } cases[] = {
      {"blank source", Subject("  "), false, "", {}},
      {"a provided torrent in capitals", Subject(d / "x.TORRENT"), false, "", {}},
      {"single file", Subject(d / "Movie.mkv"), true, "single_file", {{d / "Movie.mkv", "Movie.mkv", 4}}},
      {"folder", Subject(show), true, "file_set",
       {{d / "Show/E01.mkv", "E01.mkv", 2}, {d / "Show/Extras/b.mkv", "Extras/b.mkv", 3}}},
      {"one wanted file", Subject(show, {d / "Show/Extras/b.mkv"}), true, "single_file",
       {{d / "Show/Extras/b.mkv", "b.mkv", 3}}},
      {"one wanted file, folder kept", Subject(show, {d / "Show/Extras/b.mkv"}, true), true, "file_set",
       {{d / "Show/Extras/b.mkv", "Extras/b.mkv", 3}}},
      {"disc folder: ignored names left out", Subject(d / "Disc", {}, false, "BDMV"), true, "full_disc",
       {{d / "Disc/BDMV/index.bdmv", "BDMV/index.bdmv", 5}}},
      {"disc type on a single file", Subject(d / "Movie.mkv", {}, false, "ISO"), true, "full_disc",
       {{d / "Movie.mkv", "Movie.mkv", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = ResolveSubmissionContentInventory(c.subject);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Available, c.available);
    EXPECT_EQ(got->Kind.str(), c.kind);
    EXPECT_EQ(got->Files, c.files);
  }
}

TEST(InventoryTest, Failures) {
  TempDir d;
  WriteFile(d / "Only/Thumbs.db", "x");
  WriteFile(d / "Show/a.mkv", "x");
  std::filesystem::create_directories(d / "Show/dir");
  struct Case {
    std::string what;
    api::TorrentSubject subject;
    std::string want;
  } cases[] = {
      {"missing source", Subject(d / "nope"),
       "torrent: stat source \"" + d / "nope" + "\": stat " + d / "nope" + ": No such file or directory"},
      {"only ignored files", Subject(d / "Only"), "torrent: submitted content inventory is empty"},
      {"blank wanted entries", Subject(d / "Show", {" "}), "torrent: no valid wanted files"},
      {"wanted directory", Subject(d / "Show", {d / "Show/dir"}),
       "torrent: wanted file \"" + d / "Show/dir" + "\" is not a regular file"},
      {"wanted file outside", Subject(d / "Show", {d / "Only/Thumbs.db"}),
       "torrent: wanted file \"" + d / "Only/Thumbs.db" + "\" is outside source root \"" + d / "Show" + "\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Error(ResolveSubmissionContentInventory(c.subject)), c.want) << c.what;
}

TEST(InventoryTest, PackageInventory) {
  TempDir d;
  WriteFile(d / "Show/a.mkv", "x");
  WriteFile(d / "Show/b.mkv", "y");
  auto complete = ResolvePackageInventory(Subject(d / "Show"));
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->Status.str(), "complete");
  EXPECT_EQ(complete->Scope.str(), "file_set");
  EXPECT_EQ(complete->Files, (std::vector<std::string>{d / "Show/a.mkv", d / "Show/b.mkv"}));
  auto unavailable = ResolvePackageInventory(Subject(d / "a.torrent"));
  ASSERT_TRUE(unavailable);
  EXPECT_EQ(unavailable->Status.str(), "unavailable");
  EXPECT_TRUE(unavailable->Scope.empty());
  EXPECT_TRUE(unavailable->Files.empty());
}

api::SourceContentIdentity Evidence(std::vector<api::VerifiedSourceFile> files) {
  api::SourceContentIdentity e;
  e.Version = "source-content-sample-v2";
  e.Digest = "d";
  e.Files = std::move(files);
  return e;
}

const std::string kShaA(64, 'a');
const std::string kShaB(64, 'B');

TEST(IdentityTest, PairsEveryFileWithItsEvidence) {
  TempDir d;
  WriteFile(d / "a.mkv", "x");
  WriteFile(d / "b.mkv", "y");
  const std::vector<SubmissionContentFile> two = {{d / "b.mkv", "Show/b.mkv", 1}, {d / "a.mkv", "Show/a.mkv", 1}};
  const auto evidence = Evidence({{d / "a.mkv", "a.mkv", 1, kShaA}, {d / "b.mkv", "b.mkv", 1, kShaB}});
  auto id = SubmissionContentIdentity(api::SubmissionContentScopeFileSet, two, evidence);
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(id->Version, "submission-content-sample-v2");
  ASSERT_TRUE(id->Files);
  ASSERT_EQ(id->Files->size(), 2u);
  EXPECT_EQ(id->Files->at(0).RelativePath, "Show/a.mkv");
  EXPECT_EQ(id->Files->at(1).SHA256, std::string(64, 'b'));
  // The identity depends on the paths inside the torrent, not on local paths or order.
  auto reordered = SubmissionContentIdentity(api::SubmissionContentScopeFileSet, {two[1], two[0]}, evidence);
  EXPECT_EQ(reordered->Digest, id->Digest);
  auto renamed = SubmissionContentIdentity(api::SubmissionContentScopeFileSet,
                                           {{d / "b.mkv", "Show/B.mkv", 1}, two[1]}, evidence);
  EXPECT_NE(renamed->Digest, id->Digest);
  // A single file is known by size and sample only.
  auto single_a = SubmissionContentIdentity(api::SubmissionContentScopeSingleFile, {{d / "a.mkv", "a.mkv", 1}},
                                            Evidence({{d / "a.mkv", "", 1, kShaA}}));
  auto single_c = SubmissionContentIdentity(api::SubmissionContentScopeSingleFile, {{d / "b.mkv", "c.mkv", 1}},
                                            Evidence({{d / "b.mkv", "", 1, kShaA}}));
  ASSERT_TRUE(single_a && single_c);
  EXPECT_EQ(single_a->Digest, single_c->Digest);
}

TEST(IdentityTest, RefusesWhatTheEvidenceDoesNotCover) {
  TempDir d;
  WriteFile(d / "a.mkv", "x");
  std::filesystem::create_directory_symlink(d.path(), d / "alias");
  const std::vector<SubmissionContentFile> one = {{d / "a.mkv", "a.mkv", 1}};
  api::SourceContentIdentity old_version = Evidence({});
  old_version.Version = "source-content-sample-v1";
  struct Case {
    std::string what;
    std::vector<SubmissionContentFile> files;
    api::SourceContentIdentity evidence;
    std::string want;
  } cases[] = {
      {"old evidence", one, old_version, "torrent: sampled source content identity is required"},
      {"empty inventory", {}, Evidence({}), "torrent: submitted content inventory is empty"},
      {"negative size", {{d / "a.mkv", "a.mkv", -1}}, Evidence({}), "torrent: submitted content inventory file 0 is invalid"},
      {"one file twice through a linked folder", {one[0], {d / "alias/a.mkv", "b.mkv", 1}},
       Evidence({{d / "a.mkv", "a.mkv", 1, kShaA}}),
       "torrent: submitted content inventory aliases \"" + d / "alias/a.mkv" + "\""},
      {"two samples of one file", one, Evidence({{d / "a.mkv", "", 1, kShaA}, {d / "alias/a.mkv", "", 1, kShaA}}),
       "torrent: sampled source identity aliases \"" + d / "a.mkv" + "\""},
      {"no sample", one, Evidence({}), "torrent: submitted file \"" + d / "a.mkv" + "\" is missing fresh sample evidence"},
      {"size changed since sampling", one, Evidence({{d / "a.mkv", "", 2, kShaA}}),
       "torrent: submitted file \"" + d / "a.mkv" + "\" differs from fresh sample evidence"},
      {"builder refuses", one, Evidence({{d / "a.mkv", "", 1, "zz"}}),
       "torrent: derive submitted sample identity: submission content identity: file 0 has an invalid SHA-256"},
  };
  for (const Case& c : cases) {
    auto got = SubmissionContentIdentity(api::SubmissionContentScopeFileSet, c.files, c.evidence);
    EXPECT_EQ(got ? "" : got.error().message(), c.want) << c.what;
  }
}

TEST(DiskFilesTest, IgnoreRulesAreSuffixTestsOnTheWholePath) {
  struct Case {
    std::string path;
    bool dir, want;
  } cases[] = {
      {"@eaDir", true, true},        {"a/@EADIR", true, true},   {"a/@eadir/b", false, true},
      {"x@eadir", true, false},      {"Thumbs.db", false, true}, {"mythumbs.db", false, true},
      {"a\\b.TORRENT", false, true}, {"thumbs.db", true, false}, {"a.mkv", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(plenkIgnoredPath(c.path, c.dir), c.want) << c.path;
}

TEST(DiskFilesTest, LinksToFilesCountLinksToDirectoriesDoNot) {
  TempDir d;
  WriteFile(d / "R/b.mkv", "bb");
  WriteFile(d / "other/c.mkv", "ccc");
  std::filesystem::create_symlink(d / "other/c.mkv", d / "R/a-link.mkv");
  std::filesystem::create_directory_symlink(d / "other", d / "R/dirlink");
  auto files = diskContentFiles(d / "R");
  ASSERT_TRUE(files) << files.error().message();
  EXPECT_EQ(*files, (std::vector<contentFile>{{"a-link.mkv", 3}, {"b.mkv", 2}}));

  std::filesystem::create_symlink(d / "gone", d / "R/dead.mkv");
  auto dead = diskContentFiles(d / "R");
  ASSERT_FALSE(dead);
  EXPECT_TRUE(HasPrefix(dead.error().message(), "torrent: walk disc root \"" + d / "R" + "\": disc file info: "))
      << dead.error().message();
}

}  // namespace inventory_test
}  // namespace strev::torrent
