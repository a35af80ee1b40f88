#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "pathing/internal/beneath.h"
#include "pathing/oserror.h"
#include "pathing/pathing.h"
#include "pathing/temp_tree.h"

namespace strev::pathing {
namespace confinement_test {

using internal::BeneathStrategy;
using strev::testing::TempTree;

std::string ReadAll(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

class OpenFileWithinRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDir("root/sub");
    tree_.WriteFile("root/sub/inside.txt", "inside");
    tree_.WriteFile("outside/secret.txt", "secret");
    tree_.Symlink(tree_.Path("outside"), "root/escape");
    tree_.Symlink("sub", "root/inner");
  }
  std::string P(std::string_view rel) const { return tree_.Path(rel); }

  TempTree tree_;
};

TEST_F(OpenFileWithinRootTest, CreatesAndReadsInsideTheRoot) {
  auto created = OpenFileWithinRoot(P("root"), P("root/sub/new.txt"), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_TRUE(created->WriteAll("written"));
  ASSERT_TRUE(created->Close());
  EXPECT_EQ(tree_.Read("root/sub/new.txt"), "written");
  struct stat st;
  ASSERT_EQ(::stat(P("root/sub/new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Through a link that stays inside.
  auto read = OpenFileWithinRoot(P("root"), P("root/inner/inside.txt"), O_RDONLY, 0);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read->ReadAtMost(100), "inside");
}

TEST_F(OpenFileWithinRootTest, NamesOutsideTheRootAreRefusedAndNothingIsCreated) {
  const std::string names[] = {
      P("outside/new.txt"),            // an absolute path elsewhere
      P("root/../outside/new.txt"),    // climbing out with ".."
      P("root/escape/new.txt"),        // a link inside the root that leads out
      "/new-file-at-the-top.txt",
  };
  for (const auto& name : names) {
    auto file = OpenFileWithinRoot(P("root"), name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_FALSE(file) << name;
    EXPECT_EQ(file.error().message(), "open within root " + name + ": permission denied");
    EXPECT_TRUE(file.error().Is(ErrPermission));
    const PathError* pe = file.error().As<PathError>();
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->Op, "open within root");
    EXPECT_EQ(pe->Path, name);
  }
  EXPECT_FALSE(tree_.Exists("outside/new.txt"));
  EXPECT_EQ(::access("/new-file-at-the-top.txt", F_OK), -1);
  // Reading an outside file through the link is refused as well.
  EXPECT_FALSE(OpenFileWithinRoot(P("root"), P("root/escape/secret.txt"), O_RDONLY, 0));
}

TEST_F(OpenFileWithinRootTest, RefusalsSayWhy) {
  // ".." after a link that leads out is judged where the kernel would go.
  const std::string climbed = P("root/escape/../outside/new.txt");
  auto outside = OpenFileWithinRoot(P("root"), climbed, O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(), "open within root " + climbed + ": permission denied");
  EXPECT_FALSE(tree_.Exists("outside/new.txt"));

  // A NUL byte: the kernel would open what comes before it.
  const std::string nul = P("root/escape") + std::string(1, '\0') + "/../sub/inside.txt";
  auto cut = OpenFileWithinRoot(P("root"), nul, O_RDONLY, 0);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().Is(ErrInvalid));
  EXPECT_EQ(cut.error().message(), "open within root \"" + P("root/escape") + "\\x00/../sub/inside.txt\": invalid argument");

  // A name longer than the file system allows is not an access problem.
  const std::string long_name = P("root/sub/" + std::string(300, 'n') + ".txt");
  auto too_long = OpenFileWithinRoot(P("root"), long_name, O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message(), "open within root " + long_name + ": file name too long");
  EXPECT_TRUE(too_long.error().Is(ErrNameTooLong));
  EXPECT_FALSE(too_long.error().Is(ErrPermission));
}

TEST_F(OpenFileWithinRootTest, OpenFailuresKeepTheirCause) {
  auto exists = OpenFileWithinRoot(P("root"), P("root/sub/inside.txt"), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_FALSE(exists);
  EXPECT_TRUE(exists.error().message().starts_with("open storage file: ")) << exists.error().message();
  EXPECT_TRUE(exists.error().Is(ErrExist));

  auto missing = OpenFileWithinRoot(P("root"), P("root/sub/absent.txt"), O_RDONLY, 0);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrNotExist));

  auto no_root = OpenFileWithinRoot(P("gone"), P("gone/x.txt"), O_RDONLY, 0);
  ASSERT_FALSE(no_root);
  EXPECT_TRUE(no_root.error().message().starts_with("open storage root: ")) << no_root.error().message();
  EXPECT_TRUE(no_root.error().Is(ErrNotExist));
}

// A link swapped into the tree between the check and the open: a helper thread keeps
// exchanging the folder "a" with a link to the outside folder while opens run. Every open
// either fails or reads the inside file; none may ever reach the outside one.
TEST_F(OpenFileWithinRootTest, ALinkSwappedInAfterTheCheckNeverLeadsOut) {
  tree_.WriteFile("root/a/f.txt", "inside");
  tree_.WriteFile("outside/f.txt", "outside");
  tree_.Symlink(P("outside"), "root/swap");
  const std::string a = P("root/a");
  const std::string swap = P("root/swap");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load()) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
  });
  int inside = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    auto file = OpenFileWithinRoot(P("root"), P("root/a/f.txt"), O_RDONLY, 0);
    if (!file) {
      ++refused;
      continue;
    }
    std::string content = ReadAll(file->fd());
    if (content != "inside") {
      stop = true;
      swapper.join();
      FAIL() << "read " << content << " at iteration " << i;
    }
    ++inside;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(inside + refused, 3000);
}

