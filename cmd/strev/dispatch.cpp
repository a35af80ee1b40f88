// Argument dispatch and the upload root command.
#include "dispatch.h"

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "entry.h"
#include "flag_parser.h"
#include "help.h"
#include "options.h"
#include "version.h"

namespace strev::cli {

namespace {

// The words that name a command when they come first (compared exactly).
constexpr std::array<std::string_view, 5> kDispatchCommands = {"auth", "api-token", "serve", "recover", "live-test"};

// An option error keeps its own exit status; one without it is a usage error.
Error dispatchUsageError(Error err) {
  if (err.As<cliExitError>() != nullptr) return err;
  return newCLIExitError(kExitUsage, std::move(err));
}

void dispatchBanner(const cliIO& io) {
  writeCLIBanner(false, *io.errOut);
  io.errOut->flush();
}

}  // namespace

std::optional<Error> executeCLI(Context& ctx, const std::vector<std::string>& args_in, const cliIO& io_in,
                                const uploadDriverParts& parts) {
  const cliIO io = normalizedCLIIO(io_in);
  const std::vector<std::string> args = args_in;
  if (!args.empty()) {
    for (std::string_view command : kDispatchCommands) {
      if (args[0] != command) continue;
      dispatchBanner(io);
      return notBuiltYet(fmt::format("the {} command", command));
    }
  }

  auto parsed = parseUploadFlags(args);
  if (!parsed) {
    if (parsed.error().Is(ErrHelp)) {
      *io.out << uploadHelpText();
      io.out->flush();
      return std::nullopt;
    }
    return dispatchUsageError(parsed.error());
  }
  // With --version only the report is printed: no banner, and no rule of the other options is
  // applied, so a refused combination beside it cannot hide the report.
  if (parsed->options.ShowVersion) {
    return runUploadDriver(ctx, args, parsed->given, parsed->inputPaths, parsed->options, io, parts);
  }
  dispatchBanner(io);
  auto checked = parts.checkOptions(args);
  if (!checked) return dispatchUsageError(checked.error());
  const std::string& ui = checked->options.UI;
  if (ui != "auto" && ui != "plain" && ui != "tui") {
    return newCLIExitError(kExitUsage, Error::New("--ui must be auto, plain or tui"));
  }
  if (ui == "tui") return notBuiltYet("the terminal dashboard (--ui=tui)");
  return runUploadDriver(ctx, args, checked->given, checked->inputPaths, checked->options, io, parts);
}

}  // namespace strev::cli
