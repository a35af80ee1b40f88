// An interrupt or termination signal cancels the run's context.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "entry.h"

namespace strev::cli {
namespace interrupts_test {

// In a child process, so that a broken watcher ends only the child: 0 when the signal
// cancelled the run and the watcher names it.
int cancelledBySignalInChild(int sig) {
  const pid_t pid = fork();
  if (pid == 0) {
    Context root = Context::Background().WithCancel();
    int code = 3;
    {
      interruptWatcher watcher(root);
      if (kill(getpid(), sig) != 0) _exit(2);
      // The bound only keeps a broken watcher from hanging the suite.
      Context waiting = Context::Background().WithTimeout(std::chrono::seconds(30));
      while (!root.Done() && !waiting.Done()) (void)waiting.Sleep(std::chrono::milliseconds(5));
      if (root.Done() && watcher.received() == sig) code = 0;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(InterruptsTest, SigintAndSigtermCancelTheRun) {
  EXPECT_EQ(cancelledBySignalInChild(SIGINT), 0);
  EXPECT_EQ(cancelledBySignalInChild(SIGTERM), 0);
}

}  // namespace interrupts_test
}  // namespace strev::cli
