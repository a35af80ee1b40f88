// How a failed run becomes text on the terminal: the one "error:" line with its recovery
// hint, warnings, and the "strev: " prefix that the driver puts in front of its own errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace strev::cli {

// The text with secrets redacted and terminal control sequences and control characters
// (other than line feed and tab) removed, so nothing printed can leak a secret or drive the
// terminal.
std::string safeDiagnosticText(std::string_view text);

// The failure as the terminal shows it. An error that carries a workflow failure shows that
// failure's message (the wrapping context is left out) and, when its recovery word has one,
// " Next step: " and the advice. Joined errors met before the failure are formatted member by
// member, one per line. Any other error is its own text. Secrets are redacted.
std::string formatCLIError(const Error& err);

// "error: %s\n" with the sanitised formatted failure; empty when there is none.
std::string cliErrorLine(const std::optional<Error>& err);
// "warning: %s\n" with the sanitised text.
std::string cliWarningLine(std::string_view text);

// "strev: %w" around the error; no error stays no error.
std::optional<Error> wrapStrevError(std::optional<Error> err);
Error wrapStrevError(Error err);

// The process exit status for a failed run: the code of the first exit-code error found depth
// first in the chain, else 1.
int cliExitStatus(const Error& err);

}  // namespace strev::cli
