// What every command of the program shares: its streams and presentation handles (cliIO), the
// error that carries a process exit status (cliExitError), and the common handling of help, usage
// and option errors.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace strev::cli {

// Terminal facts and the presentation that answers questions belong to the interactive session;
// commands only pass them on.
struct cliTerminalCapabilities;
class cliPresenter;

// A deferred write of final output, handed over by a full-screen presentation.
using cliDeferredWrite = std::function<Result<void>(std::ostream&)>;

// The streams and presentation handles that every command receives. Absent streams are
// normalised (normalizedCLIIO) before use: `in` reads nothing, `out` and `errOut` discard.
struct cliIO {
  std::istream* in = nullptr;       // answers to prompts
  std::ostream* out = nullptr;      // ordinary output, help and usage text
  std::ostream* errOut = nullptr;   // diagnostics and the version banner
  std::shared_ptr<const cliTerminalCapabilities> capabilities;
  std::shared_ptr<cliPresenter> presenter;
  // Send side of the hand-over of final output; empty when no presentation takes it.
  std::function<void(cliDeferredWrite)> terminalResult;
  // Receive side of operating-system interrupt delivery: blocks for the next signal number, or
  // returns nothing once delivery has ended. Empty when interrupts are not delivered this way.
  std::function<std::optional<int>()> interrupts;
  bool dashboard = false;
  bool keepOpen = false;
};

// A copy of `io` whose absent `in` reads nothing and whose absent `out`/`errOut` discard
// everything; other fields pass through unchanged. The substitutes live for the whole process.
cliIO normalizedCLIIO(const cliIO& io);

// The payload of an error that carries the process exit status. The error's text is the wrapped
// error's text and it wraps that error, so identity and type checks see through it.
struct cliExitError {
  int code = 1;
};

// Wraps `err` so that the entry point exits with `code`.
Error newCLIExitError(int code, Error err);
// The code of the first cliExitError in the chain, else 1.
int cliExitCode(const Error& err);

// Rewrites the option parser's four typed errors (found anywhere in the chain) into the program's
// wording; every other error is returned unchanged.
Error translatePFlagError(const Error& err);

// The common settings of one command: its exit code and context for option errors, its usage text
// and its streams. Built by configureCommand; the command tree calls its hooks.
struct commandConventions {
  int exitCode = 2;
  std::string context;
  std::function<std::string()> usage;
  cliIO io;

  // Help: the usage text on the output stream; a write failure is ignored.
  void WriteHelp() const;
  // A usage request: the same text; a write failure is "write command usage: ...".
  Result<void> WriteUsage() const;
  // An option error: translated, prefixed with the context, carrying the exit code.
  Error OptionError(const Error& parseErr) const;
};

commandConventions configureCommand(int exitCode, std::string context, std::function<std::string()> usage,
                                    const cliIO& io);

// The exit codes of option errors.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailure = 1;

}  // namespace strev::cli
