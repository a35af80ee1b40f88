#include "filelock/filelock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "pathing/child_process.h"
#include "pathing/temp_tree.h"

namespace strev::filelock {
namespace {

using strev::testing::ChildProcess;
using strev::testing::Report;
using strev::testing::TempTree;

constexpr std::string_view kHeldPrefix = "another process owns the lock: lock process file: ";

// Holds the lock until killed.
STREV_CHILD_ROLE("hold") {
  auto lock = Acquire(args.at(0));
  if (!lock) {
    Report("failed: " + lock.error().message());
    return 1;
  }
  Report("locked");
  for (;;) ::pause();
}

// Tries once: 0 when taken, 3 when held elsewhere, 4 on any other failure.
STREV_CHILD_ROLE("try") {
  auto lock = Acquire(args.at(0));
  if (lock) return 0;
  Report(lock.error().message());
  return lock.error().message().starts_with(kHeldPrefix) ? 3 : 4;
}

// Waits for the lock, saying when it starts waiting and when it has the lock.
STREV_CHILD_ROLE("wait") {
  Report("waiting");
  auto lock = AcquireBlocking(Context::Background(), args.at(0));
  if (!lock) {
    Report("failed: " + lock.error().message());
    return 1;
  }
  Report("acquired");
  return 0;
}

STREV_CHILD_ROLE_RUNNER()

class FileLockTest : public ::testing::Test {
 protected:
  TempTree tree_;
  std::string path_ = tree_.Path("queue.lock");
};

TEST_F(FileLockTest, SecondHandleInTheSameProcessFailsAtOnce) {
  auto first = Acquire(path_);
  ASSERT_TRUE(first) << first.error().message();
  auto second = Acquire(path_);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().message().starts_with(kHeldPrefix)) << second.error().message();

  ASSERT_TRUE(first->Close());
  EXPECT_FALSE(first->held());
  auto third = Acquire(path_);
  ASSERT_TRUE(third) << third.error().message();

  // The lock file stays, owner-only.
  ASSERT_TRUE(third->Close());
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileLockTest, DestroyingTheLockReleasesIt) {
  {
    auto held = Acquire(path_);
    ASSERT_TRUE(held);
    Lock moved = std::move(*held);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(Acquire(path_));
  }
  EXPECT_TRUE(Acquire(path_));
}

TEST_F(FileLockTest, UnopenableLockFile) {
  auto lock = Acquire(tree_.Path("missing/dir/x.lock"));
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().message().starts_with("open process lock: open ")) << lock.error().message();
  auto waited = AcquireBlocking(Context::Background(), tree_.Path("missing/dir/x.lock"));
  ASSERT_FALSE(waited);
  EXPECT_TRUE(waited.error().message().starts_with("open process lock: ")) << waited.error().message();
}

TEST_F(FileLockTest, BlockingWaitEndsWithTheContext) {
  auto held = Acquire(path_);
  ASSERT_TRUE(held);
  Context ctx = Context::Background().WithTimeout(std::chrono::milliseconds(30));
  auto waited = AcquireBlocking(ctx, path_);
  ASSERT_FALSE(waited);
  EXPECT_TRUE(waited.error().Is(ErrDeadlineExceeded));
  EXPECT_TRUE(waited.error().message().starts_with(kHeldPrefix)) << waited.error().message();
}

TEST_F(FileLockTest, AnotherProcessHoldingTheLockMakesAcquireFailUntilItDies) {
  ChildProcess holder = ChildProcess::Start("hold", {path_});
  ASSERT_EQ(holder.ReadLine(), "locked");

  auto attempt = Acquire(path_);
  ASSERT_FALSE(attempt);
  EXPECT_TRUE(attempt.error().message().starts_with(kHeldPrefix)) << attempt.error().message();

  // A killed holder leaves no stale lock behind.
  holder.Kill();
  auto after = Acquire(path_);
  EXPECT_TRUE(after) << after.error().message();
}

TEST_F(FileLockTest, ALockHeldHereStopsAnotherProcessAtOnce) {
  auto held = Acquire(path_);
  ASSERT_TRUE(held);
  ChildProcess refused = ChildProcess::Start("try", {path_});
  EXPECT_EQ(refused.Wait(), 3) << refused.ReadLine(std::chrono::milliseconds(0)).value_or("");

  ASSERT_TRUE(held->Close());
  ChildProcess taken = ChildProcess::Start("try", {path_});
  EXPECT_EQ(taken.Wait(), 0);
}

TEST_F(FileLockTest, BlockingAcquireInAnotherProcessWaitsForTheRelease) {
  auto held = Acquire(path_);
  ASSERT_TRUE(held);
  ChildProcess waiter = ChildProcess::Start("wait", {path_});
  ASSERT_EQ(waiter.ReadLine(), "waiting");
  // While the lock is held the waiter cannot have it, however long it tries.
  EXPECT_EQ(waiter.ReadLine(std::chrono::milliseconds(300)), std::nullopt);

  ASSERT_TRUE(held->Close());
  EXPECT_EQ(waiter.ReadLine(), "acquired");
  EXPECT_EQ(waiter.Wait(), 0);
}

}  // namespace
}  // namespace strev::filelock
