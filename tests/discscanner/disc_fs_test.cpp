// The folder and ISO faces of a disc: one tree gives the same listings and bytes through both.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "discscanner/internal/fs/disk.h"
#include "discscanner/internal/fs/iso.h"
#include "discscanner/internal/fs/pattern.h"
#include "discscanner/support.h"
#include "discscanner/udf_fixture.h"
#include "discscanner/udf_image.h"

namespace strev::discscanner::testing {
namespace {

struct Entry {
  bool directory = false;
  int64_t length = 0;
  std::string bytes;
  bool operator==(const Entry&) const = default;
};

// Every entry under `dir`, by path relative to it.
void Collect(fs::DirectoryInfo& dir, const std::string& prefix, std::map<std::string, Entry>& out) {
  auto files = dir.GetFiles();
  ASSERT_TRUE(files) << files.error().message();
  for (auto& f : *files) {
    const auto bytes = ReadWhole(*f);
    out[prefix + f->Name()] = {false, f->Length(), std::string(bytes.begin(), bytes.end())};
  }
  auto dirs = dir.GetDirectories();
  ASSERT_TRUE(dirs) << dirs.error().message();
  for (auto& d : *dirs) {
    out[prefix + d->Name()] = {true, 0, ""};
    Collect(*d, prefix + d->Name() + "/", out);
  }
}

class DiscFaces : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = StandardTree();
    folder_ = tmp_.Join("folder");
    std::filesystem::create_directory(folder_);
    WriteTree(folder_, tree_);
    UdfImageSpec spec;
    spec.root = tree_;
    image_ = BuildUdfImage(spec);
    iso_ = tmp_.Join("disc.iso");
    ASSERT_TRUE(WriteFile(iso_, image_.bytes));
    fs_ = fs::NewISOFileSystem();
    auto mounted = fs_->Mount(iso_);
    ASSERT_TRUE(mounted) << mounted.error().message();
  }

  TempDir tmp_;
  UdfNode tree_;
  std::string folder_;
  std::string iso_;
  UdfImage image_;
  std::shared_ptr<fs::ISOFileSystemImpl> fs_;
};

TEST_F(DiscFaces, FolderAndImageAgree) {
  auto disk = fs::NewDiskFileSystem();
  auto folder_root = disk->GetDirectoryInfo(folder_);
  ASSERT_TRUE(folder_root) << folder_root.error().message();
  auto iso_root = fs_->GetDirectoryInfo("/");
  ASSERT_TRUE(iso_root) << iso_root.error().message();
  std::map<std::string, Entry> from_folder, from_iso;
  Collect(**folder_root, "", from_folder);
  Collect(**iso_root, "", from_iso);
  EXPECT_EQ(from_folder.size(), 13u);
  EXPECT_EQ(from_folder, from_iso);
  EXPECT_EQ(fs_->GetVolumeLabel(), "TESTDISC");
  EXPECT_TRUE(fs_->IsISO());
  EXPECT_FALSE(disk->IsISO());
}

TEST_F(DiscFaces, ImageRecordsNameTheirPaths) {
  auto stream = fs_->GetDirectoryInfo("BDMV\\STREAM");
  ASSERT_TRUE(stream) << stream.error().message();
  EXPECT_EQ((*stream)->FullName(), "/BDMV/STREAM");
  EXPECT_EQ((*stream)->Name(), "STREAM");
  auto file = (*stream)->GetFile("00001.M2TS");  // names are matched ignoring case
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ((*file)->Name(), "00001.m2ts");
  EXPECT_EQ((*file)->FullName(), "/BDMV/STREAM/00001.m2ts");
  EXPECT_EQ((*file)->Extension(), ".m2ts");
  EXPECT_EQ((*file)->Length(), 10 * 2048 + 700);
  EXPECT_EQ((*file)->ModTime().UnixNano(), Time::FromCivil(2024, 5, 17, 12, 34, 56).UnixNano());

  auto bdmv = fs_->GetDirectoryInfo("./BDMV");
  ASSERT_TRUE(bdmv);
  auto playlist = (*bdmv)->GetDirectory("playlist");
  ASSERT_TRUE(playlist) << playlist.error().message();
  EXPECT_EQ((*playlist)->FullName(), "/BDMV/PLAYLIST");
  for (const char* root : {"", "/", "./"}) {
    auto dir = fs_->GetDirectoryInfo(root);
    ASSERT_TRUE(dir) << root;
    EXPECT_EQ((*dir)->FullName(), "/");
    EXPECT_EQ((*dir)->Name(), "/");
  }
  EXPECT_EQ((*bdmv)->GetDirectory("NOPE").error().message(), "directory not found: NOPE");
  EXPECT_EQ((*bdmv)->GetFile("nope.bdmv").error().message(), "file not found: nope.bdmv");
  auto via_path = fs_->GetFileInfo("/BDMV/index.bdmv");
  ASSERT_TRUE(via_path) << via_path.error().message();
  EXPECT_EQ((*via_path)->Length(), 128);
}