struct BeneathCase {
  std::string relative;
  enum Outcome { kOpens, kEscapes, kFails } outcome;
  std::string content;  // for kOpens
};

class OpenBeneathTest : public ::testing::TestWithParam<BeneathStrategy> {
 protected:
  void SetUp() override {
    tree_.WriteFile("root/a/file.txt", "a-file");
    tree_.WriteFile("root/file2.txt", "file2");
    tree_.WriteFile("outside/secret.txt", "secret");
    tree_.Symlink("..", "root/up");                            // the root's parent
    tree_.Symlink(tree_.Path("outside"), "root/abs");          // absolute, outside
    tree_.Symlink(tree_.Path("root/a"), "root/abs-inside");    // absolute even though it points inside
    tree_.Symlink("a", "root/inner");
    tree_.Symlink("inner", "root/chain");
    tree_.Symlink("../file2.txt", "root/a/back");              // ".." inside a link, staying in
    tree_.Symlink("../../outside/secret.txt", "root/a/leaf");  // a final link that leads out
    tree_.Symlink("loop", "root/loop");
    root_fd_ = ::open(tree_.Path("root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root_fd_, 0);
  }
  void TearDown() override { ::close(root_fd_); }

  TempTree tree_;
  int root_fd_ = -1;
};

TEST_P(OpenBeneathTest, ResolvesLinksButNeverLeavesTheDirectory) {
  const BeneathCase cases[] = {
      {"a/file.txt", BeneathCase::kOpens, "a-file"},
      {"./a//file.txt", BeneathCase::kOpens, "a-file"},
      {"a/../file2.txt", BeneathCase::kOpens, "file2"},
      {"inner/file.txt", BeneathCase::kOpens, "a-file"},
      {"chain/file.txt", BeneathCase::kOpens, "a-file"},
      {"a/back", BeneathCase::kOpens, "file2"},
      {"../outside/secret.txt", BeneathCase::kEscapes, ""},
      {"a/../../outside/secret.txt", BeneathCase::kEscapes, ""},
      {tree_.Path("outside/secret.txt"), BeneathCase::kEscapes, ""},
      {"up/outside/secret.txt", BeneathCase::kEscapes, ""},
      {"abs/secret.txt", BeneathCase::kEscapes, ""},
      {"abs-inside/file.txt", BeneathCase::kEscapes, ""},
      {"a/leaf", BeneathCase::kEscapes, ""},
      {"loop", BeneathCase::kFails, ""},
      {"a/missing.txt", BeneathCase::kFails, ""},
      {"a/file.txt/x", BeneathCase::kFails, ""},
  };
  for (const auto& c : cases) {
    auto fd = internal::OpenBeneath(root_fd_, c.relative, O_RDONLY, 0, GetParam());
    switch (c.outcome) {
      case BeneathCase::kOpens:
        ASSERT_TRUE(fd) << c.relative << ": " << fd.error().message();
        EXPECT_EQ(ReadAll(*fd), c.content) << c.relative;
        ::close(*fd);
        break;
      case BeneathCase::kEscapes:
        ASSERT_FALSE(fd) << c.relative;
        EXPECT_TRUE(fd.error().Is(ErrEscapesRoot)) << c.relative << ": " << fd.error().message();
        break;
      case BeneathCase::kFails:
        ASSERT_FALSE(fd) << c.relative;
        EXPECT_FALSE(fd.error().Is(ErrEscapesRoot)) << c.relative << ": " << fd.error().message();
        break;
    }
  }
}

TEST_P(OpenBeneathTest, CreatesThroughLinksThatStayInsideOnly) {
  tree_.Symlink("a/created.txt", "root/dangling-inside");
  tree_.Symlink("../outside/created.txt", "root/dangling-outside");
  auto in = internal::OpenBeneath(root_fd_, "dangling-inside", O_WRONLY | O_CREAT, 0600, GetParam());
  ASSERT_TRUE(in) << in.error().message();
  ::close(*in);
  EXPECT_TRUE(tree_.Exists("root/a/created.txt"));

  auto out = internal::OpenBeneath(root_fd_, "dangling-outside", O_WRONLY | O_CREAT, 0600, GetParam());
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().Is(ErrEscapesRoot));
  EXPECT_FALSE(tree_.Exists("outside/created.txt"));

  // Exclusive creation never follows a link, wherever it points.
  auto excl = internal::OpenBeneath(root_fd_, "dangling-inside", O_WRONLY | O_CREAT | O_EXCL, 0600, GetParam());
  ASSERT_FALSE(excl);
  EXPECT_TRUE(excl.error().Is(ErrExist));
}

// The same race below the check: whichever way the names resolve, a link swapped in while
// the path is being resolved makes the open fail or find the inside file.
TEST_P(OpenBeneathTest, ALinkSwappedInDuringResolutionNeverLeadsOut) {
  tree_.WriteFile("root/x/deep/f.txt", "inside");
  tree_.WriteFile("outside/deep/f.txt", "outside");
  tree_.Symlink("../outside", "root/swap");  // relative, climbing out
  const std::string x = tree_.Path("root/x");
  const std::string swap = tree_.Path("root/swap");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load()) ::renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
  });
  for (int i = 0; i < 3000; ++i) {
    auto fd = internal::OpenBeneath(root_fd_, "x/deep/f.txt", O_RDONLY, 0, GetParam());
    if (!fd) continue;
    std::string content = ReadAll(*fd);
    ::close(*fd);
    if (content != "inside") {
      stop = true;
      swapper.join();
      FAIL() << "read " << content << " at iteration " << i;
    }
  }
  stop = true;
  swapper.join();
}

INSTANTIATE_TEST_SUITE_P(Strategies, OpenBeneathTest,
                         ::testing::Values(BeneathStrategy::kAuto, BeneathStrategy::kWalk),
                         [](const auto& info) { return info.param == BeneathStrategy::kAuto ? "Kernel" : "Walk"; });

}  // namespace confinement_test
}  // namespace strev::pathing
