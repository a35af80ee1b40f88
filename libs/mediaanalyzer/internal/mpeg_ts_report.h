// The transport-stream (188-byte) and BDAV/M2TS (192-byte) reader's result: one report stream
// per elementary stream in stream order, then the Menu stream, the container facts the driver
// turns into the General stream, and the General lines.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/ts_scan.h"

namespace strev::mediaanalyzer {

struct TSContainerFacts {
  double durationSeconds = 0;
  std::string bitRateMode;  // "Variable"
  double pcrRate = 0;       // bits per second from the PCR spans; 0 without
  double bitRateMinimum = 0;
  double bitRateMaximum = 0;
  int64_t streamSize = 0;  // container overhead; 0 when not known
};

struct TSReadResult {
  TSContainerFacts container;
  std::vector<Stream> streams;
  std::vector<Field> general;
  bool ok = false;
};

// The container facts of a finished scan: the overall rate from the PCR spans, the duration,
// and the overhead (a BDAV file read in windows scales the payload it saw to the whole file).
TSContainerFacts TSContainerFactsOf(const TSScanState& scan);

// A read error or a cancelled read ends the analysis with that error.
Result<TSReadResult> ParseMPEGTS(MatroskaSource& file, int64_t size, double parseSpeed);
Result<TSReadResult> ParseBDAV(MatroskaSource& file, int64_t size, double parseSpeed);
// The report of a finished scan.
TSReadResult BuildTSReadResult(const TSScanState& scan);

}  // namespace strev::mediaanalyzer
