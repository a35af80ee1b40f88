// The driver's transport-stream branches: the reader's streams and container facts turned into
// the General stream's facts (duration, overall bit rate and its bounds, the Blu-ray maximum,
// frame facts, title, identifier, stream size) and the video size estimates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/stream_stats.h"

namespace strev::mediaanalyzer {

struct TSBranchResult {
  std::vector<Stream> streams;
  ContainerInfo container;
};

// `size` is the file's own size, `reportSize` the analysed size (a whole numbered series when
// one was found). A read error ends the analysis with that error.
Result<TSBranchResult> AssembleTSReport(MatroskaSource& file, int64_t size, int64_t reportSize, bool series,
                                        const std::string& path, double parseSpeed, bool bdav, Stream& general);

// The version text of the disc's "index.bdmv" ("0200", "0300") for a file in BDMV/STREAM;
// empty otherwise.
std::string BDAVIndexVersion(const std::string& path);

// The Blu-ray maximum overall bit rate in bits per second.
std::string BDAVOverallBitRateMaximum(const std::string& path, bool anyHEVCVideo, bool anyPCMAudio, int videoCount,
                                      int audioCount, int textCount);

}  // namespace strev::mediaanalyzer
