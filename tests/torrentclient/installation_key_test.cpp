#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "torrentclient/installation_key.h"
#include "torrentclient/torrent_fixture.h"

namespace installation_key_test {

using namespace strev::torrentclient;
using torrentclient_test_support::ReadFile;
using torrentclient_test_support::TempDir;
using torrentclient_test_support::WriteFile;

TEST(InstallationKeyTest, CreatedOnceOwnerOnlyAndReused) {
  TempDir dir;
  auto path = dir.Join("client-fingerprint.key");
  auto first = LoadOrCreateInstallationKey(path);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(first->size(), kInstallationKeySize);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = LoadOrCreateInstallationKey(path);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  // Nothing but the key is left in the directory.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists() ? 1 : 0;
  EXPECT_EQ(entries, 1);
}

TEST(InstallationKeyTest, ConcurrentCreatorsAgreeOnOneKey) {
  TempDir dir;
  auto path = dir.Join("k");
  std::vector<std::string> keys(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < keys.size(); ++i) {
    threads.emplace_back([&, i] {
      auto k = LoadOrCreateInstallationKey(path);
      if (k) keys[i] = *k;
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& k : keys) EXPECT_EQ(k, ReadFile(path));
}

TEST(InstallationKeyTest, DamagedKeyIsRefusedAndKept) {
  TempDir dir;
  auto path = dir.Join("k");
  WriteFile(path, "short");
  auto got = LoadOrCreateInstallationKey(path);
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().message().find("has 5 bytes, want 32"), std::string::npos) << got.error().message();
  EXPECT_EQ(ReadFile(path), "short");
}

TEST(InstallationKeyTest, HmacSha256KnownAnswer) {
  // RFC 4231, test case 2.
  EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

}  // namespace installation_key_test
