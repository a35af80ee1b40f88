// The elementary-stream side of the transport-stream packet pass: PES starts, their
// timestamps, payload counting, the sniffing of undeclared MPEG-2 video, and the timestamp
// helpers the stream facts use.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "mediaanalyzer/internal/pts_tracker.h"
#include "mediaanalyzer/internal/ts_scan.h"

namespace strev::mediaanalyzer {

// A forward step of more than 30 s starts a new segment in whole-file reads, so a recording
// gap does not count as elapsed time.
inline constexpr uint64_t kPTSForwardJump = 2700000;

void AddPTS(PTSTracker& tracker, uint64_t pts);
void AddPTSMode(PTSTracker& tracker, uint64_t pts, bool jumpAware);
void AddPTSTextMode(PTSTracker& tracker, uint64_t pts, bool jumpAware);
// Seconds: the min-to-max span without resets, else the summed segments; unsigned, through
// the 33-bit wrap.
double PTSDuration(const PTSTracker& tracker);
// A Blu-ray DTS stream whose own span is under a second takes the video duration.
double NormalizeBDAVDTSDuration(bool isBDAV, std::string_view format, double duration, double videoDuration);

// Handles one non-table packet payload of `pid`. `headerLength` is the transport header size
// W, `offset` the packet's file offset.
void HandleTSPESPacket(TSScanState& state, uint16_t pid, bool unitStart, std::span<const uint8_t> payload,
                       int headerLength, int64_t offset, bool headPass, bool laterPass);

// Creates a record for an undeclared PID at a PES start when the payload shows what it is
// (MPEG-2 video in a TS file); true when a record was made.
bool DiscoverTSStreamAtPESStart(TSScanState& state, uint16_t pid, std::span<const uint8_t> pesPayload);

// Counts the slices of the H.264 bytes of one PES and updates the dominant count.
void RecordH264SliceCount(TSStream& stream, std::span<const uint8_t> data);
// The dominant slice count of a Blu-ray AVC stream when above 1, else 0.
int BDAVH264SliceCount(const TSStream& stream, bool isBDAV);

}  // namespace strev::mediaanalyzer
