// Questions asked on the terminal, and the label under which a path is shown.
//
// On a plain console a question is written as text and its answer read as one line.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace strev::cli {

// "(none)" for a blank path; the part from the data directory on for a path in the program's
// working, cache or log directory; "[local path]" for any other path, so paths elsewhere on
// the user's disks are never printed.
std::string formatPathLabel(std::string_view path);

// Writes the prompt text as given (its own separator included) and reads one line, trimmed.
// A last line without a line break counts; end of input with nothing read fails with
// "read prompt line: %w", a failed write with "write prompt: %w".
Result<std::string> promptLine(std::istream& in, std::ostream& out, std::string_view prompt);

// Asks with promptLine: "y" or "yes" (trimmed, any case) is yes, an empty answer the default,
// anything else no. A read failure is returned, not the default.
Result<bool> promptYesNo(std::istream& in, std::ostream& out, std::string_view question, bool default_yes);

// Splits a typed argument line at white space. Double or single quotes group text when they
// open an argument or follow "="; there are no escapes. An unclosed quote fails with
// "unterminated %c quote".
Result<std::vector<std::string>> splitInteractiveCLIArgs(std::string_view line);

}  // namespace strev::cli
