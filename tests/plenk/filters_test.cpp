#include "plenk/internal/filters.h"

#include <gtest/gtest.h>

#include "plenk/internal/glob.h"

namespace strev::plenk {
namespace filters_test {

TEST(GlobTest, Table) {
  struct Row {
    std::string pattern;
    std::string path;
    bool want;
  } rows[] = {
      {"*.mkv", "a.mkv", true},
      {"*.mkv", "sub/a.mkv", false},
      {"**/*.mkv", "a.mkv", true},
      {"**/*.mkv", "x/y/a.mkv", true},
      {"sub/**", "sub/x/y", true},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/x/y/c", false},
      {"?.mkv", "é.mkv", true},
      {"?.mkv", "ab.mkv", false},
      {"[a-c].txt", "b.txt", true},
      {"[!a-c].txt", "b.txt", false},
      {"[^a-c].txt", "d.txt", true},
      {"[]x].txt", "].txt", true},
      {"{a,b}.mkv", "b.mkv", true},
      {"{a,b}.mkv", "c.mkv", false},
      {"{x,{y,z}}/f", "z/f", true},
      {"{sub/b,c}.mkv", "sub/b.mkv", true},
      {"*", "", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"x[{]", "x{", true},
  };
  for (const Row& row : rows) {
    auto got = GlobMatch(row.pattern, row.path);
    ASSERT_TRUE(got) << row.pattern;
    EXPECT_EQ(*got, row.want) << row.pattern << " vs " << row.path;
  }
  for (const char* bad : {"[ab", "{a,b", "a}", "{a,[b}"}) {
    auto r = GlobMatch(bad, "a");
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().Is(ErrBadPattern)) << bad;
  }
}

TEST(PatternTest, SplitAndNormalize) {
  EXPECT_EQ(splitPatterns(" sub/b.mkv, c.mkv ,,"), (std::vector<std::string>{"sub/b.mkv", "c.mkv"}));
  EXPECT_EQ(splitPatterns("{x,y}"), (std::vector<std::string>{"{x,y}"}));
  EXPECT_EQ(splitPatterns("**/{a.mkv,b.mkv},c"), (std::vector<std::string>{"**/{a.mkv,b.mkv}", "c"}));
  EXPECT_EQ(normalizePattern("  a.mkv "), "**/a.mkv");
  EXPECT_EQ(normalizePattern("sub\\a.mkv"), "sub/a.mkv");
  EXPECT_EQ(normalizePattern("**.mkv"), "**.mkv");
  EXPECT_EQ(normalizePattern("  "), "");
}

TEST(PatternTest, MatchIgnoresCase) {
  struct Row {
    std::string pattern;
    std::string path;
    bool want;
    bool anchored = false;
  } rows[] = {
      {"**/{a.mkv}", "deep/er/A.MKV", true},
      {"{a.mkv}", "Sample/a.mkv", false, true},
      {"{A.mkv}", "a.mkv", true, true},
      {"{sub\\b.mkv}", "sub/b.mkv", true, true},
      {"sub/b.mkv", "sub/b.mkv", true},
      {"sub/b.mkv", "x/sub/b.mkv", false},
      {"C.MKV", "x/c.mkv", true},
      {"", "a", false},
      {"a", "", false},
  };
  for (const Row& row : rows) {
    auto got = matchPattern(row.pattern, row.path, row.anchored);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, row.want) << row.pattern << " vs " << row.path;
  }
}

TEST(IgnoreTest, Entries) {
  struct Row {
    std::string rel;
    bool dir;
    std::vector<std::string> patterns;
    bool want;
  } rows[] = {
      {"", false, {"nothing"}, false},
      {".", true, {}, false},
      {"Thumbs.db", false, {}, true},
      {"desktop.ini", false, {}, true},
      {"x.TORRENT", false, {}, true},
      {"a.mkv:Zone.Identifier", false, {}, true},
      {".DS_Store", false, {}, true},
      {"deep/@eaDir/x.mkv", false, {}, true},
      {"@eaDir", true, {}, true},
      {"sub", true, {"nothing"}, false},  // directories are not tested against patterns
      {"sub/a.mkv", false, {"**/{a.mkv}"}, false},
      {"sub/b.mkv", false, {"sub/b.mkv,c.mkv"}, false},
      {"other/b.mkv", false, {"sub/b.mkv,c.mkv"}, true},
      {"x/y/C.mkv", false, {"sub/b.mkv,c.mkv"}, false},
      {"a.nfo", false, {"*.mkv", "*.nfo"}, false},
  };
  for (const Row& row : rows) {
    auto got = shouldIgnoreEntry(row.rel, row.dir, row.patterns);
    ASSERT_TRUE(got) << row.rel;
    EXPECT_EQ(*got, row.want) << row.rel;
  }
  EXPECT_FALSE(shouldIgnoreEntry("a.mkv", false, {"[a"}));
  EXPECT_TRUE(shouldIgnoreDir("/data/release/@EADIR"));
  EXPECT_TRUE(shouldIgnoreDir("c:\\x\\@eaDir\\y"));
  EXPECT_FALSE(shouldIgnoreDir("/data/@eaDirs"));
}

}  // namespace filters_test
}  // namespace strev::plenk
