// Checks of the upload run's options as a whole, before anything is opened or started, and the
// merge of option edits typed during the interactive review into an item's argument list.
// normalizeCLIOptions and parseCLIOptions are declared with the option record (options.h).
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "options.h"

namespace strev::cli {

class flagSet;

// Refuses a second use of a single-valued input-correction option among the option arguments
// (an alias and its canonical name count as one option): "duplicate input correction flag --%s".
// Arguments that are no known option are passed over.
Result<void> validateCLIInputFlagOccurrences(const flagSet& set, const std::vector<std::string>& optionArgs);

// The base argument list with the options that the edit gives (or resets) taken out, then the
// edit arguments as typed, then "--" and the base input paths. The edit alone must pass
// parseCLIOptions; its error is returned unchanged.
Result<std::vector<std::string>> mergeCLIInputEditArgs(const std::vector<std::string>& base,
                                                       const std::vector<std::string>& edit);

}  // namespace strev::cli
