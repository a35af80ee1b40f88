// The playlist timeline: which part of which stream file each play item of a playlist shows, on
// which angle, against which STC sequence of the clip, and whether that mapping can be trusted.
// Times are 45 kHz ticks, packets 192-byte source packets.
//
// Faults that make one angle's mapping doubtful are joined into that angle's Err and the parse
// goes on; faults that make the file unreadable end the parse with an error, which the callers
// record without failing their own scans. Faults wrap errIncompleteInput or errSourceMapping
// (errors.h) where the cause is one of those two.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "discscanner/internal/bdrom/streamfile.h"
#include "discscanner/internal/bdrom/timeline_reader.h"
#include "discscanner/pkg/disctally/video/video.h"

namespace strev::discscanner::bdrom {

struct TimelineAngle {
  int Index = 0;  // 0 for the play item's own clip
  disctally::video::Source Source;
  uint8_t STCID = 0;
  bool DifferentAudio = false;  // bit 1 of the angle flags
  bool Seamless = false;        // bit 0 of the angle flags
  std::vector<disctally::video::Mapping> Video;
  std::optional<disctally::video::STCSequence> STC;  // the angle's own copy
  std::optional<Error> Err;  // every fault found for this angle, joined in order
};

struct TimelineItem {
  int Index = 0;
  uint32_t In45 = 0;
  uint32_t Out45 = 0;
  uint64_t Offset45 = 0;    // the summed durations of the earlier items
  uint64_t Duration45 = 0;  // Out45 - In45
  uint8_t Connection = 0;   // the connection condition
  std::vector<TimelineAngle> Angles;
};

struct PlaylistTimeline {
  std::vector<TimelineItem> items;
  uint64_t duration45 = 0;
};

// The play items of an MPLS file with their angles, video mappings and STC sequences.
Result<PlaylistTimeline> parsePlaylistTimeline(std::span<const uint8_t> data, const StreamFileTable& stream_files,
                                               const StreamClipFileTable& clip_files, bool enable_ssif);

// One angle of a play item: its source, clip information and STC sequence, with its faults.
TimelineAngle timelineAngle(std::string_view clip_name, uint8_t stc_id, int angle_index,
                            const StreamFileTable& stream_files, const StreamClipFileTable& clip_files,
                            bool enable_ssif, uint32_t in, uint32_t out);

// The video mappings of an STN table; faults are left in the reader's error.
std::vector<disctally::video::Mapping> parseTimelineSTN(timelineReader& stn);

// The STC sequences of a CLPI file.
Result<std::vector<disctally::video::STCSequence>> parseSTCSequences(std::span<const uint8_t> data);

// Checks a CLPI ProgramInfo body (the bytes after its 4-byte length) for one usable program.
Result<void> validateTimelineProgram(std::span<const uint8_t> body);

// An error that wraps `cause` and reads "<cause's text>: <rest>".
Error wrapValue(const Error& cause, std::string_view rest);

}  // namespace strev::discscanner::bdrom
