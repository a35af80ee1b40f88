#include "filesystem/copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/strings.h"
#include "pathing/oserror.h"

namespace strev::filesystem {
namespace {

class CopyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "copyfile-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
};

TEST_F(CopyFileTest, CopiesContentAndPermissionBitsOverALongerFile) {
  // More than one copy block, so the loop is exercised, and a destination that was longer.
  std::string content(3 * (1 << 20) + 17, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  Write(Path("src"), content);
  ASSERT_EQ(::chmod(Path("src").c_str(), 0640), 0);
  Write(Path("dst"), std::string(content.size() + 1000, 'x'));

  ASSERT_TRUE(CopyFile(Path("src"), Path("dst")));

  EXPECT_EQ(Read(Path("dst")), content);
  struct stat st {};
  ASSERT_EQ(::stat(Path("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(CopyFileTest, ReportsEachFailingStep) {
  Write(Path("src"), "data");
  struct Case {
    std::string source, destination, prefix;
  } cases[] = {
      {Path("missing"), Path("dst1"), "filesystem: open source file: "},
      {Path("src"), Path("no-such-dir/dst"), "filesystem: create destination file: "},
      // Reading a directory fails after both files are open.
      {dir_, Path("dst2"), "filesystem: copy content: "},
  };
  for (const Case& c : cases) {
    auto r = CopyFile(c.source, c.destination);
    ASSERT_FALSE(r) << c.prefix;
    EXPECT_TRUE(HasPrefix(r.error().message(), c.prefix)) << r.error().message();
  }
  // The missing source is still recognisable as such, and no destination was created for it.
  EXPECT_TRUE(CopyFile(Path("missing"), Path("dst1")).error().Is(pathing::ErrNotExist));
  EXPECT_FALSE(std::filesystem::exists(Path("dst1")));
}

}  // namespace
}  // namespace strev::filesystem
