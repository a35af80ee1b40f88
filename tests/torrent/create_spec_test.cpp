#include "torrent/internal/create_spec.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/sentinels.h"
#include "base/strings.h"
#include "torrent/support.h"

namespace strev::torrent {
namespace create_spec_test {

using testing::FilesUnder;
using testing::TempDir;
using testing::WriteFile;

api::TorrentSubject Subject(std::vector<std::string> files, bool keep_folder = false, std::string disc = "") {
  api::TorrentSubject s;
  s.FileList = std::move(files);
  s.KeepFolder = keep_folder;
  s.DiscType = std::move(disc);
  return s;
}

TEST(GlobLiteralTest, EscapesEveryGlobCharacter) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Extras/a*b.mkv", "{Extras/a[*]b.mkv}"},
      {"q?{x}", "{q[?][{]x[}]}"},
      {"[x]", "{[[]x]}"},
      {"é.mkv", "{é.mkv}"},
      {"", "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(globLiteral(c.in), c.want) << c.in;
}

TEST(CreateSpecTest, Forms) {
  TempDir d;
  const std::string show = d / "Show";
  WriteFile(show + "/b.mkv", "b");
  WriteFile(show + "/Extras/a*b.mkv", "a");
  WriteFile(d / "Disc/BDMV/index.bdmv", "i");
  WriteFile(d / "Movie.mkv", "m");
  struct Case {
    std::string what;
    std::string source;
    api::TorrentSubject subject;
    createSpec want;
  } cases[] = {
      {"a file", " " + d / "Movie.mkv ", Subject({}), {d / "Movie.mkv"}},
      {"a folder", show, Subject({}), {show}},
      {"a folder of blank entries", show, Subject({"  "}), {show}},
      {"one wanted file", show, Subject({show + "/b.mkv"}), {show + "/b.mkv"}},
      {"one wanted file, folder kept", show, Subject({show + "/b.mkv"}, true), {show, "Show", {"{b.mkv}"}}},
      // Sorted, whatever the order given; the patterns follow that order.
      {"wanted files", show, Subject({show + "/b.mkv", show + "/Extras/a*b.mkv", show + "/./b.mkv"}),
       {show, "Show", {"{Extras/a[*]b.mkv}", "{b.mkv}"}}},
      {"a disc folder ignores the file list", d / "Disc/", Subject({d / "nothing"}, false, "BDMV"), {d / "Disc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = resolveCreateSpec(Context::Background(), c.source, d / "tmp", c.subject);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->path, c.want.path);
    EXPECT_EQ(got->name, c.want.name);
    EXPECT_EQ(got->includePatterns, c.want.includePatterns);
    EXPECT_EQ(got->stagingRoot, "");
  }
}

TEST(CreateSpecTest, Refusals) {
  TempDir d;
  const std::string show = d / "Show";
  WriteFile(show + "/b.mkv", "b");
  WriteFile(d / "outside.mkv", "o");
  std::filesystem::create_directories(show + "/dir");
  auto blank = resolveCreateSpec(Context::Background(), " ", "", {});
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().SameAs(ErrInvalidInput));
  auto missing = resolveCreateSpec(Context::Background(), d / "none", "", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrNotFound));
  EXPECT_EQ(missing.error().message(), "torrent: path \"" + d / "none" + "\": not found");

  struct Case {
    std::string what;
    std::vector<std::string> files;
    std::string want;
  } cases[] = {
      {"outside", {d / "outside.mkv"},
       "torrent: wanted file \"" + d / "outside.mkv" + "\" is outside source root \"" + show + "\""},
      {"the folder itself", {show}, "torrent: wanted file \"" + show + "\" is outside source root \"" + show + "\""},
      {"a directory", {show + "/dir"}, "torrent: wanted file \"" + show + "/dir\" is not a regular file"},
      {"missing", {show + "/gone.mkv"}, "torrent: wanted file \"" + show + "/gone.mkv\": not found"},
  };
  for (const Case& c : cases) {
    auto got = resolveCreateSpec(Context::Background(), show, "", Subject(c.files));
    EXPECT_EQ(got ? "" : got.error().message(), c.want) << c.what;
  }
  EXPECT_TRUE(wantedFilesWithin(show, {show + "/gone.mkv"}).error().Is(ErrNotFound));
}

TEST(CreateSpecTest, ACommaStagesEveryWantedFileAndCleansUpAfterAFailure) {
  TempDir d;
  const std::string show = d / "Show";
  WriteFile(show + "/a,b.mkv", "ab");
  WriteFile(show + "/Sub/c.mkv", "c");
  WriteFile(show + "/skip.mkv", "s");
  const std::string tmp = d / "tmp";
  const std::vector<std::string> files = {show + "/a,b.mkv", show + "/Sub/c.mkv"};
  EXPECT_TRUE(needsWantedFileStaging(show, files));
  auto patterns = includePatternsForFiles(show, files);
  ASSERT_FALSE(patterns);
  EXPECT_EQ(patterns.error().message(), "torrent: wanted file \"a,b.mkv\" requires staging");

  auto spec = resolveCreateSpec(Context::Background(), show, tmp, Subject(files));
  ASSERT_TRUE(spec) << spec.error().message();
  EXPECT_EQ(spec->name, "Show");
  EXPECT_TRUE(spec->includePatterns.empty());
  EXPECT_TRUE(HasPrefix(std::filesystem::path(spec->stagingRoot).filename().string(), "wanted-files-"));
  EXPECT_EQ(spec->path, spec->stagingRoot + "/Show");
  EXPECT_EQ(FilesUnder(spec->path), (std::vector<std::string>{"Sub/c.mkv", "a,b.mkv"}));
  // Staged by hard link: the same file, not a copy.
  EXPECT_TRUE(std::filesystem::equivalent(spec->path + "/a,b.mkv", show + "/a,b.mkv"));
  std::filesystem::remove_all(spec->stagingRoot);

  // A file that can be neither linked nor copied (gone since it was listed) fails the
  // staging and leaves no staging directory behind.
  auto staged = stageWantedFiles(Context::Background(), tmp, show, {show + "/a,b.mkv", show + "/gone.mkv"});
  ASSERT_FALSE(staged);
  EXPECT_TRUE(HasPrefix(staged.error().message(), "torrent: stage wanted file \"" + show + "/gone.mkv\": link: "))
      << staged.error().message();
  EXPECT_NE(staged.error().message().find("; copy: filesystem: open source file: "), std::string::npos);
  for (const std::string& f : testing::EntriesUnder(tmp)) EXPECT_EQ(f.find("wanted-files-"), std::string::npos) << f;
  auto no_tmp = stageWantedFiles(Context::Background(), " ", show, files);
  ASSERT_FALSE(no_tmp);
  EXPECT_EQ(no_tmp.error().message(), "torrent: tmp root is required for staged wanted files");
}

TEST(CreateSpecTest, RootNames) {
  EXPECT_EQ(*safeTorrentRootName("/a/Show/"), "Show");
  for (const char* bad : {"", "/", "."}) {
    auto got = safeTorrentRootName(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().message(), "torrent: invalid source root name " + Quote(bad));
  }
}

}  // namespace create_spec_test
}  // namespace strev::torrent
