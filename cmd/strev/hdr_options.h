// The HDR options of the upload run: their combination rules, the decoded-analysis options
// they ask for, the prepared target ids and the HDR part of the upload request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/hdr_request.h"
#include "base/result.h"
#include "options.h"

namespace strev::cli {

// The combination rules of the HDR options over the given set; the first failure is returned
// as a plain error (the option validation makes it a usage error).
Result<void> validateCLIHDR(const givenFlags& given, const cliOptions& options);

// The decoded-analysis options the HDR options ask for, or none for native metadata only.
// `comparisonSourceID` is "standalone-b" for the standalone runs and empty otherwise; with an
// empty id a comparison is checked as a selection whose source is still to be staged.
Result<std::optional<api::HDRDecodedOptions>> cliHDRDecoded(std::string_view comparisonSourceID,
                                                            const cliOptions& options);

// At most sixteen distinct valid target ids, trimmed, in the given order.
Result<std::vector<std::string>> parseCLIHDRTargets(std::string_view text);

// The HDR request of an upload with "--hdr-analysis", else none. The options were validated
// before, so nothing is reported here.
std::optional<api::HDRAnalysisRequest> cliHDRUploadRequest(const cliOptions& options);

}  // namespace strev::cli
