// The Matroska branch of the analysis driver: the reader's result turned into the report's
// General stream facts, Image streams for attached pictures, derived video bit rates and the
// writer-specific corrections, plus the flags the common finishing reads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/stream_stats.h"

namespace strev::mediaanalyzer {

struct MatroskaBranchResult {
  std::vector<Stream> streams;
  ContainerInfo container;
  bool noAttachments = false;
  bool hadStreamSize = false;
  bool hadOverallMode = false;
};

MatroskaBranchResult AssembleMatroskaReport(MatroskaSource& file, int64_t size, double parse_speed,
                                            bool has_parse_speed, Stream& general, std::string_view format);

// "Variable" as soon as a stream of the kind shows "VBR"; else the last "CBR" as "Constant".
std::string MatroskaTextBitRateModeForKind(const std::vector<Stream>& streams, std::string_view kind);
// Each key (ascending byte order) as a fact without text label / as a JSON-only fact.
void ReplaceMatroskaCanonicalOverrides(Stream* stream, const std::map<std::string, std::string>& overrides);
void ReplaceMatroskaCanonicalJSONOnlyOverrides(Stream* stream, const std::map<std::string, std::string>& overrides);
// Every Audio, Image and Video stream has a structured "StreamSize".
bool MatroskaPayloadStreamSizesKnown(const std::vector<Stream>& streams);
void RestoreMatroskaRetainedFields(Stream* general, const std::vector<Stream>& streams, std::string_view remaining,
                                   bool had_stream_size, bool had_overall_mode);

}  // namespace strev::mediaanalyzer
