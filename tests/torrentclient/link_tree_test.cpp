#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "base/sentinels.h"
#include "torrentclient/link_tree.h"
#include "torrentclient/torrent_fixture.h"

namespace link_tree_test {

using namespace strev;
using namespace strev::torrentclient;
using namespace torrentclient_test_support;
namespace fs = std::filesystem;

// A stand-in for block clones where the file system has none: a plain copy that refuses an
// existing destination, as a clone does.
Result<void> CopyClone(const std::string& source, const std::string& destination) {
  if (fs::exists(destination)) return Error::New("exists");
  fs::copy_file(source, destination);
  return {};
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

Result<void> Link(const std::string& source, const std::string& destination, const std::string& mode) {
  auto ctx = Context::Background();
  return CreateLinkTree(ctx, source, destination, mode, CopyClone);
}

class LinkTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    source = dir.Join("src/a.bin");
    WriteFile(source, std::string(70000, 'a'));
  }
  TempDir dir;
  std::string source;
};

TEST_F(LinkTreeTest, MissingSourceIsNotFoundItself) {
  auto got = Link(dir.Join("missing"), dir.Join("dst"), "hardlink");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().SameAs(ErrNotFound));
}

TEST_F(LinkTreeTest, NewLinksPerMode) {
  ASSERT_TRUE(Link(source, dir.Join("h/x/a.bin"), "hardlink").has_value());
  EXPECT_EQ(Inode(dir.Join("h/x/a.bin")), Inode(source));
  ASSERT_TRUE(Link(source, dir.Join("s/a.bin"), "symlink").has_value());
  EXPECT_EQ(fs::read_symlink(dir.Join("s/a.bin")), fs::path(source));
  ASSERT_TRUE(Link(source, dir.Join("r/a.bin"), "reflink").has_value());
  EXPECT_NE(Inode(dir.Join("r/a.bin")), Inode(source));
  EXPECT_EQ(ReadFile(dir.Join("r/a.bin")), ReadFile(source));
}

TEST_F(LinkTreeTest, ExistingDestinations) {
  WriteFile(dir.Join("copy"), ReadFile(source));
  auto differing = ReadFile(source);
  differing[69999] = 'b';
  WriteFile(dir.Join("differs"), differing);
  WriteFile(dir.Join("shorter"), "a");
  WriteFile(dir.Join("other"), "other");
  fs::create_directories(dir.Join("links"));
  fs::create_symlink("../src/a.bin", dir.Join("links/relative"));
  fs::create_symlink(dir.Join("other"), dir.Join("links/to-other"));
  ASSERT_EQ(::link(source.c_str(), dir.Join("hard").c_str()), 0);
  struct Case {
    std::string destination, mode;
    bool match;
  };
  std::vector<Case> cases = {
      {dir.Join("links/relative"), "symlink", true},
      {dir.Join("links/to-other"), "symlink", false},
      {dir.Join("copy"), "symlink", false},
      {dir.Join("hard"), "hardlink", true},
      {dir.Join("copy"), "hardlink", false},
      {dir.Join("copy"), "reflink", true},
      {dir.Join("differs"), "reflink", false},
      {dir.Join("shorter"), "reflink", false},
      {dir.Join("links/relative"), "hardlink", false},
      {dir.Join("links/relative"), "reflink", false},
  };
  for (const auto& c : cases) {
    auto before = fs::symlink_status(c.destination).type();
    auto got = Link(source, c.destination, c.mode);
    EXPECT_EQ(got.has_value(), c.match) << c.destination << " " << c.mode;
    if (!c.match && !got.has_value()) {
      EXPECT_TRUE(got.error().Is(ErrInvalidInput));
      EXPECT_EQ(got.error().message(), "existing link destination does not match source: invalid input");
    }
    EXPECT_EQ(fs::symlink_status(c.destination).type(), before);
  }
}

TEST_F(LinkTreeTest, DirectorySources) {
  WriteFile(dir.Join("src/sub/b.bin"), "b");
  fs::create_directories(dir.Join("src/empty"));
  fs::create_symlink(source, dir.Join("src/link"));
  auto src = dir.Join("src");

  ASSERT_TRUE(Link(src, dir.Join("sym"), "symlink").has_value());
  EXPECT_TRUE(fs::is_symlink(dir.Join("sym")));

  ASSERT_TRUE(Link(src, dir.Join("hard"), "hardlink").has_value());
  EXPECT_EQ(Inode(dir.Join("hard/sub/b.bin")), Inode(dir.Join("src/sub/b.bin")));
  EXPECT_TRUE(fs::is_directory(dir.Join("hard/empty")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Join("hard/link"))));
  // The same tree again is accepted as it stands (a link inside the source has no counterpart,
  // so the comparison is made without it).
  fs::remove(dir.Join("src/link"));
  ASSERT_TRUE(Link(src, dir.Join("hard"), "hardlink").has_value());

  ASSERT_TRUE(Link(src, dir.Join("clone"), "reflink").has_value());
  EXPECT_EQ(ReadFile(dir.Join("clone/sub/b.bin")), "b");

  // One extra or one missing file makes an existing tree a mismatch.
  WriteFile(dir.Join("hard/extra"), "x");
  EXPECT_FALSE(Link(src, dir.Join("hard"), "hardlink").has_value());
  fs::remove(dir.Join("hard/extra"));
  fs::remove(dir.Join("hard/sub/b.bin"));
  EXPECT_FALSE(Link(src, dir.Join("hard"), "hardlink").has_value());
}

TEST_F(LinkTreeTest, CanceledContext) {
  auto ctx = Context::Background().WithCancel();
  ctx.Cancel();
  auto got = CreateLinkTree(ctx, source, dir.Join("d"), "hardlink", CopyClone);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "context canceled: context canceled");
  EXPECT_FALSE(fs::exists(dir.Join("d")));
}

// Readers that hand out their data in chunks of a fixed size.
ChunkReader Chunked(const std::string& data, size_t chunk) {
  auto pos = std::make_shared<size_t>(0);
  return [data, chunk, pos](char* buf, size_t n) -> Result<size_t> {
    size_t take = std::min({n, chunk, data.size() - *pos});
    std::memcpy(buf, data.data() + *pos, take);
    *pos += take;
    return take;
  };
}

TEST(StreamsEqualTest, ShortReadsCompareByContent) {
  std::string data(100000, 'z');
  data[77777] = 'y';
  EXPECT_TRUE(StreamsEqual(Chunked(data, 7), Chunked(data, 1 << 20)).value());
  EXPECT_TRUE(StreamsEqual(Chunked(data, 4096), Chunked(data, 5000)).value());
  auto other = data;
  other[99999] = 'q';
  EXPECT_FALSE(StreamsEqual(Chunked(data, 7), Chunked(other, 7)).value());
  EXPECT_FALSE(StreamsEqual(Chunked(data, 7), Chunked(data.substr(0, 99999), 7)).value());
  EXPECT_TRUE(StreamsEqual(Chunked("", 7), Chunked("", 7)).value());
}

}  // namespace link_tree_test
