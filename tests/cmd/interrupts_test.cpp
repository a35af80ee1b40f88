// An interrupt or termination signal cancels the run's context.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "entry.h"

namespace strev::cli {
namespace interrupts_test {

TEST(InterruptsTest, SigintAndSigtermCancelTheRun) {
  blockInterruptSignals();
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Context root = Context::Background().WithCancel();
    interruptWatcher watcher(root);
    ASSERT_EQ(kill(getpid(), sig), 0);
    // Waits for the watcher; the bound only keeps a broken watcher from hanging the suite.
    Context waiting = Context::Background().WithTimeout(std::chrono::seconds(30));
    while (!root.Done() && !waiting.Done()) (void)waiting.Sleep(std::chrono::milliseconds(5));
    EXPECT_TRUE(root.Done());
    EXPECT_EQ(watcher.received(), sig);
  }
}

}  // namespace interrupts_test
}  // namespace strev::cli
