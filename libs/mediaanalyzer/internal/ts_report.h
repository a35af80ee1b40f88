// The driver's transport-stream branches: the reader's streams and container facts turned into
// the General stream's facts (duration, overall bit rate and its bounds, the Blu-ray maximum,
// frame facts, title, identifier, stream size) and the video size estimates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "mediaanalyzer/internal/canonical_facts.h"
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
// `lastPath` names the last file of the series (empty without one); it is read under the
// context of `file` when that is a cancellable file.
Result<TSBranchResult> AssembleTSReport(MatroskaSource& file, int64_t size, int64_t reportSize,
                                        const std::string& lastPath, const std::string& path, double parseSpeed,
                                        bool bdav, Stream& general);

struct TSLastFile {
  double durationSeconds = 0;
  double bitRateMinimum = 0;
  double bitRateMaximum = 0;
  int64_t size = 0;
  std::vector<Stream> streams;
  bool ok = false;  // read and with a duration
};
// The last file of a BDAV series read through `ctx` (cancellable); nothing kept on any failure.
TSLastFile ReadBDAVLastFile(const Context& ctx, const std::string& lastPath, double parseSpeed);

// Re-derives the first file's durations and sizes from the last file of a series (when it gave
// a duration) and the audio sizes from their bit rates; `D` is the container duration in and
// out, `node` the precision object.
void ApplyBDAVSeriesRules(std::vector<Stream>& streams, CanonicalStructuredFacts& facts, std::optional<StructuredNode>& node,
                          double& D, int64_t size, const TSLastFile& last);

// The version text of the disc's "index.bdmv" ("0200", "0300") for a file in BDMV/STREAM;
// empty otherwise.
std::string BDAVIndexVersion(const std::string& path);

// The Blu-ray maximum overall bit rate in bits per second.
std::string BDAVOverallBitRateMaximum(const std::string& path, bool anyHEVCVideo, bool anyPCMAudio, int videoCount,
                                      int audioCount, int textCount);

}  // namespace strev::mediaanalyzer
