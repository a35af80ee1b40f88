// The path rules of a history deletion on a real tree with links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/history.h"
#include "services/db/test_support.h"

namespace strev::core {
namespace history_paths_test {

namespace fs = std::filesystem;

TEST(HistoryPathsTest, CompactStringsTrimsDropsBlanksAndRepeats) {
  EXPECT_EQ(compactStrings({" /a ", "", "/b", "/a", "\t", "/A", "/b "}),
            (std::vector<std::string>{"/a", "/b", "/A"}));
  EXPECT_TRUE(compactStrings({}).empty());
}

TEST(HistoryPathsTest, RelatedPathsAndTheFirstLevelUnderTmp) {
  db::testing::TempDir dir;
  const std::string root = dir.path();
  fs::create_directories(root + "/show/season");
  std::ofstream(root + "/film.mkv") << "x";
  auto os = osHistoryFilesystem();

  struct Related {
    std::string base, other;
    bool want;
  };
  const std::vector<Related> related = {
      {"/show", "/show/season/e1.mkv", true},
      {"/show/season", "/show", false},
      {"/show", "/showcase/e1.mkv", false},
      {"/film.mkv", "/film.mkv", true},
      {"/film.mkv", "/film.mkv/inner", false},  // a file holds nothing
      {"/gone", "/gone/e1.mkv", true},          // a missing base may have held it
      {"/gone", "/gone2", false},
  };
  for (const Related& r : related) {
    EXPECT_EQ(releasePathRelated(*os, root + r.base, root + r.other), r.want) << r.base << " " << r.other;
  }
  EXPECT_FALSE(releasePathRelated(*os, " ", root));

  const std::string tmp = root + "/tmp";
  fs::create_directories(tmp + "/Film/discs");
  fs::create_directory_symlink(root + "/show", tmp + "/out");
  struct TmpRoot {
    std::string artifact, want;
  };
  const std::vector<TmpRoot> tmp_roots = {
      {tmp + "/Film/discs/a.png", tmp + "/Film"},
      {tmp + "/b.png", tmp + "/b.png"},
      {tmp, ""},
      {tmp + "/.", ""},
      {tmp + "/out/season/c.png", ""},  // leads out of tmp through a link
      {root + "/show/c.png", ""},
      {"  ", ""},
  };
  for (const TmpRoot& t : tmp_roots) EXPECT_EQ(resolveContentTmpRoot(tmp, t.artifact), t.want) << t.artifact;
}

}  // namespace history_paths_test
}  // namespace strev::core