// A directory read once is served from the cache: damaging its entry in the image afterwards
// changes nothing until the image is unmounted.
TEST_F(DiscFaces, DirectoriesAreCachedWhileMounted) {
  auto first = fs_->GetDirectoryInfo("/BDMV/STREAM");
  ASSERT_TRUE(first);
  const int fd = ::open(iso_.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const uint8_t zero[16] = {};
  ASSERT_EQ(::pwrite(fd, zero, sizeof zero, static_cast<off_t>(image_.at["fe:/BDMV/STREAM"])), 16);
  ASSERT_EQ(::pwrite(fd, zero, sizeof zero, static_cast<off_t>(image_.at["fe:/BDMV"])), 16);
  ::close(fd);
  auto again = fs_->GetDirectoryInfo("BDMV/STREAM");
  ASSERT_TRUE(again) << again.error().message();
  auto files = (*again)->GetFiles();
  ASSERT_TRUE(files);
  EXPECT_EQ(files->size(), 2u);

  ASSERT_TRUE(fs_->Unmount());
  EXPECT_EQ(fs_->GetDirectoryInfo("/").error().message(), "ISO not mounted");
  ASSERT_TRUE(fs_->Mount(iso_));
  auto after = fs_->GetDirectoryInfo("/BDMV/STREAM");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message(), "failed to read directory: unexpected tag type: 0 at location 293");
}

TEST_F(DiscFaces, MountLifecycle) {
  EXPECT_EQ(fs_->Mount(iso_).error().message(), "ISO already mounted");
  EXPECT_TRUE(fs_->Unmount());
  EXPECT_TRUE(fs_->Unmount());  // nothing to do
  EXPECT_EQ(fs_->GetVolumeLabel(), "TESTDISC");
  auto other = fs::NewISOFileSystem();
  std::ofstream(tmp_.Join("plain.iso")) << std::string(20000, 'x');
  EXPECT_EQ(other->Mount(tmp_.Join("plain.iso")).error().message(),
            "failed to open UDF volume: not a valid UDF volume: NSR descriptor not found. Scanned descriptors: []");
  EXPECT_EQ(other->GetVolumeLabel(), "");
}

TEST_F(DiscFaces, FolderLookupsAndTheirErrors) {
  auto disk = fs::NewDiskFileSystem();
  auto root = disk->GetDirectoryInfo(folder_);
  ASSERT_TRUE(root);
  EXPECT_EQ((*root)->Name(), "folder");
  EXPECT_EQ((*root)->FullName(), folder_);
  EXPECT_EQ((*root)->GetFile("BDMV").error().message(), "BDMV is a directory, not a file");
  EXPECT_EQ((*root)->GetDirectory("café.txt").error().message(), "café.txt is not a directory");
  EXPECT_EQ(disk->GetDirectoryInfo(folder_ + "/café.txt").error().message(), folder_ + "/café.txt is not a directory");
  // Folder lookups are as case-sensitive as the operating system.
  EXPECT_FALSE((*root)->GetDirectory("bdmv"));
  auto bdmv = (*root)->GetDirectory("BDMV");
  ASSERT_TRUE(bdmv);
  EXPECT_EQ((*bdmv)->FullName(), folder_ + "/BDMV");
  auto index = (*bdmv)->GetFile("index.bdmv");
  ASSERT_TRUE(index);
  EXPECT_EQ((*index)->Name(), "index.bdmv");
  EXPECT_EQ((*index)->Length(), 128);
}

