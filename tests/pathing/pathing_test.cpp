#include "pathing/pathing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "pathing/temp_tree.h"

namespace strev::pathing {
namespace pathing_test {

using strev::testing::TempTree;

TEST(SlashPathTest, CleanAndBase) {
  struct {
    std::string in, clean, base;
  } cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"C:\\Users\\me\\Film.2020.mkv", "C:/Users/me/Film.2020.mkv", "Film.2020.mkv"},
      {"a\\b\\..\\c", "a/c", "c"},
      {" /a/./b// ", "/a/b", "b"},
      {"///", "/", "/"},
      {"\\", "/", "/"},
      {".", ".", "."},
      {"..", "..", ".."},
      {"x/..", ".", "."},
      {"/x/..", "/", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Clean(c.in), c.clean) << c.in;
    EXPECT_EQ(Base(c.in), c.base) << c.in;
  }
}

class PathIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDir("root/sub");
    tree_.MakeDir("outside");
    tree_.MakeDir("Film");
    tree_.MakeDir("film");
    tree_.Symlink(tree_.Path("root/sub"), "alias");            // a link to an existing folder
    tree_.Symlink(tree_.Path("outside"), "root/escape");       // inside the root, leading out
    tree_.Symlink("sub", "root/inner");                         // inside the root, staying in
    tree_.Symlink(tree_.Path("nowhere"), "root/dangling");     // leads to nothing
  }
  std::string P(std::string_view rel) const { return tree_.Path(rel); }

  TempTree tree_;
};

TEST_F(PathIdentityTest, SamePath) {
  struct {
    std::string a, b;
    bool want;
  } cases[] = {
      {P("root/sub"), P("root//./sub/"), true},
      {P("root/sub"), P("root/x/../sub"), true},
      {P("alias"), P("root/sub"), true},                            // a link and its target
      {P("alias/missing.mkv"), P("root/sub/missing.mkv"), true},    // missing file below them
      {P("nothing/a"), P("nothing/b"), false},
      {P("root/sub"), P("root/inner"), true},
      {"", P("root"), false},
      {"  ", "  ", false},
      // Letter case is significant here: these are two different folders.
      {P("Film"), P("film"), false},
      {P("Film/x"), P("film/x"), false},
      // A part that exists but cannot be resolved settles nothing.
      {P("root/dangling"), P("nowhere"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(SamePath(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST_F(PathIdentityTest, RelativePathsAreTakenAgainstTheWorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(P("root").c_str()), 0);
  EXPECT_TRUE(SamePath("sub", P("root/sub")));
  EXPECT_TRUE(IsWithinRoot(".", "inner/x"));
  EXPECT_FALSE(IsWithinRoot(".", "escape/x"));
  ASSERT_EQ(::chdir(cwd), 0);
}

TEST_F(PathIdentityTest, IsWithinRoot) {
  struct {
    std::string root, path;
    bool want;
  } cases[] = {
      {P("root"), P("root"), true},
      {P("root"), P("root/"), true},
      {P("root"), P("root/sub/new/deeper.txt"), true},
      {P("root"), P("root/inner/x"), true},          // a link that stays inside
      {P("root"), P("root/../outside"), false},      // climbs out with ".."
      {P("root"), P("root/sub/../../outside"), false},
      {P("root"), P("outside"), false},
      {P("root"), P("root-sibling/x"), false},       // shares the root's name as a prefix only
      {P("root"), P("root/escape"), false},          // a link inside that points outside
      {P("root"), P("root/escape/new.txt"), false},
      {P("root"), P("root/dangling"), false},        // cannot be resolved
      // ".." after a link leads to the parent of the link's target, as the kernel walks it:
      // lexically this is root/x, but it opens the tree's x beside "outside".
      {P("root"), P("root/escape/../x"), false},
      {P("root"), P("root/inner/../sub/x"), true},   // inner is root/sub: its parent is root
      {P("root"), P("root/missing/../x"), false},    // the kernel cannot walk through "missing"
      {P("alias"), P("alias/x"), true},              // the root reached through a link
      {P("alias"), P("root/sub/x"), false},          // lexically outside, whatever it resolves to
      {P("root/sub"), P("alias/x"), false},
      {P("film"), P("Film/x"), false},
      {"/", P("root/x"), true},
      {"", P("root"), false},
      {P("root"), " ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWithinRoot(c.root, c.path), c.want) << c.root << " : " << c.path;
}

// A system call reads a path only up to a NUL byte: a path that holds one is never judged,
// whatever its text says.
TEST_F(PathIdentityTest, PathsWithANulByteAreRefused) {
  const std::string nul(1, '\0');
  // Lexically root/sub/x; the kernel would see root/escape.
  const std::string hidden = P("root/escape") + nul + "/../sub/x";
  EXPECT_FALSE(IsWithinRoot(P("root"), hidden));
  EXPECT_FALSE(ResolveWithinRoot(P("root"), hidden));
  EXPECT_FALSE(IsWithinRoot(P("root") + nul, P("root/sub")));
  EXPECT_FALSE(SamePath(P("root/sub") + nul, P("root/sub")));
  EXPECT_FALSE(SamePath(P("root/sub") + nul + "x", P("root/sub") + nul + "x"));
}

TEST_F(PathIdentityTest, ResolvedFormsJoinMissingPartsOntoTheFinalPathOfTheExistingParent) {
  auto resolved = ResolveWithinRoot(P("alias"), P("alias/new/file.txt"));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->Root, P("root/sub"));
  EXPECT_EQ(resolved->Path, P("root/sub/new/file.txt"));
  EXPECT_FALSE(ResolveWithinRoot(P("root"), P("root/escape/a")));
}

}  // namespace pathing_test
}  // namespace strev::pathing
