#include "pathing/filepath.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace strev::pathing::filepath {
namespace filepath_test {

TEST(FilepathTest, Clean) {
  struct {
    std::string in, want;
  } cases[] = {
      {"", "."},           {".", "."},           {"/", "/"},         {"//", "/"},        {"a/b/", "a/b"},
      {"a//b", "a/b"},     {"a/./b", "a/b"},     {"a/b/..", "a"},    {"a/../..", ".."},  {"../a/../..", "../.."},
      {"/..", "/"},        {"/../a", "/a"},      {"/a/b/../../..", "/"}, {"a\\b", "a\\b"}, {"./a/", "a"},
      {"abc/../def/./g", "def/g"},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

TEST(FilepathTest, Rel) {
  struct {
    std::string base, target, want;
  } cases[] = {
      {"/a", "/a", "."},           {"/a", "/a/b/c", "b/c"},     {"/a/b", "/a", ".."},
      {"/a/b", "/c", "../../c"},   {"/", "/a", "a"},            {"/a/b", "/a/bc", "../bc"},
      {"a", "a/b", "b"},           {".", "a/b", "a/b"},         {"a/b", "c", "../../c"},
      {"/a/./b/", "/a/b/../c", "../c"},
  };
  for (const auto& c : cases) {
    auto got = Rel(c.base, c.target);
    ASSERT_TRUE(got) << c.base << " " << c.target;
    EXPECT_EQ(*got, c.want) << c.base << " -> " << c.target;
  }
  // One absolute and one relative, or a base that climbs above the target: no answer.
  EXPECT_FALSE(Rel("/a", "a"));
  EXPECT_FALSE(Rel("a", "/a"));
  EXPECT_FALSE(Rel("../a", "b"));
}

TEST(FilepathTest, DirBaseExtJoin) {
  EXPECT_EQ(Dir("/a/b/c"), "/a/b");
  EXPECT_EQ(Dir("a"), ".");
  EXPECT_EQ(Dir("/a"), "/");
  EXPECT_EQ(Dir("a/b/"), "a/b");
  EXPECT_EQ(Base("/a/b/"), "b");
  EXPECT_EQ(Base("///"), "/");
  EXPECT_EQ(Base(""), ".");
  EXPECT_EQ(Ext("/x.y/film.ISO"), ".ISO");
  EXPECT_EQ(Ext("/x.y/film"), "");
  EXPECT_EQ(Join({"/a", "", "b/../c"}), "/a/c");
  EXPECT_EQ(Join({"", ""}), "");
}

TEST(FilepathTest, AbsUsesTheWorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(*Abs("x/../y"), Join({cwd, "y"}));
  EXPECT_EQ(*Abs("/p//q/"), "/p/q");
}

}  // namespace filepath_test
}  // namespace strev::pathing::filepath
