#include "preparationstate/hdr_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pathing/temp_tree.h"

namespace hdr_capture_test {

using namespace strev;
using namespace strev::preparationstate;
using strev::testing::TempTree;

// Whether another open of the owner file could take the lock right now.
bool Lockable(const std::string& owner) {
  int fd = ::open(owner.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0) << owner;
  auto locked = lockHDRCapture(fd);
  ::close(fd);
  EXPECT_TRUE(locked);
  return locked && *locked;
}

TEST(HDRCaptureLeaseTest, LeaseHoldsTheOwnerLockUntilReleasedOnce) {
  TempTree tree;
  std::string dir = tree.MakeDir("tmp/hdr-provisional/capture-1");
  auto lease = NewHDRCaptureLease(dir);
  ASSERT_TRUE(lease) << lease.error().message();
  EXPECT_TRUE(lease->held());
  EXPECT_FALSE(Lockable(dir + "/owner.lock"));

  auto again = NewHDRCaptureLease(dir);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().message().starts_with("create HDR capture lease: ")) << again.error().message();

  HDRCaptureLease copy = *lease;
  copy.release();
  EXPECT_FALSE(lease->held());
  lease->release();
  HDRCaptureLease{}.release();
  EXPECT_TRUE(Lockable(dir + "/owner.lock"));
  EXPECT_TRUE(tree.Exists("tmp/hdr-provisional/capture-1/owner.lock"));
}

TEST(HDRCaptureCleanupTest, MissingRootRemovesNothing) {
  TempTree tree;
  auto got = CleanupHDRCaptures(Context::Background(), tree.Path("nothing"));
  EXPECT_EQ(got.removed, 0);
  EXPECT_FALSE(got.error);
}

TEST(HDRCaptureCleanupTest, RemovesOnlyAbandonedCaptures) {
  TempTree tree;
  auto make = [&](const std::string& rel, bool owner) {
    std::string dir = tree.MakeDir(rel);
    tree.WriteFile(rel + "/metadata.json", "{}");
    if (owner) tree.WriteFile(rel + "/owner.lock");
    return dir;
  };
  make("tmp/hdr-provisional/capture-abandoned", true);
  make("tmp/hdr-provisional/capture-no-owner", false);
  make("tmp/hdr-provisional/capture-dir-owner", false);
  tree.MakeDir("tmp/hdr-provisional/capture-dir-owner/owner.lock");
  make("tmp/hdr-provisional/capture-link-owner", false);
  tree.WriteFile("elsewhere.lock");
  tree.Symlink(tree.Path("elsewhere.lock"), "tmp/hdr-provisional/capture-link-owner/owner.lock");
  std::string held = make("tmp/hdr-provisional/capture-held", false);
  auto lease = NewHDRCaptureLease(held);
  ASSERT_TRUE(lease);
  make("tmp/other/capture-wrong-parent", true);
  make("tmp/hdr-provisional/notcapture-x", true);
  // Nothing inside a candidate is visited, so this nested one is left alone with its parent.
  make("tmp/hdr-provisional/capture-held/hdr-provisional/capture-nested", true);
  // A link to a capture elsewhere is not followed.
  make("outside/hdr-provisional/capture-target", true);
  tree.Symlink(tree.Path("outside"), "tmp/hdr-provisional/capture-link");
  tree.Symlink(tree.Path("outside/hdr-provisional"), "tmp/linked");

  auto got = CleanupHDRCaptures(Context::Background(), tree.Path("tmp"));
  EXPECT_FALSE(got.error) << got.error->message();
  EXPECT_EQ(got.removed, 1);
  EXPECT_FALSE(tree.Exists("tmp/hdr-provisional/capture-abandoned"));
  for (const char* kept : {"tmp/hdr-provisional/capture-no-owner", "tmp/hdr-provisional/capture-dir-owner",
                           "tmp/hdr-provisional/capture-link-owner", "tmp/hdr-provisional/capture-held",
                           "tmp/other/capture-wrong-parent", "tmp/hdr-provisional/notcapture-x",
                           "tmp/hdr-provisional/capture-held/hdr-provisional/capture-nested",
                           "outside/hdr-provisional/capture-target", "elsewhere.lock"}) {
    EXPECT_TRUE(tree.Exists(kept)) << kept;
  }
}

TEST(HDRCaptureCleanupTest, CanceledCleanupSaysSo) {
  TempTree tree;
  tree.MakeDir("tmp/hdr-provisional/capture-1");
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  auto got = CleanupHDRCaptures(ctx, tree.Path("tmp"));
  ASSERT_TRUE(got.error);
  EXPECT_TRUE(got.error->Is(ErrCanceled));
  EXPECT_TRUE(got.error->message().starts_with("clean abandoned HDR captures: cancel HDR capture cleanup: "));
}

// The lease is the guard between processes: a live owner keeps its capture, a killed one
// leaves it to the next clean-up.
TEST(HDRCaptureCleanupTest, ChildHoldingTheLeaseKeepsItsCaptureUntilKilled) {
  TempTree tree;
  std::string dir = tree.MakeDir("tmp/hdr-provisional/capture-child");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    auto lease = NewHDRCaptureLease(dir);
    char ok = lease ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, 'y');

  auto kept = CleanupHDRCaptures(Context::Background(), tree.Path("tmp"));
  EXPECT_FALSE(kept.error);
  EXPECT_EQ(kept.removed, 0);
  EXPECT_TRUE(tree.Exists("tmp/hdr-provisional/capture-child"));

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  auto removed = CleanupHDRCaptures(Context::Background(), tree.Path("tmp"));
  EXPECT_FALSE(removed.error);
  EXPECT_EQ(removed.removed, 1);
  EXPECT_FALSE(tree.Exists("tmp/hdr-provisional/capture-child"));
}

TEST(ReleaseHDRCapturesTest, RemovesOnlySafelyPlacedCapturesButReleasesEveryLease) {
  TempTree tree;
  std::string good = tree.MakeDir("tmp/hdr-provisional/capture-good");
  std::string wrong = tree.MakeDir("tmp/other/capture-wrong");
  tree.MakeDir("outside/capture-escaped");
  tree.Symlink(tree.Path("outside/capture-escaped"), "tmp/hdr-provisional/capture-escaped");
  std::map<std::string, HDRCaptureResource> captures;
  for (const auto& [name, dir] : std::map<std::string, std::string>{
           {"a", good}, {"b", wrong}, {"c", tree.Path("outside/capture-escaped")}}) {
    auto lease = NewHDRCaptureLease(dir);
    ASSERT_TRUE(lease) << dir;
    captures[name].Directory = dir;
    captures[name].Lease = *lease;
  }
  captures["c"].Directory = tree.Path("tmp/hdr-provisional/capture-escaped");
  ReleaseHDRCaptures(captures);
  for (const auto& [name, capture] : captures) EXPECT_FALSE(capture.Lease->held()) << name;
  EXPECT_FALSE(tree.Exists("tmp/hdr-provisional/capture-good"));
  EXPECT_TRUE(tree.Exists("tmp/other/capture-wrong"));
  EXPECT_TRUE(tree.Exists("outside/capture-escaped/owner.lock"));
}

}  // namespace hdr_capture_test
