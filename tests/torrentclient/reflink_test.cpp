#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "torrentclient/reflink.h"
#include "torrentclient/torrent_fixture.h"

namespace reflink_test {

using namespace strev;
using namespace strev::torrentclient;
using namespace torrentclient_test_support;
namespace fs = std::filesystem;

constexpr int64_t kGiB = int64_t{1} << 30;

TEST(ClonePlanTest, Table) {
  struct Case {
    const char* name;
    int64_t length, cluster;
    std::vector<CloneChunk> chunks;
    int64_t tail_offset, tail_length;
  };
  std::vector<Case> cases = {
      {"three_clusters", 3 * 4096, 4096, {{0, 3 * 4096}}, 3 * 4096, 0},
      {"gib_and_100_bytes", kGiB + 100, 4096, {{0, kGiB}}, kGiB, 100},
      {"below_one_cluster", 100, 4096, {}, 0, 100},
      {"empty", 0, 4096, {}, 0, 0},
      {"five_gib", 5 * kGiB, 65536, {{0, kGiB}, {kGiB, kGiB}, {2 * kGiB, kGiB}, {3 * kGiB, kGiB}, {4 * kGiB, kGiB}},
       5 * kGiB, 0},
      {"gib_plus_one_cluster", kGiB + 4096 + 1, 4096, {{0, kGiB}, {kGiB, 4096}}, kGiB + 4096, 1},
  };
  for (const auto& c : cases) {
    auto plan = PlanClone(c.length, c.cluster);
    EXPECT_EQ(plan.chunks, c.chunks) << c.name;
    EXPECT_EQ(plan.tail_offset, c.tail_offset) << c.name;
    EXPECT_EQ(plan.tail_length, c.tail_length) << c.name;
  }
}

TEST(ClonePlanTest, RangeGuards) {
  EXPECT_EQ(Uint32Len("buffer", 4294967295u).value(), 4294967295u);
  EXPECT_EQ(Uint32Len("buffer", 4294967296u).error().message(), "buffer length overflows uint32");
  EXPECT_EQ(UintptrFromNonNegativeInt64("file size", 0).value(), 0u);
  EXPECT_EQ(UintptrFromNonNegativeInt64("file size", -1).error().message(), "file size overflows uintptr");
}

bool ShmAvailable() { return fs::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0; }

TEST(ReflinkFileTest, UnclonableVolumeLeavesNothing) {
  if (!ShmAvailable()) GTEST_SKIP() << "/dev/shm is not available";
  char tmpl[] = "/dev/shm/strev-reflink-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  WriteFile(dir + "/src.bin", std::string(3 * 4096 + 10, 'r'));
  chmod((dir + "/src.bin").c_str(), 0640);
  auto got = ReflinkFile(dir + "/src.bin", dir + "/dst.bin");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(ErrReflinkNotSupported)) << got.error().message();
  EXPECT_EQ(got.error().message().rfind("reflink is not supported: duplicate extents unsupported for this file or volume",
                                        0),
            0u)
      << got.error().message();
  EXPECT_FALSE(fs::exists(dir + "/dst.bin"));
  fs::remove_all(dir);
}

TEST(ReflinkFileTest, OtherVolumeAndExistingDestinationAreRefusedUntouched) {
  TempDir dir;
  WriteFile(dir.Join("src.bin"), std::string(5000, 's'));
  WriteFile(dir.Join("dst.bin"), "keep");
  auto existing = ReflinkFile(dir.Join("src.bin"), dir.Join("dst.bin"));
  ASSERT_FALSE(existing.has_value());
  EXPECT_EQ(existing.error().message().rfind("create destination: ", 0), 0u) << existing.error().message();
  EXPECT_EQ(ReadFile(dir.Join("dst.bin")), "keep");

  auto directory = ReflinkFile(dir.path(), dir.Join("d2"));
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().message(), "source is a directory");

  if (!ShmAvailable()) return;
  struct stat a {}, b {};
  stat(dir.path().c_str(), &a);
  stat("/dev/shm", &b);
  if (a.st_dev == b.st_dev) return;
  auto other = "/dev/shm/strev-reflink-" + std::to_string(getpid()) + ".bin";
  auto got = ReflinkFile(dir.Join("src.bin"), other);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().SameAs(ErrSameReFSVolume));
  EXPECT_FALSE(fs::exists(other));
}

TEST(ReflinkFileTest, ShortFilesAreCopiedWhole) {
  // Below one cluster nothing is cloned: the tail copy is the whole file, on any volume.
  TempDir dir;
  WriteFile(dir.Join("src.bin"), "short file");
  chmod(dir.Join("src.bin").c_str(), 0604);
  ASSERT_TRUE(ReflinkFile(dir.Join("src.bin"), dir.Join("dst.bin")).has_value());
  EXPECT_EQ(ReadFile(dir.Join("dst.bin")), "short file");
  struct stat st {};
  stat(dir.Join("dst.bin").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

TEST(ReFSVolumeTest, NotSupportedOnThisPlatform) {
  auto got = EnsureReFSVolume("C:\\");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(ErrReflinkNotSupported));
  EXPECT_TRUE(VolumeRootForPath("/tmp").error().Is(ErrReflinkNotSupported));
}

}  // namespace reflink_test
