// The program's entry point, kept in the command-line library so tests can drive it.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>

#include "base/context.h"
#include "base/result.h"

namespace strev::cli {

// Runs the command line and returns the process exit status: 0 on success, else the code of
// the first exit-code error in the failure's chain (1 when none), after printing the failure
// as one "error:" line on standard error.
int Main(int argc, char** argv);

// Marks the root context of a production run.
inline const ContextKey<bool> cliProductionContextKey{"cli.production"};

// Cancels `ctx` when the process receives SIGINT or SIGTERM, for as long as the watcher lives
// (one watcher at a time); the earlier reactions to the signals come back when it goes.
class interruptWatcher {
 public:
  explicit interruptWatcher(Context ctx);
  ~interruptWatcher();
  interruptWatcher(const interruptWatcher&) = delete;
  interruptWatcher& operator=(const interruptWatcher&) = delete;
  // The signal that cancelled the run, if any.
  std::optional<int> received() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace strev::cli
