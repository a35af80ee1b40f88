#include "services/db/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "base/strings.h"
#include "test_support.h"

namespace strev::db {
namespace paths_test {

namespace fs = std::filesystem;
using testing::TempDir;

// Sets XDG_CONFIG_HOME and HOME for one test and restores them afterwards.
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_xdg_ = Get("XDG_CONFIG_HOME");
    saved_home_ = Get("HOME");
    saved_cwd_ = fs::current_path();
  }
  void TearDown() override {
    Restore("XDG_CONFIG_HOME", saved_xdg_);
    Restore("HOME", saved_home_);
    fs::current_path(saved_cwd_);
  }
  static std::optional<std::string> Get(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::nullopt : std::optional<std::string>(v);
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  static void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
  }
  static int Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return static_cast<int>(st.st_mode & 0777);
  }

  TempDir dir_;

 private:
  std::optional<std::string> saved_xdg_, saved_home_;
  fs::path saved_cwd_;
};

TEST_F(PathsTest, DefaultPathPrefersTheFirstExistingCandidate) {
  const std::string xdg = dir_.File("xdg");
  const std::string home = dir_.File("home");
  struct Case {
    std::string name;
    std::vector<std::string> existing;  // files to create
    std::string home_env;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"nothing exists", {}, home, xdg + "/strev/db.sqlite"},
      {"new location", {xdg + "/strev/db.sqlite", xdg + "/.strev/db.sqlite"}, home, xdg + "/strev/db.sqlite"},
      {"older location under xdg", {xdg + "/.strev/db.sqlite"}, home, xdg + "/.strev/db.sqlite"},
      {"home equal to xdg apart from case and separator", {xdg + "/.strev/db.sqlite"}, xdg + "/", xdg + "/.strev/db.sqlite"},
      {"other home never consulted", {home + "/.strev/db.sqlite"}, home, xdg + "/strev/db.sqlite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(xdg);
    fs::remove_all(home);
    for (const std::string& f : c.existing) Touch(f);
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    ::setenv("HOME", c.home_env.c_str(), 1);
    auto got = DefaultPath();
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
  // Nothing was created by the lookups.
  fs::remove_all(xdg);
  ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  ASSERT_TRUE(DefaultPath());
  EXPECT_FALSE(fs::exists(xdg));
}

TEST_F(PathsTest, DefaultPathHomeSharingTheRootInAnotherCase) {
  // HOME names the same root as XDG_CONFIG_HOME in other letters; the older file under HOME
  // is found. (Both spellings reach one directory only on a case-insensitive file system, so
  // the file is placed where the HOME spelling points.)
  const std::string xdg = dir_.File("Root");
  const std::string home = dir_.File("root");
  Touch(home + "/.strev/db.sqlite");
  fs::create_directories(xdg);
  ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  auto got = DefaultPath();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, home + "/.strev/db.sqlite");
}

TEST_F(PathsTest, DefaultPathIgnoresDirectoriesAndLinks) {
  const std::string xdg = dir_.File("xdg");
  fs::create_directories(xdg + "/strev/db.sqlite");  // a directory, not a file
  Touch(dir_.File("real.sqlite"));
  fs::create_directories(xdg + "/.strev");
  fs::create_symlink(dir_.File("real.sqlite"), xdg + "/.strev/db.sqlite");
  ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  ::setenv("HOME", dir_.File("home").c_str(), 1);
  auto got = DefaultPath();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, xdg + "/strev/db.sqlite");
}

TEST_F(PathsTest, DefaultPathWithoutXDG) {
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", dir_.File("home").c_str(), 1);
  auto got = DefaultPath();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, dir_.File("home") + "/.strev/db.sqlite");

  ::setenv("XDG_CONFIG_HOME", "", 1);
  ::unsetenv("HOME");
  auto failed = DefaultPath();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(HasPrefix(failed.error().message(), "database: user home dir: ")) << failed.error().message();
}

TEST_F(PathsTest, RootDirStandInsUseTheDefaultDirectory) {
  const std::string xdg = dir_.File("xdg");
  ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  for (std::string_view path : {"", "   ", ":memory:", "file:test.db?mode=memory", "file:/x/y.db"}) {
    SCOPED_TRACE(path);
    fs::remove_all(xdg);
    auto root = RootDir(path);
    ASSERT_TRUE(root) << root.error().message();
    EXPECT_EQ(*root, xdg + "/strev");
    EXPECT_TRUE(fs::is_directory(*root));
    EXPECT_EQ(Mode(*root), 0700);
  }
}

TEST_F(PathsTest, RootDirOfOrdinaryPaths) {
  fs::current_path(dir_.path());
  auto relative = RootDir("  a/./b//c/../db.sqlite ");
  ASSERT_TRUE(relative);
  EXPECT_EQ(*relative, "a/b");
  EXPECT_TRUE(fs::is_directory(dir_.File("a/b")));
  EXPECT_EQ(Mode(dir_.File("a")), 0700);
  EXPECT_EQ(Mode(dir_.File("a/b")), 0700);
  EXPECT_FALSE(fs::exists(dir_.File("a/b/db.sqlite")));

  // The upper-case prefix is an ordinary path.
  auto upper = RootDir("FILE:x/db.sqlite");
  ASSERT_TRUE(upper);
  EXPECT_EQ(*upper, "FILE:x");

  // An existing directory keeps its mode.
  fs::create_directories(dir_.File("open"));
  fs::permissions(dir_.File("open"), fs::perms(0755));
  ASSERT_TRUE(RootDir(dir_.File("open/db.sqlite")));
  EXPECT_EQ(Mode(dir_.File("open")), 0755);
}

TEST_F(PathsTest, RootDirFailsWhenTheDirectoryCannotBeMade) {
  Touch(dir_.File("plainfile"));
  auto root = RootDir(dir_.File("plainfile/sub/db.sqlite"));
  ASSERT_FALSE(root);
  EXPECT_TRUE(HasPrefix(root.error().message(), "database: create root dir: ")) << root.error().message();
}

TEST_F(PathsTest, SubdirAndFileInSubdir) {
  const std::string db = dir_.File("data/db.sqlite");
  auto logs = Subdir(db, "logs");
  ASSERT_TRUE(logs);
  EXPECT_EQ(*logs, dir_.File("data/logs"));
  EXPECT_EQ(Mode(*logs), 0700);

  auto root = Subdir(db, "");
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, dir_.File("data"));

  auto banned = Subdir(db, "cache/banned");
  ASSERT_TRUE(banned);
  EXPECT_EQ(*banned, dir_.File("data/cache/banned"));
  EXPECT_EQ(Mode(dir_.File("data/cache")), 0700);
  EXPECT_EQ(Mode(*banned), 0700);

  auto cookies = FileInSubdir(db, "cookies", "");
  ASSERT_TRUE(cookies);
  EXPECT_EQ(*cookies, dir_.File("data/cookies"));
  EXPECT_TRUE(fs::is_directory(*cookies));

  auto auth = FileInSubdir(db, "cookies", "AR_auth.txt");
  ASSERT_TRUE(auth);
  EXPECT_EQ(*auth, dir_.File("data/cookies/AR_auth.txt"));
  EXPECT_FALSE(fs::exists(*auth));

  Touch(dir_.File("data/queues"));
  auto blocked = Subdir(db, "queues");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(HasPrefix(blocked.error().message(), "database: create subdir \"queues\": "))
      << blocked.error().message();
}

}  // namespace paths_test
}  // namespace strev::db