// A linked stream file is listed with the facts of what it points at, as a lookup by name gives.
TEST_F(DiscFaces, FolderListingFollowsLinks) {
  std::filesystem::create_symlink(folder_ + "/BDMV/STREAM/00001.m2ts", folder_ + "/BDMV/STREAM/00003.m2ts");
  auto stream = fs::NewDiskFileSystem()->GetDirectoryInfo(folder_ + "/BDMV/STREAM");
  ASSERT_TRUE(stream);
  auto files = (*stream)->GetFilesPattern("00003.*");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0]->Length(), 10 * 2048 + 700);
  EXPECT_EQ((*(*stream)->GetFile("00003.m2ts"))->Length(), 10 * 2048 + 700);
}

// Patterns match whole names, case-sensitively, in both faces.
TEST_F(DiscFaces, FilePatterns) {
  std::filesystem::create_directory(tmp_.Join("pl"));
  std::ofstream(tmp_.Join("pl/00000.MPLS")) << "x";
  std::filesystem::create_directory(tmp_.Join("empty"));
  auto disk = fs::NewDiskFileSystem();
  auto pl = disk->GetDirectoryInfo(tmp_.Join("pl"));
  ASSERT_TRUE(pl);
  EXPECT_TRUE((*pl)->GetFilesPattern("*.mpls")->empty());
  EXPECT_EQ((*pl)->GetFilesPattern("*.MPLS")->size(), 1u);
  EXPECT_EQ((*pl)->GetFilesPattern("*.MPL[").error().message(), "syntax error in pattern");
  auto empty = disk->GetDirectoryInfo(tmp_.Join("empty"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE((*empty)->GetFilesPattern("*.MPL[")->empty());

  auto stream = fs_->GetDirectoryInfo("/BDMV/STREAM");
  ASSERT_TRUE(stream);
  EXPECT_EQ((*stream)->GetFilesPattern("*.m2ts")->size(), 2u);
  EXPECT_TRUE((*stream)->GetFilesPattern("*.M2TS")->empty());
  EXPECT_EQ((*stream)->GetFilesPattern("0000[2-9].m2ts")->size(), 1u);
}

struct PatternCase {
  const char* pattern;
  const char* name;
  bool want;
};

TEST(MatchPattern, Table) {
  const PatternCase cases[] = {
      {"*.m2ts", "00001.m2ts", true},   {"*.m2ts", "00001.M2TS", false}, {"0000?.m2ts", "00001.m2ts", true},
      {"0000?.m2ts", "000001.m2ts", false}, {"?", "é", true},            {"[0-9]*", "5x", true},
      {"[^0-9]*", "5x", false},          {"[^0-9]*", "x5", true},         {"a\\*", "a*", true},
      {"a\\*", "ab", false},             {"*", "", true},                 {"*x*y", "axbxcy", true},
      {"[a-c]", "d", false},             {"x", "xx", false},
  };
  for (const auto& c : cases) {
    auto got = fs::MatchPattern(c.pattern, c.name);
    ASSERT_TRUE(got) << c.pattern;
    EXPECT_EQ(*got, c.want) << c.pattern << " on " << c.name;
  }
  for (const char* bad : {"[", "[a", "[a-", "[]", "x\\", "[z-]"}) {
    auto got = fs::MatchPattern(bad, "x");
    EXPECT_FALSE(got) << bad;
  }
}

TEST(NormalizePath, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "/"}, {"/", "/"}, {"./", "/"}, {"./BDMV", "/BDMV"}, {"BDMV\\STREAM", "/BDMV/STREAM"}, {"\\BDMV", "//BDMV"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(fs::normalizePath(in), want) << in;
}

}  // namespace
}  // namespace strev::discscanner::testing
