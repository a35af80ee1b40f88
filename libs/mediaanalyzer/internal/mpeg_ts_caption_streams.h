// The Text streams of the closed captions an MPEG-2 video PID carries: EIA-608 field 1 ("CC1")
// and field 2 ("CC3"), then each CEA-708 service in ascending order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/ts_stream.h"

namespace strev::mediaanalyzer {

struct TSCaptionFlags {
  bool descriptorPresent = false;  // the PMT's caption service descriptor names the service
  bool shortDuration = false;      // above 0 and at most 30 s
};

void AppendTSCaptionStreams(std::vector<Stream>& streams, const TSStream& video, bool pmtHasCaptionServices);

Stream BuildTSCaptionStream(uint16_t pid, uint16_t programNumber, const std::string& format, const std::string& service,
                            const CCTrack* track, const std::string& language, double delay, double duration,
                            double frameRate, TSCaptionFlags flags);

// A field-2 stream whose only DTVCC service is 2 and whose first command comes in the first half
// second gives no caption streams.
bool ShouldSuppressEarlyService2Only(const TSStream& video, double delay, double frameRate);

// Some Text stream of the list is a caption stream of the PID ("ID" "<pid>-...").
bool HasTSCaptionStreamForPID(const std::vector<Stream>& streams, uint16_t pid);

}  // namespace strev::mediaanalyzer
