// The front door: the first argument picks a command; every other argument list (also an
// empty one) is the upload run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cli_io.h"
#include "driver.h"

namespace strev::cli {

// Runs the command the arguments (without the program name) name and returns its error, whose
// chain carries the exit status. The upload run is driven with `parts`.
std::optional<Error> executeCLI(Context& ctx, const std::vector<std::string>& args, const cliIO& io,
                                const uploadDriverParts& parts);

}  // namespace strev::cli
