// The program entry: build information, the root context, interrupts, the one error line and
// the exit status.
#include "entry.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/heap.h"
#include "cli_io.h"
#include "dispatch.h"
#include "driver.h"
#include "errors.h"
#include "version.h"

namespace strev::cli {

namespace {

// The write end of the watcher's pipe; the signal handler only writes the signal number there.
std::atomic<int> entryInterruptFD{-1};

extern "C" void entryOnInterrupt(int sig) {
  const int fd = entryInterruptFD.load();
  if (fd < 0) return;
  const unsigned char byte = static_cast<unsigned char>(sig);
  ssize_t written = write(fd, &byte, 1);
  (void)written;
}

}  // namespace

struct interruptWatcher::State {
  std::atomic<int> received{0};
  int readFD = -1;
  int writeFD = -1;
  struct sigaction oldInt {};
  struct sigaction oldTerm {};
  std::jthread thread;
};

interruptWatcher::interruptWatcher(Context ctx) : state_(std::make_unique<State>()) {
  State* state = state_.get();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // without a pipe the run simply cannot be interrupted
  state->readFD = fds[0];
  state->writeFD = fds[1];
  entryInterruptFD.store(state->writeFD);
  // A handler (not a blocked signal) so that programs the run starts get the default reaction.
  struct sigaction action {};
  action.sa_handler = entryOnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &state->oldInt);
  sigaction(SIGTERM, &action, &state->oldTerm);
  state->thread = std::jthread([state, ctx](std::stop_token stop) {
    pollfd wait{state->readFD, POLLIN, 0};
    // A short poll keeps the watcher responsive to its own stop without a second wake-up channel.
    while (!stop.stop_requested()) {
      if (poll(&wait, 1, 100) <= 0) continue;
      unsigned char byte = 0;
      while (read(state->readFD, &byte, 1) == 1) {
        const int sig = byte;
        int expected = 0;
        state->received.compare_exchange_strong(expected, sig);
        ctx.Cancel(Errorf("interrupted by {}", sig == SIGINT ? "SIGINT" : "SIGTERM"));
      }
    }
  });
}

interruptWatcher::~interruptWatcher() {
  if (state_->readFD < 0) return;
  sigaction(SIGINT, &state_->oldInt, nullptr);
  sigaction(SIGTERM, &state_->oldTerm, nullptr);
  entryInterruptFD.store(-1);
  state_->thread.request_stop();
  state_->thread.join();
  close(state_->readFD);
  close(state_->writeFD);
}

std::optional<int> interruptWatcher::received() const {
  const int sig = state_->received.load();
  if (sig == 0) return std::nullopt;
  return sig;
}

int Main(int argc, char** argv) {
  TuneHeap();
  recordCLIBuild();
  Context root = Context::Background().WithCancel().WithValue(cliProductionContextKey, std::make_shared<const bool>(true));
  interruptWatcher watcher(root);
  cliIO io;
  io.in = &std::cin;
  io.out = &std::cout;
  io.errOut = &std::cerr;
  std::vector<std::string> args(argv + 1, argv + argc);
  const uploadDriverParts parts = defaultUploadDriverParts();
  std::optional<Error> err = executeCLI(root, args, io, parts);
  std::cout.flush();
  if (!err) return 0;
  std::cerr << cliErrorLine(err);
  std::cerr.flush();
  return cliExitCode(*err);
}

}  // namespace strev::cli
