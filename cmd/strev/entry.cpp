// The program entry: build information, the root context, interrupts, the one error line and
// the exit status.
#include "entry.h"

#include <fmt/format.h>
#include <signal.h>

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

void blockInterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct interruptWatcher::State {
  std::atomic<int> received{0};
  std::jthread thread;
};

interruptWatcher::interruptWatcher(Context ctx) : state_(std::make_unique<State>()) {
  State* state = state_.get();
  state->thread = std::jthread([state, ctx](std::stop_token stop) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A short wait keeps the watcher responsive to its own stop without a second wake-up channel.
    const timespec tick{0, 100'000'000};
    while (!stop.stop_requested()) {
      const int sig = sigtimedwait(&set, nullptr, &tick);
      if (sig == SIGINT || sig == SIGTERM) {
        int expected = 0;
        state->received.compare_exchange_strong(expected, sig);
        ctx.Cancel(Errorf("interrupted by {}", sig == SIGINT ? "SIGINT" : "SIGTERM"));
      }
    }
  });
}

interruptWatcher::~interruptWatcher() {
  state_->thread.request_stop();
  state_->thread.join();
}

std::optional<int> interruptWatcher::received() const {
  const int sig = state_->received.load();
  if (sig == 0) return std::nullopt;
  return sig;
}

int Main(int argc, char** argv) {
  TuneHeap();
  recordCLIBuild();
  blockInterruptSignals();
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
