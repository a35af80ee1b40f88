// A disc's tables of clip information and stream file records, built in memory for the
// playlist and timeline tests.
#pragma once

#include <string>

#include "discscanner/bd_fixtures.h"
#include "discscanner/internal/bdrom/streamfile.h"

namespace strev::discscanner::testing {

struct TestDisc {
  bdrom::StreamFileTable streams;
  bdrom::StreamClipFileTable clips;

  // Clip `name` ("00001"): its CLPI scanned (with timeline capture when asked) and, for a
  // non-negative size, a stream file of that many bytes at /disc/BDMV/STREAM/<name>.m2ts, with
  // an interleaved file when `ssif` is set.
  void Add(const std::string& name, const ClpiSpec& spec, int64_t m2ts_size = 192 * 100, bool ssif = false,
           bool capture = true);
};

// One video, three audio, one graphics stream on the usual PIDs.
ClpiSpec FeatureClip();

}  // namespace strev::discscanner::testing
