// Small pieces of the option handling that depend on which options were given: the
// release-name overrides of the upload run and the comma-list splitter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/corrections.h"
#include "options.h"

namespace strev::cli {

// One override per release-name option in `given`, set to a fresh copy of its value even when
// that value is empty, zero or false (that is how an override clears or disables an element).
// Release features are trimmed one by one; blank entries stay as empty entries. `Repack` is
// never set from the command line.
api::ReleaseNameOverrides buildReleaseNameOverrides(const givenFlags& given, const cliOptions& options);

// Nothing for a blank text; otherwise the pieces between commas, trimmed, empty ones dropped.
std::vector<std::string> splitCSV(std::string_view text);

}  // namespace strev::cli
