// The analysis driver: examines and opens the file, names its container, widens the reported
// size to a numbered series or a DVD title set, records the General base fields, hands the
// file to its container's reader and completes the report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/library.h"

namespace strev::mediaanalyzer {

// The default parse speed for an unset (or non-number) speed, clamped to [0, 1]; the series
// search only when both of its flags are set.
AnalyzeOptions NormalizeAnalyzeOptions(AnalyzeOptions options);

// The cancellation guard around one driver run: a context that has ended before the run (which
// then does not happen) or by its end wins over whatever the run returned.
Result<AnalysisReport> GuardAnalysis(const Context& ctx, const std::function<Result<AnalysisReport>()>& run);

// The driver over a path (examines, opens and closes the file).
Result<AnalysisReport> AnalyzeFileWithOptions(const Context& ctx, const std::string& path, AnalyzeOptions options);

// The driver behind the prologue's examine-and-open steps: `file` reads the analysed file whose
// own size is `size`. Lets a caller substitute the reader. A read error that would leave the
// report short of facts ends the analysis with that error.
Result<AnalysisReport> AnalyzeOpenedFile(const std::string& path, int64_t size, MatroskaSource& file,
                                         const AnalyzeOptions& normalized);

}  // namespace strev::mediaanalyzer
