// The state one transport-stream read shares between its packet passes, its table and PES
// handlers and the steps after the last pass. Made per call, dropped at its end.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mediaanalyzer/internal/mpeg_ts_psi.h"
#include "mediaanalyzer/internal/pts_tracker.h"
#include "mediaanalyzer/internal/ts_stream.h"

namespace strev::mediaanalyzer {

inline constexpr int64_t kTSWindowBytes = 64 * 1024 * 1024;  // head and long tail window
// PCR arithmetic is in 27 MHz units: the 33-bit base times 300 wraps at 2,576,980,377,600.
inline constexpr uint64_t kPCRWrap = kPTSWrap * 300;
inline constexpr uint64_t kPCRHalfWrap = kPCRWrap / 2;

// One PCR PID's first and last clock with the offsets of the packets that carried them.
struct PCRSpan {
  uint64_t startPCR = 0;
  uint64_t endPCR = 0;
  int64_t startOffset = 0;
  int64_t endOffset = 0;
  bool overBound = false;  // the span passed the head-lock bound
  bool ok = false;         // startPCR is set
};

struct PCRTracker {
  uint64_t min = 0;
  uint64_t max = 0;
  bool ok = false;

  void Add(uint64_t pcr) {
    if (!ok || pcr < min) min = pcr;
    if (!ok || pcr > max) max = pcr;
    ok = true;
  }
  double DurationSeconds() const { return ok && min < max ? static_cast<double>(max - min) / 27000000.0 : 0; }
};

struct TSScanState {
  int packetSize = 188;  // 188, or 192 for BDAV
  bool isBDAV = false;
  int packetPrefix = 0;  // bytes before the sync byte: 4 for BDAV
  int64_t size = 0;      // file size, 0 or less when unknown
  int64_t syncOffset = 0;
  bool windowed = false;
  int64_t headLength = kTSWindowBytes;
  bool headLengthSettled = false;
  bool headLengthAligned = false;
  bool headStoppedEarly = false;
  int64_t headEnd = 0;
  int64_t firstPMTOffset = -1;  // relative to syncOffset
  bool dtvccSeen = false;
  int64_t packetCount = 0;
  std::set<uint16_t> pcrPIDs;
  std::map<uint16_t, PCRSpan> pcrSpans;
  PCRTracker pcr;
  PTSTracker pcrPTS;
  int64_t psiBytes = 0;
  uint16_t transportStreamID = 0;
  uint16_t firstProgramNumber = 0;
  uint16_t firstPMTPID = 0;
  std::map<uint16_t, uint16_t> pmtPIDs;  // PMT PID → program number
  std::map<uint16_t, PSIAssembly> psiAssemblies;
  std::string serviceName;
  std::string serviceProvider;
  std::string serviceType;
  bool firstPMTSeen = false;
  PMTInfo firstPMTInfo;
  int pmtPointerField = 0;
  int pmtSectionLength = 0;
  std::vector<uint16_t> pmtOrder;
  std::vector<uint16_t> streamOrder;
  std::map<uint16_t, TSStream> streams;
  std::set<uint16_t> videoPIDs;
  bool hasMPEG2Video = false;
  PTSTracker videoPTS;
  PTSTracker anyPTS;
  std::map<uint16_t, PTSTracker> orphanPTS;
  std::map<uint16_t, int64_t> pidPayloadBytes;
  // The byte ranges the packet passes covered, in pass order.
  std::vector<std::pair<int64_t, int64_t>> passRanges;
};

}  // namespace strev::mediaanalyzer
